#include "voc2tzx/decode/BitReader.h"

namespace voc2tzx {
namespace {

constexpr double kFollowShare = 1.0 / kFirmware.follow_bits;

}  // namespace

// Apart from AddBit, which is inlined where bits are read.
[[gnu::noinline]] void StartByte(Record& record, double start) {
    record.bytes.push_back(0);
    record.byte_times.push_back(static_cast<float>(start - record.start));
}

void BitReader::Start(double zero, double one, bool raw) {
    zero_.Start(zero, kFirmware.follow_bits);
    one_.Start(one, kFirmware.follow_bits);
    timings_.Start(zero, one, raw);
    by_threshold_ = !raw;
    have_half_ = false;
}

// A bit is a full cycle, and its length is what the tolerance judges: the
// edge in its middle moves with noise, the cycle much less. The timings and
// counts stay in registers through the run: a byte of the record written
// through its vector could be any of them, and each would be read again
// for every pulse. The end of the last bit is worked out once, at the end.
std::size_t BitReader::FullCycles(const Pulse* pulses, std::size_t from, std::size_t count,
                                  Record& record, int cap, double& last_end) {
    const double tolerance = tolerance_;
    Follower zero = zero_, one = one_;
    BitTimings timings = timings_;
    int bits = record.bits;
    bool have_half = have_half_;
    Pulse half = half_;
    const Pulse* last_bit = nullptr;  // the second half of the last bit
    std::size_t k = from;
    for (; k < count; ++k) {
        const Pulse& pulse = pulses[k];
        const TwoLengths lengths{zero.Length(), one.Length()};
        if (!have_half) {
            if (!lengths.MayBeHalf(pulse.length, tolerance) || bits >= cap) [[unlikely]]
                break;
            half = pulse;
            have_half = true;
            continue;
        }
        const double cycle = half.length + pulse.length;
        if (!(by_threshold_ ? lengths.BitCycle(half.length, pulse.length, tolerance)
                            : lengths.FitsCycle(cycle, tolerance))) [[unlikely]]
            break;
        have_half = false;
        const bool bit = lengths.CycleIsOne(cycle);
        if (bit) {
            one.AddSettled(cycle / 2);
        } else {
            zero.AddSettled(cycle / 2);
        }
        timings.Add(bit, cycle, 2, kFollowShare);
        AddBit(record, bit ? 1 : 0, half.start, bits);
        last_bit = &pulse;
    }
    zero_ = zero;
    one_ = one;
    timings_ = timings;
    record.bits = bits;
    have_half_ = have_half;
    half_ = half;
    if (last_bit != nullptr) last_end = EndOf(*last_bit);
    return k;
}

bool BitReader::SinglePulse(const Pulse& pulse, Record& record, double& last_end) {
    const TwoLengths lengths = Lengths();
    if (!lengths.Fits(pulse.length, tolerance_) || record.bits >= kFirmware.most_bits) return false;
    const bool bit = lengths.PulseIsOne(pulse.length);
    (bit ? one_ : zero_).Add(pulse.length);
    timings_.Add(bit, pulse.length, 1, kFollowShare);
    AddBit(record, bit ? 1 : 0, pulse.start);
    last_end = EndOf(pulse);
    return true;
}

void BitReader::LastHalf(Record& record, double& last_end) {
    const bool bit = Lengths().PulseIsOne(half_.length);
    timings_.Add(bit, half_.length, 1, 0);
    AddBit(record, bit ? 1 : 0, half_.start);
    last_end = EndOf(half_) + half_.length / kTStatesPerSecond;
}

void BitReader::FollowOnly(bool one, double cycle) { (one ? one_ : zero_).Add(cycle / 2); }

}  // namespace voc2tzx
