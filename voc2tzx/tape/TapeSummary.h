#pragma once
// What the records add up to, file by file: which blocks of each file came
// whole, which are damaged, which are missing; and, for those, what to try.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "voc2tzx/decode/DecodeSettings.h"
#include "voc2tzx/decode/FirmwareRecord.h"
#include "voc2tzx/decode/Record.h"

namespace voc2tzx {

// "2, 5-7" for the numbers 2, 5, 6, 7.
std::string Ranges(const std::vector<int>& numbers);

class TapeSummary {
public:
    void AddFirmware(const Record& record, const FirmwareRecord& firmware);
    void AddRaw(const Record& record);
    // A part kept as the pulses it plays. One that may be incomplete (pulses
    // its reading may have lost or merged) is damage, as a record's would be.
    void AddPart(bool may_be_incomplete = false) {
        ++parts_;
        if (may_be_incomplete) ++incomplete_parts_;
    }
    int IncompleteParts() const { return incomplete_parts_; }
    // The image's pause before its first record, and the silence recorded there.
    void LeadIn(double written_ms, double recorded_seconds) {
        lead_in_ms_ = written_ms;
        recorded_lead_in_ = recorded_seconds;
    }
    std::vector<std::string> Lines() const;
    // Every damaged or missing block, where it lies in the recording, and
    // what may read it: an option to change, or recording it again.
    std::vector<std::string> Advice(const DecodeSettings& settings) const;
    // Every file's every block came whole, and so did every record.
    bool AllWhole() const;

private:
    struct Block {
        bool header_good = false;
        bool data_seen = false;
        bool data_good = false;
        bool data_raw = false;      // kept as raw bits, unchecked
        double start = 0, end = 0;  // seconds: the header's start, the data's end
        double until = 0;           // the next record's start, where one came
    };
    struct File {
        std::string name;
        std::string type;
        std::map<int, Block> blocks;
        int last_block = 0;  // 0: the last block was not seen
        int LastNumber() const;
    };
    std::string LeadInLine() const;
    // Where a missing block of `file` would lie: after the block before it
    // and before the block after it, where they were found.
    std::string WhereMissing(const File& file, int number) const;

    std::vector<File> files_;
    // Notes where the record before this one's block ends on the tape.
    void NextRecordAt(double start);
    // The file and block whose data record came last.
    std::optional<std::pair<std::size_t, int>> last_data_;
    // The file and block whose data record should come next.
    std::optional<std::pair<std::size_t, int>> expecting_data_;
    int bad_headers_ = 0;
    int stray_data_ = 0;
    int other_ = 0;
    int raw_ = 0;
    int parts_ = 0;
    int incomplete_parts_ = 0;
    double lead_in_ms_ = 0;
    double recorded_lead_in_ = 0;
    // Damaged records that belong to no file's block, by where they lie.
    std::vector<std::pair<double, double>> damaged_elsewhere_;
};

}  // namespace voc2tzx
