#include "voc2tzx/decode/RecordDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "voc2tzx/decode/FirmwareRecord.h"
#include "voc2tzx/decode/SegmentAlignment.h"

namespace voc2tzx {

RecordDecoder::RecordDecoder(const DecodeSettings& settings, RecordSink sink)
    : settings_(settings),
      sink_(std::move(sink)),
      tolerance_(settings.maxp / 100.0),
      leader_(tolerance_, settings.pilot),
      bits_(tolerance_),
      resync_(tolerance_),
      frame_(settings.pilot) {}

// A run starting this late continues no earlier leader.
void RecordDecoder::ReportUnresolvedBefore(double start) {
    if (unresolved_ && leader_.Outlived(start)) ReportUnresolved();
}

void RecordDecoder::StartSearch(const Pulse& pulse) {
    ReportUnresolvedBefore(pulse.start);
    state_ = State::search;
    leader_.Restart(pulse);
}

inline void RecordDecoder::SearchPulse(const Pulse& pulse) {
    Pulse first;
    if (!leader_.Pair(pulse, first)) return;
    if (leader_.Running() && leader_.FitsCycle(first.length, pulse.length)) {
        leader_.Grow(first, pulse);
        if (leader_.CountAsLeader()) state_ = State::leader;
        return;
    }
    if (leader_.EndRun()) ReportUnresolved();
    ReportUnresolvedBefore(first.start);
    if (leader_.Begin(first, pulse) && leader_.CountAsLeader()) state_ = State::leader;
}

std::size_t RecordDecoder::SearchRun(const Pulse* pulses, std::size_t from, std::size_t count) {
    // Most pulses of a tape with no record there are searched through.
    while (from < count && state_ == State::search) SearchPulse(pulses[from++]);
    return from;
}

void RecordDecoder::LeaderPulse(const Pulse& pulse) {
    Pulse first;
    if (!leader_.Pair(pulse, first)) return;
    if (leader_.FitsCycle(first.length, pulse.length)) {
        leader_.GrowLeader(first, pulse);
        return;
    }
    const bool first_is_leader = leader_.FitsLeader(first.length);
    if (settings_.RawRecord(records_ + 1) && settings_.slskip > 0) {
        if (first_is_leader) leader_.AddPulse(first);
        StartRecord();
        leader_.DropTail();
        state_ = State::skip;
        skip_left_ = settings_.slskip;
        if (!first_is_leader) Route(first);
        Route(pulse);
        return;
    }
    if (leader_.SyncHalf(first.length) && leader_.SyncHalf(pulse.length) &&
        leader_.SyncCycle(first.length + pulse.length)) {
        StartAfterSync(first.length, pulse.length, pulse);
        return;
    }
    if (first_is_leader && leader_.SyncHalf(pulse.length)) {
        // An odd number of leader pulses: this pair held the last and the sync's first half.
        leader_.AddPulse(first);
        sync_first_ = pulse;
        state_ = State::sync;
        return;
    }
    // A click or a split pulse, or the leader's end: seen once the leader goes on, or not.
    leader_.StartGap(first, pulse);
    state_ = State::gap;
}

void RecordDecoder::GapPulse(const Pulse& pulse) {
    std::vector<Pulse> rest;
    switch (leader_.GapPulse(pulse, settings_.RawRecord(records_ + 1), rest)) {
        case LeaderSearch::Gap::open:
            return;
        case LeaderSearch::Gap::rejoined:
            state_ = State::leader;
            return;
        case LeaderSearch::Gap::ended:
            LeaderEnds(rest[0], &rest[1]);
            for (std::size_t i = 2; i < rest.size(); ++i) Route(rest[i]);
            return;
    }
}

// Judged by its whole cycle, as data bits are: at high speeds a half-pulse
// is only a few samples long.
void RecordDecoder::SyncPulse(const Pulse& pulse) {
    if (leader_.SyncHalf(pulse.length) && leader_.SyncCycle(sync_first_.length + pulse.length)) {
        StartAfterSync(sync_first_.length, pulse.length, pulse);
        return;
    }
    // Perhaps a click after all: the leader may go on.
    leader_.StartGap(sync_first_, pulse);
    state_ = State::gap;
}

void RecordDecoder::SkipPulse(const Pulse& pulse) {
    current_.skipped.push_back(pulse.length);
    last_end_ = EndOf(pulse);
    if (--skip_left_ == 0) StartData();
}

void RecordDecoder::LeaderEnds(const Pulse& first, const Pulse* second) {
    StartRecord();
    char text[96];
    if (second && leader_.SyncHalf(first.length)) {
        std::snprintf(text, sizeof text, "the sync bit, %.0f + %.0f T-states at %.3f s, is no zero-bit",
                      first.length, second->length, first.start);
    } else {
        std::snprintf(text, sizeof text,
                      "a pulse of %.0f T-states at %.3f s is neither leader nor sync", first.length,
                      first.start);
    }
    NoRecord(text);
    StartSearch(first);
    if (second) Route(*second);
}

void RecordDecoder::StartRecord() {
    const LeaderSearch::Leader leader = leader_.TakeLeader();
    if (leader.goes_on) {
        unresolved_.reset();  // that leader went on into this one
    } else {
        ReportUnresolved();
    }
    ++leaders_;
    current_ = Record{};
    tail_taken_ = false;
    current_.start = leader.start;
    current_.leader_pulses = leader.pulses;
    current_.leader_pulse = leader.mean;
    raw_ = settings_.RawRecord(records_ + 1);
    if (raw_ && (settings_.slock == 3 || settings_.slock == 4)) {
        current_.bit_kind = BitKind::single_pulse;
    }
    last_end_ = leader.end;
}

void RecordDecoder::StartAfterSync(double sync1, double sync2, const Pulse& last) {
    StartRecord();
    current_.sync1 = sync1;
    current_.sync2 = sync2;
    TakeTail();
    last_end_ = EndOf(last);
    StartData();
}

// A raw record whose leader took misfits close before its sync keeps its
// leader up to them, and the pulses from them on, its sync's with them, as
// they were: they play as they did.
void RecordDecoder::TakeTail() {
    std::optional<LeaderSearch::Tail> tail = leader_.TakeTail();
    tail_taken_ = tail && raw_;
    if (!tail_taken_) return;
    const double pulses =
        std::round((tail->end - current_.start) * kTStatesPerSecond / leader_.Mean());
    current_.leader_pulses = std::max(tail->count, static_cast<int>(pulses));
    current_.skipped = std::move(tail->pulses);
    current_.skipped.push_back(current_.sync1);
    current_.skipped.push_back(current_.sync2);
}

void RecordDecoder::StartData() {
    state_ = State::data;
    const double one = current_.leader_pulse;
    const double zero =
        current_.sync2 > 0 ? (current_.sync1 + current_.sync2) / 2 : current_.leader_pulse / 2;
    bits_.Start(zero, one, raw_);
    frame_.Start(raw_);
}

void RecordDecoder::NoRecord(const std::string& reason) {
    ReportUnresolved();
    current_.number = 0;
    current_.end_reason = reason;
    current_.end = last_end_;
    unresolved_ = LeaderItem{std::move(current_), raw_};
    current_ = Record{};
}

void RecordDecoder::ReportUnresolved() {
    if (!unresolved_) return;
    LeaderItem leader = std::move(*unresolved_);
    unresolved_.reset();
    Hand(std::move(leader));
}

void RecordDecoder::Hand(StreamItem&& item) {
    if (waiting_for_pause_) {
        waiting_.push_back(std::move(item));
    } else {
        sink_(std::move(item));
    }
}

void RecordDecoder::Release(double next_start) {
    if (!waiting_for_pause_) return;
    PauseOf(waiting_.front()) = std::max(0.0, (next_start - EndOf(waiting_.front())) * 1000.0);
    waiting_for_pause_ = false;
    for (StreamItem& item : waiting_) sink_(std::move(item));
    waiting_.clear();
}

double RecordDecoder::Settled() const {
    double at = leader_.SettledBefore(last_pulse_, state_ != State::search);
    if (unresolved_) at = std::min(at, unresolved_->record.start);
    if (state_ == State::skip || state_ == State::data || state_ == State::resync ||
        state_ == State::trailer) {
        at = std::min(at, current_.start);
    }
    for (const StreamItem& item : waiting_) at = std::min(at, StartOf(item));
    return at;
}

void RecordDecoder::Add(const Pulse& pulse) {
    ++pulses_;
    last_pulse_ = pulse.start;
    Route(pulse);
}

void RecordDecoder::Add(std::span<const Pulse> pulses) {
    pulses_ += static_cast<long long>(pulses.size());
    if (!pulses.empty()) last_pulse_ = pulses.back().start;
    // Most pulses are data bits: those go straight to their state, runs of
    // full-cycle bits at once.
    const std::size_t count = pulses.size();
    for (std::size_t k = 0; k < count; ++k) {
        if (state_ == State::data) {
            if (current_.bit_kind == BitKind::full_cycle) {
                k = bits_.FullCycles(pulses.data(), k, count, current_, frame_.Cap(), last_end_);
                if (k == count) break;
            }
            DataPulse(pulses[k]);
        } else if (state_ == State::search) {
            k = SearchRun(pulses.data(), k, count) - 1;
        } else {
            Route(pulses[k]);
        }
    }
}

void RecordDecoder::Route(const Pulse& pulse) {
    switch (state_) {
        // Through the search's own loop, so that the search inlined there
        // does not weigh on every other state's call.
        case State::search: SearchRun(&pulse, 0, 1); return;
        case State::leader: return LeaderPulse(pulse);
        case State::gap: return GapPulse(pulse);
        case State::sync: return SyncPulse(pulse);
        case State::skip: return SkipPulse(pulse);
        case State::data: return DataPulse(pulse);
        case State::resync: return ResyncPulse(pulse);
        case State::trailer: return TrailerPulse(pulse);
    }
}

void RecordDecoder::EndRecord(const std::string& reason) {
    current_.end = last_end_;
    // A raw record keeps its leader and the pulses kept undecoded even when
    // no bit follows them.
    if (current_.bits == 0 && !(raw_ && !current_.skipped.empty() && !tail_taken_)) {
        NoRecord("no bit followed the sync: " + reason);
        return;
    }
    if (!raw_ && current_.bits < 8) {
        NoRecord("short of a sync byte: " + reason);
        return;
    }
    current_.end_reason = reason;
    current_.zero_pulse = bits_.Timings().Zero();
    current_.one_pulse = bits_.Timings().One();
    current_.number = ++records_;
    const std::optional<std::size_t> promised = frame_.DataExpected();
    NoteHeader(current_);
    Release(current_.start);
    if (raw_) {
        waiting_.emplace_back(RawItem{std::move(current_)});
    } else {
        waiting_.emplace_back(FirmwareItem(std::move(current_), promised));
    }
    waiting_for_pause_ = true;
    current_ = Record{};
}

void RecordDecoder::Finish(double end) {
    switch (state_) {
        case State::data:
        case State::trailer:
            if (bits_.HasHalf()) {
                bits_.LastHalf(current_, last_end_);
                bits_.DropHalf();
            }
            EndRecord("the recording ended");
            break;
        case State::resync:
            // Too few pulses after the bad cycle to read on: the end cut the
            // record off there (often through the very pulse it broke).
            EndRecord(resync_.PulsesSeen() <= 2 * kFirmware.resync_bits
                          ? std::string("the recording ended")
                          : resync_.Reason());
            resync_.Clear();
            break;
        case State::leader:
        case State::gap:
            StartRecord();
            NoRecord("the recording ended in the leader");
            break;
        case State::skip:
            EndRecord("the recording ended");
            break;
        case State::sync:
            StartRecord();
            NoRecord("the recording ended after the leader");
            break;
        case State::search:
            break;
    }
    state_ = State::search;
    leader_.Clear();
    ReportUnresolved();
    Release(end);
}

void RecordDecoder::NoteHeader(const Record& record) {
    // A header read across damage is read with its segment in its place.
    std::optional<Record> aligned;
    if (!raw_ && !record.breaks.empty() && !record.bytes.empty() && record.bytes[0] == kHeaderSync) {
        aligned = record;
        AlignSegments(*aligned, std::nullopt);
    }
    frame_.ExpectData(raw_ ? std::nullopt : DataPromisedBy(aligned ? *aligned : record));
}

}  // namespace voc2tzx
