#pragma once
// The few file operations the conversion command needs, with the reason of a
// failure kept as text for the user.

#include <cstdint>
#include <cstdio>
#include <optional>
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

// Which file a name denotes and what state it is in: its volume and index
// there (device and inode), its size and the time of its last write. A
// file that was replaced, written to or touched since has another.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // in the system's own units
    bool operator==(const FileIdentity&) const = default;
};
// The identity of what the name itself is (a link is not followed);
// nothing when there is no such entry.
std::optional<FileIdentity> IdentifyFile(const std::string& name);

// Copies `from` over `to`, replacing a file of that name. The old `to`
// stays intact if the copy fails part-way.
FileResult CopyFileReplacing(const std::string& from, const std::string& to);

FileResult DeleteFile(const std::string& name);

// A new, empty file in the folder of `target`, under a name of its own, for
// writing a file whole before it takes the target's place.
struct FileBeside {
    std::FILE* file = nullptr;  // nullptr when it could not be made
    std::string name;
    std::string reason;
};
FileBeside CreateFileBeside(const std::string& target);

// Flushes `file` to the disk; false when that failed.
bool FlushToDisk(std::FILE* file);

// Puts `from` in the place of `to`, replacing a file of that name.
FileResult MoveReplacing(const std::string& from, const std::string& to);

// Seeks beyond 2 GB where the C library's long cannot.
bool SeekTo(std::FILE* file, std::uint64_t offset);

}  // namespace platform
