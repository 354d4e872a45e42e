#pragma once
// Splitting a command-line text into words by the rules of the Windows C
// runtime, so that a program started from one text receives the same words
// on every platform.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Blanks (space, tab) separate words; double quotes group; 2n backslashes
// before a quote give n backslashes and the quote groups, 2n+1 give n and a
// literal quote; other backslashes are literal. The first word, the program,
// ends at the next quote or blank and takes backslashes literally.
std::vector<std::string> SplitCommandLine(std::string_view line);

// The inverse for one word: unchanged when it needs no quoting, else
// between double quotes with the backslashes before a quote doubled.
std::string QuoteWord(std::string_view word);

}  // namespace platform
