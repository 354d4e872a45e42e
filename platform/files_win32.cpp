/*
 * Does the file operations through the Windows calls for names in the ANSI code page, with the
 * system's text for the last error as the usual reason of a failure. A replacement is written to a
 * temporary file in the target's own folder and then moved over the target; without leave to copy,
 * MoveFileExA moves a file only within one volume. SameFile and IdentifyFile both rest on
 * Identity, which opens the name just long enough to read its volume, index, size and times.
 */
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <io.h>
#include <string>

#include "platform/Files.h"
#include "platform/Win32Error.h"

// windows.h names its own DeleteFile; ours is the one declared in Files.h.
#undef DeleteFile

namespace platform {
namespace {

// Call this straight after the failed call, before another Windows call can replace the last
// error.
FileResult LastFailure() { return FileResult{false, LastErrorText()}; }

// The folder a name lies in, for every form of name: "D:game.cdt" lies in
// the current folder of drive D:, not in ours.
std::string DirectoryOf(const std::string& name) {
    char full[MAX_PATH];
    char* file_part = nullptr;
    const DWORD length = ::GetFullPathNameA(name.c_str(), MAX_PATH, full, &file_part);
    // The length is 0 on failure and the size needed when the buffer is too small; file_part stays
    // null when the name ends in a separator. The folder keeps its last backslash:
    // "C:\tapes\a.cdt" gives "C:\tapes\".
    if (length > 0 && length < MAX_PATH && file_part) return std::string(full, file_part);
    const auto slash = name.find_last_of("\\/");
    if (slash == std::string::npos) return ".";
    return name.substr(0, slash + 1);
}

// The file's identity: volume and index. `flags` may add
// FILE_FLAG_OPEN_REPARSE_POINT, for a link itself rather than its target.
bool Identity(const std::string& name, BY_HANDLE_FILE_INFORMATION& info, DWORD flags = 0) {
    // Access 0 asks for neither reading nor writing, which is enough for the file's information.
    // Without backup semantics a folder could not be opened.
    HANDLE file = ::CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool ok = ::GetFileInformationByHandle(file, &info) != 0;
    ::CloseHandle(file);
    return ok;
}

}  // namespace

bool FileExists(const std::string& name) {
    const DWORD attributes = ::GetFileAttributesA(name.c_str());
    return !name.empty() && attributes != INVALID_FILE_ATTRIBUTES &&
           !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool SameFile(const std::string& a, const std::string& b) {
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    if (a.empty() || b.empty() || !Identity(a, first) || !Identity(b, second)) return false;
    return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

std::optional<FileIdentity> IdentifyFile(const std::string& name) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (name.empty() || !Identity(name, info, FILE_FLAG_OPEN_REPARSE_POINT)) return std::nullopt;
    // The high half is widened before the shift, as a 32-bit value cannot be shifted by 32. High 1
    // and low 5 give 4294967301.
    const auto join = [](DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; };
    return FileIdentity{info.dwVolumeSerialNumber, join(info.nFileIndexHigh, info.nFileIndexLow),
                        join(info.nFileSizeHigh, info.nFileSizeLow),
                        static_cast<std::int64_t>(
                            join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime))};
}

FileResult CopyFileReplacing(const std::string& from, const std::string& to) {
    // Copy beside the target and move it into place, so that a failed copy
    // leaves the old file as it was.
    char temp[MAX_PATH];
    if (::GetTempFileNameA(DirectoryOf(to).c_str(), "rlm", 0, temp) == 0) return LastFailure();
    // With the number 0, GetTempFileNameA has already created an empty file to hold the name, so
    // the copy must be allowed to overwrite it: hence FALSE.
    if (!::CopyFileA(from.c_str(), temp, FALSE)) {
        // The reason is taken before the clean-up, whose own call may change the last error.
        FileResult failure = LastFailure();
        ::DeleteFileA(temp);
        return failure;
    }
    if (!::MoveFileExA(temp, to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        FileResult failure = LastFailure();
        ::DeleteFileA(temp);
        return failure;
    }
    return {};
}

FileResult DeleteFile(const std::string& name) {
    if (!::DeleteFileA(name.c_str())) return LastFailure();
    return {};
}

FileBeside CreateFileBeside(const std::string& target) {
    FileBeside beside;
    char temp[MAX_PATH];
    if (::GetTempFileNameA(DirectoryOf(target).c_str(), "rlm", 0, temp) == 0) {
        beside.reason = LastErrorText();
        return beside;
    }
    beside.name = temp;
    beside.file = std::fopen(temp, "wb");
    if (!beside.file) {
        // fopen reports through errno, not through the Windows last error, so the reason is a
        // fixed text.
        beside.reason = "it cannot be opened for writing";
        ::DeleteFileA(temp);
    }
    return beside;
}

bool FlushToDisk(std::FILE* file) {
    // The C library's buffer goes out first, then the system's. FlushFileBuffers needs a handle
    // opened for writing.
    return std::fflush(file) == 0 && ::FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))));
}

FileResult MoveReplacing(const std::string& from, const std::string& to) {
    if (!::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return LastFailure();
    return {};
}

bool SeekTo(std::FILE* file, std::uint64_t offset) {
    // A long has 32 bits on Windows even in 64-bit programs, so plain fseek would not reach far
    // enough.
    return ::_fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
}

}  // namespace platform
