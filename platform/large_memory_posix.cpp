#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>

#include "platform/LargeMemory.h"

namespace platform {

namespace {

// No room is that large, and the steps rooms come in must not wrap round;
// the same under the sanitizer, which would report it as its own error.
void RefuseImpossible(std::size_t bytes) {
    if (bytes > static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max())) throw std::bad_alloc();
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer checks the bounds of what the usual allocator gives, not of
// rooms in a region of our own.
void* TakeLarge(std::size_t bytes) {
    RefuseImpossible(bytes);
    return ::operator new(bytes);
}
void GiveBackLarge(void* at, std::size_t) noexcept { ::operator delete(at); }
#else
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Rooms come in steps of this, so that a size asked for again matches.
constexpr std::size_t kStep = std::size_t{64} << 10;
// The regions rooms are cut from, a few huge pages each.
constexpr std::size_t kRegion = std::size_t{8} << 20;
constexpr std::size_t kMostKept = 64;

struct Room {
    char* at;
    std::size_t bytes;
};

// Never destroyed (nothing here has a destructor to run), so that a buffer
// can still be given back while the program ends.
constinit std::mutex rooms_lock;
constinit Room kept[kMostKept] = {};
constinit std::size_t kept_count = 0;
constinit char* region_next = nullptr;  // the rest of the last region
constinit char* region_end = nullptr;

std::size_t Steps(std::size_t bytes) { return (bytes + kStep - 1) / kStep * kStep; }

// A new region of at least `bytes`, on a huge page's boundary.
void NewRegion(std::size_t bytes) {
    const std::size_t size = (std::max(bytes, kRegion) + kHugePage - 1) / kHugePage * kHugePage;
    void* mapped = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    auto* const start = static_cast<char*>(mapped);
    const auto from = reinterpret_cast<std::uintptr_t>(start);
    auto* const aligned = start + ((kHugePage - from % kHugePage) % kHugePage);
    // The slack on either side goes back at once.
    if (aligned > start) ::munmap(start, static_cast<std::size_t>(aligned - start));
    const std::size_t after = kHugePage - static_cast<std::size_t>(aligned - start);
    if (after > 0) ::munmap(aligned + size, after);
#if defined(MADV_HUGEPAGE)
    // Without huge pages the region is plain memory, as before.
    ::madvise(aligned, size, MADV_HUGEPAGE);
#endif
    region_next = aligned;
    region_end = aligned + size;
}

}  // namespace

void* TakeLarge(std::size_t bytes) {
    RefuseImpossible(bytes);
    const std::size_t size = Steps(bytes);
    const std::lock_guard<std::mutex> hold(rooms_lock);
    // The room given back last first: its bytes are the likeliest to be cached.
    for (std::size_t k = kept_count; k-- > 0;) {
        if (kept[k].bytes == size) {
            char* const at = kept[k].at;
            kept[k] = kept[--kept_count];
            return at;
        }
    }
    if (static_cast<std::size_t>(region_end - region_next) < size) NewRegion(size);
    char* const at = region_next;
    region_next += size;
    return at;
}

void GiveBackLarge(void* at, std::size_t bytes) noexcept {
    if (at == nullptr) return;
    const std::size_t size = Steps(bytes);
    const std::lock_guard<std::mutex> hold(rooms_lock);
    if (kept_count < kMostKept) {
        kept[kept_count++] = {static_cast<char*>(at), size};
    } else {
        // Too many kept: this one goes back to the system.
        ::munmap(at, size);
    }
}
#endif

}  // namespace platform
