#include "platform/Memory.h"

namespace platform {

// Windows commits pages as they are touched, with no call to do it at once
// for memory the C++ library allocated.
void PrepareForWriting(void*, std::size_t) {}

}  // namespace platform
