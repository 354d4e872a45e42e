#pragma once
// The readings' items on their way to the tape and the report: a mono
// recording's as its one reading hands them over; a stereo recording's
// merged, as they settle, into one tape of the best of each (or, as the
// reference merging as they settle is checked against, all at the end).
// What the tape made of each is told by the reporter, in the same order.

#include <cstddef>
#include <memory>
#include <vector>

#include "voc2tzx/pipeline/Reading.h"
#include "voc2tzx/report/RecordReporter.h"
#include "voc2tzx/tape/ChannelMerger.h"
#include "voc2tzx/tape/TapeBuilder.h"

namespace voc2tzx {

class TapeFeed {
public:
    TapeFeed(TapeBuilder& tape, RecordReporter& reporter, const std::vector<std::unique_ptr<Reading>>& readings,
             bool merge_at_end);

    // The records the readings are done with, after `frames` more of the recording.
    void Take(std::size_t frames);
    // Every reading is finished.
    void Finish();

private:
    void Collect();
    // A stereo recording's records merged as far as they settle.
    void MergeSettled(std::size_t frames);
    // What the tape placed, to the reporter.
    void Tell();

    TapeBuilder& tape_;
    RecordReporter& reporter_;
    const std::vector<std::unique_ptr<Reading>>& readings_;
    bool merge_at_end_;
    ChannelMerger merger_;
    std::size_t frames_unmerged_ = 0;
};

}  // namespace voc2tzx
