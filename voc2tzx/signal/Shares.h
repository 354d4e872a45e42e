#pragma once
// How a stage hands out work that falls into shares which depend on nothing
// but their inputs (the edges of a long piece, the sections a damaged
// record's phase is judged by): the stage says what a share is, whoever
// made the conversion says where the shares run. Each share writes only
// what is its own, so what they give is the same however they ran.

#include <cstddef>
#include <functional>

namespace voc2tzx {

// share(0) to share(count - 1), each once, anywhere; returns once every one
// has run, throwing what one threw.
using ShareOut = std::function<void(std::size_t count, const std::function<void(std::size_t)>& share)>;

// Through `share_out`, or one after the other on the caller where there is none.
inline void RunShares(const ShareOut& share_out, std::size_t count,
                      const std::function<void(std::size_t)>& share) {
    if (share_out) return share_out(count, share);
    for (std::size_t k = 0; k < count; ++k) share(k);
}

}  // namespace voc2tzx
