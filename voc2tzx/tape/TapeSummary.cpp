#include "voc2tzx/tape/TapeSummary.h"

#include <cmath>
#include <cstdio>

namespace voc2tzx {

std::string Ranges(const std::vector<int>& numbers) {
    std::string text;
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
        if (!text.empty()) text += ", ";
        text += std::to_string(numbers[i]);
        if (j > i) text += "-" + std::to_string(numbers[j]);
        i = j + 1;
    }
    return text;
}

void TapeSummary::AddFirmware(const FirmwareRecord& record) {
    const auto expected = expecting_data_;
    expecting_data_.reset();
    if (record.IsHeader()) {
        if (!record.header) {
            ++bad_headers_;
            return;
        }
        const FileHeader& h = *record.header;
        if (files_.empty() || h.first || h.block == 1 || files_.back().name != h.name) {
            files_.push_back({h.name, h.TypeName(), {}, 0});
        }
        File& file = files_.back();
        Block& block = file.blocks[h.block];
        block.header_good = true;
        if (h.last) file.last_block = h.block;
        expecting_data_ = {{files_.size() - 1, h.block}};
        return;
    }
    if (record.IsData()) {
        if (!expected) {
            ++stray_data_;
            return;
        }
        Block& block = files_[expected->first].blocks[expected->second];
        block.data_seen = true;
        block.data_good = record.Judge() == Verdict::whole;
        return;
    }
    ++other_;
}

// Said once, in the summary: the pause the image starts with.
std::string TapeSummary::LeadInLine() const {
    char line[100];
    if (lead_in_ms_ > std::round(recorded_lead_in_ * 1000)) {
        std::snprintf(line, sizeof line,
                      "  Lead-in: a pause of %.2f s (%.2f s recorded), so that a CPC's motor is up "
                      "to speed",
                      lead_in_ms_ / 1000, recorded_lead_in_);
    } else {
        std::snprintf(line, sizeof line,
                      "  Lead-in: a pause of %.2f s, the silence recorded before the first record",
                      lead_in_ms_ / 1000);
    }
    return line;
}

std::vector<std::string> TapeSummary::Lines() const {
    std::vector<std::string> lines;
    lines.push_back("Summary: " + std::to_string(files_.size()) +
                    (files_.size() == 1 ? " file" : " files"));
    for (const File& file : files_) {
        std::vector<int> good, bad, missing;
        const int highest = file.blocks.empty() ? 0 : file.blocks.rbegin()->first;
        const int last = file.last_block > 0 ? file.last_block : highest;
        for (int n = 1; n <= last; ++n) {
            const auto found = file.blocks.find(n);
            if (found == file.blocks.end() || !found->second.data_seen) {
                missing.push_back(n);
            } else if (found->second.data_good) {
                good.push_back(n);
            } else {
                bad.push_back(n);
            }
        }
        std::string line = "  \"" + file.name + "\" (" + file.type + "): ";
        line += std::to_string(good.size() + bad.size()) + " of " + std::to_string(last) +
                " blocks found";
        if (bad.empty() && missing.empty() && file.last_block > 0) line += ", all good";
        if (!bad.empty()) line += "; bad: " + Ranges(bad);
        if (!missing.empty()) line += "; missing: " + Ranges(missing);
        if (file.last_block == 0) line += "; its last block was not found";
        lines.push_back(line);
    }
    if (bad_headers_ > 0) {
        lines.push_back("  " + std::to_string(bad_headers_) + " header record(s) with a bad CRC");
    }
    if (stray_data_ > 0) {
        lines.push_back("  " + std::to_string(stray_data_) +
                        " data record(s) without a header before them");
    }
    if (other_ > 0) {
        lines.push_back("  " + std::to_string(other_) + " record(s) with an unknown sync byte");
    }
    if (raw_ > 0) lines.push_back("  " + std::to_string(raw_) + " record(s) kept as raw bits");
    if (lead_in_ms_ > 0) lines.push_back(LeadInLine());
    return lines;
}

}  // namespace voc2tzx
