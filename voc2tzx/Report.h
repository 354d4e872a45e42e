#pragma once
// The converter's report: lines of at most 98 characters, so that the
// window shows each on one line, written as they come.

#include <cstdio>
#include <string>

namespace voc2tzx {

inline constexpr std::size_t kReportLineChars = 98;

class Report {
public:
    explicit Report(std::FILE* out) : out_(out) {}
    void Line(const std::string& text);
    // printf-style, for the report's tables.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    std::FILE* out_;
};

}  // namespace voc2tzx
