/*
 * Breaks text into lines of at most kReportLineChars characters and writes each, ended by a line
 * feed, to a string or a stdio stream. Lines and Format both go through Line, which does the
 * wrapping, and Put alone knows the destination.
 */
#include "voc2tzx/report/Report.h"

#include <cstdarg>

#include "converter/TextWrap.h"

namespace voc2tzx {

void Report::Line(const std::string& text) {
    // Whatever follows the first line feed is dropped here, so a text of several lines must come
    // through Lines.
    const std::string_view line = std::string_view(text).substr(0, text.find('\n'));
    // Most lines fit as they are: no copy, no list of one line.
    if (line.size() <= kReportLineChars || converter::CharacterCount(line) <= kReportLineChars) {
        Put(line);
        return;
    }
    for (const std::string& part : converter::WrapText(line, kReportLineChars, converter::kContinuationIndent)) {
        Put(part);
    }
}

void Report::Put(std::string_view line) {
    if (text_) {
        *text_ += line;
        *text_ += '\n';
        return;
    }
    // Up to a NUL, as it always was.
    std::fputs(std::string(line).c_str(), out_);
    std::fputc('\n', out_);
}

void Report::Lines(const std::string& text) {
    // A closing line feed adds no empty line, but a doubled one does: "a\n\nb\n" gives a, an empty
    // line and b.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        Line(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
}

void Report::Format(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Line(text);
}

}  // namespace voc2tzx
