// The conductor's states inside a record: its bits, the search after a
// bad cycle, and its trailer.

#include <cstdio>
#include <string>

#include "voc2tzx/decode/RecordDecoder.h"

namespace voc2tzx {
namespace {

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

}  // namespace

void RecordDecoder::EndAt(const Pulse& pulse) {
    EndRecord(Describe(pulse, bits_.One()));
    StartSearch(pulse);
}

void RecordDecoder::DataPulse(const Pulse& pulse) {
    if (current_.bit_kind == BitKind::single_pulse) {
        if (!bits_.SinglePulse(pulse, current_, last_end_)) EndAt(pulse);
        return;
    }
    if (current_.bits >= frame_.Cap()) [[unlikely]] {
        frame_.PassCap(current_);
        if (frame_.PastLastCrc()) {
            state_ = State::trailer;
            TrailerPulse(pulse);
            return;
        }
    }
    if (bits_.FullCycles(&pulse, 0, 1, current_, frame_.Cap(), last_end_) == 1) return;
    // No half of a bit: a first half that is not one, or a cycle that fits no bit.
    if (!bits_.HasHalf()) {
        NoFirstHalf(pulse);
        return;
    }
    bits_.DropHalf();
    NoCycle(pulse);
}

bool RecordDecoder::MayReadPast(const Pulse& pulse) {
    return !raw_ && current_.bits < kFirmware.most_bits &&
           !kFirmware.silence.Holds(pulse.length, bits_.One()) && frame_.ReadsOn(current_);
}

void RecordDecoder::NoFirstHalf(const Pulse& pulse) {
    if (MayReadPast(pulse)) {
        StartBreak(pulse);
        return;
    }
    EndAt(pulse);
}

void RecordDecoder::NoCycle(const Pulse& pulse) {
    const Pulse half = bits_.Half();
    // A bit whose second half runs into silence: the tape ended after it.
    if (pulse.length > bits_.One() * (1 + tolerance_) && bits_.Fits(half.length)) {
        bits_.LastHalf(current_, last_end_);
        if (MayReadPast(pulse)) {
            StartBreak(pulse);
            return;
        }
    } else if (MayReadPast(pulse)) {
        StartBreak(half);
        ResyncPulse(pulse);
        return;
    }
    EndAt(pulse);
}

void RecordDecoder::StartBreak(const Pulse& pulse) {
    state_ = State::resync;
    bits_.DropHalf();
    resync_.Start(pulse, Describe(pulse, bits_.One()));
}

// The bits before the run that goes on are lost, and the record goes on
// with the run.
void RecordDecoder::ResyncPulse(const Pulse& pulse) {
    switch (resync_.Add(pulse, bits_.Lengths())) {
        case BreakResync::Outcome::looking:
            return;
        case BreakResync::Outcome::ended:
            EndAtBreak();
            return;
        case BreakResync::Outcome::resumed:
            break;
    }
    const auto& run = resync_.Bits();
    current_.breaks.push_back(Break{current_.bits, resync_.BreakStart(), run.front().second});
    for (const auto& [bit, start] : run) AddBit(current_, bit, start);
    last_end_ = EndOf(pulse);
    resync_.Clear();
    state_ = State::data;
}

// It ended at the bad cycle, and what followed may be the next leader.
void RecordDecoder::EndAtBreak() {
    const std::vector<Pulse> rest = resync_.TakePulses();
    EndRecord(resync_.Reason());
    StartSearch(rest.front());
    for (std::size_t i = 1; i < rest.size(); ++i) Route(rest[i]);
}

void RecordDecoder::TrailerPulse(const Pulse& pulse) {
    if (!bits_.HasHalf()) {
        if (!bits_.MayBeHalf(pulse.length) || current_.bits >= kFirmware.most_bits) {
            EndAt(pulse);
            return;
        }
        bits_.HoldHalf(pulse);
        return;
    }
    bits_.DropHalf();
    if (bits_.FitsCycle(bits_.Half().length + pulse.length)) {
        TrailerBit(pulse);
        return;
    }
    if (pulse.length > bits_.One() * (1 + tolerance_) && bits_.Fits(bits_.Half().length)) {
        bits_.LastHalf(current_, last_end_);
    }
    EndAt(pulse);
}

// The trailer's bits tell no timings: the firmware reads none of them, and
// the hiss after them may pass for a few.
void RecordDecoder::TrailerBit(const Pulse& second) {
    const Pulse first = bits_.Half();
    const double cycle = first.length + second.length;
    const bool one = bits_.Lengths().CycleIsOne(cycle);
    if (const auto split = frame_.TrailerBit(one, cycle, first, current_.bits, last_end_)) {
        LeaderInTrailer(*split, first, second);
        return;
    }
    bits_.FollowOnly(one, cycle);
    AddBit(current_, one ? 1 : 0, first.start);
    last_end_ = EndOf(second);
}

// The record keeps the trailer the firmware writes, and the rest is the
// next record's leader, its sync `sync_first` and `second`.
void RecordDecoder::LeaderInTrailer(const RecordFrame::Split& split, const Pulse& sync_first,
                                    const Pulse& second) {
    const auto bytes = static_cast<std::size_t>((split.bits + 7) / 8);
    current_.bits = split.bits;
    current_.bytes.resize(bytes);
    current_.byte_times.resize(bytes);
    if (split.bits % 8 != 0) {
        current_.bytes.back() &= static_cast<std::uint8_t>(0xFF << (8 - split.bits % 8));
    }
    last_end_ = split.end;
    char reason[64];
    std::snprintf(reason, sizeof reason, "a leader began at %.3f s", split.leader_start);
    EndRecord(reason);
    leader_.BeginAt(split.leader_pulses, split.leader_mean, split.leader_start, sync_first.start);
    StartRecord();
    current_.sync1 = sync_first.length;
    current_.sync2 = second.length;
    last_end_ = EndOf(second);
    StartData();
}

}  // namespace voc2tzx
