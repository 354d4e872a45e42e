#pragma once
// Finds the edges of the tape signal: the DC level is taken out, and an edge
// counts only once the signal has swung past a threshold of `diff` per cent
// of the recent peak level, so that noise near the zero line makes none.
// Each edge is placed at the signal's zero crossing, between samples.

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
    double hysteresis_;
    PulseSink sink_;
    double clock_ = 0;  // T-states since the start
    double dc_ = 0;
    double peak_ = 0;
    double previous_ = 0;
    double previous_clock_ = 0;
    int level_ = 0;  // +1 or -1 once known
    double last_crossing_ = 0;
    double last_edge_ = -1;
    double rate_ = 0;
    double dc_keep_ = 0;
    double peak_keep_ = 0;
};

}  // namespace voc2tzx
