#pragma once
// The recording read a second time, as a CPC's tape input reads it: the
// sign of the signal with its DC level taken out, after a light low-pass,
// with no more hysteresis than the recording's own noise floor needs. It is
// apart from the converter's edge search, so that one fault cannot hide in
// both; only the pieces of samples are the same.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "voc2tzx/check/RecordingPulses.h"
#include "voc2tzx/input/Pcm.h"

namespace voc2tzx::check {

class TapeInput {
  public:
    // `reading`: 0 the mix of the channels, 1 the left, 2 the right.
    explicit TapeInput(int reading) : reading_(reading) {}

    // The next piece of the recording, in order; how the recording is cut
    // into pieces changes nothing.
    void Take(const PcmPiece& piece);
    // The recording has ended.
    void Finish();
    const RecordingPulses& pulses() const { return pulses_; }

  private:
    // Samples of the light low-pass are kept in blocks of this many, each
    // with the DC level, the noise floor and the thresholds of its own.
    static constexpr std::size_t kBlock = 256;
    static constexpr std::size_t kChunk = 16 * kBlock;

    // From pending_[first] on, each sample lasts `tstates`; the first
    // begins at `clock` T-states.
    struct Span {
        std::size_t first = 0;
        double clock = 0, tstates = 0;
    };

    void StartRate(double rate);
    void Filter(const PcmPiece& piece);
    void Block(std::size_t at, std::size_t n);
    void Judge(const std::int16_t* y, std::size_t n, double& hysteresis);
    void Scan(std::size_t at, std::size_t n, int hi, int lo);
    void Edge(std::size_t index);
    void Edges(std::size_t at, std::uint32_t up, std::uint32_t down);
    const Span& SpanAt(std::size_t index) const;
    double ClockAt(std::size_t index) const;
    void Drop(std::size_t count);

    int reading_;
    double rate_ = 0;
    std::vector<Span> spans_;  // of pending_, in order
    int width_ = 0;      // samples the low-pass sums
    int shift_ = 2;      // so that the sum of `width_` fits 16 bits
    std::vector<std::int16_t> raw_;      // the last width_ - 1 samples, then a piece's
    std::vector<std::int16_t> pending_;  // low-passed, short of a whole block
    bool started_ = false;
    double dc_ = 0, peak_ = 0, floor_ = 0;
    double low_since_ = -1;  // seconds: where the signal fell low, or -1
    int level_ = 0;          // 1 high, -1 low, 0 not yet known
    double last_edge_ = 0;   // T-states
    double step_ = 1;  // a step of the samples as stored, in the low-pass's units
    double fall_length_ = -1, fall_ = 1;  // the peak's fall over a block of that many seconds
    RecordingPulses pulses_;
};

}  // namespace voc2tzx::check
