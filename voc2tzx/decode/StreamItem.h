#pragma once
// What a reading hands on to the tape, one item at a time in the order the
// tape holds them: a firmware record, a record kept as raw bits, a leader
// that led to no record, or a stretch of pulses kept as it plays.

#include <cstddef>
#include <optional>
#include <variant>

#include "voc2tzx/decode/FirmwareRecord.h"
#include "voc2tzx/decode/KeptPart.h"
#include "voc2tzx/decode/Record.h"

namespace voc2tzx {

// A firmware record and what its bytes mean, read where it was decoded and
// again only where its bytes change or another header comes before it.
struct FirmwareItem {
    FirmwareItem() = default;
    // `promised`: the segments the header before it promised, if known.
    FirmwareItem(Record&& read, std::optional<std::size_t> promised);

    // Its meaning read again, after its bytes changed or against another promise.
    void Reread(std::optional<std::size_t> against);
    // Whether its meaning read against `against` is the one it holds, its
    // bytes as they stand: a promise tells only a data record's length.
    bool ReadAgainst(std::optional<std::size_t> against) const {
        return !firmware.IsData() || against == promise;
    }

    Record record;
    FirmwareRecord firmware;
    std::optional<std::size_t> promise;  // what `firmware` was read against
};

// Kept as a bit stream, with no record structure.
struct RawItem {
    Record record;
};

// A leader, perhaps with a few stray bits, and why no record came of it.
struct LeaderItem {
    Record record;
    bool raw = false;  // a record kept as raw bits was to follow it
};

struct PartItem {
    KeptPart part;
};

using StreamItem = std::variant<FirmwareItem, RawItem, LeaderItem, PartItem>;

// Where the item lies, in seconds: its first pulse and the end of its last.
double StartOf(const StreamItem& item);
double EndOf(const StreamItem& item);
// The silence after it, in milliseconds.
double PauseOf(const StreamItem& item);
double& PauseOf(StreamItem& item);
// The record it holds; none for a kept part.
const Record* RecordOf(const StreamItem& item);
Record* RecordOf(StreamItem& item);

}  // namespace voc2tzx
