/*
 * Turns a file's bytes into whole lines for a callback, reading in binary mode and folding line
 * ends itself, so the result is the same on every platform.
 */
#include "convert/ReportReader.h"

#include <cstdio>
#include <memory>

namespace convert {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// One character of the file as text mode would deliver it.
int GetTextChar(std::FILE* file) {
    int c = std::fgetc(file);
    if (c == '\r') {
        const int next = std::fgetc(file);
        // A carriage return counts as part of a line end only before a line feed; otherwise it
        // stays in the text and the byte read ahead goes back.
        if (next == '\n') return '\n';
        if (next != EOF) std::ungetc(next, file);
    }
    return c;
}

}  // namespace

bool ReadReportLines(const std::string& file_name,
                     const std::function<void(const std::string&)>& add_line) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(file_name.c_str(), "rb"));
    if (!file) return false;

    std::string line;
    while (true) {
        const int c = GetTextChar(file.get());
        if (c == EOF) break;
        if (c == '\n') {
            add_line(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    // A last line without a line feed is still delivered; an empty file makes no call.
    if (!line.empty()) add_line(line);
    return true;
}

}  // namespace convert
