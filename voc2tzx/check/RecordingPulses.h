#pragma once
// The pulses of the recording as the check reads them: each one's length,
// where it lies, and where the recording itself is damaged (a dropout, a
// click), kept small enough for an hour of custom loaders' blocks.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "voc2tzx/signal/Pulse.h"

namespace voc2tzx::check {

struct Damage {
    // noise: crossings far shorter than any pulse of the tape over its signal (a whistle, hiss).
    enum class Kind { dropout, click, noise };
    Kind kind = Kind::dropout;
    double start = 0, end = 0;  // seconds
};

class RecordingPulses {
  public:
    // A pulse of `tstates` that ends at `end_seconds`; `sample` is the
    // length of one sample there, in T-states.
    void Add(double tstates, double end_seconds, double sample) {
        // Inline: one call a pulse, millions of pulses an hour.
        if (quarters_.size() % kMarkEvery == 0) Mark(sample);
        const double steps = tstates * (1 / kUnit) + 0.5;
        if (steps < kLong) {
            quarters_.push_back(static_cast<std::uint16_t>(steps < 1 ? 1 : steps));
        } else {
            AddLong(tstates);
        }
        end_ = end_seconds;
    }
    void AddDamage(Damage::Kind kind, double start, double end);
    // The first pulse begins at `seconds`.
    void StartAt(double seconds) {
        if (quarters_.empty()) end_ = seconds;
    }

    std::size_t size() const { return quarters_.size(); }
    // Its length in T-states.
    double TStates(std::size_t i) const {
        const std::uint16_t q = quarters_[i];
        return q != kLong ? q * kUnit : LongPulse(i);
    }
    // The length of a sample where pulse `i` lies, in T-states.
    double Sample(std::size_t i) const { return samples_[i / kMarkEvery]; }
    // Where pulse `i` begins, in seconds from the start of the recording.
    double Start(std::size_t i) const;
    // The first pulse that ends after `seconds`.
    std::size_t IndexAt(double seconds) const;
    const std::vector<Damage>& damage() const { return damage_; }
    // The damage that overlaps `start` to `end` seconds; null if none.
    const Damage* DamageIn(double start, double end) const;

  private:
    static constexpr double kUnit = 4;  // T-states a stored step stands for
    static constexpr std::uint16_t kLong = 0xFFFF;
    static constexpr std::size_t kMarkEvery = 1024;
    double LongPulse(std::size_t i) const;
    void Mark(double sample);
    void AddLong(double tstates);

    std::vector<std::uint16_t> quarters_;
    struct LongOne {
        std::size_t index;
        double tstates;
    };
    std::vector<LongOne> long_;     // in order of index
    std::vector<double> starts_;    // where each kMarkEvery'th pulse begins
    std::vector<float> samples_;    // a sample's length from that pulse on
    double end_ = 0;
    std::vector<Damage> damage_;
};

}  // namespace voc2tzx::check
