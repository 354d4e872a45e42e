#pragma once
// Long sentences broken into lines that fit a width: at blanks where they
// can be, inside a word (a long file name) only where the word alone is
// wider than a line, so nothing is ever cut off.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace converter {

// The width of a piece of text, in the unit of the limit: characters of a
// fixed-pitch pane, or pixels of a font.
using TextWidth = std::function<std::size_t(std::string_view)>;

// Characters as shown: a UTF-8 sequence counts as one.
std::size_t CharacterCount(std::string_view text);

// The lines of `text`, each at most `width` wide. A line feed in the text
// starts a new line. Lines after the first of a paragraph start with its
// own leading blanks and `indent` more; blanks within a line are kept.
std::vector<std::string> WrapText(std::string_view text, std::size_t width, std::size_t indent,
                                  const TextWidth& measure = CharacterCount);

}  // namespace converter
