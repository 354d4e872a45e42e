#pragma once
// What the tape made of each item it took, in the order the report tells
// them: a firmware record as numbered, put in its segments' places and read
// against the header before it; a raw record; a leader that led to no
// record; a kept part as written, and what it is to the records around it.

#include <variant>

#include "voc2tzx/decode/FirmwareRecord.h"
#include "voc2tzx/decode/KeptPart.h"
#include "voc2tzx/decode/Record.h"
#include "voc2tzx/tape/TapeSummary.h"

namespace voc2tzx {

struct PlacedFirmware {
    Record record;
    FirmwareRecord firmware;
    bool data_promised = false;     // a header just before promised its length
    bool after_bad_header = false;  // the record before was a header read with a bad CRC
};

struct PlacedRaw {
    Record record;
};

struct PlacedLeader {
    Record leader;
};

struct PlacedPart {
    KeptPart part;
    int number = 0;  // from 1, among the parts
    int blocks = 0;  // written as so many blocks
    PartRole role;
};

using PlacedItem = std::variant<PlacedFirmware, PlacedRaw, PlacedLeader, PlacedPart>;

}  // namespace voc2tzx
