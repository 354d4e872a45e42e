#pragma once
// The most recent frames of a recording, so that a damaged record can be
// read again from its own samples: of bounded size, kept as stored, so
// memory stays flat whatever the recording's length, and every reading of
// a stereo recording (the mix, each channel) is served by one window. The
// pieces are kept in the buffers they were read into, where they can be.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "voc2tzx/input/Pcm.h"
#include "voc2tzx/input/SampleSource.h"

namespace voc2tzx {

class SampleWindow {
public:
    using Buffer = std::shared_ptr<const PieceBytes>;

    // Holds the `seconds` of frames before the last piece appended, and
    // that piece, at the rate it is given (less at very high rates).
    explicit SampleWindow(double seconds) : seconds_(seconds) {}

    // `piece`, its first frame `at` seconds from the start. Another rate or
    // format starts the window again: a record read again lies within one.
    // Where `buffer` holds the piece's bytes, the window keeps the buffer
    // (while the window holds it, nobody writes into it); else, or where
    // the piece fills little of it, the window keeps a copy.
    void Append(const PcmPiece& piece, double at, Buffer buffer = nullptr);
    // Seconds at the end of what is held.
    double End() const { return rate_ > 0 ? start_ + static_cast<double>(total_) / rate_ : 0; }
    // The samples from `from` to `to` seconds, if all are still held, as
    // floats between -1 and 1: of the mix (reading 0) or of the left or
    // right channel (reading 1 or 2; a mono recording has only its mix).
    bool Copy(double from, double to, int reading, std::vector<float>& out, double& rate,
              double& first) const;

    // Each buffer held, in the place of the one `hold` gives for it.
    void HoldEach(const std::function<Buffer(Buffer)>& hold) {
        for (Run& run : runs_) run.buffer = hold(std::move(run.buffer));
    }

private:
    // Frames that follow each other in one buffer.
    struct Run {
        std::int64_t first;  // frame of this rate
        std::size_t frames;
        const std::uint8_t* bytes;
        Buffer buffer;
    };
    // Keeps `n` frames at `bytes` by a copy, after the last run if it has room.
    void AppendCopy(const std::uint8_t* bytes, std::size_t n);

    double seconds_;
    double rate_ = 0;
    PcmFormat format_;
    double start_ = 0;        // seconds at frame 0 of this rate
    std::int64_t total_ = 0;  // frames appended at this rate
    std::size_t capacity_ = 0;  // frames held back from the end, at most
    std::deque<Run> runs_;    // in order; the first may begin before what is held
    std::shared_ptr<PieceBytes> copies_;  // the last run's, while it is filled
};

}  // namespace voc2tzx
