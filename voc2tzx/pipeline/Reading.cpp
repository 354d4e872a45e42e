#include "voc2tzx/pipeline/Reading.h"

#include <algorithm>
#include <cstdio>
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
bool Foreign(const StreamItem& item) {
    const auto* firmware = std::get_if<FirmwareItem>(&item);
    if (!firmware) return false;
    const Record& r = firmware->record;
    if (r.bytes.empty() || IsFirmwareSync(r.bytes[0])) return false;
    // With neither sync byte, no promise tells its length.
    const auto& segments = firmware->firmware.segments;
    return std::none_of(segments.begin(), segments.end(), [](const Segment& s) { return s.good(); });
}

// A custom loader's block is a leader that led to no firmware record, its
// bits the few stray ones a leader may be followed by: the report says where
// it was and why, and the keeper keeps its pulses as they play.
LeaderItem NoFirmwareRecord(Record&& record) {
    char reason[120];
    std::snprintf(reason, sizeof reason, "its bits make no firmware record: sync byte &%02X, no segment with a good CRC",
                  record.bytes.empty() ? 0 : record.bytes[0]);
    record.number = 0;
    record.end_reason = reason;
    return LeaderItem{std::move(record), false};
}

// Kept as raw bits, or a leader where raw bits were to follow: never read again.
bool Raw(const StreamItem& item) {
    const auto* leader = std::get_if<LeaderItem>(&item);
    return std::holds_alternative<RawItem>(item) || (leader && leader->raw);
}

}  // namespace

Reading::Reading(int channel, const DecodeSettings& settings, bool reference, bool split,
                 HelperThreads* helpers, const Schedule& schedule)
    : channel_(channel),
      settings_(settings),
      split_(split),
      levels_(settings.diff),
      whole_(settings.diff),
      levels_feed_(reference),
      edges_feed_(reference),
      decoder_(settings, [this](StreamItem&& item) { waiting_.push_back(std::move(item)); }),
      budget_{kRetrySeconds},
      searches_(helpers != nullptr ? std::optional<PartSearches>(std::in_place, *helpers) : std::nullopt),
      share_out_(helpers != nullptr ? helpers->Sharing() : ShareOut{}),
      keeper_(settings, channel == 0, searches_ ? &*searches_ : nullptr) {
    if (split && helpers != nullptr && schedule.edge_shares > 1) {
        edge_shares_.emplace(share_out_, schedule.edge_shares, schedule.least_shared_blocks);
        edges_.RunWith([this](const BlockRun& run, ScanState& state, std::vector<Pulse>& out) {
            edge_shares_->Run(run, state, out);
        });
    }
}

void Reading::Levels(const PcmPiece& piece, LevelsList& levels,
                     Readings::Values& values) {
    levels.clear();
    std::swap(levels, levels_.LevelsOut());
    levels_feed_.FeedKeeping(levels_, piece, channel_, values);
    std::swap(levels, levels_.LevelsOut());
}

void Reading::Edges(const PcmPiece& piece, LevelsList& levels,
                    const Readings::Values& values, std::vector<Pulse>& pulses) {
    // The pulses go into `pulses`' room: the detector keeps none of its own.
    pulses.clear();
    if (split_) {
        edges_.UseLevels(levels);
        std::swap(pulses, edges_.Pulses());
        edges_feed_.FeedKept(edges_, piece, channel_, values);
        std::swap(pulses, edges_.Pulses());
    } else {
        std::swap(pulses, whole_.Pulses());
        edges_feed_.Feed(whole_, piece, channel_);
        std::swap(pulses, whole_.Pulses());
    }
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
        edges_.Finish();
    } else {
        whole_.Finish();
    }
    std::vector<Pulse>& last = split_ ? edges_.Pulses() : whole_.Pulses();
    decoder_.Add(last);
    keeper_.Add(last);
    decoder_.Finish(End());
    Drain(window, true);
    keeper_.Finish(End(), done_);
}

void Reading::AddRetrySeconds(double seconds) {
    // At most twice the recording, and a little more.
    budget_.seconds = std::min(budget_.seconds + 2 * seconds, kRetrySeconds * 10);
}

double Reading::Settled() const { return std::min(DecoderSettled(), keeper_.Oldest()); }

double Reading::DecoderSettled() const {
    double settled = decoder_.Settled();
    for (const StreamItem& item : waiting_) settled = std::min(settled, StartOf(item));
    return settled;
}

bool Reading::Retry(StreamItem& item, const SampleWindow& window) {
    if (Raw(item)) return true;
    const auto* leader = std::get_if<LeaderItem>(&item);
    if (StartOf(item) < covered_until_) return !leader;
    const bool unlike_firmware =
        Foreign(item) || (settings_.slock == 0 && leader && LeaderMayBeRetried(*leader, settings_));
    budget_.served_only = unlike_firmware && futile_retries_ >= kMostFutileRetries;
    RetryOnce(item, window);
    budget_.served_only = false;
    const bool no_record = std::holds_alternative<LeaderItem>(item);
    if (unlike_firmware) {
        futile_retries_ = no_record || Foreign(item) ? futile_retries_ + 1 : 0;
    } else if (!no_record) {
        futile_retries_ = 0;
    }
    return true;
}

void Reading::RetryOnce(StreamItem& item, const SampleWindow& window) {
    if (const auto* leader = std::get_if<LeaderItem>(&item)) {
        if (settings_.slock != 0) return;
        auto found = RetryLeader(leader->record, window, settings_, promise_, budget_, share_out_);
        if (!found) return;
        found->channel = channel_;
        covered_until_ = found->end;
        item.emplace<FirmwareItem>(std::move(*found), promise_);
    } else {
        FirmwareItem& firmware = std::get<FirmwareItem>(item);
        Record& record = firmware.record;
        RetryRecord(record, window, settings_, promise_, budget_, share_out_);
        // A leader met inside a record read again is part of it.
        if (!record.retried.empty()) covered_until_ = std::max(covered_until_, record.end);
        // Read again, its bytes may have changed.
        firmware.Reread(firmware.promise);
    }
    promise_ = std::get<FirmwareItem>(item).firmware.DataPromised();
}

void Reading::Drain(const SampleWindow& window, bool all) {
    while (!waiting_.empty()) {
        const StreamItem& front = waiting_.front();
        const double reach = Raw(front) ? 0 : RetryReach(*RecordOf(front), promise_);
        if (!all && window.End() < reach) break;
        StreamItem item = std::move(waiting_.front());
        waiting_.pop_front();
        RecordOf(item)->channel = channel_;
        if (!Retry(item, window)) continue;
        if (Foreign(item)) item = NoFirmwareRecord(std::move(std::get<FirmwareItem>(item).record));
        // What lies before a leader that led to no record is kept before it.
        if (std::holds_alternative<LeaderItem>(item)) keeper_.Settle(StartOf(item), done_);
        keeper_.Before(item, done_);
        keeper_.Pass(std::move(item), done_);
    }
    if (waiting_.empty()) keeper_.Settle(DecoderSettled() - kKeepMarginSeconds, done_);
    keeper_.Collect(done_);
}

}  // namespace voc2tzx
