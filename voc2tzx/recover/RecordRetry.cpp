#include "voc2tzx/recover/RecordRetry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "voc2tzx/decode/FirmwareRecord.h"
#include "voc2tzx/decode/RecordDecoder.h"
#include "voc2tzx/decode/SegmentAlignment.h"
#include "voc2tzx/recover/Biquad.h"
#include "voc2tzx/recover/PhaseUndo.h"
#include "voc2tzx/signal/EdgeDetector.h"
#include "voc2tzx/signal/Pulse.h"

namespace voc2tzx {
namespace {

// Samples read again before the leader and after the last bit.
constexpr double kMarginSeconds = 0.05;
// A firmware block holds at most 2,048 bytes.
constexpr std::size_t kMostSegments = 8;
// Sections tried to turn a record's phase back, the likeliest first.
constexpr std::size_t kPhaseAttempts = 3;
// What judging the sections costs, as seconds decoded.
constexpr double kPhaseJudgeSeconds = 35;

struct Attempt {
    std::string how;
    int diff;
    int maxp;
    bool band_pass;
    std::optional<Allpass> undo = std::nullopt;
    int served = -1;  // its place among the plain attempts
};

Attempt PhaseAttempt(const Allpass& a, const DecodeSettings& settings) {
    char how[64];
    std::snprintf(how, sizeof how, "the phase turned back at %.0f Hz, Q %.1f", a.hz, a.q);
    return {how, settings.diff, settings.maxp, false, a};
}

// The section that served the last record first, if there is one.
std::vector<Attempt> Attempts(const DecodeSettings& settings, const RetryBudget& budget) {
    const int diff = settings.diff;
    const int maxp = settings.maxp;
    std::vector<Attempt> plain{
        {"a lower hysteresis", std::max(5, diff / 2), maxp, false},
        {"a higher hysteresis", std::min(80, diff + diff / 2 + 5), maxp, false},
        {"a wider tolerance", diff, std::min(60, maxp + 15), false},
        {"a band-pass", diff, maxp, true},
        {"a band-pass and a wider tolerance", diff, std::min(60, maxp + 15), true},
    };
    for (std::size_t k = 0; k < plain.size(); ++k) plain[k].served = static_cast<int>(k);
    std::vector<Attempt> attempts;
    const bool served = budget.served >= 0 && budget.served < static_cast<int>(plain.size());
    if (budget.section) {
        attempts.push_back(PhaseAttempt(*budget.section, settings));
    } else if (served) {
        std::rotate(plain.begin(), plain.begin() + budget.served,
                    plain.begin() + budget.served + 1);
    }
    if (budget.served_only) {
        if (!budget.section && served) attempts.push_back(plain.front());
        return attempts;
    }
    attempts.insert(attempts.end(), plain.begin(), plain.end());
    return attempts;
}

// Only where the plain readings failed: the samples with their phase turned
// back, by the sections likeliest for the record that `leader` begins.
std::vector<Attempt> PhaseAttempts(const std::vector<float>& own, double rate, double first,
                                   const Record& leader, const DecodeSettings& settings,
                                   const ShareOut& helpers) {
    std::vector<Attempt> attempts;
    for (const Allpass& a :
         LikelyAllpasses(own, rate, first, leader, settings, kPhaseAttempts, helpers)) {
        attempts.push_back(PhaseAttempt(a, settings));
    }
    return attempts;
}

void Served(const Attempt& a, RetryBudget& budget) {
    if (a.undo) budget.section = a.undo;
    budget.served = a.served;
}

bool KnownSync(const Record& r) {
    return !r.bytes.empty() && IsFirmwareSync(r.bytes[0]);
}

bool AnySegmentGood(const Record& r, std::optional<std::size_t> promised) {
    const FirmwareRecord f = FirmwareOf(r, promised);
    return std::any_of(f.segments.begin(), f.segments.end(),
                       [](const Segment& g) { return g.good(); });
}

// A record whose sync byte was misread, read again whole: where the other
// reading has a good segment, it takes that reading's place.
void TakeWhole(Record& record, Record&& other, std::optional<std::size_t> promised,
               const std::string& how) {
    AlignSegments(other, promised);
    if (other.bytes[0] == record.bytes[0]) return;
    const FirmwareRecord f = FirmwareOf(other, SegmentsExpected(other.bytes, promised));
    std::vector<int> good;
    for (std::size_t i = 0; i < f.segments.size(); ++i) {
        if (f.segments[i].good()) good.push_back(static_cast<int>(i + 1));
    }
    if (good.empty()) return;
    other.number = record.number;
    other.channel = record.channel;
    other.pause_ms = std::max(0.0, record.pause_ms - (other.end - record.end) * 1000);
    for (const int segment : good) other.retried.emplace_back(segment, how);
    record = std::move(other);
}

// Through a filter an edge between a zero and a one moves, and the bits'
// lengths with it, while a steady tone keeps its own: a record read so is
// played with its leader's timings, a one of a leader pulse and a zero of half.
void TimeByLeader(Record& r) {
    if (r.leader_pulse <= 0) return;
    r.one_pulse = r.leader_pulse;
    r.zero_pulse = r.leader_pulse / 2;
}

// The firmware records in `own` (from `first` seconds on) with the attempt's settings.
std::vector<Record> Decode(const std::vector<float>& own, double rate, double first,
                           const DecodeSettings& settings, const Attempt& a, double zero_hz,
                           std::optional<std::size_t> promised) {
    // Copied only where a filter changes them.
    std::vector<float> filtered;
    if (a.undo || a.band_pass) filtered = own;
    if (a.undo) UndoAllpass(filtered, rate, *a.undo);
    if (a.band_pass) {
        Biquad::HighPass(zero_hz / 4, rate).Run(filtered);
        Biquad::LowPass(zero_hz * 2.5, rate).Run(filtered);
    }
    const std::vector<float>& samples = a.undo || a.band_pass ? filtered : own;
    DecodeSettings s = settings;
    s.diff = a.diff;
    s.maxp = a.maxp;
    std::vector<Record> found;
    RecordDecoder decoder(s, [&found](StreamItem&& item) {
        if (auto* firmware = std::get_if<FirmwareItem>(&item)) found.push_back(std::move(firmware->record));
    });
    decoder.ExpectData(promised);
    EdgeDetector edges(s.diff);
    edges.Feed(samples, rate);
    edges.Finish();
    // In the recording's own time, so that every place the records name (why they ended too) is where it lies.
    for (Pulse& p : edges.Pulses()) p.start += first;
    decoder.Add(edges.Pulses());
    decoder.Finish(edges.Now() + first);
    for (Record& r : found) {
        if (a.band_pass || a.undo) TimeByLeader(r);
    }
    return found;
}

// How far a record that begins with `leader` may reach: its promised
// segments (at most a block's), all one-bits.
double Reach(const Record& leader, std::optional<std::size_t> promised) {
    const std::size_t bytes = 1 + kSegmentOnTape * (promised ? *promised : kMostSegments) + 4;
    const double data_start = leader.LeaderEnd();
    const double one = std::max(leader.one_pulse, leader.leader_pulse);
    return std::max(leader.end, data_start + static_cast<double>(bytes) * 8 * 2 * one / kTStatesPerSecond);
}

// A record's head: its leader and first bytes, from where its whole
// samples begin, so that an attempt reads its sync byte there as it would
// from them all; as much as judging the phase sections needs, too.
constexpr double kHeadAfter = 0.25;

bool CopyHead(const SampleWindow& window, const Record& leader, std::vector<float>& head,
              double& rate, double& first) {
    return window.Copy(leader.start - kMarginSeconds,
                       leader.LeaderEnd() + kHeadAfter + kMarginSeconds, leader.channel, head,
                       rate, first);
}

// Whether the attempt reads a record with a firmware sync byte that spans
// [from, to] seconds from `head`: what a record read again must begin
// with, known before the whole of its samples is decoded.
bool FindsSync(const std::vector<float>& head, double rate, double first,
               const DecodeSettings& settings, const Attempt& a, double zero_hz, double from,
               double to, RetryBudget& budget) {
    budget.seconds -= static_cast<double>(head.size()) / rate;
    for (const Record& r : Decode(head, rate, first, settings, a, zero_hz, 1)) {
        if (KnownSync(r) && r.start <= to && from <= r.end) return true;
    }
    return false;
}

}  // namespace

double RetryReach(const Record& record, std::optional<std::size_t> promised) {
    if (record.leader_pulse <= 0) return 0;
    return Reach(record, SegmentsExpected(record.bytes, promised)) + kMarginSeconds;
}

namespace {

bool LongEnoughToRetry(const Record& leader, const DecodeSettings& settings) {
    return leader.leader_pulse > 0 && leader.leader_pulses >= std::max(settings.pilot, kLeastRetriedLeader);
}

}  // namespace

bool LeaderMayBeRetried(const LeaderItem& leader, const DecodeSettings& settings) {
    return !leader.raw && LongEnoughToRetry(leader.record, settings);
}

std::optional<Record> RetryLeader(const Record& leader, const SampleWindow& window,
                                  const DecodeSettings& settings,
                                  std::optional<std::size_t> promised, RetryBudget& budget,
                                  const ShareOut& helpers) {
    auto attempts = Attempts(settings, budget);
    if (!LongEnoughToRetry(leader, settings) || attempts.empty()) return std::nullopt;
    std::vector<float> head, own;
    double rate = 0, first = 0, head_first = 0;
    if (!CopyHead(window, leader, head, rate, head_first)) return std::nullopt;
    const double leader_end = leader.LeaderEnd();
    const double zero_hz = kTStatesPerSecond / leader.leader_pulse;
    for (std::size_t k = 0; k < attempts.size(); ++k) {
        if (budget.seconds <= 0) return std::nullopt;
        if (k + 1 == attempts.size() && !attempts[k].undo && !budget.served_only) {
            budget.seconds -= kPhaseJudgeSeconds;
            for (Attempt& p : PhaseAttempts(head, rate, head_first, leader, settings, helpers))
                attempts.push_back(std::move(p));
        }
        const Attempt& a = attempts[k];
        if (!FindsSync(head, rate, head_first, settings, a, zero_hz, leader_end, leader_end,
                       budget)) {
            continue;
        }
        if (own.empty() && !window.Copy(leader.start - kMarginSeconds,
                                        Reach(leader, promised) + kMarginSeconds, leader.channel,
                                        own, rate, first)) {
            return std::nullopt;
        }
        budget.seconds -= static_cast<double>(own.size()) / rate;
        for (Record& r : Decode(own, rate, first, settings, a, zero_hz, promised)) {
            if (r.bytes.empty() || r.start > leader_end || r.end < leader_end) continue;
            if (!IsFirmwareSync(r.bytes[0])) continue;
            r.number = 0;
            r.channel = leader.channel;
            RetryRecord(r, window, settings, SegmentsExpected(r.bytes, promised), budget, helpers);
            // Only a record with at least one segment to show for it.
            const FirmwareRecord f = FirmwareOf(r, SegmentsExpected(r.bytes, promised));
            if (std::none_of(f.segments.begin(), f.segments.end(), [](const Segment& g) { return g.good(); })) {
                continue;
            }
            r.recovered = a.how;
            r.pause_ms = 0;  // known once the next record is
            Served(a, budget);
            return std::move(r);
        }
    }
    return std::nullopt;
}

bool AllSegmentsGood(const Record& record, std::optional<std::size_t> promised) {
    const FirmwareRecord f = FirmwareOf(record, SegmentsExpected(record.bytes, promised));
    return f.Judge() == Verdict::whole || f.Judge() == Verdict::unchecked;
}

void RetryRecord(Record& record, const SampleWindow& window, const DecodeSettings& settings,
                 std::optional<std::size_t> promised, RetryBudget& budget, const ShareOut& helpers) {
    if (record.bytes.empty()) return;
    const std::optional<std::size_t> data_promise = promised;
    AlignSegments(record, data_promise);
    promised = SegmentsExpected(record.bytes, data_promise);
    auto attempts = Attempts(settings, budget);
    if (AllSegmentsGood(record, promised) || attempts.empty()) return;
    // A record that broke off is read again as far as its promised segments
    // could reach; one whose sync byte may be misread, as far as data could,
    // where the samples are held.
    std::vector<float> head, own;
    double rate = 0, first = 0, head_first = 0;
    const bool known_sync = KnownSync(record);
    const bool any_good = AnySegmentGood(record, promised);
    const bool may_be_data = !known_sync || !any_good;
    // Bytes with neither sync byte nor a good segment are taken only for a
    // reading with a sync byte, which the samples around it tell.
    const bool by_head = !known_sync && !any_good && record.leader_pulse > 0 &&
                         CopyHead(window, record, head, rate, head_first);
    const auto copy_own = [&] {
        return (may_be_data && window.Copy(record.start - kMarginSeconds,
                                           Reach(record, data_promise) + kMarginSeconds,
                                           record.channel, own, rate, first)) ||
               window.Copy(record.start - kMarginSeconds, Reach(record, promised) + kMarginSeconds,
                           record.channel, own, rate, first);
    };
    if (!by_head && !copy_own()) return;
    // The record's own bit frequencies: a zero-bit's cycle and a one-bit's.
    const double zero_hz = kTStatesPerSecond / (2 * std::max(record.zero_pulse, 1.0));
    for (std::size_t k = 0; k < attempts.size(); ++k) {
        if (budget.seconds <= 0) return;
        if (k + 1 == attempts.size() && !attempts[k].undo && !budget.served_only) {
            budget.seconds -= kPhaseJudgeSeconds;
            for (Attempt& p : by_head
                                  ? PhaseAttempts(head, rate, head_first, record, settings, helpers)
                                  : PhaseAttempts(own, rate, first, record, settings, helpers))
                attempts.push_back(std::move(p));
        }
        const Attempt& a = attempts[k];
        if (by_head && !FindsSync(head, rate, head_first, settings, a, zero_hz, record.start,
                                  record.end, budget)) {
            continue;
        }
        if (own.empty() && !copy_own()) return;
        budget.seconds -= static_cast<double>(own.size()) / rate;
        std::vector<Record> found = Decode(own, rate, first, settings, a, zero_hz, promised);
        const std::string how = "read again with " + a.how;
        for (Record& r : found) {
            if (r.bytes.empty() || !(r.start < record.end && record.start < r.end))
                continue;
            AlignSegments(r, data_promise);
            if (r.bytes[0] == record.bytes[0]) {
                TakeGoodSegments(record, r, promised, how);
            } else if (KnownSync(r) && (!KnownSync(record) || !AnySegmentGood(record, promised))) {
                TakeWhole(record, std::move(r), data_promise, how);
                promised = SegmentsExpected(record.bytes, data_promise);
            }
        }
        if (AllSegmentsGood(record, promised)) {
            Served(a, budget);
            return;
        }
    }
}

}  // namespace voc2tzx
