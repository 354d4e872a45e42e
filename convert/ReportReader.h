#pragma once
// Reading the converter's report as the log pane shows it: pieces of at most
// 99 characters, each ending at a line feed or where the piece is full, the
// line feed itself dropped.

#include <functional>
#include <string>

namespace convert {

// Calls `add_line` for each piece. Returns false when the file cannot be
// opened. Line ends "\r\n" count as one line feed, as in text mode.
bool ReadReportPieces(const std::string& file_name,
                      const std::function<void(const std::string&)>& add_line);

}  // namespace convert
