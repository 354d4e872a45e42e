#pragma once
// A vector whose new elements are left as they are, not cleared, for
// elements written right after they are made: a megabyte cleared and then
// written over costs as much as the writing itself. Its room is large
// memory (platform/LargeMemory.h).

#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/LargeMemory.h"

namespace voc2tzx {

template <typename T>
struct UnclearingAllocator : platform::LargeAllocator<T> {
    static_assert(std::is_trivial_v<T>, "only elements that need no construction are left unwritten");
    using value_type = T;
    UnclearingAllocator() = default;
    template <typename U>
    explicit UnclearingAllocator(const UnclearingAllocator<U>&) noexcept {}
    // Made without a value: left as it is.
    template <typename U>
    void construct(U* at) noexcept {
        ::new (static_cast<void*>(at)) U;
    }
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

template <typename T>
using UnclearedVector = std::vector<T, UnclearingAllocator<T>>;

}  // namespace voc2tzx
