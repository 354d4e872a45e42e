#pragma once
// Keeps what a reading's decoder does not read: the pulses between its
// records go, once those records are settled, to the part finder, and
// come back as kept parts in their places among the records. A firmware
// record there whose leader was too short for the decoder is read first.

#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

#include "voc2tzx/decode/DecodeSettings.h"
#include "voc2tzx/decode/Record.h"
#include "voc2tzx/signal/Pulse.h"

namespace voc2tzx {

class PartKeeper {
public:
    // `keep` false: keeps nothing (a stereo recording's channels, whose
    // mix keeps the parts).
    PartKeeper(const DecodeSettings& settings, bool keep);

    // The next pulses, in order; `pulses` is taken and given back empty.
    void Add(std::vector<Pulse>& pulses);
    // `record` is final: what lies before it goes into `out` as kept parts
    // (and records); what lies inside it is dropped. A leader that led to
    // no record drops nothing.
    void Before(const Record& record, std::vector<Record>& out);
    // No record still to come starts before `settled`: what ends at a
    // silence before it goes into `out`.
    void Settle(double settled, std::vector<Record>& out);
    // The recording ended at `end`: the rest goes into `out`.
    void Finish(double end, std::vector<Record>& out);
    // Where the first pulse not yet kept nor dropped starts, or +infinity.
    double Oldest() const;

private:
    // The first `count` pulses kept, as parts, the stretch ending at `end`.
    void Keep(std::size_t count, double end, std::vector<Record>& out);
    void KeepParts(const std::vector<Pulse>& stretch, std::size_t from, std::size_t to, double until,
                   bool read_records, std::vector<Record>& out);
    bool MayHoldLeader(const KeptPart& part) const;
    std::vector<Record> ReadShortLeaders(const std::vector<Pulse>& stretch, std::size_t from, std::size_t to,
                                         double until);
    void Drop(std::size_t count);
    // Drops the pulses that start before the end of the last record.
    void DropCovered();
    std::size_t Buffered() const;
    std::size_t CountBefore(double seconds) const;
    const Pulse& At(std::size_t index) const;

    const DecodeSettings& settings_;
    bool keep_;
    // The pulses not yet kept nor dropped: batches as they came, the first
    // one's first `first_` pulses gone.
    std::deque<std::vector<Pulse>> batches_;
    std::size_t first_ = 0;
    std::vector<std::vector<Pulse>> spare_;
    // The stretch being kept, and a part of it, reused from one to the next.
    std::vector<Pulse> stretch_;
    std::vector<Pulse> part_pulses_;
    // Pulses dropped in all; the first so many pulses ever added hold no silence past those kept.
    std::size_t dropped_ = 0;
    std::size_t clean_until_ = 0;
    double covered_until_ = 0;  // seconds: the end of the last record
    // The data segments the last header promised.
    std::optional<std::size_t> promise_;
};

}  // namespace voc2tzx
