#include "voc2tzx/decode/RecordFrame.h"

#include <algorithm>
#include <cstdint>

#include "voc2tzx/decode/Crc16.h"
#include "voc2tzx/decode/FirmwareRecord.h"
#include "voc2tzx/decode/FirmwareTimings.h"

namespace voc2tzx {

void RecordFrame::Start(bool raw) {
    bit_cap_ = raw ? kFirmware.most_bits : kFirmware.sync_bits;
    past_last_crc_ = false;
    trailer_ones_ = 0;
}

void RecordFrame::PassCap(const Record& record) {
    if (bit_cap_ == kFirmware.sync_bits) {
        const std::optional<std::size_t> promised =
            IsFirmwareSync(record.bytes[0]) ? SegmentsExpected(record.bytes, data_segments_)
                                            : std::nullopt;
        bit_cap_ = promised ? static_cast<int>((1 + kSegmentOnTape * *promised) * 8)
                            : kFirmware.most_bits;
        last_crc_bits_ = bit_cap_;
    }
    past_last_crc_ = bit_cap_ < kFirmware.most_bits && record.bits >= bit_cap_;
    // Bits lost or added on the way put the last CRC elsewhere: it is where
    // the segment before it has a good CRC, a few bytes further at most.
    const int slack =
        kFirmware.stray_bytes_per_break * 8 * static_cast<int>(record.breaks.size());
    if (past_last_crc_ && slack > 0 && !SegmentEndsAt(record, record.bits) &&
        record.bits < last_crc_bits_ + slack) {
        past_last_crc_ = false;
        bit_cap_ = record.bits + 1;
    }
}

// Whether the bits before `bits` end with a segment and its good CRC.
bool RecordFrame::SegmentEndsAt(const Record& record, int bits) const {
    const int from = bits - static_cast<int>(kSegmentOnTape) * 8;
    if (from < kFirmware.sync_bits) return false;
    std::uint8_t segment[kSegmentOnTape];
    for (std::size_t b = 0; b < kSegmentOnTape; ++b) {
        unsigned v = 0;
        for (int k = 0; k < 8; ++k) {
            const int i = from + static_cast<int>(b) * 8 + k;
            v = (v << 1) | ((record.bytes[static_cast<std::size_t>(i / 8)] >> (7 - i % 8)) & 1U);
        }
        segment[b] = static_cast<std::uint8_t>(v);
    }
    const auto stored =
        static_cast<std::uint16_t>((segment[kSegmentBytes] << 8) | segment[kSegmentBytes + 1]);
    return SegmentCrc(segment, kSegmentBytes) == stored;
}

bool RecordFrame::ReadsOn(const Record& record) {
    if (record.bits >= bit_cap_) PassCap(record);
    return !past_last_crc_;
}

// Pulses of a leader in a trailer: at least /pilot, and more than a long trailer holds.
int RecordFrame::LeastTrailerLeader() const {
    return std::max(pilot_, 2 * kLeastLeaderBitsInTrailer);
}

// Where a trailer runs into a leader with no gap, the record keeps the
// trailer the firmware writes, and the rest is leader.
std::optional<RecordFrame::Split> RecordFrame::TrailerBit(bool one, double cycle,
                                                          const Pulse& first, int bits,
                                                          double last_end) {
    if (!one && 2 * trailer_ones_ >= LeastTrailerLeader()) {
        const double mean = trailer_run_sum_ / trailer_ones_;
        const int least = (LeastTrailerLeader() + 1) / 2;
        const int kept = std::clamp(trailer_ones_ - least, 0, kFirmware.trailer_ones);
        Split split;
        split.bits = trailer_run_bits_ + kept;
        split.leader_start = trailer_run_first_.start + kept * mean / kTStatesPerSecond;
        split.end = kept > 0 ? split.leader_start : trailer_run_after_;
        split.leader_pulses = 2 * (trailer_ones_ - kept);
        split.leader_mean = mean / 2;
        return split;
    }
    if (one) {
        if (trailer_ones_ == 0) {
            trailer_run_first_ = first;
            trailer_run_bits_ = bits;
            trailer_run_after_ = last_end;
            trailer_run_sum_ = 0;
        }
        ++trailer_ones_;
        trailer_run_sum_ += cycle;
    } else {
        trailer_ones_ = 0;
    }
    return std::nullopt;
}

}  // namespace voc2tzx
