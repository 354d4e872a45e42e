#pragma once
// One record as it was read from the tape: where it lies, its measured
// timings, and its bits. A leader that led to no record is read into one
// too, so that the report can say where it was and why; which of them it
// is, the stream item that holds it says.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "voc2tzx/signal/Pulse.h"

namespace voc2tzx {

enum class BitKind { full_cycle, single_pulse };

// Where a record lost its rhythm: the bits from `bit` on were read after
// a stretch that gave no bits, from `start` to `end` seconds.
struct Break {
    int bit = 0;
    double start = 0, end = 0;
};

struct Record {
    int number = 0;    // from 1; 0 for no record
    double start = 0;  // seconds, the first leader pulse
    double end = 0;    // seconds, end of the last bit
    int leader_pulses = 0;
    double leader_pulse = 0;  // T-states, mean
    double sync1 = 0, sync2 = 0;
    double zero_pulse = 0, one_pulse = 0;  // T-states, as written (see BitTimings)
    std::vector<double> skipped;           // pulses kept undecoded after the leader
    std::vector<std::uint8_t> bytes;       // most significant bit first
    std::vector<float> byte_times;         // seconds after `start` each byte began
    int bits = 0;                          // bits read in all
    std::vector<Break> breaks;             // in order
    bool aligned = false;                  // segments put back in their places
    std::vector<int> found_again;          // segments found again after a break
    // Segments (from 1) taken from another reading of the record, and which.
    std::vector<std::pair<int, std::string>> retried;
    // The settings it was found with, reading again where a leader led to no
    // record; empty: it was not.
    std::string recovered;
    BitKind bit_kind = BitKind::full_cycle;
    std::string end_reason;  // why the bits stopped, or why there is no record
    double pause_ms = 0;     // silence before the next record or the end
    int channel = 0;         // read from: 0 the mix of the channels, 1 the left, 2 the right

    int UsedBitsInLastByte() const { return bits % 8 == 0 ? 8 : bits % 8; }
    // Where its leader ends, by the leader's pulses, in seconds.
    double LeaderEnd() const { return start + leader_pulses * leader_pulse / kTStatesPerSecond; }
    // Bits per second as the CPC counts them: one zero and one one per 2 bits.
    double Baud() const;
    // When the byte at `index` began, in seconds from the start of the recording.
    double ByteTime(std::size_t index) const {
        return index < byte_times.size() ? start + byte_times[index] : end;
    }
};

}  // namespace voc2tzx
