#pragma once
// From pulses to records: a leader of at least `pilot` pulses that agree
// within the tolerance, a sync, then bits classified against timings taken
// from the leader and followed as the tape speed drifts. A record ends at
// the first bit whose cycle matches neither bit length.

#include <functional>

#include "voc2tzx/DecodeSettings.h"
#include "voc2tzx/Pulse.h"
#include "voc2tzx/Record.h"

namespace voc2tzx {

class RecordDecoder {
public:
    using RecordSink = std::function<void(Record&&)>;

    RecordDecoder(const DecodeSettings& settings, RecordSink sink);

    void Add(const Pulse& pulse);
    // The recording ended at `end` seconds: hands over the last record.
    void Finish(double end);

    // Leaders that ended without a sync or data, for the report.
    int LeadersWithoutData() const { return leaders_without_data_; }

private:
    enum class State { search, leader, sync, skip, data };

    bool Matches(double pulse, double expected) const;
    void StartSearch(const Pulse& pulse);
    void StartData();
    void AddBit(int bit);
    void EndRecord(const std::string& reason);
    void Emit(double next_start);
    void DataPulse(const Pulse& pulse);

    DecodeSettings settings_;
    RecordSink sink_;
    double tolerance_;
    State state_ = State::search;

    // The run of agreeing pulses that may be a leader.
    int run_count_ = 0;
    double run_mean_ = 0;
    double run_start_ = 0;

    Record current_;
    Record pending_;
    bool has_pending_ = false;
    int records_ = 0;
    int leaders_without_data_ = 0;

    double zero_ = 0, one_ = 0;  // followed bit timings
    double zero_sum_ = 0, one_sum_ = 0;
    int zero_count_ = 0, one_count_ = 0;
    bool have_half_ = false;
    Pulse half_;
    int skip_left_ = 0;
    double last_end_ = 0;
};

}  // namespace voc2tzx
