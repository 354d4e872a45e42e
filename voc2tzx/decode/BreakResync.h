#pragma once
// After a bad cycle inside a firmware record: the pulses since, and the
// bits of a run that may be where the record goes on. So many good cycles
// in a row, close enough after the bad one, are where it goes on; the bits
// before such a run are lost.

#include <string>
#include <utility>
#include <vector>

#include "voc2tzx/decode/PulseLengths.h"
#include "voc2tzx/signal/Pulse.h"

namespace voc2tzx {

class BreakResync {
public:
    explicit BreakResync(double tolerance) : tolerance_(tolerance) {}

    enum class Outcome { looking, resumed, ended };

    // The bad cycle begins at `pulse`; `reason` says what was wrong with it.
    void Start(const Pulse& pulse, std::string reason);
    // One pulse more, bits told by `lengths`: still looking; the record
    // resumed (Bits() hold the run); or nothing went on (Pulses() hold what
    // came since).
    Outcome Add(const Pulse& pulse, const TwoLengths& lengths);

    double BreakStart() const { return break_start_; }
    const std::string& Reason() const { return reason_; }
    // The run's bits, each with the start of its first half.
    const std::vector<std::pair<int, double>>& Bits() const { return bits_; }
    std::vector<Pulse> TakePulses();
    std::size_t PulsesSeen() const { return pulses_.size(); }
    void Clear();

private:
    double tolerance_;
    std::vector<Pulse> pulses_;
    std::vector<std::pair<int, double>> bits_;
    bool have_half_ = false;
    Pulse half_;
    double break_start_ = 0;
    std::string reason_;
};

}  // namespace voc2tzx
