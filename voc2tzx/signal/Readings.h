#pragma once
// What each reading of a recording is fed: the mix of the channels (reading
// 0) or one channel (1 the left, 2 the right). Pieces go to the edge
// detector as stored values where their format allows, a chunk at a time,
// or, as the reference the fast way is checked against, as floats.

#include <cstdint>
#include <vector>

#include "voc2tzx/signal/EdgeDetector.h"
#include "voc2tzx/input/Pcm.h"

namespace voc2tzx {

class Readings {
public:
    explicit Readings(bool reference) : reference_(reference) {}

    void Feed(EdgeDetector& edges, const PcmPiece& piece, int reading);

private:
    void FeedFloats(EdgeDetector& edges, const PcmPiece& piece, int reading);

    bool reference_;
    std::vector<float> floats_;
    std::vector<std::int16_t> shorts_;
    std::vector<std::uint8_t> channel_bytes_;
    std::vector<std::int32_t> sums_;
};

}  // namespace voc2tzx
