#pragma once
// The report's lines for each record as it is handed to the tape: a table
// row (or, in check mode, the record's every detail), where it lost bits,
// what was recovered, the leaders that led to no record, and the parts
// kept as the pulses they play.

#include "voc2tzx/decode/DecodeSettings.h"
#include "voc2tzx/decode/FirmwareRecord.h"
#include "voc2tzx/decode/Record.h"
#include "voc2tzx/report/Report.h"
#include "voc2tzx/tape/PlacedItem.h"
#include "voc2tzx/tape/TapeSummary.h"

namespace voc2tzx {

// A leader that led to no record is listed this many times; the rest are counted.
inline constexpr int kMostNoRecordLines = 50;
// A kept part's blocks are named one by one up to so many; past that, counted.
inline constexpr std::size_t kMostKindsListed = 8;

class RecordReporter {
public:
    RecordReporter(Report& report, const DecodeSettings& settings)
        : report_(report), settings_(settings) {}

    // The lines for what the tape made of an item.
    void Tell(const PlacedItem& item);

    // `verdict`: what the record is called, as RecordVerdict judges it;
    // `after_bad_header`: the record before it was a header read with a bad CRC.
    void Firmware(const Record& r, const FirmwareRecord& f, Verdict verdict, bool after_bad_header);
    void Raw(const Record& r);
    void NoRecord(const Record& r);
    // The part kept as number `number`, written as `blocks` blocks, which is
    // `role` to the records around it.
    void Part(const KeptPart& part, int number, int blocks, const PartRole& role);
    int no_records() const { return no_records_; }

private:
    void Channel(const Record& r, const char* indent);
    // Where the bits broke off and went on, and which segments came through.
    void Recovered(const Record& r, const FirmwareRecord& f, Verdict verdict, const char* indent);
    // Which segment, why, and where: one line each, so that none is cut.
    void Damage(const Record& r, const FirmwareRecord& f, Verdict verdict, bool after_bad_header,
                const char* indent);

    Report& report_;
    const DecodeSettings& settings_;
    int no_records_ = 0;
};

}  // namespace voc2tzx
