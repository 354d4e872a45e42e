#include "platform/LargeMemory.h"

namespace platform {

// Large pages need a privilege on Windows that a user's program lacks:
// large buffers are plain ones.
void* TakeLarge(std::size_t bytes) { return ::operator new(bytes); }
void GiveBackLarge(void* at, std::size_t) noexcept { ::operator delete(at); }

}  // namespace platform
