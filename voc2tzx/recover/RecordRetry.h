#pragma once
// A firmware record that came out damaged is read again from its own
// samples with other settings: other hysteresis, a wider tolerance, a
// band-pass around its own bit frequencies, and where those fail, its phase
// turned back. Each segment whose CRC is good in an attempt takes the place
// of a bad or missing one.

#include <optional>

#include "voc2tzx/decode/DecodeSettings.h"
#include "voc2tzx/decode/Record.h"
#include "voc2tzx/decode/StreamItem.h"
#include "voc2tzx/recover/PhaseUndo.h"
#include "voc2tzx/recover/SampleWindow.h"
#include "voc2tzx/signal/Shares.h"

namespace voc2tzx {

// Bounds the work of reading again: seconds of samples it may still decode,
// less what each attempt decodes.
struct RetryBudget {
    double seconds = 0;
    // The section that last turned a record's phase back: the channel is
    // the tape's, so the next damaged record tries it first.
    std::optional<Allpass> section = std::nullopt;
    // Else the other settings that last served, by their place among the
    // attempts; -1: none yet.
    int served = -1;
    // Only what served last is tried: the blocks before were a custom
    // loader's, which no other settings turned into records.
    bool served_only = false;
};

// The record is aligned first. Does nothing when it is whole, its samples
// are no longer held or the budget is spent. Where the phase is judged,
// the sections are judged in shares through `helpers` (if any); the result
// is the same without them.
void RetryRecord(Record& record, const SampleWindow& window, const DecodeSettings& settings,
                 std::optional<std::size_t> promised, RetryBudget& budget,
                 const ShareOut& helpers = {});

// A leader of at least kLeastRetriedLeader pulses that led to no record,
// read again with the same other settings: the record they find there, if
// it has a good segment, read again in turn while damaged.
inline constexpr int kLeastRetriedLeader = 512;
bool LeaderMayBeRetried(const LeaderItem& leader, const DecodeSettings& settings);
std::optional<Record> RetryLeader(const Record& leader, const SampleWindow& window,
                                  const DecodeSettings& settings,
                                  std::optional<std::size_t> promised, RetryBudget& budget,
                                  const ShareOut& helpers = {});

// Up to when (seconds) the samples of a record are needed to read it again.
double RetryReach(const Record& record, std::optional<std::size_t> promised);

// Whether every segment `promised` (or, not known, every one that arrived) is there with a good CRC.
bool AllSegmentsGood(const Record& record, std::optional<std::size_t> promised);

}  // namespace voc2tzx
