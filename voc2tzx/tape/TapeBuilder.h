#pragma once
// The tape as its records come, in the order they lie on it: each one
// numbered, its segments put in their places, read against the header
// before it, counted in the summary and written to the image, which is made
// at the first record; what it made of each is handed on for the report. A record found by reading again where a leader led to no
// record takes its place among the pauses of the records around it, so
// one record is held back until the next arrives. A kept part is written
// between the records around it, each pause up to where the next begins, so
// what comes is written once the next thing the image plays has come.

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "voc2tzx/decode/DecodeSettings.h"
#include "voc2tzx/decode/StreamItem.h"
#include "voc2tzx/tape/PlacedItem.h"
#include "voc2tzx/tape/TapeSummary.h"
#include "voc2tzx/tape/TzxWriter.h"

namespace voc2tzx {

class TapeBuilder {
public:
    using MakeWriter = std::function<void(std::optional<TzxWriter>&)>;
    TapeBuilder(const DecodeSettings& settings, MakeWriter make_writer);

    // The next item, whose pauses are settled: straight to the tape.
    void Add(StreamItem&& item);
    // The next item, whose pause may yet move (see above).
    void Hold(StreamItem&& item);
    // Every record has been held; the recording ends at `end` seconds.
    void Release(double end);
    // Nothing more comes: the last is written.
    void Finish();
    // What was placed since the last call, in the order the report tells it.
    std::vector<PlacedItem> TakePlaced() { return std::exchange(placed_, {}); }

    int records() const { return records_; }
    int parts() const { return parts_; }
    const TapeSummary& summary() const { return summary_; }
    // Made at the first record; none without one.
    TzxWriter* writer() { return writer_ ? &*writer_ : nullptr; }

private:
    void ReleaseHeld();
    void WriteUnwritten();
    void ReportNoRecords(double before);
    void Write(StreamItem&& item);
    void WriteRaw(Record&& record);
    void WriteFirmware(FirmwareItem&& item);
    void WritePart(KeptPart&& part);
    void StartImage(double first_start);

    const DecodeSettings& settings_;
    MakeWriter make_writer_;
    std::optional<TzxWriter> writer_;
    TapeSummary summary_;
    std::vector<PlacedItem> placed_;
    int records_ = 0;
    int parts_ = 0;
    // What came since the last record or part that plays, that one first.
    std::vector<StreamItem> unwritten_;
    // Leaders that led to no record whose lines wait for what begins before them.
    std::vector<Record> no_record_lines_;
    // A data record's length comes from the header read just before it.
    std::optional<std::size_t> data_segments_;
    // The record just before was a header read with a bad CRC.
    bool after_bad_header_ = false;
    std::vector<StreamItem> held_;
};

}  // namespace voc2tzx
