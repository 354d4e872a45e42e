#include "convert/ReportReader.h"

#include <cstdio>
#include <memory>

#include "converter/ConverterContract.h"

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
        if (next == '\n') return '\n';
        if (next != EOF) std::ungetc(next, file);
    }
    return c;
}

}  // namespace

bool ReadReportPieces(const std::string& file_name,
                      const std::function<void(const std::string&)>& add_line) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(file_name.c_str(), "rb"));
    if (!file) return false;

    std::string piece;
    while (true) {
        const int c = GetTextChar(file.get());
        if (c == EOF) break;
        piece += static_cast<char>(c);
        if (c == '\n' || piece.size() == converter::kReportPieceChars) {
            if (piece.back() == '\n') piece.pop_back();
            add_line(piece);
            piece.clear();
        }
    }
    if (!piece.empty()) add_line(piece);
    return true;
}

}  // namespace convert
