/*
 * Reads a recording with bounds checks, either from a file through a read-ahead buffer or from
 * bytes in memory. Seek and Skip move only `offset_`; the file itself is moved in ReadFile, once
 * bytes are wanted from another place than `position_`. The integer reads and Peek go through
 * Take, which checks the bytes left and then copies from the cache, refills it, or reads a large
 * count straight into the caller's buffer. Failures are thrown as InputError.
 */
#include "voc2tzx/input/BinaryFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "platform/Files.h"
#include "voc2tzx/input/InputError.h"
#include "voc2tzx/memory/ReadyVector.h"

namespace voc2tzx {
namespace {

// What one read ahead takes: larger than a piece and a block header, so
// that a sound read in blocks of 64 KB costs a read per megabyte.
constexpr std::size_t kCacheBytes = std::size_t{1} << 20;
// A read at least this large goes straight to where it is wanted.
constexpr std::size_t kDirectBytes = std::size_t{256} << 10;

}  // namespace

BinaryFile::BinaryFile(const std::string& name) : name_(name) {
    std::error_code error;
    // A check that fails counts as "no folder" and leaves the error to fopen below. Folders are
    // sorted out first because some platforms let fopen open one.
    if (std::filesystem::is_directory(name, error)) {
        throw InputError("'" + name + "' is a folder, not a recording.");
    }
    file_.reset(std::fopen(name.c_str(), "rb"));
    if (!file_) throw InputError("Cannot read '" + name + "': " + std::strerror(errno) + ".");
    // The buffering is this class's own.
    std::setvbuf(file_.get(), nullptr, _IONBF, 0);
    size_ = std::filesystem::file_size(name, error);
    if (error) throw InputError("Cannot read '" + name + "': " + error.message() + ".");
}

// `size_` is taken from the member after the move, so `bytes_` must stay declared before it.
// `file_` stays null, which is how Take knows the bytes are in memory.
BinaryFile::BinaryFile(std::string name, std::vector<std::uint8_t> bytes)
    : name_(std::move(name)), bytes_(std::move(bytes)), size_(bytes_.size()) {}

void BinaryFile::Seek(std::uint64_t offset) {
    // An offset equal to the size is allowed, being the end. Keeping `offset_` within the size
    // keeps the unsigned left() from wrapping.
    if (offset > size_) {
        throw InputError("Cannot read '" + name_ + "' at offset " + std::to_string(offset) + ".");
    }
    offset_ = offset;
}

std::size_t BinaryFile::ReadFile(std::uint64_t at, std::uint8_t* out, std::size_t count) {
    if (position_ != at && !platform::SeekTo(file_.get(), at)) {
        throw InputError("Cannot read '" + name_ + "' at offset " + std::to_string(at) + ".");
    }
    position_ = at;
    const std::size_t got = std::fread(out, 1, count, file_.get());
    // Moved by what came, not by what was asked, so that it still matches the file after a short
    // read.
    position_ += got;
    return got;
}

void BinaryFile::Fill(std::uint64_t from) {
    // Sized once, and no larger than the file.
    if (cache_.empty()) {
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(kCacheBytes, size_));
        ReserveReady(cache_, size);
        cache_.resize(size);
    }
    cache_at_ = from;
    cached_ = 0;  // should the read throw
    // Near the end less than the cache's size is asked for: in a file of 100 bytes, filling from
    // 90 asks for 10.
    cached_ = ReadFile(from, cache_.data(), static_cast<std::size_t>(std::min<std::uint64_t>(cache_.size(), size_ - from)));
}

bool BinaryFile::Cached(std::uint64_t at, std::size_t count) const {
    // The first test keeps the unsigned subtraction from wrapping. With 500 bytes cached from 1000
    // on, 100 bytes at 1400 are held, 101 are not.
    return at >= cache_at_ && at - cache_at_ + count <= cached_;
}

void BinaryFile::Peek(std::uint64_t at, std::uint8_t* out, std::size_t count, const char* what) {
    // Bytes a little ahead of the reading position are read with those
    // before them, which the reader is about to take.
    if (file_ && !Cached(at, count) && at >= offset_ && at + count - offset_ <= kCacheBytes && count < kCacheBytes) {
        // Filled from the reading position, not from `at`, so that the next Take finds its bytes
        // cached too. A look behind that position or too far ahead is left to Take.
        Fill(offset_);
    }
    const std::uint64_t back = offset_;
    Seek(at);
    Take(out, count, what);
    offset_ = back;
}

void BinaryFile::Take(std::uint8_t* out, std::size_t count, const char* what) {
    // Checked before anything is copied, so a read that would run short leaves `offset_` and `out`
    // untouched.
    if (count > left()) {
        throw InputError("'" + name_ + "' is cut short: " + what + " at offset " +
                         std::to_string(offset_) + " needs " + std::to_string(count) +
                         " bytes, " + std::to_string(left()) + " left.");
    }
    if (!file_) {
        if (count > 0) std::memcpy(out, bytes_.data() + offset_, count);
        offset_ += count;
        return;
    }
    // One read may need several rounds: with 100 bytes cached and 300 wanted, 100 are copied, then
    // the cache is refilled from the new offset for the other 200.
    while (count > 0) {
        if (Cached(offset_, 1)) {
            const auto from = static_cast<std::size_t>(offset_ - cache_at_);
            const std::size_t n = std::min(count, cached_ - from);
            std::memcpy(out, cache_.data() + from, n);
            out += n;
            count -= n;
            offset_ += n;
            continue;
        }
        // A file cut short since it was opened gives less than its size.
        if (count >= kDirectBytes) {
            const std::size_t got = ReadFile(offset_, out, count);
            out += got;
            count -= got;
            offset_ += got;
            if (got > 0) continue;
        } else {
            Fill(offset_);
            if (cached_ > 0) continue;
        }
        // Reached when a round brought no bytes; going on would loop forever.
        throw InputError("Reading '" + name_ + "' failed at offset " + std::to_string(offset_) + ".");
    }
}

void BinaryFile::Skip(std::uint64_t count, const char* what) {
    // Comparing with left() keeps the sum below from overflowing and lets the message name `what`.
    if (count > left()) {
        throw InputError("'" + name_ + "' is cut short: " + what + " at offset " +
                         std::to_string(offset_) + " needs " + std::to_string(count) +
                         " bytes, " + std::to_string(left()) + " left.");
    }
    Seek(offset_ + count);
}

std::uint8_t BinaryFile::TakeU8(const char* what) {
    std::uint8_t b = 0;
    Take(&b, 1, what);
    return b;
}

std::uint16_t BinaryFile::TakeU16(const char* what) {
    std::uint8_t b[2];
    Take(b, 2, what);
    // The low byte comes first: 0x44 0xAC gives 0xAC44, which is 44100.
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

std::uint32_t BinaryFile::TakeU24(const char* what) {
    std::uint8_t b[3];
    Take(b, 3, what);
    return b[0] | (b[1] << 8) | (static_cast<std::uint32_t>(b[2]) << 16);
}

std::uint32_t BinaryFile::TakeU32(const char* what) {
    std::uint8_t b[4];
    Take(b, 4, what);
    // The top byte is widened before its shift, since a value of 0x80 or more would not fit a
    // signed int.
    return b[0] | (b[1] << 8) | (static_cast<std::uint32_t>(b[2]) << 16) |
           (static_cast<std::uint32_t>(b[3]) << 24);
}

}  // namespace voc2tzx
