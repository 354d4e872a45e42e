#pragma once
// The records read from the mix and from each channel of a stereo
// recording, made one tape: where they overlap, the one with the most
// segments that came through (the mix wins a tie), given the good segments
// the others have where it lacks them; and the leaders the mix saw that led
// to no record and the parts it kept, where no reading found a record. Records are given out, in the
// order they lie on the tape, as soon as none still to come can change
// them, so that only the last few are held whatever the recording's length.

#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "voc2tzx/decode/StreamItem.h"

namespace voc2tzx {

class ChannelMerger {
public:
    using Sink = std::function<void(StreamItem&&)>;
    explicit ChannelMerger(Sink sink) : sink_(std::move(sink)) {}

    // An item of reading `channel` (0 the mix, 1 the left, 2 the right),
    // each reading's in the order it handed them over.
    void Add(StreamItem&& item, int channel);
    // No record still to be added starts before `before` seconds: gives out
    // every record that settles.
    void Settle(double before);
    // Every record has been added: gives out the rest.
    void Finish();

private:
    // A firmware record, or a raw one.
    struct Arrived {
        Record record;
        bool raw;
        int channel;
        std::size_t order;  // of adding
    };
    void Choose(double before);
    void GiveOut(bool finishing);
    void Give(StreamItem&& item);

    Sink sink_;
    // Records not yet chosen among, and the order the next one takes.
    std::vector<Arrived> arrived_;
    std::size_t order_ = 0;
    // The data segments the header chosen last promised.
    std::optional<std::size_t> promised_;
    // Chosen and not yet given out: the last one's pause waits for the next.
    std::deque<StreamItem> chosen_;
    // Every record chosen starting before this has been.
    double chosen_until_ = -std::numeric_limits<double>::infinity();
    // Where each record chosen lies, for the leaders that overlap one.
    std::vector<std::pair<double, double>> chosen_spans_;
    // The mix's leaders that led to no record and its kept parts, in its order.
    std::deque<StreamItem> leaders_;
    int number_ = 0;
};

}  // namespace voc2tzx
