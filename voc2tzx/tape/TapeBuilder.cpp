#include "voc2tzx/tape/TapeBuilder.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "voc2tzx/Version.h"
#include "voc2tzx/decode/FirmwareRecord.h"
#include "voc2tzx/decode/SegmentAlignment.h"

namespace voc2tzx {
namespace {

// Found by reading again where a leader led to no record.
bool FoundAgain(const StreamItem& item) {
    const Record* record = RecordOf(item);
    return record && !record->recovered.empty();
}

// What was found again takes its place among the pauses of what lies
// around it: `last` held, `next` the next to come.
void MovePauses(StreamItem& last, StreamItem& next) {
    const auto pause_to = [&](double start) { return std::max(0.0, (start - EndOf(last)) * 1000); };
    if (FoundAgain(next)) {
        const double after_last = EndOf(last) + PauseOf(last) / 1000;
        PauseOf(last) = pause_to(StartOf(next));
        PauseOf(next) = std::max(0.0, (after_last - EndOf(next)) * 1000);
    } else if (FoundAgain(last)) {
        PauseOf(last) = pause_to(StartOf(next));
    }
}

}  // namespace

TapeBuilder::TapeBuilder(const DecodeSettings& settings, MakeWriter make_writer)
    : settings_(settings), make_writer_(std::move(make_writer)) {}

void TapeBuilder::Add(StreamItem&& item) {
    if (!std::holds_alternative<LeaderItem>(item)) {
        // Around a kept part the pause lasts until the next thing plays.
        for (auto last = unwritten_.rbegin(); last != unwritten_.rend(); ++last) {
            if (std::holds_alternative<LeaderItem>(*last)) continue;
            if (std::holds_alternative<PartItem>(*last) || std::holds_alternative<PartItem>(item)) {
                PauseOf(*last) = std::max(0.0, (StartOf(item) - EndOf(*last)) * 1000);
            }
            break;
        }
        WriteUnwritten();
    }
    unwritten_.push_back(std::move(item));
}

void TapeBuilder::Finish() {
    WriteUnwritten();
    ReportNoRecords(std::numeric_limits<double>::infinity());
}

void TapeBuilder::WriteUnwritten() {
    for (StreamItem& item : unwritten_) Write(std::move(item));
    unwritten_.clear();
}

// A leader that led to no record may come before a part that begins
// earlier (the pulses around it were kept once a silence came): its line
// waits for what begins before it, so that the report runs in tape order.
void TapeBuilder::ReportNoRecords(double before) {
    std::size_t k = 0;
    for (; k < no_record_lines_.size() && no_record_lines_[k].start <= before; ++k) {
        placed_.emplace_back(PlacedLeader{std::move(no_record_lines_[k])});
    }
    no_record_lines_.erase(no_record_lines_.begin(), no_record_lines_.begin() + static_cast<std::ptrdiff_t>(k));
}

void TapeBuilder::Write(StreamItem&& item) {
    if (auto* leader = std::get_if<LeaderItem>(&item)) {
        summary_.AddNoRecord(leader->record);
        no_record_lines_.push_back(std::move(leader->record));
        return;
    }
    ReportNoRecords(StartOf(item));
    if (auto* part = std::get_if<PartItem>(&item)) {
        WritePart(std::move(part->part));
    } else if (auto* raw = std::get_if<RawItem>(&item)) {
        WriteRaw(std::move(raw->record));
    } else {
        WriteFirmware(std::move(std::get<FirmwareItem>(item)));
    }
}

void TapeBuilder::StartImage(double first_start) {
    if (writer_) return;
    make_writer_(writer_);
    writer_->TextDescription(std::string(kConverterTitle));
    summary_.LeadIn(writer_->LeadIn(first_start), first_start);
}

void TapeBuilder::WritePart(KeptPart&& kept) {
    StartImage(kept.start);
    const int before = writer_->blocks();
    writer_->WritePart(kept);
    ++parts_;
    const PartRole role = summary_.AddPart(kept, kept.may_be_incomplete.has_value());
    placed_.emplace_back(PlacedPart{std::move(kept), parts_, writer_->blocks() - before, role});
}

void TapeBuilder::WriteRaw(Record&& record) {
    record.number = ++records_;
    summary_.AddRaw(record);
    data_segments_.reset();
    after_bad_header_ = false;
    // Its lines are told even where the image cannot be begun.
    const Record& placed = std::get<PlacedRaw>(placed_.emplace_back(PlacedRaw{std::move(record)})).record;
    StartImage(placed.start);
    writer_->WriteRecord(placed, settings_.std);
}

void TapeBuilder::WriteFirmware(FirmwareItem&& item) {
    Record& record = item.record;
    record.number = ++records_;
    const bool data_promised = data_segments_.has_value();
    const bool after_bad_header = after_bad_header_;
    // Read again only where its segments moved into place or another header came before.
    const bool moved = AlignSegments(record, data_segments_);
    if (moved || !item.ReadAgainst(data_segments_)) item.Reread(data_segments_);
    const FirmwareRecord& firmware = item.firmware;
    data_segments_.reset();
    if (const FileHeader* header = firmware.HeaderRead()) data_segments_ = header->DataSegments();
    after_bad_header_ = firmware.IsHeader() && !firmware.header;
    summary_.AddFirmware(record, firmware);
    const Record& placed =
        std::get<PlacedFirmware>(placed_.emplace_back(PlacedFirmware{std::move(item.record), std::move(item.firmware),
                                                                     data_promised, after_bad_header}))
            .record;
    StartImage(placed.start);
    writer_->WriteRecord(placed, settings_.std);
}

void TapeBuilder::Hold(StreamItem&& item) {
    if (!std::holds_alternative<LeaderItem>(item)) {
        StreamItem* last = nullptr;
        for (StreamItem& held : held_) {
            if (!std::holds_alternative<LeaderItem>(held)) last = &held;
        }
        if (last) MovePauses(*last, item);
        ReleaseHeld();
    }
    held_.push_back(std::move(item));
}

void TapeBuilder::Release(double end) {
    if (!held_.empty() && FoundAgain(held_.back()) && PauseOf(held_.back()) <= 0) {
        PauseOf(held_.back()) = std::max(0.0, (end - EndOf(held_.back())) * 1000);
    }
    ReleaseHeld();
}

void TapeBuilder::ReleaseHeld() {
    for (StreamItem& item : held_) Add(std::move(item));
    held_.clear();
}

}  // namespace voc2tzx
