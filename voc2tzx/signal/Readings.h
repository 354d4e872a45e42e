#pragma once
// What each reading of a recording is fed: the mix of the channels (reading
// 0) or one channel (1 the left, 2 the right). Pieces go to the edge
// detector as stored values where their format allows, a chunk at a time,
// or, as the reference the fast way is checked against, as floats.

#include <cstdint>
#include <vector>

#include "voc2tzx/input/Pcm.h"
#include "voc2tzx/signal/SampleFeed.h"

namespace voc2tzx {

class Readings {
  public:
    // A piece's values for one reading where they are not stored as fed
    // (a channel of stereo, or its mix): worked out once, for both the
    // detector of the levels and that of the edges.
    struct Values {
        std::vector<std::int16_t> shorts;
        std::vector<std::uint8_t> bytes;
        std::vector<std::int32_t> sums;
        bool held = false;  // of the piece fed last
    };

    explicit Readings(bool reference) : reference_(reference) {}

    void Feed(SampleFeed& edges, const PcmPiece& piece, int reading) {
        Feed(edges, piece, reading, nullptr);
    }
    // As Feed, the values worked out kept in `keep`, all at once.
    void FeedKeeping(SampleFeed& edges, const PcmPiece& piece, int reading, Values& keep) {
        Feed(edges, piece, reading, &keep);
    }
    // As Feed, by the values FeedKeeping kept of the same piece, if any.
    void FeedKept(SampleFeed& edges, const PcmPiece& piece, int reading, const Values& kept);

  private:
    void Feed(SampleFeed& edges, const PcmPiece& piece, int reading, Values* keep);
    void FeedFloats(SampleFeed& edges, const PcmPiece& piece, int reading);
    // The values of `n` frames at `b`, into `into`.
    static void WorkOut(const std::uint8_t* b, std::size_t n, const PcmFormat& f, int reading,
                        Values& into);
    // The first `n` of `values`, fed.
    static void FeedValues(SampleFeed& edges, std::size_t n, const PcmPiece& piece, int reading,
                           const Values& values);
    bool Stored(const PcmPiece& piece) const;

    bool reference_;
    std::vector<float> floats_;
    Values values_;
};

}  // namespace voc2tzx
