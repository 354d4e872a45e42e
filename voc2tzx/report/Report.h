#pragma once
// The converter's report: lines no wider than the front end's log pane
// shows whole, a longer sentence wrapped at its blanks onto indented lines
// that follow it, so that nothing is cut; written as they come.

#include <cstdio>
#include <string>
#include <string_view>

#include "converter/ConverterContract.h"

namespace voc2tzx {

inline constexpr std::size_t kReportLineChars = converter::kLogPaneColumns;

class Report {
public:
    explicit Report(std::FILE* out) : out_(out) {}
    // Collects the lines in `text` instead, each ended by a line feed.
    explicit Report(std::string& text) : text_(&text) {}
    void Line(const std::string& text);
    // Each line of `text`, as another Report collected them.
    void Lines(const std::string& text);
    // printf-style, for the report's tables.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    void Put(std::string_view line);

    std::FILE* out_ = nullptr;
    std::string* text_ = nullptr;
};

}  // namespace voc2tzx
