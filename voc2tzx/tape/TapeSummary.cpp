/*
 * Keeps account of which blocks of which files were found, and words the result as summary lines
 * and as advice. A header opens or extends a file and leaves its place in expecting_data_; the
 * next record, firmware or raw, takes that place, so records must be added in tape order. Damage
 * that belongs to no known block is kept as a time span instead. Lines, Advice and AllWhole then
 * read the same tables without changing them.
 */
#include "voc2tzx/tape/TapeSummary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace voc2tzx {
namespace {

std::string Seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", s);
    return text;
}

std::string Blocks(const std::vector<int>& numbers) {
    return (numbers.size() == 1 ? "block " : "blocks ") + Ranges(numbers);
}

// An option that may read a damaged record where the defaults did not.
std::string OptionToTry(const DecodeSettings& s) {
    // The first setting with room to move is the one suggested: diff 30 gives "/diff 20 (now 30)".
    // At 15 or less maxp is tried, and with that at 50 or more the text is empty, which Advice
    // takes as nothing left to convert with.
    if (s.diff > 15) return "/diff " + std::to_string(s.diff - 10) + " (now " + std::to_string(s.diff) + ")";
    if (s.maxp < 50) return "/maxp " + std::to_string(s.maxp + 10) + " (now " + std::to_string(s.maxp) + ")";
    return "";
}

}  // namespace

std::string Ranges(const std::vector<int>& numbers) {
    std::string text;
    for (std::size_t i = 0; i < numbers.size();) {
        // Each run of consecutive numbers becomes one entry: 1, 2, 3, 5 gives "1-3, 5". The
        // numbers must come in rising order, as the callers' counting loops supply them.
        std::size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
        if (!text.empty()) text += ", ";
        text += std::to_string(numbers[i]);
        if (j > i) text += "-" + std::to_string(numbers[j]);
        i = j + 1;
    }
    return text;
}

int TapeSummary::File::LastNumber() const {
    // Until a header marked as the last is seen, the highest block met stands in, so gaps below it
    // are still found but nothing beyond it is called missing.
    if (last_block > 0) return last_block;
    return blocks.empty() ? 0 : blocks.rbegin()->first;
}

void TapeSummary::NextRecordAt(double start) {
    // Called before the new record is filed, while last_data_ still names the data record before
    // it. That one's block learns where the next record starts, which Advice uses when the data
    // broke off early.
    if (last_data_) files_[last_data_->first].blocks[last_data_->second].until = start;
    last_data_.reset();
}

void TapeSummary::AddFirmware(const Record& record, const FirmwareRecord& firmware) {
    NextRecordAt(record.start);
    const auto expected = expecting_data_;
    // Dropped whatever this record is, so data that comes after another record in between counts
    // as stray and is not credited to the older header.
    expecting_data_.reset();
    const bool whole = firmware.Judge() == Verdict::whole;
    if (firmware.IsHeader()) {
        if (!firmware.header) {
            ++bad_headers_;
            damaged_elsewhere_.emplace_back(record.start, record.end);
            return;
        }
        const FileHeader& h = *firmware.header;
        // Block 1 or a first mark opens a new file even under the same name, so two copies on one
        // tape are counted apart. Other headers of that name join the last file, where a repeated
        // block number shares one entry and its later data replaces the verdict.
        if (files_.empty() || h.first || h.block == 1 || files_.back().name != h.name) {
            files_.push_back({h.name, h.TypeName(), {}, 0});
        }
        File& file = files_.back();
        Block& block = file.blocks[h.block];
        block.header_good = true;
        block.start = record.start;
        block.end = record.end;
        if (h.last) file.last_block = h.block;
        // Kept as an index and a block number, which stay right when files_ grows; a pointer into
        // it might not.
        expecting_data_ = {{files_.size() - 1, h.block}};
        return;
    }
    if (firmware.IsData() && expected) {
        Block& block = files_[expected->first].blocks[expected->second];
        block.data_seen = true;
        block.data_good = whole;
        block.end = record.end;
        last_data_ = expected;
        return;
    }
    if (firmware.IsData()) {
        ++stray_data_;
    } else {
        ++other_;
    }
    // No file entry covers this record, so its times are what Advice and AllWhole have to go by.
    if (!whole) damaged_elsewhere_.emplace_back(record.start, record.end);
}

// Said once, in the summary: the pause the image starts with.
std::string TapeSummary::LeadInLine() const {
    char line[100];
    // The recorded silence is rounded to whole milliseconds first: 1.2346 s counts as 1235, so a
    // lead-in of 1235 ms is described as the recorded silence and not as a lengthened one.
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
    std::string head = "Summary: " + std::to_string(files_.size()) + (files_.size() == 1 ? " file" : " files");
    if (raw_ > 0) head += ", " + std::to_string(raw_) + (raw_ == 1 ? " raw record" : " raw records");
    if (parts_ > 0) head += ", " + std::to_string(parts_) + (parts_ == 1 ? " kept part" : " kept parts");
    lines.push_back(head);
    for (const File& file : files_) {
        std::vector<int> bad, missing, raw;
        int found = 0;
        for (int n = 1; n <= file.LastNumber(); ++n) {
            const auto block = file.blocks.find(n);
            // A block whose header was read but whose data never came is missing too, since its
            // entry exists with data_seen unset.
            if (block == file.blocks.end() || !block->second.data_seen) {
                missing.push_back(n);
                continue;
            }
            ++found;
            if (block->second.data_raw) {
                raw.push_back(n);
            } else if (!block->second.data_good) {
                bad.push_back(n);
            }
        }
        std::string line = "  \"" + file.name + "\" (" + file.type + "): ";
        if (file.last_block > 0) {
            line += std::to_string(found) + " of " + std::to_string(file.last_block) + " blocks found";
        } else {
            line += std::to_string(found) + (found == 1 ? " block found" : " blocks found");
        }
        // Needs the last block known, as a file cut short could otherwise pass for complete. With
        // 5 blocks promised, block 4 damaged and 3 and 5 absent, the line reads "3 of 5 blocks
        // found; damaged: block 4; missing: blocks 3, 5".
        if (bad.empty() && missing.empty() && raw.empty() && file.last_block > 0) line += ", all good";
        if (!bad.empty()) line += "; damaged: " + Blocks(bad);
        if (!raw.empty()) line += "; kept as raw bits: " + Blocks(raw);
        if (!missing.empty()) line += "; missing: " + Blocks(missing);
        if (file.last_block == 0) line += "; the file's last block was not found";
        lines.push_back(line);
    }
    if (bad_headers_ > 0) lines.push_back("  " + std::to_string(bad_headers_) + " header record(s) with a bad CRC");
    if (stray_data_ > 0) {
        lines.push_back("  " + std::to_string(stray_data_) + " data record(s) without a header before them");
    }
    if (other_ > 0) lines.push_back("  " + std::to_string(other_) + " record(s) with an unknown sync byte");
    if (parts_ > 0) {
        lines.push_back("  " + std::to_string(parts_) +
                        " part(s) that are no firmware record (a custom loader's tones, syncs and data), "
                        "kept as the pulses they play, each listed above");
    }
    if (lead_in_ms_ > 0) lines.push_back(LeadInLine());
    return lines;
}

std::string TapeSummary::WhereMissing(const File& file, int number) const {
    // Finds the neighbours of the gap: with blocks 2 and 5 known and 3 sought, lower_bound gives 5
    // and the step back gives 2. At the first entry there is nothing to step back to, so end()
    // marks that side as open.
    const auto after = file.blocks.lower_bound(number);
    const auto before = after == file.blocks.begin() ? file.blocks.end() : std::prev(after);
    if (before != file.blocks.end() && after != file.blocks.end()) {
        return "between " + Seconds(before->second.end) + " and " + Seconds(after->second.start);
    }
    if (before != file.blocks.end()) return "after " + Seconds(before->second.end);
    if (after != file.blocks.end()) return "before " + Seconds(after->second.start);
    return "";
}

std::vector<std::string> TapeSummary::Advice(const DecodeSettings& settings) const {
    std::vector<std::string> lines;
    const std::string option = OptionToTry(settings);
    const std::string again = option.empty() ? "record that part of the side again"
                                             : "convert again with " + option +
                                                   "; if it stays damaged, record that part of the side again";
    for (const File& file : files_) {
        const std::string name = "\"" + file.name + "\" block ";
        for (int n = 1; n <= file.LastNumber(); ++n) {
            const auto block = file.blocks.find(n);
            if (block == file.blocks.end() || !block->second.data_seen) {
                lines.push_back("  " + name + std::to_string(n) + " is missing (" + WhereMissing(file, n) +
                                "): record that part of the side again.");
            } else if (!block->second.data_good && !block->second.data_raw) {
                const Block& b = block->second;
                // To the next record, where the damaged one may have ended early.
                const double until = std::max(b.end, b.until);
                lines.push_back("  " + name + std::to_string(n) + " is damaged (" + Seconds(b.start) + " to " +
                                Seconds(until) + "): " + again + ".");
            }
        }
        if (file.last_block == 0 && !file.blocks.empty()) {
            lines.push_back("  \"" + file.name + "\" goes on after block " + std::to_string(file.LastNumber()) +
                            " (" + Seconds(file.blocks.rbegin()->second.end) +
                            "): record the side again from there to the file's last block.");
        }
    }
    for (const auto& [start, end] : damaged_elsewhere_) {
        lines.push_back("  The damaged record from " + Seconds(start) + " to " + Seconds(end) + ": " + again + ".");
    }
    // The heading is added last, so an empty result tells the caller there is nothing to advise.
    if (!lines.empty()) lines.insert(lines.begin(), "What to try:");
    return lines;
}

void TapeSummary::AddRaw(const Record& record) {
    NextRecordAt(record.start);
    ++raw_;
    // The data of a header read as a firmware record, in the modes that
    // read the records after the first few as raw bits.
    if (expecting_data_) {
        // The header's block counts as found and ends where this raw record ends. A raw record
        // with no header waiting adds to the count alone.
        Block& block = files_[expecting_data_->first].blocks[expecting_data_->second];
        block.data_seen = true;
        block.data_raw = true;
        block.end = record.end;
        expecting_data_.reset();
    }
}

bool TapeSummary::AllWhole() const {
    // Whole data records without a header don't count against the tape; damaged ones do, through
    // their spans.
    if (bad_headers_ > 0 || !damaged_elsewhere_.empty()) return false;
    for (const File& file : files_) {
        if (file.last_block == 0) return false;
        for (int n = 1; n <= file.last_block; ++n) {
            const auto block = file.blocks.find(n);
            // Raw blocks pass although their content was not judged. With no files and no damage
            // noted, the loops find nothing and the answer is true.
            if (block == file.blocks.end() || !(block->second.data_good || block->second.data_raw)) return false;
        }
    }
    return true;
}

}  // namespace voc2tzx
