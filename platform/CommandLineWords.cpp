/*
 * Splits a command line into words and quotes a word so that the split gives it back unchanged.
 * SplitCommandLine reads the first word through TakeProgramWord, by simpler rules, and the others
 * in a loop whose quoted state starts anew for each word. QuoteWord suits those later words, not
 * the program word, where a backslash escapes nothing.
 */
#include "platform/CommandLineWords.h"

namespace platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::size_t SkipBlanks(std::string_view line, std::size_t i) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    return i;
}

std::size_t TakeProgramWord(std::string_view line, std::size_t i, std::string& word) {
    if (i < line.size() && line[i] == '"') {
        ++i;
        while (i < line.size() && line[i] != '"') word += line[i++];
        // Text right behind the closing quote still belongs to the word: "my dir"x gives my dirx.
        if (i < line.size()) ++i;  // the closing quote
    }
    while (i < line.size() && !IsBlank(line[i])) word += line[i++];
    return i;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
    std::vector<std::string> words;
    std::size_t i = SkipBlanks(line, 0);
    if (i >= line.size()) return words;

    std::string program;
    i = TakeProgramWord(line, i, program);
    words.push_back(std::move(program));

    while (true) {
        i = SkipBlanks(line, i);
        if (i >= line.size()) break;
        std::string word;
        bool quoted = false;
        while (i < line.size() && (quoted || !IsBlank(line[i]))) {
            if (line[i] == '\\') {
                std::size_t backslashes = 0;
                while (i < line.size() && line[i] == '\\') {
                    ++backslashes;
                    ++i;
                }
                if (i < line.size() && line[i] == '"') {
                    // Three backslashes and a quote give one backslash and a literal quote. After
                    // an even number the quote is left for the next round, which treats it as
                    // grouping.
                    word.append(backslashes / 2, '\\');
                    if (backslashes % 2 == 1) {
                        word += '"';
                        ++i;
                    }
                } else {
                    word.append(backslashes, '\\');
                }
            } else if (line[i] == '"') {
                if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                    word += '"';  // "" inside quotes is a literal quote
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                word += line[i++];
            }
        }
        // A word is added even when empty, so "" on the command line counts. A quote left open
        // runs to the end of the line.
        words.push_back(std::move(word));
    }
    return words;
}

std::string QuoteWord(std::string_view word) {
    if (!word.empty() && word.find_first_of(" \t\"") == std::string_view::npos) {
        return std::string(word);
    }
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : word) {
        if (c == '\\') {
            ++backslashes;
        } else if (c == '"') {
            // The backslashes themselves are already copied; as many again double them, and one
            // more escapes the quote.
            quoted.append(backslashes + 1, '\\');
            backslashes = 0;
        } else {
            backslashes = 0;
        }
        quoted += c;
    }
    quoted.append(backslashes, '\\');
    quoted += '"';
    return quoted;
}

}  // namespace platform
