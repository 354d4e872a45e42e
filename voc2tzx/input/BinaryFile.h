#pragma once
// A file read with bounds checked: every read names the offset where the
// file ran short, so a damaged recording gives a sentence, not a crash.
// Small reads and looks ahead come from a read-ahead buffer of its own and
// seeks move only a number: a reader that looks at every block's header
// costs a system call per megabyte, not several per block.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/LargeMemory.h"

namespace voc2tzx {

class BinaryFile {
public:
    // Throws InputError when the file cannot be opened.
    explicit BinaryFile(const std::string& name);
    // The same reads over bytes held in memory, under `name` for messages.
    BinaryFile(std::string name, std::vector<std::uint8_t> bytes);

    std::uint64_t size() const { return size_; }
    std::uint64_t offset() const { return offset_; }
    std::uint64_t left() const { return size_ - offset_; }
    const std::string& name() const { return name_; }

    void Seek(std::uint64_t offset);
    // Each throws InputError naming `what` when fewer bytes are left.
    std::uint8_t TakeU8(const char* what);
    std::uint16_t TakeU16(const char* what);
    std::uint32_t TakeU24(const char* what);
    std::uint32_t TakeU32(const char* what);
    void Take(std::uint8_t* out, std::size_t count, const char* what);
    void Skip(std::uint64_t count, const char* what);
    // `count` bytes at `at`, the reading position left where it was.
    void Peek(std::uint64_t at, std::uint8_t* out, std::size_t count, const char* what);

private:
    // Up to `count` bytes of the file from `at`, past the cache; how many came.
    std::size_t ReadFile(std::uint64_t at, std::uint8_t* out, std::size_t count);
    // The cache filled from `from` on, as far as the file goes.
    void Fill(std::uint64_t from);
    bool Cached(std::uint64_t at, std::size_t count) const;

    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::string name_;
    std::unique_ptr<std::FILE, Closer> file_;  // null when the bytes are in memory
    std::vector<std::uint8_t> bytes_;
    std::uint64_t size_ = 0;
    std::uint64_t offset_ = 0;
    std::uint64_t position_ = 0;  // where the file itself stands
    std::vector<std::uint8_t, platform::LargeAllocator<std::uint8_t>> cache_;  // its first cached_ bytes: the file's from cache_at_ on
    std::size_t cached_ = 0;
    std::uint64_t cache_at_ = 0;
};

}  // namespace voc2tzx
