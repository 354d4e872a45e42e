#include "voc2tzx/pipeline/TapeFeed.h"

#include <algorithm>
#include <limits>

namespace voc2tzx {
namespace {

// Reading a record again may find it to start a little earlier than it
// was first found: so much earlier than the earliest record a reading may
// still hand over, no record of stereo is still to come.
constexpr double kSettleSeconds = 1;
// Stereo merges after every so many frames: a recording of one-frame
// pieces would otherwise merge at each.
constexpr std::size_t kMergeFrames = std::size_t{1} << 16;

}  // namespace

TapeFeed::TapeFeed(TapeBuilder& tape, RecordReporter& reporter,
                   const std::vector<std::unique_ptr<Reading>>& readings, bool merge_at_end)
    : tape_(tape), reporter_(reporter), readings_(readings), merge_at_end_(merge_at_end),
      merger_([&tape](StreamItem&& item) { tape.Add(std::move(item)); }) {}

void TapeFeed::Collect() {
    for (std::size_t c = 0; c < readings_.size(); ++c) {
        std::vector<StreamItem>& done = readings_[c]->Done();
        for (StreamItem& item : done) {
            if (readings_.size() == 1) {
                tape_.Hold(std::move(item));
            } else {
                merger_.Add(std::move(item), static_cast<int>(c));
            }
        }
        done.clear();
    }
}

void TapeFeed::Tell() {
    for (const PlacedItem& item : tape_.TakePlaced()) reporter_.Tell(item);
}

void TapeFeed::Take(std::size_t frames) {
    try {
        Collect();
        MergeSettled(frames);
    } catch (...) {
        // What the tape placed before it failed is still told.
        Tell();
        throw;
    }
    Tell();
}

void TapeFeed::MergeSettled(std::size_t frames) {
    if (readings_.size() > 1 && !merge_at_end_) {
        frames_unmerged_ += frames;
        if (frames_unmerged_ >= kMergeFrames) {
            frames_unmerged_ = 0;
            double before = std::numeric_limits<double>::infinity();
            for (const auto& reading : readings_) before = std::min(before, reading->Settled());
            merger_.Settle(before - kSettleSeconds);
        }
    }
}

void TapeFeed::Finish() {
    try {
        Collect();
        if (readings_.size() == 1) {
            tape_.Release(readings_.front()->End());
        } else {
            merger_.Finish();
        }
        tape_.Finish();
    } catch (...) {
        Tell();
        throw;
    }
    Tell();
}

}  // namespace voc2tzx
