/*
 * Breaks text into lines by a width function the caller supplies. WrapText cuts the text at line
 * feeds, passes on unchanged a paragraph that fits and hands a wider one to the Wrapper, which
 * places word after word on a current line. A word too wide for a line goes to Break, which cuts
 * between UTF-8 characters and, where it can, after a separator. Whole candidate lines are
 * measured, not sums of word widths.
 */
#include "converter/TextWrap.h"

#include <algorithm>
#include <iterator>

namespace converter {
namespace {

// UTF-8 continuation bytes have the form 10xxxxxx; a cut in front of one would split a character.
bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Where the next character after `at` begins.
std::size_t NextCharacter(std::string_view text, std::size_t at) {
    ++at;
    while (at < text.size() && IsContinuationByte(text[at])) ++at;
    return at;
}

// A name reads best broken after one of its separators, where one lies in
// the second half of the part that fits.
std::size_t AfterSeparator(std::string_view word, std::size_t taken) {
    const std::size_t separator = word.substr(0, taken).find_last_of("/\\_-.");
    // In "ab-cdefgh" with 6 bytes taken, the cut moves back to 3, just after the hyphen; with 8
    // taken, 3 is less than (8 + 1) / 2 = 4, so all 8 stay.
    if (separator == std::string_view::npos || separator + 1 < (taken + 1) / 2) return taken;
    return separator + 1;
}

// Holds the line being built between calls. The width function is kept by reference and must
// outlive the object. While fresh_ is true, the line has nothing but its indentation.
class Wrapper {
  public:
    Wrapper(std::size_t width, const TextWidth& measure) : width_(width), measure_(measure) {}

    std::vector<std::string> Paragraph(std::string_view text, std::size_t indent) {
        lines_.clear();
        std::size_t at = text.find_first_not_of(' ');
        if (at == std::string_view::npos) at = text.size();
        line_ = std::string(text.substr(0, at));
        continuation_ = std::string(at + indent, ' ');
        // An indent that leaves no room for text would never end.
        if (!Fits(continuation_ + "x")) continuation_.clear();
        fresh_ = true;
        while (at < text.size()) {
            const std::size_t word_at = text.find_first_not_of(' ', at);
            if (word_at == std::string_view::npos) break;
            std::size_t word_end = text.find(' ', word_at);
            if (word_end == std::string_view::npos) word_end = text.size();
            Place(text.substr(at, word_at - at), text.substr(word_at, word_end - word_at));
            at = word_end;
        }
        lines_.push_back(line_);
        return std::move(lines_);
    }

  private:
    bool Fits(const std::string& line) const { return measure_(line) <= width_; }

    void Place(std::string_view gap, std::string_view word) {
        // On a fresh line the gap is dropped, so that blanks from the break do not add to the
        // indentation.
        const std::string joined = line_ + std::string(fresh_ ? "" : gap) + std::string(word);
        if (Fits(joined)) {
            line_ = joined;
            fresh_ = false;
            return;
        }
        if (!fresh_ && Fits(continuation_ + std::string(word))) {
            NewLine();
            line_ += word;
            fresh_ = false;
            return;
        }
        // Wider than a whole line: it starts here and is broken where it must be.
        if (!fresh_) line_ += gap;
        Break(word);
    }

    void Break(std::string_view word) {
        while (!word.empty()) {
            std::size_t taken = 0;
            // Grows the piece by one character at a time, measuring the line with it each time.
            while (taken < word.size()) {
                const std::size_t next = NextCharacter(word, taken);
                if (!Fits(line_ + std::string(word.substr(0, next)))) break;
                taken = next;
            }
            // Every line takes at least one character.
            if (taken == 0 && fresh_) taken = NextCharacter(word, 0);
            if (taken < word.size()) taken = AfterSeparator(word, taken);
            // If nothing fitted behind text already on the line, this adds nothing and the word
            // goes on to a new line. That line is fresh and takes at least one character, so the
            // loop ends.
            line_ += word.substr(0, taken);
            word.remove_prefix(taken);
            fresh_ = false;
            if (!word.empty()) NewLine();
        }
    }

    void NewLine() {
        // A blank at the end of a line shows nothing.
        while (line_.size() > continuation_.size() && line_.back() == ' ') line_.pop_back();
        lines_.push_back(line_);
        // The trimming above stops at the indentation's length, so the indentation itself is never
        // eaten.
        line_ = continuation_;
        fresh_ = true;
    }

    std::size_t width_;
    const TextWidth& measure_;
    std::vector<std::string> lines_;
    std::string line_;
    std::string continuation_;
    bool fresh_ = true;
};

}  // namespace

std::size_t CharacterCount(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return !IsContinuationByte(c); }));
}

std::vector<std::string> WrapText(std::string_view text, std::size_t width, std::size_t indent,
                                  const TextWidth& measure) {
    std::vector<std::string> lines;
    Wrapper wrapper(width, measure);
    while (true) {
        const std::size_t end = text.find('\n');
        // Without a line feed, end is npos and the paragraph is the whole rest. Empty text gives
        // one empty line, and a line feed at the very end gives an empty last line.
        const std::string_view paragraph = text.substr(0, end);
        if (measure(paragraph) <= width) {
            lines.emplace_back(paragraph);
        } else {
            std::vector<std::string> wrapped = wrapper.Paragraph(paragraph, indent);
            lines.insert(lines.end(), std::make_move_iterator(wrapped.begin()),
                         std::make_move_iterator(wrapped.end()));
        }
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace converter
