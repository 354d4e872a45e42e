#pragma once
// The readings' records on their way to the tape: a mono recording's as
// its one reading hands them over; a stereo recording's merged, as they
// settle, into one tape of the best of each (or, as the reference merging
// as they settle is checked against, all at the end).

#include <cstddef>
#include <memory>
#include <vector>

#include "voc2tzx/pipeline/Reading.h"
#include "voc2tzx/tape/ChannelMerger.h"
#include "voc2tzx/tape/TapeBuilder.h"

namespace voc2tzx {

class TapeFeed {
public:
    TapeFeed(TapeBuilder& tape, const std::vector<std::unique_ptr<Reading>>& readings, bool merge_at_end);

    // The records the readings are done with, after `frames` more of the recording.
    void Take(std::size_t frames);
    // Every reading is finished.
    void Finish();

private:
    void Collect();

    TapeBuilder& tape_;
    const std::vector<std::unique_ptr<Reading>>& readings_;
    bool merge_at_end_;
    ChannelMerger merger_;
    std::size_t frames_unmerged_ = 0;
};

}  // namespace voc2tzx
