#pragma once
// The rows of the converter's report that tests look for, told without
// std::regex (whose GCC 12 headers warn as errors under the sanitizers).

#include <cstdio>
#include <optional>
#include <string>
#include <utility>

namespace testsupport {

// A row of the table of records: "  12    345.67 s  header ...".
inline bool IsRecordRow(const std::string& line) {
    const std::size_t number = line.find_first_not_of(' ');
    if (number == 0 || number == std::string::npos) return false;
    const std::size_t after_number = line.find_first_not_of("0123456789", number);
    if (after_number == number || after_number == std::string::npos || line[after_number] != ' ') return false;
    const std::size_t seconds = line.find_first_not_of(' ', after_number);
    if (seconds == std::string::npos) return false;
    const std::size_t after_seconds = line.find_first_not_of("0123456789.", seconds);
    return after_seconds != seconds && line.compare(after_seconds, 3, " s ") == 0;
}

// A row whose verdict is "whole".
inline bool IsWholeRow(const std::string& line) {
    const std::string whole = " whole";
    return IsRecordRow(line) && line.size() >= whole.size() &&
           line.compare(line.size() - whole.size(), whole.size(), whole) == 0;
}

// A kept part's first line, "  -   6.33 s  kept part 1, to 8.98 s: ...": where it starts and ends.
inline std::optional<std::pair<double, double>> KeptPartRow(const std::string& line) {
    double from = 0, to = 0;
    int consumed = 0;
    if (std::sscanf(line.c_str(), "  - %lf s  kept part %*d, to %lf s%n", &from, &to, &consumed) != 2 ||
        consumed == 0) {
        return std::nullopt;
    }
    return std::pair{from, to};
}

}  // namespace testsupport
