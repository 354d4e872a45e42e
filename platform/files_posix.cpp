#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "platform/Files.h"

namespace platform {
namespace {

FileResult Failure(int error) { return FileResult{false, std::strerror(error)}; }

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
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

mode_t CurrentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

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

FileResult CopyFileReplacing(const std::string& from, const std::string& to) {
    Descriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (source.get() < 0) return Failure(errno);

    // Write beside the target and rename over it, so that a failed copy
    // leaves the old file as it was.
    std::string temp = DirectoryOf(to) + "/.reelmate-copy-XXXXXX";
    Descriptor target(::mkstemp(temp.data()));
    if (target.get() < 0) return Failure(errno);

    char buffer[1 << 16];
    while (true) {
        const ssize_t got = ::read(source.get(), buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::unlink(temp.c_str());
            return Failure(error);
        }
        if (!WriteAll(target.get(), buffer, static_cast<std::size_t>(got))) {
            const int error = errno;
            ::unlink(temp.c_str());
            return Failure(error);
        }
    }
    // mkstemp makes the file private; give it what a new file would get.
    ::fchmod(target.get(), 0666 & ~CurrentUmask());
    if (::close(target.release()) != 0 || ::rename(temp.c_str(), to.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        return Failure(error);
    }
    return {};
}

FileResult DeleteFile(const std::string& name) {
    if (::unlink(name.c_str()) != 0) return Failure(errno);
    return {};
}

}  // namespace platform
