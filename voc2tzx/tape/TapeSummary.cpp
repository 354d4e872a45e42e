#include "voc2tzx/tape/TapeSummary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "voc2tzx/decode/RecordVerdict.h"
#include "voc2tzx/tape/CountOf.h"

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

// Leader pulses a firmware record has at the least, as the keeper looks for them.
constexpr int kShortestFirmwareLeader = 256;
// A part begins this close before a leader it keeps: its pulses are cut at
// the silence before it.
constexpr double kPartBeforeLeader = 0.1;
// After its bits broke off, the rest of a record may lie this much later
// than its bytes left to come would take: the dropout itself.
constexpr double kLongestDropout = 0.5;
// A record broken this close before the recording ends was broken by the end.
constexpr double kNearTheEnd = 0.5;
// A data block of a part is the firmware's, as its leader sets it, within this.
constexpr double kFirmwareTimingTolerance = 0.25;
// A loader's own block after a leader and sync like the firmware's holds
// at least so many bits of its own timing.
constexpr long long kLeastLoaderBits = 128;

bool Near(double value, double target) {
    return target > 0 && std::fabs(value - target) <= kFirmwareTimingTolerance * target;
}

long long DataBits(const KeptBlock& b) {
    return b.bytes.empty() ? 0 : 8 * static_cast<long long>(b.bytes.size() - 1) + b.used_bits;
}

// Whether the part reads what follows a firmware leader of `pulse` T-states
// and its sync as a loader's own block: more of its data bits are of other
// timings (single pulses, another speed) than of the firmware's at that
// leader's speed, a zero half a one.
// The pulses and bits a part holds besides its tones.
long long BehindTones(const KeptPart& part) {
    long long count = 0;
    for (const KeptBlock& b : part.blocks) {
        if (b.kind == KeptBlock::Kind::pulses) count += static_cast<long long>(b.pulses.size());
        if (b.kind == KeptBlock::Kind::data) count += DataBits(b);
    }
    return count;
}

struct PartData {
    long long firmware = 0, other = 0;  // bits
};

PartData DataOf(const KeptPart& part, double pulse) {
    PartData data;
    for (const KeptBlock& b : part.blocks) {
        if (b.kind != KeptBlock::Kind::data) continue;
        const bool like = !b.single_pulse && Near(b.one, pulse) && Near(b.zero, pulse / 2);
        (like ? data.firmware : data.other) += DataBits(b);
    }
    return data;
}

bool ReadAsLoadersBlock(const KeptPart& part, double pulse) {
    const PartData data = DataOf(part, pulse);
    return data.other >= kLeastLoaderBits && data.other > data.firmware;
}

// Behind a leader with no sync read, a loader's block is most of what the
// part holds besides its tones; a few bytes among thousands of irregular
// pulses are the pieces of a record the recording broke.
bool ReadAsLoadersBlockWithoutSync(const KeptPart& part, double pulse) {
    return ReadAsLoadersBlock(part, pulse) && 2 * DataOf(part, pulse).other >= BehindTones(part);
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
    LeadersBefore(record.start, record.end);
    NoteBrokeOff(record, firmware);
    const auto expected = expecting_data_;
    expecting_data_.reset();
    const bool after_bad_header = last_was_bad_header_;
    last_was_bad_header_ = false;
    const Verdict verdict = ReportedVerdict(firmware, expected.has_value());
    const bool whole = verdict == Verdict::whole;
    if (firmware.IsHeader() || firmware.misread_header) {
        const FileHeader* read = firmware.HeaderRead();
        if (!read) {
            last_was_bad_header_ = true;
            bad_headers_at_.push_back(record.start);
            damaged_elsewhere_.emplace_back(record.start, record.end);
            return;
        }
        const FileHeader& h = *read;
        if (files_.empty() || h.first || h.block == 1 || files_.back().name != h.name) {
            files_.push_back({h.name, h.TypeName(), {}, 0});
        }
        File& file = files_.back();
        Block& block = file.blocks[h.block];
        // Read whole but for its sync byte: the CPC would pass it by.
        block.header_good = firmware.header.has_value();
        block.start = record.start;
        block.end = record.end;
        if (h.last) file.last_block = h.block;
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
    if (verdict == Verdict::unchecked) {
        ++(after_bad_header && firmware.IsData() ? after_bad_header_ : headerless_);
        return;
    }
    if (firmware.IsData()) {
        ++stray_data_;
    } else {
        ++other_;
    }
    damaged_elsewhere_.emplace_back(record.start, record.end);
}

void TapeSummary::NoteBrokeOff(const Record& record, const FirmwareRecord& firmware) {
    broken_.reset();
    if (!firmware.broke_off) return;
    // The bytes it should still have held: as its header promised, or a segment.
    const double bytes_left = firmware.promised > 0
                                  ? static_cast<double>(1 + firmware.promised * kSegmentOnTape) -
                                        static_cast<double>(record.bytes.size())
                                  : static_cast<double>(kSegmentOnTape);
    const double baud = std::max(record.Baud(), 1.0);
    broken_ = Broken{record.number, record.end, record.end + kLongestDropout + std::max(bytes_left, 0.0) * 8 / baud};
}

void TapeSummary::AddNoRecord(const Record& leader) {
    // A few pulses of hiss taken for a leader under a low /pilot are none.
    if (leader.leader_pulses < kShortestFirmwareLeader) return;
    // No sync after the leader: a loader's tone, the end of a recording, or
    // a record the deck smeared past reading, as the part that keeps it tells.
    (leader.sync1 > 0 ? leaders_ : leaders_without_sync_).push_back({leader.start, leader.end, leader.leader_pulse});
}

// The leaders waiting before something that plays from `start` to `end`:
// one it overlaps was read after all; one before it is a record not read.
void TapeSummary::LeadersBefore(double start, double end) {
    std::erase_if(leaders_without_sync_, [&](const Leader& l) { return l.start < end; });
    std::erase_if(leaders_, [&](const Leader& l) {
        if (l.start < end && l.end > start) return true;
        if (l.start >= start) return false;
        unread_.emplace_back(l.start, l.end);
        return true;
    });
}

PartRole TapeSummary::AddPart(const KeptPart& part, bool may_be_incomplete) {
    ++parts_;
    if (may_be_incomplete) incomplete_.emplace_back(part.start, part.end);
    PartRole role;
    std::optional<double> first_unread;
    std::erase_if(leaders_, [&](const Leader& l) {
        if (l.start < part.start - kPartBeforeLeader) {
            unread_.emplace_back(l.start, l.end);
            return true;
        }
        if (l.start > part.end) return false;
        if (!ReadAsLoadersBlock(part, l.pulse)) {
            unread_.emplace_back(l.start, l.end);
            if (!first_unread) first_unread = l.start;
        }
        return true;
    });
    if (broken_ && part.start >= broken_->reach) broken_.reset();
    // A leader with no sync read and pulses behind it in the part that are
    // no loader's block: a record begun that could not be read. A tone
    // with little or nothing behind it is a loader's, or the recording's end.
    std::erase_if(leaders_without_sync_, [&](const Leader& l) {
        if (l.start > part.end) return false;
        if (!first_unread && !broken_ && l.start >= part.start - kPartBeforeLeader &&
            BehindTones(part) >= kLeastLoaderBits && !ReadAsLoadersBlockWithoutSync(part, l.pulse)) {
            unread_leaders_.emplace_back(l.start, part.end);
            first_unread = l.start;
        }
        return true;
    });
    // What plays like a firmware leader, its sync not read, with no
    // loader's block behind it; broken apart, it is no loader's either.
    const auto& leader = part.firmware_leader;
    if (!first_unread && !broken_ && leader && (leader->broken || !ReadAsLoadersBlock(part, leader->pulse))) {
        unread_leaders_.emplace_back(leader->at, part.end);
        first_unread = leader->at;
    }
    if (first_unread) {
        ++unread_parts_;
        role.kind = PartRole::Kind::unread_firmware;
        role.lost_at = *first_unread;
    } else if (broken_) {
        ++remains_parts_;
        role.kind = PartRole::Kind::remains;
        role.record = broken_->number;
        role.lost_at = broken_->lost_at;
    }
    return role;
}

std::vector<std::pair<double, double>> TapeSummary::Unread() const {
    std::vector<std::pair<double, double>> places = unread_;
    for (const Leader& l : leaders_) places.emplace_back(l.start, l.end);
    std::sort(places.begin(), places.end());
    return places;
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
    std::string head = "Summary: " + CountOf(static_cast<long long>(files_.size()), "file", "files");
    if (raw_ > 0) head += ", " + CountOf(raw_, "raw record", "raw records");
    if (parts_ > 0) head += ", " + CountOf(parts_, "kept part", "kept parts");
    lines.push_back(head);
    for (const File& file : files_) lines.push_back(FileLine(file));
    RecordLines(lines);
    PartLines(lines);
    if (lead_in_ms_ > 0) lines.push_back(LeadInLine());
    return lines;
}

std::string TapeSummary::FileLine(const File& file) const {
    std::vector<int> bad, missing, raw;
    int found = 0;
    for (int n = 1; n <= file.LastNumber(); ++n) {
        const auto block = file.blocks.find(n);
        if (block == file.blocks.end() || !block->second.data_seen) {
            // A header read with a bad CRC where it lies: found, and damaged.
            const bool damaged = DamagedHeaderFor(file, n).has_value();
            found += damaged ? 1 : 0;
            (damaged ? bad : missing).push_back(n);
            continue;
        }
        ++found;
        if (!block->second.header_good) {
            bad.push_back(n);
        } else if (block->second.data_raw) {
            raw.push_back(n);
        } else if (!block->second.data_good) {
            bad.push_back(n);
        }
    }
    std::string line = "  \"" + file.name + "\" (" + file.type + "): ";
    if (file.last_block > 0) {
        line += std::to_string(found) + " of " + CountOf(file.last_block, "block", "blocks") + " found";
    } else {
        line += CountOf(found, "block", "blocks") + " found";
    }
    if (bad.empty() && missing.empty() && raw.empty() && file.last_block > 0) line += ", all good";
    if (!bad.empty()) line += "; damaged: " + Blocks(bad);
    if (!raw.empty()) line += "; kept as raw bits: " + Blocks(raw);
    if (!missing.empty()) line += "; missing: " + Blocks(missing);
    if (file.last_block == 0) line += "; the file's last block was not found";
    return line;
}

void TapeSummary::RecordLines(std::vector<std::string>& lines) const {
    if (!bad_headers_at_.empty()) {
        lines.push_back("  " + CountOf(static_cast<long long>(bad_headers_at_.size()), "header record",
                                       "header records") +
                        " with a bad CRC");
    }
    if (stray_data_ > 0) {
        lines.push_back("  " + CountOf(stray_data_, "damaged data record", "damaged data records") +
                        " without a header before " + (stray_data_ == 1 ? "it" : "them"));
    }
    if (other_ > 0) lines.push_back("  " + CountOf(other_, "record", "records") + " with an unknown sync byte");
    if (headerless_ > 0) {
        lines.push_back("  " + CountOf(headerless_, "record", "records") + " with no header before " +
                        (headerless_ == 1 ? "it" : "them") + ", so no length to check, every CRC good");
    }
    if (after_bad_header_ > 0) {
        lines.push_back("  " + CountOf(after_bad_header_, "data record", "data records") +
                        " after a header read with a bad CRC, so no length to check, every CRC good");
    }
    const std::size_t unread = Unread().size();
    if (unread > 0) {
        lines.push_back("  " + CountOf(static_cast<long long>(unread), "firmware record", "firmware records") +
                        (unread == 1 ? " begun, its leader and sync read, that could not be read: kept as the "
                                       "pulses it plays"
                                     : " begun, their leader and sync read, that could not be read: kept as the "
                                       "pulses they play"));
    }
    if (!unread_leaders_.empty()) {
        lines.push_back("  " + CountOf(static_cast<long long>(unread_leaders_.size()), "firmware leader",
                                       "firmware leaders") +
                        " (no sync read) followed by no record that could be read: kept as the pulses the "
                        "recording plays there");
    }
}

void TapeSummary::PartLines(std::vector<std::string>& lines) const {
    const int loader_parts = parts_ - remains_parts_ - unread_parts_;
    if (loader_parts > 0) {
        lines.push_back("  " + CountOf(loader_parts, "part", "parts") +
                        " in which no firmware record was read (tones, syncs and data, such as a custom "
                        "loader's), kept as the pulses " +
                        (loader_parts == 1 ? "it plays, listed above" : "they play, each listed above"));
    }
    if (remains_parts_ > 0) {
        lines.push_back("  " +
                        CountOf(remains_parts_, "part the rest of a damaged record",
                                "parts, each the rest of a damaged record") +
                        " after its bits were lost, kept as the pulses " +
                        (remains_parts_ == 1 ? "it plays" : "they play"));
    }
    if (!incomplete_.empty()) {
        lines.push_back("  " + CountOf(static_cast<long long>(incomplete_.size()), "kept part", "kept parts") +
                        " that may be incomplete");
    }
}

std::optional<double> TapeSummary::DamagedHeaderFor(const File& file, int number) const {
    const auto after = file.blocks.lower_bound(number);
    if (after != file.blocks.end() && after->first == number) return std::nullopt;  // its header was read
    if (after == file.blocks.end()) return std::nullopt;  // nothing of the file after it to place it by
    const auto before = after == file.blocks.begin() ? file.blocks.end() : std::prev(after);
    // The one block missing there: a damaged header between its neighbours is its own.
    const bool only_one = after->first - (before == file.blocks.end() ? 0 : before->first) == 2;
    if (!only_one) return std::nullopt;
    const double from = before == file.blocks.end() ? -1 : before->second.end;
    for (const double at : bad_headers_at_) {
        if (at > from && at < after->second.start) return at;
    }
    return std::nullopt;
}

bool TapeSummary::HeaderOfABlock(double start) const {
    for (const File& file : files_) {
        for (int n = 1; n <= file.LastNumber(); ++n) {
            if (DamagedHeaderFor(file, n) == start) return true;
        }
    }
    return false;
}

std::string TapeSummary::WhereMissing(const File& file, int number) const {
    const auto after = file.blocks.lower_bound(number);
    // Its header was read, its data was not.
    if (after != file.blocks.end() && after->first == number) {
        return "its header at " + Seconds(after->second.start) + ", no data after it";
    }
    const auto before = after == file.blocks.begin() ? file.blocks.end() : std::prev(after);
    if (before != file.blocks.end() && after != file.blocks.end()) {
        return "between " + Seconds(before->second.end) + " and " + Seconds(after->second.start);
    }
    if (before != file.blocks.end()) return "after " + Seconds(before->second.end);
    if (after != file.blocks.end()) return "before " + Seconds(after->second.start);
    return "";
}

// An option to try, or, for what the end of the recording broke (no fault of
// the settings), recording the side again.
struct TapeSummary::AdviceWords {
    std::string option;
    std::optional<double> cut;

    std::string Again(const char* still) const {
        if (option.empty()) return "record that part of the side again.";
        return "convert again with " + option + "; if it " + still + ", record that part of the side again.";
    }
    bool ByTheCut(double end) const { return cut && end >= *cut - kNearTheEnd; }
    static std::string From(double start) { return "record the side again from " + Seconds(start) + "."; }
};

void TapeSummary::FileAdvice(const File& file, const AdviceWords& words, std::vector<std::string>& lines) const {
    const std::string name = "  \"" + file.name + "\" block ";
    for (int n = 1; n <= file.LastNumber(); ++n) {
        const auto block = file.blocks.find(n);
        if (const auto header_at = DamagedHeaderFor(file, n)) {
            // Its header was read, with a bad CRC: the block is damaged, not missing.
            const auto after = file.blocks.upper_bound(n);
            const std::string until = after != file.blocks.end() ? " to " + Seconds(after->second.start) : " on";
            lines.push_back(name + std::to_string(n) + " is damaged (" + Seconds(*header_at) + until +
                            "): its header was read with a bad CRC; " + words.Again("stays damaged"));
            continue;
        }
        if (block == file.blocks.end() || !block->second.data_seen) {
            // Nothing of the file after it: the end of the recording may have taken it.
            const bool last_found = file.blocks.upper_bound(n) == file.blocks.end();
            const bool cut = words.cut && last_found;
            const double from = block != file.blocks.end() ? block->second.start
                                : file.blocks.empty() || file.blocks.begin()->first > n
                                    ? 0
                                    : std::prev(file.blocks.lower_bound(n))->second.end;
            lines.push_back(name + std::to_string(n) + " is missing (" + WhereMissing(file, n) + "): " +
                            (cut ? AdviceWords::From(from) : "record that part of the side again."));
        } else if (!block->second.header_good || (!block->second.data_good && !block->second.data_raw)) {
            const Block& b = block->second;
            // To the next record, where the damaged one may have ended early.
            const double until = std::max(b.end, b.until);
            const std::string where = " (" + Seconds(b.start) + " to " + Seconds(until) + "): ";
            const std::string why = b.header_good ? "" : "its header's sync byte was misread; ";
            lines.push_back(name + std::to_string(n) +
                            (words.ByTheCut(b.end) ? " is cut off by the end of the recording" + where +
                                                         AdviceWords::From(b.start)
                                                   : " is damaged" + where + why + words.Again("stays damaged")));
        }
    }
    if (file.last_block == 0 && !file.blocks.empty()) {
        lines.push_back("  \"" + file.name + "\" goes on after block " + std::to_string(file.LastNumber()) +
                        " (" + Seconds(file.blocks.rbegin()->second.end) +
                        "): record the side again from there to the file's last block.");
    }
}

std::vector<std::string> TapeSummary::Advice(const DecodeSettings& settings, std::optional<double> cut) const {
    const AdviceWords words{OptionToTry(settings), cut};
    std::vector<std::string> lines;
    for (const File& file : files_) FileAdvice(file, words, lines);
    for (const auto& [start, end] : damaged_elsewhere_) {
        if (HeaderOfABlock(start)) continue;  // said with its block
        const std::string record = "  The damaged record from " + Seconds(start) + " to " + Seconds(end) + ": ";
        lines.push_back(record + (words.ByTheCut(end) ? "the recording ends in it; " + AdviceWords::From(start)
                                                      : words.Again("stays damaged")));
    }
    for (const auto& [start, end] : Unread()) {
        const std::string record = "  The firmware record begun at " + Seconds(start) +
                                   " (its leader and sync were read) could not be read: ";
        lines.push_back(record + (words.ByTheCut(end) ? AdviceWords::From(start) : words.Again("is still not read")));
    }
    for (const auto& [start, end] : unread_leaders_) {
        const std::string record = "  The firmware leader from " + Seconds(start) + " (to " + Seconds(end) +
                                   ") led to no record that could be read: ";
        lines.push_back(record + (words.ByTheCut(end) ? AdviceWords::From(start) : words.Again("is still not read")));
    }
    for (const auto& [start, end] : incomplete_) {
        lines.push_back("  The kept part from " + Seconds(start) + " to " + Seconds(end) +
                        " may be incomplete: record that part of the side again.");
    }
    if (!lines.empty()) lines.insert(lines.begin(), "What to try:");
    return lines;
}

void TapeSummary::AddRaw(const Record& record) {
    NextRecordAt(record.start);
    LeadersBefore(record.start, record.end);
    broken_.reset();
    last_was_bad_header_ = false;
    ++raw_;
    // The data of a header read as a firmware record, in the modes that
    // read the records after the first few as raw bits.
    if (expecting_data_) {
        Block& block = files_[expecting_data_->first].blocks[expecting_data_->second];
        block.data_seen = true;
        block.data_raw = true;
        block.end = record.end;
        expecting_data_.reset();
    }
}

bool TapeSummary::AllWhole() const {
    if (!bad_headers_at_.empty() || !damaged_elsewhere_.empty() || !Unread().empty() || !unread_leaders_.empty()) {
        return false;
    }
    for (const File& file : files_) {
        if (file.last_block == 0) return false;
        for (int n = 1; n <= file.last_block; ++n) {
            const auto block = file.blocks.find(n);
            if (block == file.blocks.end() || !block->second.header_good ||
                !(block->second.data_good || block->second.data_raw)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace voc2tzx
