#pragma once
// What a reading hands on to the tape, one item at a time in the order the
// tape holds them: a firmware record, a record kept as raw bits, a leader
// that led to no record, or a stretch of pulses kept as it plays.

#include <variant>

#include "voc2tzx/decode/KeptPart.h"
#include "voc2tzx/decode/Record.h"

namespace voc2tzx {

struct FirmwareItem {
    Record record;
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
