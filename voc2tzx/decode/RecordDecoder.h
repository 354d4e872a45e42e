#pragma once
// From pulses to records: a leader of at least `pilot` pulses that agree
// within the tolerance, a sync, then bits classified against timings taken
// from the leader and followed as the tape speed drifts. The leader is
// judged by full cycles, as data is, and isolated misfits in it (a click, a
// split pulse) are passed over. Inside a firmware record a bad cycle starts
// a search for the next run of plausible bits; the record goes on after it,
// its place marked, and ends at silence or when no bits follow. Past the last
// CRC its header promised, a record reads on no more (see RecordFrame).
// Records are handed over in the order they lie on the tape, each once the
// pause after it is known, with the leaders that led to no record between
// them. This is the conductor: the leader search, the bit reader, the
// search after a break and the record's frame each keep their own state.

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "voc2tzx/decode/BitReader.h"
#include "voc2tzx/decode/BreakResync.h"
#include "voc2tzx/decode/DecodeSettings.h"
#include "voc2tzx/decode/LeaderSearch.h"
#include "voc2tzx/decode/RecordFrame.h"
#include "voc2tzx/signal/Pulse.h"
#include "voc2tzx/decode/Record.h"
#include "voc2tzx/decode/StreamItem.h"

namespace voc2tzx {

class RecordDecoder {
public:
    using RecordSink = std::function<void(StreamItem&&)>;

    RecordDecoder(const DecodeSettings& settings, RecordSink sink);

    void Add(const Pulse& pulse);
    // A batch of pulses, in order, wherever they lie.
    void Add(std::span<const Pulse> pulses);
    // The recording ended at `end` seconds: hands over what is left.
    void Finish(double end);

    // The segments the next data record holds, where this decoder did not
    // read the header before it (a record read again on its own).
    void ExpectData(std::optional<std::size_t> segments) { frame_.ExpectData(segments); }

    // No record (nor leader that led to none) not yet handed over starts
    // before this, in seconds.
    double Settled() const;

    // What was seen, for a hint when no record is found.
    long long Pulses() const { return pulses_; }
    int LongestRun() const { return leader_.LongestRun(); }
    int Leaders() const { return leaders_; }

private:
    enum class State { search, leader, gap, sync, skip, data, resync, trailer };

    // One pulse, counted or not.
    void Route(const Pulse& pulse);
    [[gnu::always_inline]] void SearchPulse(const Pulse& pulse);
    // The pulses from `from` on while the search for a leader goes on;
    // where it stopped: `count`, or the pulse after the one that began a leader.
    [[gnu::noinline]] std::size_t SearchRun(const Pulse* pulses, std::size_t from,
                                            std::size_t count);
    void LeaderPulse(const Pulse& pulse);
    void GapPulse(const Pulse& pulse);
    void SyncPulse(const Pulse& pulse);
    void SkipPulse(const Pulse& pulse);
    // The leader ended at `first` with no sync after it.
    void LeaderEnds(const Pulse& first, const Pulse* second);
    void StartSearch(const Pulse& pulse);
    void StartRecord();
    // A record's sync of these two pulses, the second `last`: its bits follow.
    void StartAfterSync(double sync1, double sync2, const Pulse& last);
    void TakeTail();
    void StartData();
    void DataPulse(const Pulse& pulse);
    // What DataPulse does with a pulse that is not the half of a full
    // cycle it expects: no first half, no cycle.
    void NoFirstHalf(const Pulse& pulse);
    void NoCycle(const Pulse& pulse);
    // Whether a bad cycle at `pulse` may be read past.
    bool MayReadPast(const Pulse& pulse);
    void StartBreak(const Pulse& pulse);
    void ResyncPulse(const Pulse& pulse);
    // Nothing that could be the record went on after the bad cycle.
    void EndAtBreak();
    void TrailerPulse(const Pulse& pulse);
    void TrailerBit(const Pulse& second);
    void LeaderInTrailer(const RecordFrame::Split& split, const Pulse& sync_first,
                         const Pulse& second);
    // The record ends at `pulse`, and the search starts there.
    void EndAt(const Pulse& pulse);
    void NoRecord(const std::string& reason);
    void EndRecord(const std::string& reason);
    // The data segments a header record, just ended, promised.
    void NoteHeader(const Record& record);
    void Hand(StreamItem&& item);
    void Release(double next_start);
    void ReportUnresolved();
    void ReportUnresolvedBefore(double start);

    DecodeSettings settings_;
    RecordSink sink_;
    double tolerance_;
    State state_ = State::search;
    LeaderSearch leader_;
    BitReader bits_;
    BreakResync resync_;
    RecordFrame frame_;

    Pulse sync_first_;  // what may be the sync's first half
    int skip_left_ = 0;
    double last_end_ = 0;
    // The record's pulses kept undecoded are a leader's tail: with no bit
    // after them, they are no record.
    bool tail_taken_ = false;
    // A leader that ended without a record, kept back in case it goes on.
    std::optional<LeaderItem> unresolved_;

    Record current_;
    bool raw_ = false;  // the record being read is kept as raw bits
    // Handed over once the next record's start gives the first one's pause.
    std::vector<StreamItem> waiting_;
    bool waiting_for_pause_ = false;
    int records_ = 0;

    long long pulses_ = 0;
    double last_pulse_ = 0;  // when the last pulse added began
    int leaders_ = 0;
};

}  // namespace voc2tzx
