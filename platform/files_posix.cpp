/*
 * Does the file operations through POSIX calls, with the system's text for errno as the reason of
 * a failure. Replacing a file takes two steps: CreateFileBeside makes a new file in the target's
 * own folder, and once that is written and closed, MoveReplacing renames it over the target. The
 * shared folder matters because rename does not cross from one file system to another.
 * CopyFileReplacing walks this whole path itself and unlinks the part file when a later step
 * fails.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/Files.h"

namespace platform {
namespace {

FileResult Failure(int error) { return FileResult{false, std::strerror(error)}; }

// "a/b.cdt" gives "a", "/b.cdt" gives "/" rather than an empty name, and a plain "b.cdt" gives
// ".".
std::string DirectoryOf(const std::string& name) {
    const auto slash = name.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return name.substr(0, slash);
}

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// The mask can be read only by setting another, so it is put back at once. CreateFileBeside needs
// it because mkstemp makes files with mode 0600: under a mask of 022 the file gets 0644, as an
// ordinary new file would.
mode_t CurrentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// A write may take fewer bytes than asked: if 40000 of 65536 are taken, the next round offers the
// other 25536. On false, errno still holds the reason for the caller.
bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

bool FileExists(const std::string& name) {
    struct stat info {};
    return !name.empty() && ::stat(name.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    if (a.empty() || b.empty()) return false;
    if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::optional<FileIdentity> IdentifyFile(const std::string& name) {
    struct stat info {};
    if (name.empty() || ::lstat(name.c_str(), &info) != 0) return std::nullopt;
    constexpr std::int64_t kNanoseconds = 1'000'000'000;
    // Seconds and nanoseconds become one count: 2 s and 5 ns give 2000000005.
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                        static_cast<std::uint64_t>(info.st_size),
                        static_cast<std::int64_t>(info.st_mtim.tv_sec) * kNanoseconds + info.st_mtim.tv_nsec};
}

FileResult CopyFileReplacing(const std::string& from, const std::string& to) {
    Descriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (source.get() < 0) return Failure(errno);

    // Write beside the target and move it into place, so that a failed copy
    // leaves the old file as it was.
    FileBeside target = CreateFileBeside(to);
    if (!target.file) return FileResult{false, target.reason};
    char buffer[1 << 16];
    int error = 0;
    while (true) {
        const ssize_t got = ::read(source.get(), buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        if (!WriteAll(::fileno(target.file), buffer, static_cast<std::size_t>(got))) {
            error = errno;
            break;
        }
    }
    // Closing can still report a failed write, so it has to succeed before the move. An error from
    // the loop is kept, being the first cause.
    if (std::fclose(target.file) != 0 && error == 0) error = errno;
    if (error == 0) {
        if (auto moved = MoveReplacing(target.name, to); moved.ok) return moved;
        error = errno;
    }
    ::unlink(target.name.c_str());
    return Failure(error);
}

FileResult DeleteFile(const std::string& name) {
    if (::unlink(name.c_str()) != 0) return Failure(errno);
    return {};
}

FileBeside CreateFileBeside(const std::string& target) {
    FileBeside beside;
    beside.name = DirectoryOf(target) + "/.reelmate-part-XXXXXX";
    const int fd = ::mkstemp(beside.name.data());
    if (fd < 0) {
        beside.reason = std::strerror(errno);
        return beside;
    }
    ::fchmod(fd, 0666 & ~CurrentUmask());
    // From here the stream owns the descriptor and fclose closes it; only when fdopen fails is it
    // closed by hand.
    beside.file = ::fdopen(fd, "wb");
    if (!beside.file) {
        beside.reason = std::strerror(errno);
        ::close(fd);
        ::unlink(beside.name.c_str());
    }
    return beside;
}

// The order counts: fflush hands the C library's buffer to the system, and fsync can send to the
// disk only what the system already has.
bool FlushToDisk(std::FILE* file) { return std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0; }

FileResult MoveReplacing(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return Failure(errno);
    return {};
}

bool SeekTo(std::FILE* file, std::uint64_t offset) {
    return ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

}  // namespace platform
