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

TapeFeed::TapeFeed(TapeBuilder& tape, const std::vector<std::unique_ptr<Reading>>& readings, bool merge_at_end)
    : tape_(tape), readings_(readings), merge_at_end_(merge_at_end),
      merger_([&tape](Record&& record) { tape.Add(std::move(record)); }) {}

void TapeFeed::Collect() {
    for (std::size_t c = 0; c < readings_.size(); ++c) {
        std::vector<Record>& done = readings_[c]->Done();
        for (Record& record : done) {
            if (readings_.size() == 1) {
                tape_.Hold(std::move(record));
            } else {
                merger_.Add(std::move(record), static_cast<int>(c));
            }
        }
        done.clear();
    }
}

void TapeFeed::Take(std::size_t frames) {
    Collect();
    if (readings_.size() == 1 || merge_at_end_) return;
    frames_unmerged_ += frames;
    if (frames_unmerged_ < kMergeFrames) return;
    frames_unmerged_ = 0;
    double before = std::numeric_limits<double>::infinity();
    for (const auto& reading : readings_) before = std::min(before, reading->Settled());
    merger_.Settle(before - kSettleSeconds);
}

void TapeFeed::Finish() {
    Collect();
    if (readings_.size() == 1) {
        tape_.Release(readings_.front()->End());
    } else {
        merger_.Finish();
    }
    tape_.Finish();
}

}  // namespace voc2tzx
