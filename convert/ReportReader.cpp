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

bool ContinuesACharacter(int c) { return (c & 0xC0) == 0x80; }

}  // namespace

bool ReadReportLines(const std::string& file_name,
                     const std::function<void(const std::string&)>& add_line) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(file_name.c_str(), "rb"));
    if (!file) return false;

    // A full piece is handed on when the next character comes, so that the
    // line feed right after it makes no empty line.
    std::string piece;
    std::size_t characters = 0;
    while (true) {
        const int c = GetTextChar(file.get());
        if (c == EOF) break;
        if (c == '\n') {
            add_line(piece);
            piece.clear();
            characters = 0;
            continue;
        }
        const bool continues = ContinuesACharacter(c);
        if (characters == kReportPieceChars && !continues) {
            add_line(piece);
            piece.clear();
            characters = 0;
        }
        piece += static_cast<char>(c);
        if (!continues) ++characters;
    }
    if (!piece.empty()) add_line(piece);
    return true;
}

}  // namespace convert
