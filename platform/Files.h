#pragma once
// The few file operations the conversion command needs, with the reason of a
// failure kept as text for the user.

#include <string>

namespace platform {

struct FileResult {
    bool ok = true;
    std::string reason;  // empty when ok
};

// True for an existing file that is not a directory.
bool FileExists(const std::string& name);

// True when both names exist and denote the same file.
bool SameFile(const std::string& a, const std::string& b);

// Copies `from` over `to`, replacing a file of that name. The old `to`
// stays intact if the copy fails part-way.
FileResult CopyFileReplacing(const std::string& from, const std::string& to);

FileResult DeleteFile(const std::string& name);

}  // namespace platform
