#pragma once
// Where a firmware record ends: past the last CRC its header promised (a
// header record's one segment; a data record's as the header read just
// before it said), it reads on no more. Its trailer, the ones after it,
// ends at the first bit lost, and a leader in it begins the next record.

#include <optional>

#include "voc2tzx/decode/Record.h"
#include "voc2tzx/signal/Pulse.h"

namespace voc2tzx {

class RecordFrame {
public:
    explicit RecordFrame(int pilot) : pilot_(pilot) {}

    // The segments the next data record holds, as the header before it said.
    void ExpectData(std::optional<std::size_t> segments) { data_segments_ = segments; }
    // What the header before the record promised, if known.
    std::optional<std::size_t> DataExpected() const { return data_segments_; }

    // A record's bits begin.
    void Start(bool raw);
    // Bits are read in runs up to here: the sync byte, then the last CRC.
    int Cap() const { return bit_cap_; }
    // The bits reached Cap(): where the last CRC ends is known once the sync
    // byte is; past it the record is in its trailer.
    void PassCap(const Record& record);
    bool PastLastCrc() const { return past_last_crc_; }
    // Whether a bad cycle may be read past: not once the last CRC is read.
    bool ReadsOn(const Record& record);

    // The split of a trailer that runs into a leader with no gap.
    struct Split {
        int bits = 0;          // the record's, its trailer's ones kept with it
        double end = 0;        // seconds, where the record ends
        double leader_start = 0;
        int leader_pulses = 0;
        double leader_mean = 0;  // T-states
    };
    // A bit of the trailer, a full cycle of `cycle` T-states whose first half
    // is `first`; `last_end` is where the record's bits ended before it.
    // Where the one-bits before a zero are a leader, the split.
    std::optional<Split> TrailerBit(bool one, double cycle, const Pulse& first, int bits,
                                    double last_end);

private:
    bool SegmentEndsAt(const Record& record, int bits) const;
    int LeastTrailerLeader() const;

    int pilot_;
    int bit_cap_ = 0;
    int last_crc_bits_ = 0;  // where the last CRC ends, as promised
    bool past_last_crc_ = false;
    std::optional<std::size_t> data_segments_;  // the last header's promise
    // The one-bits that end the trailer so far: where they began, the bits
    // and the end of the record before them, and their length.
    int trailer_ones_ = 0;
    Pulse trailer_run_first_;
    int trailer_run_bits_ = 0;
    double trailer_run_after_ = 0;
    double trailer_run_sum_ = 0;
};

}  // namespace voc2tzx
