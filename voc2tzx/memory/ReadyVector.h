#pragma once
// Room in a vector for `count` elements, its pages made ready at once: a
// buffer of a megabyte would otherwise take a page fault every 4 KB as it
// is first written. It grows by doubling, up to `most`, and what it holds
// is moved into the new room once that is ready, so a growing buffer
// faults no more than a new one.

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

#include "platform/Memory.h"

namespace voc2tzx {

template <typename T, typename Allocator>
void ReserveReady(std::vector<T, Allocator>& v, std::size_t count,
                  std::size_t most = std::numeric_limits<std::size_t>::max()) {
    if (v.capacity() >= count) return;
    std::vector<T, Allocator> room;
    room.reserve(std::max(count, std::min(most, 2 * v.capacity())));
    platform::PrepareForWriting(room.data(), room.capacity() * sizeof(T));
    room.insert(room.end(), v.begin(), v.end());
    v.swap(room);
}

}  // namespace voc2tzx
