#pragma once
// Finds the edges of the tape signal: the DC level is taken out, and an edge
// counts only once the signal has swung past a threshold of `diff` per cent
// of the recent peak level, so that noise near the zero line makes none.
// Each edge is placed where the signal crossed the zero line on its way,
// between samples. The recording may come in pieces of any size: levels move
// per block of samples counted from the start, and the samples before a
// piece are kept, so that how the input is cut changes nothing.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "voc2tzx/Pulse.h"

namespace voc2tzx {

class EdgeDetector {
public:
    using PulseSink = std::function<void(const Pulse&)>;

    EdgeDetector(int diff_percent, PulseSink sink);

    void Feed(const std::vector<float>& samples, double rate);
    // Ends the last pulse at the end of the recording.
    void Finish();

    double Now() const { return TStatesAt(static_cast<double>(total_)) / kTStatesPerSecond; }

private:
    void SetRate(double rate);
    // One block of samples, the first of them at `first` from the start.
    void Scan(const float* x, std::size_t size, std::int64_t first);
    // The signal reached `level` at sample `i`.
    void Edge(std::int64_t i, float dc, int level);
    float Sample(std::int64_t i) const;
    // Keeps the samples before the next piece that a zero crossing may lie in.
    void KeepHistory(const float* x, std::size_t n);
    double TStatesAt(double sample) const {
        return rate_clock_ + (sample - static_cast<double>(rate_first_)) * step_;
    }

    double hysteresis_;
    PulseSink sink_;
    double rate_ = 0;
    double step_ = 0;          // T-states per sample
    double dc_gain_ = 0;       // how far a block moves the DC level
    double peak_keep_ = 0;     // how much of the peak level a block keeps
    double rate_clock_ = 0;    // T-states at the first sample of this rate
    std::int64_t rate_first_ = 0;
    std::int64_t total_ = 0;   // samples fed so far
    double dc_ = 0;
    double peak_ = 0;
    float high_ = 0, low_ = 0;  // the recent highest and lowest sample
    float last_dc_ = 0;         // the zero line of the last block
    // The swing of the quietest recent block, rising slowly.
    float noise_ = 0.004f / 0.75f;
    float noise_rise_ = 1;
    int blocks_over_ = 0;  // blocks in a row that swung beyond the levels so far
    int level_ = 0;            // +1 or -1 once known
    double last_edge_ = -1;    // T-states
    std::int64_t floor_ = 0;   // no zero crossing before the last edge counts

    // The piece being scanned, and the samples before it.
    const float* piece_ = nullptr;
    std::int64_t piece_first_ = 0;
    std::vector<float> history_;
    std::int64_t history_first_ = 0;
    std::size_t unscanned_ = 0;  // the last samples of history_ not yet in a block
};

}  // namespace voc2tzx
