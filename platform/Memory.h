#pragma once
// Memory that is about to be written: its pages are made ready in one call
// where the system can. A page first touched otherwise costs a fault of its
// own, and on a virtual machine a fault costs several microseconds.

#include <cstddef>

namespace platform {

// The whole pages within `bytes` from `start`; what is there stays as it is.
void PrepareForWriting(void* start, std::size_t bytes);

}  // namespace platform
