#pragma once
// From pulses to records: a leader of at least `pilot` pulses that agree
// within the tolerance, a sync, then bits classified against timings taken
// from the leader and followed as the tape speed drifts. The leader is
// judged by full cycles, as data is, and isolated misfits in it (a click, a
// split pulse) are passed over. Inside a firmware record a bad cycle starts
// a search for the next run of plausible bits; the record goes on after it,
// its place marked, and ends at silence or when no bits follow. Past the last
// CRC its header promised (a header record's one segment; a data record's
// as the header read just before it said), a record reads on no more: its
// trailer ends at the first bit lost, and a leader and a sync in it begin
// the next record. Records are handed
// over in the order they lie on the tape, each once the pause after it is
// known, with the leaders that led to no record between them.

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "voc2tzx/decode/BitTimings.h"
#include "voc2tzx/decode/DecodeSettings.h"
#include "voc2tzx/signal/Pulse.h"
#include "voc2tzx/decode/Record.h"

namespace voc2tzx {

class RecordDecoder {
public:
    using RecordSink = std::function<void(Record&&)>;

    RecordDecoder(const DecodeSettings& settings, RecordSink sink);

    void Add(const Pulse& pulse);
    // A batch of pulses, in order, wherever they lie.
    void Add(std::span<const Pulse> pulses);
    // The recording ended at `end` seconds: hands over what is left.
    void Finish(double end);

    // The segments the next data record holds, where this decoder did not
    // read the header before it (a record read again on its own).
    void ExpectData(std::optional<std::size_t> segments) { data_segments_ = segments; }

    // No record (nor leader that led to none) not yet handed over starts
    // before this, in seconds.
    double Settled() const;

    // What was seen, for a hint when no record is found.
    long long Pulses() const { return pulses_; }
    int LongestRun() const { return longest_run_; }
    int Leaders() const { return leaders_; }

private:
  enum class State { search, leader, gap, sync, skip, data, resync, trailer };

  // A run of agreeing pulses, perhaps restarted after a few misfits: a
  // click in a leader must not move the record's start.
  struct Chain {
      double start = 0;  // seconds, its first pulse
      double end = 0;    // seconds, the end of its last pulse
      double mean = 0;   // T-states
  };

    // One pulse, counted or not.
    void Route(const Pulse& pulse);
    bool Matches(double pulse, double expected) const;
    bool MatchesEither(double pulse, double a, double b) const;
    bool FitsLeader(double pulse) const;
    bool SyncHalf(double pulse) const;
    [[gnu::always_inline]] bool FitsLeaderCycle(double first, double second) const;
    bool Continues(const Chain& chain, double start, double mean) const;
    void StartSearch(const Pulse& pulse);
    [[gnu::always_inline]] void SearchPulse(const Pulse& pulse);
    // The pulses from `from` on while the search for a leader goes on;
    // where it stopped: `count`, or the pulse after the one that began a leader.
    std::size_t SearchRun(const Pulse* pulses, std::size_t from, std::size_t count);
    void LeaderPulse(const Pulse& pulse);
    void GapPulse(const Pulse& pulse);
    void LeaderEnds(const Pulse& first, const Pulse* second);
    void StartBreak(const Pulse& pulse);
    void ResyncPulse(const Pulse& pulse);
    void EndAtBreak();
    void EndRun();
    void StartRecord();
    void NoRecord(const std::string& reason);
    void StartData();
    void AddBit(int bit, double start);
    // The same, the record's count of bits kept in `bits` meanwhile.
    void AddBit(int bit, double start, int& bits);
    // A new byte, its first bit at `start`.
    [[gnu::noinline]] void StartByte(double start);
    void EndRecord(const std::string& reason);
    void LastHalfBit();
    // The bits reached bit_cap_: where the last CRC ends is known once the
    // sync byte is; past it the record is in its trailer.
    void PassCap();
    // Whether a bad cycle may be read past: not once the last CRC is read.
    bool ReadsOn();
    bool SegmentEndsAt(int bits) const;
    void TrailerPulse(const Pulse& pulse);
    void TrailerBit(const Pulse& second);
    // The run of one-bits at the end of the trailer is the next leader.
    void LeaderInTrailer(const Pulse& second);
    int LeastTrailerLeader() const;
    void EndTrailer(const Pulse& pulse);
    // The data segments a header record, just ended, promised.
    void NoteHeader(const Record& record);
    void Hand(Record&& record);
    void Release(double next_start);
    void ReportUnresolved();
    void ReportUnresolvedBefore(double start);
    void CountRunAsLeader();
    void DataPulse(const Pulse& pulse);
    // The pulses from `from` on while each is the half of a full-cycle bit;
    // where it stopped: `count`, or a pulse that is no such half.
    std::size_t DataRun(const Pulse* pulses, std::size_t from, std::size_t count);
    // What DataPulse does with a pulse that is not the half of a full
    // cycle it expects: a single-pulse bit, no first half, no cycle.
    void SinglePulseBit(const Pulse& pulse);
    void NoFirstHalf(const Pulse& pulse);
    void NoCycle(const Pulse& pulse);

    DecodeSettings settings_;
    RecordSink sink_;
    double tolerance_;
    State state_ = State::search;

    // The run of agreeing pulses that may be a leader.
    int run_count_ = 0;
    double run_mean_ = 0;
    double run_start_ = 0;
    double run_end_ = 0;
    std::optional<Chain> chain_;  // the last long run before this one
    // A raw record's leader after misfits taken for leader pulses close
    // before its sync (an odd sync, a marker): the pulses as they were from
    // the misfits on, with the leader's count and end before them.
    struct LeaderTail {
        std::vector<double> pulses;
        int count = 0;
        double end = 0;
    };
    std::optional<LeaderTail> tail_;
    // The record's pulses kept undecoded are such a tail: with no bit after
    // them, they are no record.
    bool tail_taken_ = false;
    void TailPulse(double length);
    void TakeTail();
    // A leader that ended without a record, kept back in case it goes on.
    std::optional<Record> unresolved_;

    Record current_;
    // Handed over once the next record's start gives the first one's pause.
    std::vector<Record> waiting_;
    bool waiting_for_pause_ = false;
    int records_ = 0;

    long long pulses_ = 0;
    double last_pulse_ = 0;  // when the last pulse added began
    int longest_run_ = 0;
    int leaders_ = 0;

    double zero_ = 0, one_ = 0;  // followed bit timings, by which bits are told
    BitTimings timings_;         // what the record is written with
    bool have_half_ = false;
    Pulse half_;
    // Leader pulses are taken in pairs: the first of a pair waits here.
    bool have_lead_half_ = false;
    Pulse lead_half_;
    // Misfits after a leader, until the leader goes on or has ended.
    std::vector<Pulse> gap_;
    Pulse sync_first_;  // what may be the sync's first half
    // After a bad cycle in a record: the pulses since, and the bits of a
    // run that may be where the record goes on.
    std::vector<Pulse> resync_pulses_;
    std::vector<std::pair<int, double>> resync_bits_;
    bool have_resync_half_ = false;
    Pulse resync_half_;
    double break_start_ = 0;
    std::string break_reason_;
    int skip_left_ = 0;
    double last_end_ = 0;

    // DataRun reads bits in runs up to here: the sync byte, then the last CRC.
    int bit_cap_ = 0;
    int last_crc_bits_ = 0;  // where the last CRC ends, as promised
    bool past_last_crc_ = false;
    std::optional<std::size_t> data_segments_;  // the last header's promise
    // The one-bits that end the trailer so far: where they began, the bits
    // and the end of the record before them, and their length.
    int trailer_ones_ = 0;
    Pulse trailer_run_first_;
    int trailer_run_bits_ = 0;
    double trailer_run_after_ = 0;
    double trailer_run_sum_ = 0;
};

}  // namespace voc2tzx
