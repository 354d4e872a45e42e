#pragma once
// Room for large buffers (a quarter of a megabyte and more, kept long and
// written whole). Where the system has huge pages they come from regions
// of those, so that the first write costs one fault for 2 MB instead of
// one for every 4 KB: on a virtual machine a fault costs several
// microseconds, and a conversion's buffers then cost more to touch than
// to fill. Room given back is kept for the next request of the same size.

#include <cstddef>
#include <limits>
#include <memory>
#include <new>

namespace platform {

// Throws std::bad_alloc when there is no room.
void* TakeLarge(std::size_t bytes);
// `bytes` as it was taken.
void GiveBackLarge(void* at, std::size_t bytes) noexcept;

// For the containers of large buffers: requests from kLeast bytes on are
// large ones, smaller ones go to the usual allocator.
template <typename T>
struct LargeAllocator {
    using value_type = T;
    static constexpr std::size_t kLeast = std::size_t{256} * 1024;

    LargeAllocator() = default;
    template <typename U>
    explicit LargeAllocator(const LargeAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
        if (n * sizeof(T) < kLeast) return std::allocator<T>().allocate(n);
        return static_cast<T*>(TakeLarge(n * sizeof(T)));
    }
    void deallocate(T* at, std::size_t n) noexcept {
        if (n * sizeof(T) < kLeast) {
            std::allocator<T>().deallocate(at, n);
        } else {
            GiveBackLarge(at, n * sizeof(T));
        }
    }
    template <typename U>
    bool operator==(const LargeAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace platform
