#include "voc2tzx/tape/TapeBuilder.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "voc2tzx/Version.h"
#include "voc2tzx/decode/FirmwareRecord.h"
#include "voc2tzx/decode/SegmentAlignment.h"
#include "voc2tzx/report/RecordVerdict.h"

namespace voc2tzx {

TapeBuilder::TapeBuilder(Report& report, const DecodeSettings& settings, MakeWriter make_writer)
    : settings_(settings), make_writer_(std::move(make_writer)), reporter_(report, settings) {}

void TapeBuilder::Add(Record&& record) {
    if (!record.no_record) {
        // Around a kept part the pause lasts until the next thing plays.
        for (auto last = unwritten_.rbegin(); last != unwritten_.rend(); ++last) {
            if (last->no_record) continue;
            if (last->part || record.part) last->pause_ms = std::max(0.0, (record.start - last->end) * 1000);
            break;
        }
        WriteUnwritten();
    }
    unwritten_.push_back(std::move(record));
}

void TapeBuilder::Finish() {
    WriteUnwritten();
    ReportNoRecords(std::numeric_limits<double>::infinity());
}

void TapeBuilder::WriteUnwritten() {
    for (Record& r : unwritten_) Write(std::move(r));
    unwritten_.clear();
}

// A leader that led to no record may come before a part that begins
// earlier (the pulses around it were kept once a silence came): its line
// waits for what begins before it, so that the report runs in tape order.
void TapeBuilder::ReportNoRecords(double before) {
    std::size_t k = 0;
    for (; k < no_record_lines_.size() && no_record_lines_[k].start <= before; ++k) {
        reporter_.NoRecord(no_record_lines_[k]);
    }
    no_record_lines_.erase(no_record_lines_.begin(), no_record_lines_.begin() + static_cast<std::ptrdiff_t>(k));
}

void TapeBuilder::Write(Record&& record) {
    if (!record.no_record) ReportNoRecords(record.start);
    if (record.no_record) {
        summary_.AddNoRecord(record);
        no_record_lines_.push_back(std::move(record));
    } else if (record.part) {
        WritePart(record);
    } else {
        WriteRecord(std::move(record));
    }
}

void TapeBuilder::StartImage(double first_start) {
    if (writer_) return;
    make_writer_(writer_);
    writer_->TextDescription(std::string(kConverterTitle));
    summary_.LeadIn(writer_->LeadIn(first_start), first_start);
}

void TapeBuilder::WritePart(const Record& part) {
    KeptPart kept = *part.part;
    kept.pause_ms = part.pause_ms;
    StartImage(part.start);
    const int before = writer_->blocks();
    writer_->WritePart(kept);
    ++parts_;
    const PartRole role = summary_.AddPart(kept, kept.may_be_incomplete.has_value());
    reporter_.Part(kept, parts_, writer_->blocks() - before, role);
}

void TapeBuilder::WriteRecord(Record&& record) {
    record.number = ++records_;
    if (record.raw) {
        reporter_.Raw(record);
        summary_.AddRaw(record);
        data_segments_.reset();
        after_bad_header_ = false;
    } else {
        std::optional<std::size_t> promised = data_segments_;
        if (!record.bytes.empty() && record.bytes[0] == kHeaderSync) promised = 1;
        AlignSegments(record, promised);
        const FirmwareRecord firmware =
            ReadFirmwareRecord(record.bytes, record.UsedBitsInLastByte(), data_segments_);
        const Verdict verdict = ReportedVerdict(firmware, data_segments_.has_value());
        data_segments_.reset();
        if (const FileHeader* header = firmware.HeaderRead()) data_segments_ = header->DataSegments();
        reporter_.Firmware(record, firmware, verdict, after_bad_header_);
        after_bad_header_ = firmware.IsHeader() && !firmware.header;
        summary_.AddFirmware(record, firmware);
    }
    StartImage(record.start);
    writer_->WriteRecord(record, settings_.std);
}

void TapeBuilder::Hold(Record&& record) {
    if (!record.no_record) {
        Record* last = nullptr;
        for (Record& r : held_) {
            if (!r.no_record) last = &r;
        }
        if (!record.recovered.empty() && last) {
            const double next = last->end + last->pause_ms / 1000;
            last->pause_ms = std::max(0.0, (record.start - last->end) * 1000);
            record.pause_ms = std::max(0.0, (next - record.end) * 1000);
        } else if (last && !last->recovered.empty()) {
            last->pause_ms = std::max(0.0, (record.start - last->end) * 1000);
        }
        ReleaseHeld();
    }
    held_.push_back(std::move(record));
}

void TapeBuilder::Release(double end) {
    if (!held_.empty() && !held_.back().recovered.empty() && held_.back().pause_ms <= 0) {
        held_.back().pause_ms = std::max(0.0, (end - held_.back().end) * 1000);
    }
    ReleaseHeld();
}

void TapeBuilder::ReleaseHeld() {
    for (Record& r : held_) Add(std::move(r));
    held_.clear();
}

}  // namespace voc2tzx
