#pragma once
// A record's bits from its pulses: a bit by a full cycle (two pulses of a
// zero's or a one's length) or by a single pulse, told by the zero's and
// the one's lengths, each followed as the speed drifts, and written into
// the record's bytes, most significant bit first.

#include <cstddef>

#include "voc2tzx/decode/BitTimings.h"
#include "voc2tzx/decode/FirmwareTimings.h"
#include "voc2tzx/decode/Follower.h"
#include "voc2tzx/decode/PulseLengths.h"
#include "voc2tzx/decode/Record.h"
#include "voc2tzx/signal/Pulse.h"

namespace voc2tzx {

// A new byte, its first bit at `start` seconds.
void StartByte(Record& record, double start);

// Inline, with the byte's start apart: a bit is most of what a pulse does.
// `bits` is the record's count of bits, kept apart while bits are read in a run.
[[gnu::always_inline]] inline void AddBit(Record& record, int bit, double start, int& bits) {
    if (bits % 8 == 0) StartByte(record, start);
    if (bit) record.bytes.back() |= static_cast<std::uint8_t>(0x80 >> (bits % 8));
    ++bits;
}

inline void AddBit(Record& record, int bit, double start) {
    AddBit(record, bit, start, record.bits);
}

class BitReader {
public:
    explicit BitReader(double tolerance) : tolerance_(tolerance) {}

    // Bits written with these pulses; a raw record's every bit counts in
    // its timings (see BitTimings).
    void Start(double zero, double one, bool raw);

    TwoLengths Lengths() const { return {zero_.Length(), one_.Length()}; }
    double One() const { return one_.Length(); }
    const BitTimings& Timings() const { return timings_; }

    // The first half of a full cycle read, waiting for its second.
    bool HasHalf() const { return have_half_; }
    const Pulse& Half() const { return half_; }
    void DropHalf() { have_half_ = false; }
    void HoldHalf(const Pulse& pulse) {
        half_ = pulse;
        have_half_ = true;
    }

    // Whether `pulse` may be the half of a bit.
    bool MayBeHalf(double pulse) const { return Lengths().MayBeHalf(pulse, tolerance_); }
    bool FitsCycle(double cycle) const { return Lengths().FitsCycle(cycle, tolerance_); }
    bool Fits(double pulse) const { return Lengths().Fits(pulse, tolerance_); }

    // Full-cycle bits from `from` on into `record`, while each pulse is the
    // half of one and the record holds fewer than `cap` bits; where it
    // stopped: `count`, or a pulse that is no such half. `last_end` becomes
    // the end of the last bit read.
    std::size_t FullCycles(const Pulse* pulses, std::size_t from, std::size_t count, Record& record,
                           int cap, double& last_end);
    // A single-pulse bit, if `pulse` is one.
    bool SinglePulse(const Pulse& pulse, Record& record, double& last_end);
    // A bit whose second half ran into silence or the end: judged by its first.
    void LastHalf(Record& record, double& last_end);
    // A bit of the trailer: followed, but no measure of the record's timings.
    void FollowOnly(bool one, double cycle);

private:
    double tolerance_;
    Follower zero_{kFirmware.follow_bits}, one_{kFirmware.follow_bits};
    BitTimings timings_;  // what the record is written with
    // A firmware record's bits are told by a threshold, as the firmware
    // tells them; a loader's raw bits by a window around each length.
    bool by_threshold_ = true;
    bool have_half_ = false;
    Pulse half_;
};

}  // namespace voc2tzx
