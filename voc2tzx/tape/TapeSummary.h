#pragma once
// What the records add up to, file by file: which blocks were found, which
// are missing, which are bad.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "voc2tzx/decode/FirmwareRecord.h"

namespace voc2tzx {

// "2, 5-7" for the numbers 2, 5, 6, 7.
std::string Ranges(const std::vector<int>& numbers);

class TapeSummary {
public:
    void AddFirmware(const FirmwareRecord& record);
    void AddRaw() { ++raw_; }
    // The image's pause before its first record, and the silence recorded there.
    void LeadIn(double written_ms, double recorded_seconds) {
        lead_in_ms_ = written_ms;
        recorded_lead_in_ = recorded_seconds;
    }
    std::vector<std::string> Lines() const;

private:
    std::string LeadInLine() const;

    struct Block {
        bool header_good = false;
        bool data_seen = false;
        bool data_good = false;
    };
    struct File {
        std::string name;
        std::string type;
        std::map<int, Block> blocks;
        int last_block = 0;  // 0: the last block was not seen
    };

    std::vector<File> files_;
    // The file and block whose data record should come next.
    std::optional<std::pair<std::size_t, int>> expecting_data_;
    int bad_headers_ = 0;
    int stray_data_ = 0;
    int other_ = 0;
    int raw_ = 0;
    double lead_in_ms_ = 0;
    double recorded_lead_in_ = 0;
};

}  // namespace voc2tzx
