#pragma once
// Reading the converter's report line by line, each line whole, its line
// feed dropped.

#include <functional>
#include <string>

namespace convert {

// Calls `add_line` for each line. Returns false when the file cannot be
// opened. Line ends "\r\n" count as one line feed, as in text mode.
bool ReadReportLines(const std::string& file_name,
                     const std::function<void(const std::string&)>& add_line);

}  // namespace convert
