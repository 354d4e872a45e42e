#pragma once
// Reading the converter's report into log lines: pieces of at most 99
// characters, each ending at a line feed or where the piece is full.

#include <cstddef>
#include <functional>
#include <string>

namespace convert {

inline constexpr std::size_t kReportPieceChars = 99;

// Calls `add_line` for each piece, its line feed dropped. A line feed right
// after a full piece ends that piece and makes no empty line of its own; a
// UTF-8 sequence counts as one character and is never split. Returns false
// when the file cannot be opened. Line ends "\r\n" count as one line feed,
// as in text mode.
bool ReadReportLines(const std::string& file_name,
                     const std::function<void(const std::string&)>& add_line);

}  // namespace convert
