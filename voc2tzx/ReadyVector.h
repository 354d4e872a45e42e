#pragma once
// Room in a vector for `count` elements, its pages made ready at once: a
// buffer of a megabyte would otherwise take a page fault every 4 KB as it
// is first written.

#include <cstddef>
#include <vector>

#include "platform/Memory.h"

namespace voc2tzx {

template <typename T>
void ReserveReady(std::vector<T>& v, std::size_t count) {
    if (v.capacity() >= count) return;
    v.reserve(count);
    auto* const bytes = reinterpret_cast<unsigned char*>(v.data());
    platform::PrepareForWriting(bytes + v.size() * sizeof(T), (v.capacity() - v.size()) * sizeof(T));
}

}  // namespace voc2tzx
