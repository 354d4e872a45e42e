#pragma once
// Sizes of the form's text buffers.

#include <cstddef>

namespace convert {

// arg_buf and tzx_name hold 499 characters and their terminator.
inline constexpr std::size_t kFormBufferChars = 499;

}  // namespace convert
