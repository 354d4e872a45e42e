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
#include "voc2tzx/decode/KeptPart.h"

namespace voc2tzx {

// "2, 5-7" for the numbers 2, 5, 6, 7.
std::string Ranges(const std::vector<int>& numbers);

// What a kept part is to the records around it.
struct PartRole {
    enum class Kind {
        loader,           // no firmware record: a custom loader's tones, syncs and data
        unread_firmware,  // holds a firmware record's leader and sync that were not read
        remains,          // the rest of a damaged record, after its bits were lost
    };
    Kind kind = Kind::loader;
    int record = 0;        // remains: the record's number
    double lost_at = 0;    // remains: where its bits were lost; unread: where its leader began
};

class TapeSummary {
public:
    void AddFirmware(const Record& record, const FirmwareRecord& firmware);
    void AddRaw(const Record& record);
    // A leader that led to no record. One whose sync was read began as a
    // firmware record; unless the part that keeps its pulses reads them as
    // a loader's own block, it is a record not read.
    void AddNoRecord(const Record& leader);
    // A part kept as the pulses it plays, and what it is. One that may be
    // incomplete (pulses its reading may have lost or merged) is damage, as
    // a record's would be.
    PartRole AddPart(const KeptPart& part, bool may_be_incomplete = false);
    int IncompleteParts() const { return static_cast<int>(incomplete_.size()); }
    // The image's pause before its first record, and the silence recorded there.
    void LeadIn(double written_ms, double recorded_seconds) {
        lead_in_ms_ = written_ms;
        recorded_lead_in_ = recorded_seconds;
    }
    std::vector<std::string> Lines() const;
    // Every damaged or missing block, where it lies in the recording, and
    // what may read it: an option to change, or recording it again. When the
    // recording ends in damage at `cut`, what that broke is to be recorded again.
    std::vector<std::string> Advice(const DecodeSettings& settings,
                                    std::optional<double> cut = std::nullopt) const;
    // Every file's every block came whole, every record that began as a
    // firmware record was read, and no record is damaged.
    bool AllWhole() const;

private:
    struct Block {
        bool header_good = false;   // false: read with its sync byte misread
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
    // The summary's line for a file, and those that count records and parts.
    std::string FileLine(const File& file) const;
    void RecordLines(std::vector<std::string>& lines) const;
    void PartLines(std::vector<std::string>& lines) const;
    // Where the header of block `number` of `file` was read with a bad CRC,
    // when one lies where that block alone is missing.
    std::optional<double> DamagedHeaderFor(const File& file, int number) const;
    // Whether the damaged header read at `start` is a block's, said with it.
    bool HeaderOfABlock(double start) const;
    // Where a missing block of `file` would lie: after the block before it
    // and before the block after it, where they were found.
    std::string WhereMissing(const File& file, int number) const;
    // The words of the advice, for the settings and where the recording ends.
    struct AdviceWords;
    // Each damaged or missing block of `file`, with what to try.
    void FileAdvice(const File& file, const AdviceWords& words, std::vector<std::string>& lines) const;

    std::vector<File> files_;
    // Notes where the record before this one's block ends on the tape.
    void NextRecordAt(double start);
    // The file and block whose data record came last.
    std::optional<std::pair<std::size_t, int>> last_data_;
    // The file and block whose data record should come next.
    std::optional<std::pair<std::size_t, int>> expecting_data_;
    // Firmware records with no header to give their length, every CRC good.
    int headerless_ = 0;
    // Data records, every CRC good, just after a header read with a bad CRC.
    int after_bad_header_ = 0;
    bool last_was_bad_header_ = false;
    // Header records read with a bad CRC, by where they begin.
    std::vector<double> bad_headers_at_;
    int stray_data_ = 0;
    int other_ = 0;
    int raw_ = 0;
    int parts_ = 0;
    int remains_parts_ = 0;
    int unread_parts_ = 0;
    // The record whose bits broke off, until the next record or past where
    // its rest could lie.
    struct Broken {
        int number = 0;
        double lost_at = 0, reach = 0;
    };
    std::optional<Broken> broken_;
    void NoteBrokeOff(const Record& record, const FirmwareRecord& firmware);
    // Leaders with their sync that led to no record: those waiting for the
    // part that keeps them, and those not read, by where they began.
    struct Leader {
        double start = 0, end = 0;
        double pulse = 0;  // T-states: the leader's, a one-bit's
    };
    std::vector<Leader> leaders_;
    // Leaders of a firmware record's length that led to no record, no sync
    // read after them, waiting for the part that keeps them.
    std::vector<Leader> leaders_without_sync_;
    std::vector<std::pair<double, double>> unread_;
    // Parts that hold what plays like a firmware leader whose sync was not
    // read, and no record after it: where the leader begins, where the part ends.
    std::vector<std::pair<double, double>> unread_leaders_;
    void LeadersBefore(double start, double end);
    // Kept parts that may be incomplete, by where they lie.
    std::vector<std::pair<double, double>> incomplete_;
    // Where the stretches not read lie: those judged and those still waiting.
    std::vector<std::pair<double, double>> Unread() const;
    double lead_in_ms_ = 0;
    double recorded_lead_in_ = 0;
    // Damaged records that belong to no file's block, by where they lie.
    std::vector<std::pair<double, double>> damaged_elsewhere_;
};

}  // namespace voc2tzx
