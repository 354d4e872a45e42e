#include "voc2tzx/decode/SegmentAlignment.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "voc2tzx/decode/Crc16.h"
#include "voc2tzx/decode/FirmwareRecord.h"
#include "voc2tzx/signal/Pulse.h"

namespace voc2tzx {
namespace {

constexpr long kSegmentBits = static_cast<long>(kSegmentOnTape) * 8;
// Bits a decoder may add or drop around a bad cycle before it notices.
constexpr long kMostStray = 8;

class BitStream {
public:
    explicit BitStream(const Record& r) : r_(r) {}
    int At(long i) const { return (r_.bytes[static_cast<std::size_t>(i / 8)] >> (7 - i % 8)) & 1; }
    long Size() const { return r_.bits; }
    // The segment and its CRC from bit `at` on, with a good CRC.
    bool GoodAt(long at, std::uint8_t* out) const {
        for (std::size_t b = 0; b < kSegmentOnTape; ++b) {
            std::uint8_t v = 0;
            for (int k = 0; k < 8; ++k) v = static_cast<std::uint8_t>((v << 1) | At(at + static_cast<long>(b) * 8 + k));
            out[b] = v;
        }
        const auto stored = static_cast<std::uint16_t>((out[kSegmentBytes] << 8) | out[kSegmentBytes + 1]);
        return SegmentCrc(out, kSegmentBytes) == stored;
    }

private:
    const Record& r_;
};

// Where each segment begins in what was read. Past a break, the bits lost
// or added there are not known: the segment is looked for where its CRC is
// good, nearest first to where the lost time puts it, within what the
// breaks passed may have lost.
class SegmentPlaces {
public:
    SegmentPlaces(const Record& record, const BitStream& in)
        : in_(in),
          breaks_(record.breaks),
          bit_cycle_(record.zero_pulse + record.one_pulse),
          shortest_bit_(2 * record.zero_pulse) {}

    // Where segment `k` (from 0) begins; `found_again` is set where it was
    // found by its CRC after a break.
    long PlaceOf(std::size_t k, bool& found_again) {
        const long place = 8 + kSegmentBits * static_cast<long>(k);
        long at = place - delta_;
        PassBreaks(at);
        found_again = lost_ && FindAfterLoss(place, at);
        return at;
    }

private:
    void PassBreaks(long at) {
        for (; passed_ < breaks_.size() && breaks_[passed_].bit <= at; ++passed_) {
            const double gap = (breaks_[passed_].end - breaks_[passed_].start) * kTStatesPerSecond;
            lowest_ -= kMostStray;
            highest_ += static_cast<long>(std::ceil(gap / shortest_bit_)) + kMostStray;
            expected_ += std::lround(gap / bit_cycle_);
            after_break_ = breaks_[passed_].bit;
            lost_ = true;
        }
    }

    bool FindAfterLoss(long place, long& at) {
        std::uint8_t segment[kSegmentOnTape];
        for (long step = 0; step <= highest_ - lowest_; ++step) {
            for (const long sign : {+1L, -1L}) {
                const long lost_bits = expected_ + sign * step;
                if ((step == 0 && sign < 0) || lost_bits < lowest_ || lost_bits > highest_) continue;
                const long try_at = place - (delta_ + lost_bits);
                if (try_at < after_break_ || try_at + kSegmentBits > in_.Size() ||
                    BreakInside(try_at, try_at + kSegmentBits) || !in_.GoodAt(try_at, segment)) {
                    continue;
                }
                delta_ += lost_bits;
                at = try_at;
                while (passed_ < breaks_.size() && breaks_[passed_].bit <= at) ++passed_;
                lost_ = false;
                lowest_ = highest_ = expected_ = 0;
                return true;
            }
        }
        return false;
    }

    bool BreakInside(long from, long to) const {
        return std::any_of(breaks_.begin(), breaks_.end(),
                           [&](const Break& b) { return b.bit > from && b.bit < to; });
    }

    const BitStream& in_;
    const std::vector<Break>& breaks_;
    const double bit_cycle_;     // a bit, on average
    const double shortest_bit_;
    long delta_ = 0;             // a bit's place in the record minus its place in what was read
    std::size_t passed_ = 0;     // breaks before the last place
    long lowest_ = 0, highest_ = 0, expected_ = 0;  // what the breaks passed may have lost
    long after_break_ = 0;       // no segment looked for begins before this
    bool lost_ = false;
};

// Whether `shorter` is what is left of `longer` with some bits taken out.
bool LeftOf(const std::vector<int>& shorter, const std::vector<int>& longer) {
    std::size_t i = 0;
    for (std::size_t k = 0; k < longer.size() && i < shorter.size(); ++k) i += shorter[i] == longer[k];
    return i == shorter.size();
}

std::vector<int> BitsOf(std::uint8_t byte) {
    std::vector<int> bits;
    for (int k = 7; k >= 0; --k) bits.push_back((byte >> k) & 1);
    return bits;
}

// The sync byte of a record whose first segment lies at `at` instead of
// bit 8: bits were lost or added in the sync byte, so the eight bits read
// there hold one of the segment's or lack one of the sync's. It is the
// firmware's sync byte that the bits before the segment can be made of by
// as many bits lost or added; where both can, the segment's shape tells a
// header from data. Where neither can, it stays as read.
std::uint8_t SyncBefore(const BitStream& in, long at, const std::uint8_t* segment, std::uint8_t as_read) {
    if (at == 8 || at <= 0) return as_read;
    std::vector<int> read;
    for (long i = 0; i < at; ++i) read.push_back(in.At(i));
    const auto fits = [&](std::uint8_t sync) {
        const std::vector<int> bits = BitsOf(sync);
        return at < 8 ? LeftOf(read, bits) : LeftOf(bits, read);
    };
    const bool header = fits(kHeaderSync), data = fits(kDataSync);
    if (header && data) return ShapedAsHeader(segment) ? kHeaderSync : kDataSync;
    if (header) return kHeaderSync;
    return data ? kDataSync : as_read;
}

// The bits taken, in their new places, with the time of each byte.
struct AlignedBits {
    const Record& record;
    const BitStream& in;
    std::vector<std::uint8_t> bytes;
    std::vector<float> times;
    int bits = 0;

    void Append(long from, long to) {
        for (long i = from; i < to; ++i) {
            if (bits % 8 == 0) {
                bytes.push_back(0);
                times.push_back(record.byte_times[static_cast<std::size_t>(i / 8)]);
            }
            if (in.At(i)) bytes.back() |= static_cast<std::uint8_t>(0x80 >> (bits % 8));
            ++bits;
        }
    }
};

}  // namespace

bool AlignSegments(Record& record, std::optional<std::size_t> data_promise) {
    if (record.aligned) return false;
    record.aligned = true;
    if (record.breaks.empty() || record.bits < 8) return false;
    const BitStream in(record);
    SegmentPlaces places(record, in);
    AlignedBits out{record, in, {}, {}, 0};
    out.Append(0, 8);
    long pos = 8;  // the next bit read not yet placed
    std::optional<std::size_t> promised;  // known once the sync byte is
    for (std::size_t k = 0; k == 0 || !promised || k < *promised; ++k) {
        bool found_again = false;
        const long at = places.PlaceOf(k, found_again);
        if (found_again) record.found_again.push_back(static_cast<int>(k + 1));
        if (at < 0 || at + kSegmentBits > in.Size()) break;
        out.Append(at, at + kSegmentBits);
        if (k == 0) {
            out.bytes[0] = SyncBefore(in, at, out.bytes.data() + 1, out.bytes[0]);
            promised = SegmentsExpected(out.bytes, data_promise);
        }
        pos = at + kSegmentBits;
    }
    // The rest: a segment cut short, or the trailer.
    pos = std::max<long>(pos, 8);
    if (pos < in.Size()) out.Append(pos, in.Size());
    record.bytes = std::move(out.bytes);
    record.byte_times = std::move(out.times);
    record.bits = out.bits;
    return true;
}

namespace {

// Segment `k` (from 0) of an aligned record, if all its bytes arrived, and
// whether its CRC is good.
bool GoodSegment(const Record& r, std::size_t k) {
    const std::size_t from = 1 + kSegmentOnTape * k;
    const std::size_t whole = r.bytes.size() - (r.UsedBitsInLastByte() < 8 ? 1 : 0);
    if (r.bytes.empty() || from + kSegmentOnTape > whole) return false;
    const std::uint8_t* s = r.bytes.data() + from;
    return SegmentCrc(s, kSegmentBytes) ==
           static_cast<std::uint16_t>((s[kSegmentBytes] << 8) | s[kSegmentBytes + 1]);
}

// The record reaches further: the pause after it is shorter by as much.
void MoveEnd(Record& r, double end) {
    if (end <= r.end) return;
    r.pause_ms = std::max(0.0, r.pause_ms - (end - r.end) * 1000);
    r.end = end;
}

// A record that now reaches further, to the end of segments taken from
// another reading, ends there: why it ended before, and where, no longer holds.
void EndsAsTaken(Record& into, const Record& from, const std::string& how) {
    const std::size_t segments = (into.bytes.size() - 1) / kSegmentOnTape;
    char text[160];
    if (from.end <= into.end + 0.001) {
        into.end_reason = from.end_reason;
        return;
    }
    std::snprintf(text, sizeof text, "at %.3f s, after segment %d (%s): no reading gave segment %d with a good CRC",
                  into.end, static_cast<int>(segments), how.c_str(), static_cast<int>(segments + 1));
    into.end_reason = text;
}

}  // namespace

bool TakeGoodSegments(Record& into, const Record& from, std::optional<std::size_t> promised,
                      const std::string& how) {
    if (into.bytes.empty() || from.bytes.empty() ||
        into.bytes[0] != from.bytes[0]) {
        return false;
    }
    if (into.bytes[0] == kHeaderSync) promised = 1;
    const std::size_t segments =
        promised ? *promised : (from.bytes.size() > 0 ? (from.bytes.size() - 1) / kSegmentOnTape : 0);
    bool took = false;
    const double end_before = into.end;
    for (std::size_t k = 0; k < segments; ++k) {
        if (GoodSegment(into, k) || !GoodSegment(from, k)) continue;
        const std::size_t at = 1 + kSegmentOnTape * k;
        const std::size_t end = at + kSegmentOnTape;
        if (into.bits < static_cast<int>(end * 8)) {
            // The record broke off before it, or inside its last byte: it goes
            // on as the other reading has it, every bit of the segment played.
            const double shift = from.start - into.start;
            const std::size_t had = into.bytes.size();
            into.bytes.resize(std::max(had, end), 0);
            into.byte_times.resize(into.bytes.size(), 0);
            for (std::size_t i = std::max(at, had); i < end; ++i) {
                into.byte_times[i] = static_cast<float>(from.byte_times[i] + shift);
            }
            into.bits = static_cast<int>(end * 8);
            MoveEnd(into, from.start + from.byte_times[end - 1]);
        }
        std::copy(from.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                  from.bytes.begin() + static_cast<std::ptrdiff_t>(end),
                  into.bytes.begin() + static_cast<std::ptrdiff_t>(at));
        into.retried.emplace_back(static_cast<int>(k + 1), how);
        took = true;
    }
    if (into.end > end_before) EndsAsTaken(into, from, how);
    // A record that broke off before its last segment, and has it now, takes
    // the trailer after it too.
    const std::size_t last = 1 + kSegmentOnTape * segments;
    if (took && promised && into.bytes.size() == last && into.bits == static_cast<int>(last * 8) &&
        from.bytes.size() > last) {
        const double shift = from.start - into.start;
        for (std::size_t i = last; i < from.bytes.size(); ++i) {
            into.bytes.push_back(from.bytes[i]);
            into.byte_times.push_back(static_cast<float>(from.byte_times[i] + shift));
        }
        into.bits = from.bits;
        MoveEnd(into, from.end);
        into.end_reason = from.end_reason;  // it ends as the reading that gave its end
    }
    return took;
}

}  // namespace voc2tzx
