#include "voc2tzx/decode/RecordDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "voc2tzx/decode/Crc16.h"
#include "voc2tzx/decode/FirmwareRecord.h"
#include "voc2tzx/decode/SegmentAlignment.h"

namespace voc2tzx {
namespace {

// Leader pulses outside these lengths (about 290 Hz to 14 kHz) are not a
// tape leader but hum or hiss.
constexpr double kShortestLeaderPulse = 250;
constexpr double kLongestLeaderPulse = 12000;
// How quickly the followed timings move towards what is measured.
constexpr double kFollow = 1.0 / 32;
constexpr int kLeaderFollow = 64;
// No tape record comes near this; a longer one is a steady tone, not data.
constexpr int kMostBits = 8 * 1024 * 1024;
// A run this long is a piece of a leader; misfits spanning at most
// kMostGapPulses leader pulses (a click, a split pulse) join the pieces
// around them into one leader.
constexpr int kChainPulses = 16;
constexpr double kMostGapPulses = 8;
constexpr std::size_t kMostGapPieces = 32;
// A pulse this many one-bit halves long is silence: the record has ended.
constexpr double kSilenceHalves = 16;
// After a bad cycle, this many good cycles in a row are where the record
// goes on; they must begin within kMostBreakHalves one-bit halves of it.
constexpr std::size_t kResyncBits = 8;
constexpr double kMostBreakHalves = 16;
constexpr std::size_t kMostBreakPulses = 256;
// The bits of a sync byte, after which the record's promise is known.
constexpr int kSyncBits = 8;
// Leader pulses after misfits taken for leader pulses, past which the
// misfits were a click in the leader, not what came before a raw record's sync.
constexpr std::size_t kMostTailPulses = 64;
// The trailer the firmware writes: four bytes of ones.
constexpr int kFirmwareTrailerOnes = 32;
// Where a record lost its rhythm, its last CRC is looked for this many bytes
// further for each place.
constexpr int kStrayBytesPerBreak = 4;

std::string Describe(const Pulse& pulse, double one) {
    char text[96];
    if (pulse.length > 8 * one) {
        std::snprintf(text, sizeof text, "silence or a dropout at %.3f s", pulse.start);
    } else {
        std::snprintf(text, sizeof text, "a pulse of %.0f T-states at %.3f s fits neither bit",
                      pulse.length, pulse.start);
    }
    return text;
}

bool LeaderLength(double mean) {
    return mean >= kShortestLeaderPulse && mean <= kLongestLeaderPulse;
}

}  // namespace

RecordDecoder::RecordDecoder(const DecodeSettings& settings, RecordSink sink)
    : settings_(settings), sink_(std::move(sink)), tolerance_(settings.maxp / 100.0) {}

bool RecordDecoder::Matches(double pulse, double expected) const {
    // Both tests, not a branch between them: on data the outcome is as
    // good as random.
    return (expected > 0) & (std::fabs(pulse - expected) <= tolerance_ * expected);
}

// Both tests made, as for Matches: which of a zero and a one a bit is, is as
// good as random.
bool RecordDecoder::MatchesEither(double pulse, double a, double b) const {
    return static_cast<bool>(static_cast<int>(Matches(pulse, a)) | static_cast<int>(Matches(pulse, b)));
}

// Within the tolerance, and nearer the leader's pulse than half or twice
// it: with a wide tolerance the sync must still end the leader.
bool RecordDecoder::FitsLeader(double pulse) const {
    return Matches(pulse, run_mean_) && pulse > 0.75 * run_mean_ && pulse < 1.5 * run_mean_;
}

// What may be half of the sync's zero-bit after the leader.
bool RecordDecoder::SyncHalf(double pulse) const {
    const double half = run_mean_ / 2;
    return pulse >= half * (1 - 2 * tolerance_) && pulse <= half * (1 + 2 * tolerance_) &&
           pulse <= 0.75 * run_mean_;
}

// A full cycle of the leader: its length is what the tolerance judges, as
// for data; each half need only be nearer the leader's pulse than the sync's.
inline bool RecordDecoder::FitsLeaderCycle(double first, double second) const {
    const double cycle = first + second;
    const double mean = run_mean_;
    const auto half_fits = [&](double half) {
        return half > 0.6 * mean && half < 1.45 * mean &&
               std::fabs(half - mean) <= 2 * tolerance_ * mean;
    };
    return Matches(cycle, 2 * mean) && cycle > 1.5 * mean && cycle < 3 * mean &&
           half_fits(first) && half_fits(second);
}

bool RecordDecoder::Continues(const Chain& chain, double start, double mean) const {
    return Matches(mean, chain.mean) &&
           (start - chain.end) * kTStatesPerSecond <= kMostGapPulses * mean * (1 + tolerance_);
}

// A run starting this late continues no earlier leader.
void RecordDecoder::ReportUnresolvedBefore(double start) {
    if (unresolved_ && chain_ &&
        (start - chain_->end) * kTStatesPerSecond >
            kMostGapPulses * kLongestLeaderPulse * (1 + tolerance_)) {
        ReportUnresolved();
    }
}

// A run of leader length and pulses is a leader once it holds /pilot pulses.
void RecordDecoder::CountRunAsLeader() {
    if (!LeaderLength(run_mean_)) return;
    longest_run_ = std::max(longest_run_, run_count_);
    if (run_count_ >= std::max(settings_.pilot, 1)) state_ = State::leader;
}

void RecordDecoder::StartSearch(const Pulse& pulse) {
    ReportUnresolvedBefore(pulse.start);
    state_ = State::search;
    run_count_ = 0;
    tail_.reset();
    lead_half_ = pulse;
    have_lead_half_ = true;
}

inline void RecordDecoder::SearchPulse(const Pulse& pulse) {
    if (!have_lead_half_) {
        lead_half_ = pulse;
        have_lead_half_ = true;
        return;
    }
    have_lead_half_ = false;
    const Pulse first = lead_half_;
    const double cycle = first.length + pulse.length;
    if (run_count_ > 0 && FitsLeaderCycle(first.length, pulse.length)) {
        run_count_ += 2;
        run_mean_ += (cycle / 2 - run_mean_) / std::min(run_count_ / 2, kLeaderFollow);
        run_end_ = EndOf(pulse);
        CountRunAsLeader();
        return;
    }
    EndRun();
    ReportUnresolvedBefore(first.start);
    // A run begins with a cycle whose halves agree; else the pairs are out
    // of step, and the second half may begin one.
    if (std::fabs(first.length - pulse.length) <= tolerance_ * cycle && cycle > 0) {
        tail_.reset();
        run_count_ = 2;
        run_mean_ = cycle / 2;
        run_start_ = first.start;
        run_end_ = EndOf(pulse);
        CountRunAsLeader();
    } else {
        lead_half_ = pulse;
        have_lead_half_ = true;
    }
}

std::size_t RecordDecoder::SearchRun(const Pulse* pulses, std::size_t from, std::size_t count) {
    // Most pulses of a tape with no record there are searched through.
    while (from < count && state_ == State::search) SearchPulse(pulses[from++]);
    return from;
}

void RecordDecoder::LeaderPulse(const Pulse& pulse) {
    if (!have_lead_half_) {
        lead_half_ = pulse;
        have_lead_half_ = true;
        return;
    }
    have_lead_half_ = false;
    const Pulse first = lead_half_;
    if (FitsLeaderCycle(first.length, pulse.length)) {
        run_count_ += 2;
        run_mean_ += ((first.length + pulse.length) / 2 - run_mean_) / kLeaderFollow;
        run_end_ = EndOf(pulse);
        longest_run_ = std::max(longest_run_, run_count_);
        if (tail_) {
            TailPulse(first.length);
            TailPulse(pulse.length);
        }
        return;
    }
    const bool first_is_leader = FitsLeader(first.length);
    if (settings_.RawRecord(records_ + 1) && settings_.slskip > 0) {
        if (first_is_leader) {
            ++run_count_;
            run_end_ = EndOf(first);
        }
        StartRecord();
        tail_.reset();
        state_ = State::skip;
        skip_left_ = settings_.slskip;
        if (!first_is_leader) Route(first);
        Route(pulse);
        return;
    }
    if (SyncHalf(first.length) && SyncHalf(pulse.length) &&
        Matches(first.length + pulse.length, run_mean_)) {
        StartRecord();
        current_.sync1 = first.length;
        current_.sync2 = pulse.length;
        TakeTail();
        last_end_ = EndOf(pulse);
        StartData();
        return;
    }
    if (first_is_leader && SyncHalf(pulse.length)) {
        // An odd number of leader pulses: this pair held the last and the sync's first half.
        ++run_count_;
        run_end_ = EndOf(first);
        if (tail_) TailPulse(first.length);
        sync_first_ = pulse;
        state_ = State::sync;
        return;
    }
    // A click or a split pulse, or the leader's end: seen once the leader goes on, or not.
    gap_.assign({first, pulse});
    state_ = State::gap;
}

// A raw record whose leader took misfits close before its sync keeps its
// leader up to them, and the pulses from them on, its sync's with them, as
// they were: they play as they did.
void RecordDecoder::TakeTail() {
    tail_taken_ = tail_ && current_.raw;
    if (tail_taken_) {
        const double pulses =
            std::round((tail_->end - current_.start) * kTStatesPerSecond / run_mean_);
        current_.leader_pulses = std::max(tail_->count, static_cast<int>(pulses));
        current_.skipped = std::move(tail_->pulses);
        current_.skipped.push_back(current_.sync1);
        current_.skipped.push_back(current_.sync2);
    }
    tail_.reset();
}

void RecordDecoder::TailPulse(double length) {
    if (!tail_) return;
    tail_->pulses.push_back(length);
    if (tail_->pulses.size() > kMostTailPulses) tail_.reset();
}

void RecordDecoder::GapPulse(const Pulse& pulse) {
    double before = 0;
    for (const Pulse& p : gap_) before += p.length;
    // Misfits that add up to whole leader pulses, then a leader pulse again.
    const double pulses = std::round(before / run_mean_);
    if (FitsLeader(pulse.length) && pulses >= 1 &&
        std::fabs(before - pulses * run_mean_) <= tolerance_ * run_mean_) {
        if (settings_.RawRecord(records_ + 1)) {
            if (!tail_) tail_ = LeaderTail{{}, run_count_, run_end_};
            for (const Pulse& p : gap_) TailPulse(p.length);
        }
        run_count_ += static_cast<int>(pulses);
        run_end_ = EndOf(gap_.back());
        gap_.clear();
        state_ = State::leader;
        lead_half_ = pulse;
        have_lead_half_ = true;
        return;
    }
    gap_.push_back(pulse);
    if (before + pulse.length > kMostGapPulses * run_mean_ * (1 + tolerance_) ||
        gap_.size() > kMostGapPieces) {
        std::vector<Pulse> rest;
        rest.swap(gap_);
        LeaderEnds(rest[0], &rest[1]);
        for (std::size_t i = 2; i < rest.size(); ++i) Route(rest[i]);
    }
}

// The leader ended at `first` with no sync after it.
void RecordDecoder::LeaderEnds(const Pulse& first, const Pulse* second) {
    StartRecord();
    char text[96];
    if (second && SyncHalf(first.length)) {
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

void RecordDecoder::EndRun() {
    if (run_count_ >= kChainPulses && LeaderLength(run_mean_)) {
        const bool goes_on = chain_ && Continues(*chain_, run_start_, run_mean_);
        if (!goes_on) ReportUnresolved();
        chain_ = Chain{goes_on ? chain_->start : run_start_, run_end_, run_mean_};
    }
    run_count_ = 0;
}

void RecordDecoder::StartRecord() {
    const bool goes_on = chain_ && Continues(*chain_, run_start_, run_mean_);
    if (goes_on) {
        unresolved_.reset();  // that leader went on into this one
    } else {
        ReportUnresolved();
    }
    const double start = goes_on ? chain_->start : run_start_;
    chain_ = Chain{start, run_end_, run_mean_};
    ++leaders_;

    current_ = Record{};
    tail_taken_ = false;
    current_.start = start;
    // Counted by its length, so that a click in it loses no pulse.
    const double pulses = std::round((run_end_ - start) * kTStatesPerSecond / run_mean_);
    current_.leader_pulses = std::max(run_count_, static_cast<int>(pulses));
    current_.leader_pulse = run_mean_;
    current_.raw = settings_.RawRecord(records_ + 1);
    if (current_.raw && (settings_.slock == 3 || settings_.slock == 4)) {
        current_.bit_kind = BitKind::single_pulse;
    }
    last_end_ = run_end_;
    run_count_ = 0;
}

void RecordDecoder::NoRecord(const std::string& reason) {
    ReportUnresolved();
    current_.no_record = true;
    current_.number = 0;
    current_.end_reason = reason;
    current_.end = last_end_;
    unresolved_ = std::move(current_);
    current_ = Record{};
}

void RecordDecoder::ReportUnresolved() {
    if (!unresolved_) return;
    Record record = std::move(*unresolved_);
    unresolved_.reset();
    Hand(std::move(record));
}

void RecordDecoder::Hand(Record&& record) {
    if (waiting_for_pause_) {
        waiting_.push_back(std::move(record));
    } else {
        sink_(std::move(record));
    }
}

void RecordDecoder::Release(double next_start) {
    if (!waiting_for_pause_) return;
    waiting_.front().pause_ms = std::max(0.0, (next_start - waiting_.front().end) * 1000.0);
    waiting_for_pause_ = false;
    for (Record& record : waiting_) sink_(std::move(record));
    waiting_.clear();
}

double RecordDecoder::Settled() const {
    double at = last_pulse_;
    if (have_lead_half_) at = std::min(at, lead_half_.start);
    // A run, or a leader, may yet begin a record: where it began, or where
    // the leader it goes on from did.
    if (run_count_ > 0 || state_ != State::search) at = std::min(at, run_start_);
    if (chain_) at = std::min(at, chain_->start);
    if (unresolved_) at = std::min(at, unresolved_->start);
    if (state_ == State::skip || state_ == State::data || state_ == State::resync ||
        state_ == State::trailer) {
        at = std::min(at, current_.start);
    }
    for (const Record& r : waiting_) at = std::min(at, r.start);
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
                k = DataRun(pulses.data(), k, count);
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
        case State::search:
            SearchPulse(pulse);
            return;

        case State::leader:
            LeaderPulse(pulse);
            return;

        case State::gap:
            GapPulse(pulse);
            return;

        case State::sync:
            // Judged by its whole cycle, as data bits are: at high speeds a
            // half-pulse is only a few samples long.
            if (SyncHalf(pulse.length) && Matches(sync_first_.length + pulse.length, run_mean_)) {
                StartRecord();
                current_.sync1 = sync_first_.length;
                current_.sync2 = pulse.length;
                TakeTail();
                last_end_ = EndOf(pulse);
                StartData();
                return;
            }
            // Perhaps a click after all: the leader may go on.
            gap_.assign({sync_first_, pulse});
            state_ = State::gap;
            return;

        case State::skip:
            current_.skipped.push_back(pulse.length);
            last_end_ = EndOf(pulse);
            if (--skip_left_ == 0) StartData();
            return;

        case State::data:
            DataPulse(pulse);
            return;

        case State::resync:
            ResyncPulse(pulse);
            return;

        case State::trailer:
            TrailerPulse(pulse);
            return;
    }
}

void RecordDecoder::StartData() {
    state_ = State::data;
    one_ = current_.leader_pulse;
    zero_ = current_.sync2 > 0 ? (current_.sync1 + current_.sync2) / 2 : current_.leader_pulse / 2;
    timings_.Start(zero_, one_, current_.raw);
    have_half_ = false;
    bit_cap_ = current_.raw ? kMostBits : kSyncBits;
    past_last_crc_ = false;
    trailer_ones_ = 0;
}

void RecordDecoder::StartByte(double start) {
    current_.bytes.push_back(0);
    current_.byte_times.push_back(static_cast<float>(start - current_.start));
}

// Inline, with the byte's start apart: a bit is most of what a pulse does.
inline void RecordDecoder::AddBit(int bit, double start, int& bits) {
    if (bits % 8 == 0) StartByte(start);
    if (bit) current_.bytes.back() |= static_cast<std::uint8_t>(0x80 >> (bits % 8));
    ++bits;
}

inline void RecordDecoder::AddBit(int bit, double start) { AddBit(bit, start, current_.bits); }

// A bit is a full cycle, and its length is what the tolerance judges: the
// edge in its middle moves with noise, the cycle much less. The timings and
// counts stay in registers through the run: a byte of the record written
// through its vector could be any of them, and each would be read again
// for every pulse. The end of the last bit is worked out once, at the end.
std::size_t RecordDecoder::DataRun(const Pulse* pulses, std::size_t from, std::size_t count) {
    const double tolerance = tolerance_;
    double zero = zero_, one = one_;
    BitTimings timings = timings_;
    int bits = current_.bits;
    const int cap = bit_cap_;
    bool have_half = have_half_;
    Pulse half = half_;
    const Pulse* last_bit = nullptr;  // the second half of the last bit
    std::size_t k = from;
    for (; k < count; ++k) {
        const Pulse& pulse = pulses[k];
        if (!have_half) {
            const bool plausible =
                pulse.length >= zero * (1 - 2 * tolerance) && pulse.length <= one * (1 + 2 * tolerance);
            if (!plausible || bits >= cap) [[unlikely]]
                break;
            half = pulse;
            have_half = true;
            continue;
        }
        const double cycle = half.length + pulse.length;
        if (!MatchesEither(cycle, 2 * zero, 2 * one)) [[unlikely]] break;
        have_half = false;
        const bool bit = cycle > zero + one;
        if (bit) {
            one += (cycle / 2 - one) * kFollow;
        } else {
            zero += (cycle / 2 - zero) * kFollow;
        }
        timings.Add(bit, cycle, 2, kFollow);
        AddBit(bit ? 1 : 0, half.start, bits);
        last_bit = &pulse;
    }
    zero_ = zero;
    one_ = one;
    timings_ = timings;
    current_.bits = bits;
    have_half_ = have_half;
    half_ = half;
    if (last_bit != nullptr) last_end_ = EndOf(*last_bit);
    return k;
}

void RecordDecoder::DataPulse(const Pulse& pulse) {
    if (current_.bit_kind == BitKind::single_pulse) {
        SinglePulseBit(pulse);
        return;
    }
    if (current_.bits >= bit_cap_) [[unlikely]] {
        PassCap();
        if (past_last_crc_) {
            state_ = State::trailer;
            TrailerPulse(pulse);
            return;
        }
    }
    if (DataRun(&pulse, 0, 1) == 1) return;
    // No half of a bit: a first half that is not one, or a cycle that fits no bit.
    if (!have_half_) {
        NoFirstHalf(pulse);
        return;
    }
    have_half_ = false;
    NoCycle(pulse);
}

void RecordDecoder::SinglePulseBit(const Pulse& pulse) {
    if (MatchesEither(pulse.length, zero_, one_) && current_.bits < kMostBits) {
        const int bit = pulse.length > (zero_ + one_) / 2 ? 1 : 0;
        double& followed = bit ? one_ : zero_;
        followed += (pulse.length - followed) * kFollow;
        timings_.Add(bit != 0, pulse.length, 1, kFollow);
        AddBit(bit, pulse.start);
        last_end_ = EndOf(pulse);
        return;
    }
    EndRecord(Describe(pulse, one_));
    StartSearch(pulse);
}

void RecordDecoder::NoFirstHalf(const Pulse& pulse) {
    if (!current_.raw && current_.bits < kMostBits && pulse.length <= kSilenceHalves * one_ &&
        ReadsOn()) {
        StartBreak(pulse);
        return;
    }
    EndRecord(Describe(pulse, one_));
    StartSearch(pulse);
}

void RecordDecoder::NoCycle(const Pulse& pulse) {
    // A bit whose second half runs into silence: the tape ended after it.
    if (pulse.length > one_ * (1 + tolerance_) && MatchesEither(half_.length, zero_, one_)) {
        LastHalfBit();
        if (!current_.raw && pulse.length <= kSilenceHalves * one_ && ReadsOn()) {
            StartBreak(pulse);
            return;
        }
    } else if (!current_.raw && pulse.length <= kSilenceHalves * one_ && ReadsOn()) {
        StartBreak(half_);
        ResyncPulse(pulse);
        return;
    }
    EndRecord(Describe(pulse, one_));
    StartSearch(pulse);
}

void RecordDecoder::StartBreak(const Pulse& pulse) {
    state_ = State::resync;
    have_half_ = false;
    break_start_ = pulse.start;
    break_reason_ = Describe(pulse, one_);
    resync_pulses_.assign({pulse});
    resync_bits_.clear();
    have_resync_half_ = false;
}

// Looks for kResyncBits good cycles in a row after a bad one; the bits before
// such a run are lost, and the record goes on with the run.
void RecordDecoder::ResyncPulse(const Pulse& pulse) {
    if (resync_pulses_.size() < kMostBreakPulses) resync_pulses_.push_back(pulse);
    const double run_start = resync_bits_.empty() ? pulse.start : resync_bits_.front().second;
    if (pulse.length > kSilenceHalves * one_ || resync_pulses_.size() >= kMostBreakPulses ||
        (run_start - break_start_) * kTStatesPerSecond > kMostBreakHalves * one_) {
        EndAtBreak();
        return;
    }
    const auto plausible = [this](double length) {
        return length >= zero_ * (1 - 2 * tolerance_) && length <= one_ * (1 + 2 * tolerance_);
    };
    if (!have_resync_half_) {
        if (plausible(pulse.length)) {
            resync_half_ = pulse;
            have_resync_half_ = true;
        } else {
            resync_bits_.clear();
        }
        return;
    }
    const double cycle = resync_half_.length + pulse.length;
    if (MatchesEither(cycle, 2 * zero_, 2 * one_)) {
        have_resync_half_ = false;
        resync_bits_.emplace_back(cycle > zero_ + one_ ? 1 : 0, resync_half_.start);
        if (resync_bits_.size() < kResyncBits) return;
        current_.breaks.push_back(Break{current_.bits, break_start_, resync_bits_.front().second});
        for (const auto& [bit, start] : resync_bits_) AddBit(bit, start);
        last_end_ = EndOf(pulse);
        resync_bits_.clear();
        resync_pulses_.clear();
        state_ = State::data;
        return;
    }
    // Out of step by one half, or still in the damage.
    resync_bits_.clear();
    if (plausible(pulse.length)) {
        resync_half_ = pulse;
    } else {
        have_resync_half_ = false;
    }
}

// Nothing that could be the record went on after the bad cycle: it ended
// there, and what followed may be the next leader.
void RecordDecoder::EndAtBreak() {
    std::vector<Pulse> rest;
    rest.swap(resync_pulses_);
    resync_bits_.clear();
    EndRecord(break_reason_);
    StartSearch(rest.front());
    for (std::size_t i = 1; i < rest.size(); ++i) Route(rest[i]);
}

void RecordDecoder::EndRecord(const std::string& reason) {
    current_.end = last_end_;
    // A raw record keeps its leader and the pulses kept undecoded even when
    // no bit follows them.
    if (current_.bits == 0 && !(current_.raw && !current_.skipped.empty() && !tail_taken_)) {
        NoRecord("no bit followed the sync: " + reason);
        return;
    }
    if (!current_.raw && current_.bits < 8) {
        NoRecord("short of a sync byte: " + reason);
        return;
    }
    current_.end_reason = reason;
    current_.zero_pulse = timings_.Zero();
    current_.one_pulse = timings_.One();
    current_.number = ++records_;
    NoteHeader(current_);
    Release(current_.start);
    waiting_.push_back(std::move(current_));
    waiting_for_pause_ = true;
    current_ = Record{};
}

void RecordDecoder::Finish(double end) {
    switch (state_) {
        case State::data:
        case State::trailer:
            if (have_half_) {
                LastHalfBit();
                have_half_ = false;
            }
            EndRecord("the recording ended");
            break;
        case State::resync:
            // Too few pulses after the bad cycle to read on: the end cut the
            // record off there (often through the very pulse it broke).
            EndRecord(resync_pulses_.size() <= 2 * kResyncBits ? std::string("the recording ended")
                                                                : break_reason_);
            resync_pulses_.clear();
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
    run_count_ = 0;
    tail_.reset();
    have_lead_half_ = false;
    gap_.clear();
    ReportUnresolved();
    Release(end);
}

}  // namespace voc2tzx

namespace voc2tzx {

// A bit whose second half ran into silence or the end: judged by its first.
void RecordDecoder::LastHalfBit() {
    const int bit = half_.length > (zero_ + one_) / 2 ? 1 : 0;
    timings_.Add(bit != 0, half_.length, 1, 0);
    AddBit(bit, half_.start);
    last_end_ = EndOf(half_) + half_.length / kTStatesPerSecond;
}

void RecordDecoder::PassCap() {
    if (bit_cap_ == kSyncBits) {
        const std::optional<std::size_t> promised =
            IsFirmwareSync(current_.bytes[0]) ? SegmentsExpected(current_.bytes, data_segments_) : std::nullopt;
        bit_cap_ = promised ? static_cast<int>((1 + kSegmentOnTape * *promised) * 8) : kMostBits;
        last_crc_bits_ = bit_cap_;
    }
    past_last_crc_ = bit_cap_ < kMostBits && current_.bits >= bit_cap_;
    // Bits lost or added on the way put the last CRC elsewhere: it is where
    // the segment before it has a good CRC, a few bytes further at most.
    const int slack = kStrayBytesPerBreak * 8 * static_cast<int>(current_.breaks.size());
    if (past_last_crc_ && slack > 0 && !SegmentEndsAt(current_.bits) &&
        current_.bits < last_crc_bits_ + slack) {
        past_last_crc_ = false;
        bit_cap_ = current_.bits + 1;
    }
}

// Whether the bits before `bits` end with a segment and its good CRC.
bool RecordDecoder::SegmentEndsAt(int bits) const {
    const int from = bits - static_cast<int>(kSegmentOnTape) * 8;
    if (from < kSyncBits) return false;
    std::uint8_t segment[kSegmentOnTape];
    for (std::size_t b = 0; b < kSegmentOnTape; ++b) {
        unsigned v = 0;
        for (int k = 0; k < 8; ++k) {
            const int i = from + static_cast<int>(b) * 8 + k;
            v = (v << 1) | ((current_.bytes[static_cast<std::size_t>(i / 8)] >> (7 - i % 8)) & 1U);
        }
        segment[b] = static_cast<std::uint8_t>(v);
    }
    const auto stored =
        static_cast<std::uint16_t>((segment[kSegmentBytes] << 8) | segment[kSegmentBytes + 1]);
    return SegmentCrc(segment, kSegmentBytes) == stored;
}

bool RecordDecoder::ReadsOn() {
    if (current_.bits >= bit_cap_) PassCap();
    return !past_last_crc_;
}

void RecordDecoder::TrailerPulse(const Pulse& pulse) {
    if (!have_half_) {
        const bool plausible = pulse.length >= zero_ * (1 - 2 * tolerance_) &&
                               pulse.length <= one_ * (1 + 2 * tolerance_);
        if (!plausible || current_.bits >= kMostBits) {
            EndTrailer(pulse);
            return;
        }
        half_ = pulse;
        have_half_ = true;
        return;
    }
    have_half_ = false;
    if (MatchesEither(half_.length + pulse.length, 2 * zero_, 2 * one_)) {
        TrailerBit(pulse);
        return;
    }
    if (pulse.length > one_ * (1 + tolerance_) && MatchesEither(half_.length, zero_, one_)) {
        LastHalfBit();
    }
    EndTrailer(pulse);
}

// Pulses of a leader in a trailer: at least /pilot, and more than a long trailer holds.
int RecordDecoder::LeastTrailerLeader() const {
    return std::max(settings_.pilot, 2 * kLeastLeaderBitsInTrailer);
}

// The trailer's bits tell no timings: the firmware reads none of them, and
// the hiss after them may pass for a few.
void RecordDecoder::TrailerBit(const Pulse& second) {
    const double cycle = half_.length + second.length;
    const bool one = cycle > zero_ + one_;
    if (!one && 2 * trailer_ones_ >= LeastTrailerLeader()) {
        LeaderInTrailer(second);
        return;
    }
    if (one) {
        if (trailer_ones_ == 0) {
            trailer_run_first_ = half_;
            trailer_run_bits_ = current_.bits;
            trailer_run_after_ = last_end_;
            trailer_run_sum_ = 0;
        }
        ++trailer_ones_;
        trailer_run_sum_ += cycle;
        one_ += (cycle / 2 - one_) * kFollow;
    } else {
        trailer_ones_ = 0;
        zero_ += (cycle / 2 - zero_) * kFollow;
    }
    AddBit(one ? 1 : 0, half_.start);
    last_end_ = EndOf(second);
}

// Where a trailer runs into a leader with no gap, the record keeps the
// trailer the firmware writes, and the rest is leader.
void RecordDecoder::LeaderInTrailer(const Pulse& second) {
    const Pulse sync_first = half_;
    const double cycle = trailer_run_sum_ / trailer_ones_;
    const int least = (LeastTrailerLeader() + 1) / 2;
    const int kept = std::clamp(trailer_ones_ - least, 0, kFirmwareTrailerOnes);
    const int leader = trailer_ones_ - kept;
    const int bits = trailer_run_bits_ + kept;
    const double leader_start = trailer_run_first_.start + kept * cycle / kTStatesPerSecond;
    const auto bytes = static_cast<std::size_t>((bits + 7) / 8);
    current_.bits = bits;
    current_.bytes.resize(bytes);
    current_.byte_times.resize(bytes);
    if (bits % 8 != 0) current_.bytes.back() &= static_cast<std::uint8_t>(0xFF << (8 - bits % 8));
    last_end_ = kept > 0 ? leader_start : trailer_run_after_;
    char reason[64];
    std::snprintf(reason, sizeof reason, "a leader began at %.3f s", leader_start);
    EndRecord(reason);
    run_count_ = 2 * leader;
    run_mean_ = cycle / 2;
    run_start_ = leader_start;
    run_end_ = sync_first.start;
    longest_run_ = std::max(longest_run_, run_count_);
    StartRecord();
    current_.sync1 = sync_first.length;
    current_.sync2 = second.length;
    last_end_ = EndOf(second);
    StartData();
}

void RecordDecoder::EndTrailer(const Pulse& pulse) {
    EndRecord(Describe(pulse, one_));
    StartSearch(pulse);
}

void RecordDecoder::NoteHeader(const Record& record) {
    data_segments_.reset();
    if (record.raw || record.bytes.empty() || record.bytes[0] != kHeaderSync) return;
    std::optional<Record> aligned;
    if (!record.breaks.empty()) {
        aligned = record;
        AlignSegments(*aligned, 1);
    }
    data_segments_ = DataPromisedBy(aligned ? *aligned : record);
}

}  // namespace voc2tzx
