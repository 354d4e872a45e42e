#pragma once
// Finds the edges of the tape signal: the DC level is taken out, and an edge
// counts only once the signal has swung past a threshold of `diff` per cent
// of the recent peak level, so that noise near the zero line makes none.
// Each edge is placed where the signal crossed the zero line on its way,
// between samples.

#include <cstddef>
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

    double Now() const { return clock_ / kTStatesPerSecond; }

private:
    void SetRate(double rate);
    // The signal reached `level` at sample `i` of `x`.
    void Edge(const float* x, std::size_t i, std::size_t floor, float dc, int level);

    double hysteresis_;
    PulseSink sink_;
    double rate_ = 0;
    double step_ = 0;          // T-states per sample
    double dc_gain_ = 0;       // how far a block moves the DC level
    double peak_keep_ = 0;     // how much of the peak level a block keeps
    double clock_ = 0;         // T-states at the start of the current piece
    double dc_ = 0;
    double peak_ = 0;
    int level_ = 0;            // +1 or -1 once known
    double last_edge_ = -1;    // T-states
    float previous_ = 0;       // the last sample before this piece, less its DC
    bool have_previous_ = false;
};

}  // namespace voc2tzx
