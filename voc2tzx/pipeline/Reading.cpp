#include "voc2tzx/pipeline/Reading.h"

#include <algorithm>
#include <utility>

#include "voc2tzx/decode/FirmwareRecord.h"

namespace voc2tzx {
namespace {

// Seconds of samples reading again may decode before the recording adds to it.
constexpr double kRetrySeconds = 300;
// Reading a record again may find it to start a little earlier than it was
// first found: parts are kept only so far before where records may still start.
constexpr double kKeepMarginSeconds = 1;
// Blocks unlike a firmware record (a leader that led to none, bytes with
// neither sync byte nor a good CRC) read again in a row to no avail: past
// so many, the tape is a custom loader's, whose blocks are kept as they
// play, and until a firmware record comes they are read again only with
// what served last.
constexpr int kMostFutileRetries = 2;

// A record with neither sync byte and not one segment with a good CRC is
// no firmware record but a custom loader's block the decoder fell into:
// its pulses are kept as they play, syncs and all.
bool Foreign(const Record& r) {
    if (r.no_record || r.raw || r.bytes.empty() || IsFirmwareSync(r.bytes[0])) return false;
    const FirmwareRecord f = FirmwareOf(r, std::nullopt);
    return std::none_of(f.segments.begin(), f.segments.end(), [](const Segment& s) { return s.good(); });
}

}  // namespace

Reading::Reading(int channel, const DecodeSettings& settings, bool reference, bool split,
                 HelperThreads* helpers, const Schedule& schedule)
    : channel_(channel),
      settings_(settings),
      split_(split),
      levels_(settings.diff, EdgeDetector::Part::levels),
      edges_(settings.diff, split ? EdgeDetector::Part::edges : EdgeDetector::Part::whole),
      levels_feed_(reference),
      edges_feed_(reference),
      decoder_(settings, [this](Record&& record) { waiting_.push_back(std::move(record)); }),
      budget_{kRetrySeconds},
      searches_(helpers != nullptr ? std::optional<PartSearches>(std::in_place, *helpers) : std::nullopt),
      share_out_(helpers != nullptr ? helpers->Sharing() : ShareOut{}),
      keeper_(settings, channel == 0, searches_ ? &*searches_ : nullptr) {
    if (split && helpers != nullptr && schedule.edge_shares > 1) {
        edges_.ShareWith(share_out_, schedule.edge_shares, schedule.least_shared_blocks);
    }
}

void Reading::Levels(const PcmPiece& piece, EdgeDetector::LevelsList& levels,
                     Readings::Values& values) {
    levels.clear();
    std::swap(levels, levels_.LevelsOut());
    levels_feed_.FeedKeeping(levels_, piece, channel_, values);
    std::swap(levels, levels_.LevelsOut());
}

void Reading::Edges(const PcmPiece& piece, EdgeDetector::LevelsList& levels,
                    const Readings::Values& values, std::vector<Pulse>& pulses) {
    if (split_) edges_.UseLevels(levels);
    // The pulses go into `pulses`' room: the detector keeps none of its own.
    pulses.clear();
    std::swap(pulses, edges_.Pulses());
    if (split_) {
        edges_feed_.FeedKept(edges_, piece, channel_, values);
    } else {
        edges_feed_.Feed(edges_, piece, channel_);
    }
    std::swap(pulses, edges_.Pulses());
}

void Reading::Decode(std::vector<Pulse>& pulses, const SampleWindow& window) {
    decoder_.Add(pulses);
    keeper_.Add(pulses);
    Drain(window, false);
}

void Reading::Finish(const SampleWindow& window) {
    if (split_) {
        levels_.Finish();
        edges_.UseLevels(levels_.LevelsOut());
    }
    edges_.Finish();
    decoder_.Add(edges_.Pulses());
    keeper_.Add(edges_.Pulses());
    decoder_.Finish(edges_.Now());
    Drain(window, true);
    keeper_.Finish(edges_.Now(), done_);
}

void Reading::AddRetrySeconds(double seconds) {
    // At most twice the recording, and a little more.
    budget_.seconds = std::min(budget_.seconds + 2 * seconds, kRetrySeconds * 10);
}

double Reading::Settled() const { return std::min(DecoderSettled(), keeper_.Oldest()); }

double Reading::DecoderSettled() const {
    double settled = decoder_.Settled();
    for (const Record& record : waiting_) settled = std::min(settled, record.start);
    return settled;
}

bool Reading::Retry(Record& record, const SampleWindow& window) {
    if (record.raw) return true;
    if (record.start < covered_until_) return !record.no_record;
    const bool unlike_firmware =
        Foreign(record) || (settings_.slock == 0 && LeaderMayBeRetried(record, settings_));
    budget_.served_only = unlike_firmware && futile_retries_ >= kMostFutileRetries;
    RetryOnce(record, window);
    budget_.served_only = false;
    if (unlike_firmware) {
        futile_retries_ = record.no_record || Foreign(record) ? futile_retries_ + 1 : 0;
    } else if (!record.no_record) {
        futile_retries_ = 0;
    }
    return true;
}

void Reading::RetryOnce(Record& record, const SampleWindow& window) {
    if (record.no_record) {
        if (settings_.slock != 0) return;
        auto found = RetryLeader(record, window, settings_, promise_, budget_, share_out_);
        if (!found) return;
        record = std::move(*found);
        record.channel = channel_;
        covered_until_ = record.end;
    } else {
        RetryRecord(record, window, settings_, promise_, budget_, share_out_);
        // A leader met inside a record read again is part of it.
        if (!record.retried.empty()) covered_until_ = std::max(covered_until_, record.end);
    }
    promise_ = DataPromisedBy(record);
}

void Reading::Drain(const SampleWindow& window, bool all) {
    while (!waiting_.empty()) {
        Record& front = waiting_.front();
        if (!all && window.End() < RetryReach(front, promise_)) break;
        Record record = std::move(front);
        waiting_.pop_front();
        record.channel = channel_;
        if (!Retry(record, window) || Foreign(record)) continue;
        // What lies before a leader that led to no record is kept before it.
        if (record.no_record) keeper_.Settle(record.start, done_);
        keeper_.Before(record, done_);
        keeper_.Pass(std::move(record), done_);
    }
    if (waiting_.empty()) keeper_.Settle(DecoderSettled() - kKeepMarginSeconds, done_);
    keeper_.Collect(done_);
}

}  // namespace voc2tzx
