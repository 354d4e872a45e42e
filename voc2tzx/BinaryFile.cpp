/*
 * Reads little-endian values in sequence from a file on disk or from bytes in memory; a null
 * `file_` marks the memory case. Reads go through `Take`, which checks the bytes left and moves
 * `offset_` only once it has succeeded. Failures are thrown as `InputError` naming the recording.
 */
#include "voc2tzx/BinaryFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "platform/Files.h"
#include "voc2tzx/InputError.h"

namespace voc2tzx {

BinaryFile::BinaryFile(const std::string& name) : name_(name) {
    std::error_code error;
    // Opening a folder for reading succeeds on some systems, so it is ruled out first. A missing
    // path is no folder and falls through to `fopen`, which gives the reason.
    if (std::filesystem::is_directory(name, error)) {
        throw InputError("'" + name + "' is a folder, not a recording.");
    }
    file_.reset(std::fopen(name.c_str(), "rb"));
    if (!file_) throw InputError("Cannot read '" + name + "': " + std::strerror(errno) + ".");
    size_ = std::filesystem::file_size(name, error);
    if (error) throw InputError("Cannot read '" + name + "': " + error.message() + ".");
}

// The size comes from `bytes_`, as the parameter is already moved from; `bytes_` must therefore be
// declared before `size_`.
BinaryFile::BinaryFile(std::string name, std::vector<std::uint8_t> bytes)
    : name_(std::move(name)), bytes_(std::move(bytes)), size_(bytes_.size()) {}

void BinaryFile::Seek(std::uint64_t offset) {
    // An offset equal to `size_` is valid and means the end. For bytes in memory only `offset_`
    // moves.
    if (offset > size_ || (file_ && !platform::SeekTo(file_.get(), offset))) {
        throw InputError("Cannot read '" + name_ + "' at offset " + std::to_string(offset) + ".");
    }
    offset_ = offset;
}

void BinaryFile::Take(std::uint8_t* out, std::size_t count, const char* what) {
    // Four bytes wanted at offset 98 of 100 throw here, before anything is read.
    if (count > left()) {
        throw InputError("'" + name_ + "' is cut short: " + what + " at offset " +
                         std::to_string(offset_) + " needs " + std::to_string(count) +
                         " bytes, " + std::to_string(left()) + " left.");
    }
    if (!file_) {
        // A count of 0 skips the copy, since an empty vector's pointer may be null.
        if (count > 0) std::memcpy(out, bytes_.data() + offset_, count);
    } else if (count > 0 && std::fread(out, 1, count, file_.get()) != count) {
        throw InputError("Reading '" + name_ + "' failed at offset " + std::to_string(offset_) +
                         ".");
    }
    offset_ += count;
}

void BinaryFile::Skip(std::uint64_t count, const char* what) {
    // Comparing before adding keeps a huge count from wrapping `offset_ + count` round to a small
    // offset.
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
    // The top byte is widened before its shift: 0x80 shifted by 24 does not fit a signed int.
    return b[0] | (b[1] << 8) | (static_cast<std::uint32_t>(b[2]) << 16) |
           (static_cast<std::uint32_t>(b[3]) << 24);
}

}  // namespace voc2tzx
