/*
 * Turns each item placed on the tape into report lines, in the order the items are handed to Tell,
 * which picks the method for the item's kind. Firmware and raw records have two forms: a table row
 * with indented notes below it, or, with settings_.check, a full account that goes through
 * timings, end and pause. Both forms of a firmware record share Recovered and Channel, so a new
 * note there shows in both, at the indent the caller gives. Between calls this code changes only
 * no_records_, which caps the lines about leaders that led to no record.
 */
#include "voc2tzx/report/RecordReporter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "voc2tzx/decode/RecordVerdict.h"
#include "voc2tzx/signal/Pulse.h"
#include "voc2tzx/tape/CountOf.h"
#include "voc2tzx/tape/TapeSummary.h"
#include "voc2tzx/tape/TzxWriter.h"

namespace voc2tzx {
namespace {

// Places where a record lost bits and read on, listed for each record.
constexpr std::size_t kMostBreakLines = 3;

// Segments are counted from one here, so callers pass an index plus one. A promise of 0 means that
// the number is not known: "segment 3 of 8" then becomes "segment 3".
std::string Of(const FirmwareRecord& f, std::size_t segment) {
    std::string text = "segment " + std::to_string(segment);
    if (f.promised > 0) text += " of " + std::to_string(f.promised);
    return text;
}

const char* VerdictWord(Verdict verdict) {
    switch (verdict) {
        case Verdict::whole: return "whole";
        case Verdict::damaged: return "DAMAGED";
        case Verdict::unchecked: return "CRCs good";
    }
    // Reached only by a value that has no case above; the row then ends without a word.
    return "";
}

// How many segments came good: "4 of 4 segments", "3 of 8 segments good".
std::string SegmentCount(const FirmwareRecord& f) {
    const auto good = static_cast<std::size_t>(
        std::count_if(f.segments.begin(), f.segments.end(), [](const Segment& s) { return s.good(); }));
    // With no promise, a segment that broke off is one more of them.
    const std::size_t of = f.promised > 0 ? f.promised : f.segments.size() + (f.broke_off ? 1 : 0);
    // With a promise the total goes in at once. Without one it is added only when something is
    // wrong: three good segments read "3 segments", but two good ones and a third that broke off
    // read "2 of 3 segments good".
    const std::string text = std::to_string(good) + (f.promised > 0 ? " of " + std::to_string(of) : "");
    const std::string segments = of == 1 && f.promised <= 1 ? " segment" : " segments";
    if (good == of && !f.broke_off) return text + segments;
    if (f.promised == 0) return text + " of " + std::to_string(of) + segments + " good";
    return text + segments + " good";
}

std::string TrailerText(const FirmwareRecord& f) {
    // The trailer is counted in bits, as it need not end on a byte: 35 bits give "4 bytes and 3
    // bits", 32 just "4 bytes".
    const int bytes = f.trailer_bits / 8;
    const int bits = f.trailer_bits % 8;
    std::string text = std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    if (bits > 0) text += " and " + std::to_string(bits) + (bits == 1 ? " bit" : " bits");
    if (!f.trailer_ones) text += ", not all one-bits";
    if (f.trailer_holds_record) text += ", holding a leader and a sync: another record";
    return text;
}

// Why a record with good CRCs has no length to check.
std::string NoLengthReason(const FirmwareRecord& f, bool after_bad_header) {
    // Both callers ask only for an unchecked verdict. The sync byte is tested first, since a
    // header before the record, read well or badly, matters only to data.
    if (!f.IsData()) return "a loader's own sync byte and no header, so no length to check";
    return after_bad_header ? "its header was read with a bad CRC, so no length to check"
                            : "no header before it, so no length to check";
}

}  // namespace

// The verdict is worked out here, once, with the length that the item was promised, and handed on,
// so that the row, the notes and the full account agree. An item of a kind not tested here leaves
// no line.
void RecordReporter::Tell(const PlacedItem& item) {
    if (const auto* f = std::get_if<PlacedFirmware>(&item)) {
        Firmware(f->record, f->firmware, ReportedVerdict(f->firmware, f->data_promised), f->after_bad_header);
    } else if (const auto* raw = std::get_if<PlacedRaw>(&item)) {
        Raw(raw->record);
    } else if (const auto* leader = std::get_if<PlacedLeader>(&item)) {
        NoRecord(leader->leader);
    } else if (const auto* part = std::get_if<PlacedPart>(&item)) {
        Part(part->part, part->number, part->blocks, part->role);
    }
}

void RecordReporter::Firmware(const Record& r, const FirmwareRecord& f, Verdict verdict, bool after_bad_header) {
    // A header whose sync byte was misread still counts as a header here, though IsHeader() goes
    // by the byte and says no. Without that test it would be listed as "other".
    const char* kind = f.IsHeader() || f.misread_header ? "header" : f.IsData() ? "data" : "other";
    if (!settings_.check) {
        std::string detail;
        // HeaderRead() gives null where no header could be read; a header with a bad CRC can then
        // still fall to the segment count below.
        if (const FileHeader* h = f.HeaderRead()) {
            detail = "\"" + h->name + "\" block " + std::to_string(h->block);
        } else if (f.IsHeader() || f.IsData()) {
            detail = SegmentCount(f);
        } else {
            char sync[16];
            std::snprintf(sync, sizeof sync, "sync &%02X, ", f.sync);
            // Only a record of kind "other" without a readable header shows its sync byte in the
            // row; for the rest the kind already tells it.
            detail = sync + SegmentCount(f);
        }
        // The widths are minimums: a detail longer than 28 characters is not cut but pushes the
        // verdict to the right.
        report_.Format("%3d %9.2f s  %-6s %5.0f baud  %-28s %s", r.number, r.start, kind,
                       r.Baud(), detail.c_str(), VerdictWord(verdict));
        Damage(r, f, verdict, after_bad_header, "      ");
        Recovered(r, f, verdict, "      ");
        Channel(r, "      ");
        return;
    }
    const BlockTimings t = TimingsFor(r, settings_.std);
    report_.Format("Record %d at %.3f s: %s record, %.0f baud, sync &%02X, %s", r.number, r.start, kind,
                   r.Baud(), f.sync, CountOf(static_cast<long long>(r.bytes.size()), "byte", "bytes").c_str());
    report_.Format("  leader %s; T-states: pilot %d, sync %d/%d, zero %d, one %d%s",
                   CountOf(r.leader_pulses, "pulse", "pulses").c_str(), t.pilot, t.sync1, t.sync2, t.zero, t.one,
                   t.standard ? " (standard)" : "");
    for (std::size_t i = 0; i < f.segments.size(); ++i) {
        const Segment& s = f.segments[i];
        if (s.good()) {
            report_.Format("  segment %d: CRC &%04X good", static_cast<int>(i + 1), s.stored_crc);
        } else {
            // The offset is the segment's place among the record's bytes; ByteTime turns it into
            // seconds of the recording, so the user can find the spot.
            report_.Format("  segment %d: CRC bad, stored &%04X, computed &%04X, at %.3f s",
                           static_cast<int>(i + 1), s.stored_crc, s.computed_crc,
                           r.ByteTime(s.offset));
        }
    }
    if (f.broke_off) {
        // A segment that broke off is not in f.segments, so its number is one past the last: after
        // three complete ones of eight it is "segment 4 of 8".
        report_.Format("  %s broke off after %s, at %.3f s", Of(f, f.segments.size() + 1).c_str(),
                       CountOf(static_cast<long long>(f.partial_bytes), "byte", "bytes").c_str(), r.end);
        report_.Line("  it ended: " + r.end_reason);
    } else {
        report_.Line("  trailer: " + TrailerText(f));
    }
    Recovered(r, f, verdict, "  ");
    Channel(r, "  ");
    switch (verdict) {
        case Verdict::whole: report_.Line("  verdict: whole"); break;
        case Verdict::damaged:
            // The order matters: a header's or data's own sync byte needs no remark, and a misread
            // header must be told apart before the last text blames the sync byte as foreign.
            report_.Line(f.IsHeader() || f.IsData() ? "  verdict: damaged"
                         : f.misread_header
                             ? "  verdict: damaged: a firmware header whose sync byte was misread"
                             : "  verdict: damaged: its sync byte is neither a header's nor data's");
            break;
        case Verdict::unchecked:
            report_.Line("  verdict: CRCs good; " + NoLengthReason(f, after_bad_header));
            break;
    }
    if (const FileHeader* read = f.HeaderRead()) {
        const FileHeader& h = *read;
        report_.Format("  file \"%s\" block %d%s%s, %s, load &%04X, length %d", h.name.c_str(),
                       h.block, h.first ? ", first" : "", h.last ? ", last" : "",
                       h.TypeName().c_str(), h.load, h.length);
        report_.Format("  file length %d, entry &%04X", h.logical_length, h.entry);
    }
    report_.Format("  pause after it: %.0f ms", r.pause_ms);
}

void RecordReporter::Raw(const Record& r) {
    // Each bit kind other than single_pulse is named full-cycle, so a new kind would need its own
    // word here.
    const char* kind = r.bit_kind == BitKind::single_pulse ? "single-pulse" : "full-cycle";
    if (!settings_.check) {
        report_.Format("%3d %9.2f s  raw    %5.0f baud  %d %s %s", r.number, r.start, r.Baud(), r.bits, kind,
                       r.bits == 1 ? "bit" : "bits");
        Channel(r, "      ");
        return;
    }
    const BlockTimings t = TimingsFor(r, settings_.std);
    report_.Format("Record %d at %.3f s: raw record, %s bits, %.0f baud, %s", r.number, r.start, kind, r.Baud(),
                   CountOf(r.bits, "bit", "bits").c_str());
    report_.Format("  leader %s, %s kept undecoded; T-states: zero %d, one %d",
                   CountOf(r.leader_pulses, "pulse", "pulses").c_str(),
                   CountOf(static_cast<long long>(r.skipped.size()), "pulse", "pulses").c_str(), t.zero, t.one);
    // A raw record has no length to reach: a pause is its normal end.
    const std::string pause = "silence or a dropout at ";
    // The end is recognised by its wording: if the text put into end_reason changes, this prefix
    // must change with it, or a normal pause is reported as "it ended" with its reason.
    if (r.end_reason.starts_with(pause)) {
        report_.Line("  it ends at the pause at " + r.end_reason.substr(pause.size()));
    } else {
        report_.Line("  it ended: " + r.end_reason);
    }
    Channel(r, "  ");
    report_.Format("  pause after it: %.0f ms", r.pause_ms);
}

void RecordReporter::NoRecord(const Record& r) {
    // The count goes up before the test, so it also takes in the leaders that get no line once
    // kMostNoRecordLines are out.
    if (++no_records_ > kMostNoRecordLines) return;
    std::string bits;
    if (r.bits > 0) bits = ", then " + std::to_string(r.bits) + (r.bits == 1 ? " bit" : " bits");
    report_.Format("  - %9.2f s  no record %5.0f baud  leader of %s%s", r.start, r.Baud(),
                   CountOf(r.leader_pulses, "pulse", "pulses").c_str(), bits.c_str());
    report_.Line("      why: " + r.end_reason);
}

void RecordReporter::Part(const KeptPart& part, int number, int blocks, const PartRole& role) {
    char head[96];
    std::snprintf(head, sizeof head, "  - %9.2f s  kept part %d, to %.2f s: ", part.start, number, part.end);
    // Starts empty because a part of any other role adds nothing between the head and its own
    // text.
    char what[96] = "";
    if (role.kind == PartRole::Kind::remains) {
        std::snprintf(what, sizeof what, "the rest of record %d, whose bits were lost at %.2f s: ", role.record,
                      role.lost_at);
    } else if (role.kind == PartRole::Kind::unread_firmware) {
        // For this role lost_at is where the unread record began; for remains, above, it is where
        // the record's bits were lost.
        std::snprintf(what, sizeof what, "a firmware record begun at %.2f s that could not be read: ",
                      role.lost_at);
    }
    report_.Line(head + std::string(what) + part.what);
    // The kinds in order while they are few; past that, how many of each.
    const auto kind = [](const KeptBlock& b) {
        return b.kind == KeptBlock::Kind::tone     ? "tone"
               : b.kind == KeptBlock::Kind::pulses ? "pulses"
               : b.single_pulse                    ? "data by single pulses"
                                                   : "data";
    };
    std::string kinds;
    if (part.blocks.size() <= kMostKindsListed) {
        for (const KeptBlock& b : part.blocks) kinds += (kinds.empty() ? "" : ", ") + std::string(kind(b));
    } else {
        // A vector rather than a map keeps the kinds in the order they first appear. There are
        // four names at most, so a linear search will do. Tone, data, tone, data would give "2
        // tones, 2 data blocks".
        std::vector<std::pair<std::string, int>> counts;
        for (const KeptBlock& b : part.blocks) {
            auto at = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == kind(b); });
            if (at == counts.end()) {
                counts.emplace_back(kind(b), 1);
            } else {
                ++at->second;
            }
        }
        for (const auto& [name, count] : counts) {
            const std::string many = name == "tone" ? "tones" : name == "pulses" ? "runs of pulses" : name + " blocks";
            kinds += (kinds.empty() ? "" : ", ") + std::to_string(count) + " " + (count == 1 ? name : many);
        }
    }
    // A tone, its two sync pulses and the data behind them go as one turbo block.
    const bool turbo = static_cast<std::size_t>(blocks) < part.blocks.size();
    // The number counts blocks written, while the kinds describe blocks kept, so they can differ:
    // a tone, its pulses and its data written together read "1 block: tone, pulses, data".
    report_.Line("      written as " + std::to_string(blocks) + (blocks == 1 ? " block: " : " blocks: ") + kinds +
                 (turbo ? " (a tone, its sync and its data as one turbo block)" : ""));
    if (part.may_be_incomplete) {
        // The place and the reason come from the same optional value, so they may be read only
        // after the test above.
        report_.Format("      kept part %d, %.2f s: %s; the part may be incomplete", number, part.may_be_incomplete->at,
                       part.may_be_incomplete->why.c_str());
    }
}

void RecordReporter::Channel(const Record& r, const char* indent) {
    // Channel 0 is the mix, or a mono recording, and gets no line.
    if (r.channel == 1) report_.Line(std::string(indent) + "from the left channel");
    if (r.channel == 2) report_.Line(std::string(indent) + "from the right channel");
}

void RecordReporter::Recovered(const Record& r, const FirmwareRecord& f, Verdict verdict, const char* indent) {
    const std::string in(indent);
    if (!r.recovered.empty()) {
        // The text is the name of the attempt that found the record, such as "a band-pass", so it
        // has to read on after "with".
        report_.Line(in + "no record at first; found on a second reading, with " + r.recovered);
    }
    for (std::size_t i = 0; i < r.breaks.size() && i < kMostBreakLines; ++i) {
        const Break& b = r.breaks[i];
        // Within a bit's length no stretch of bits was lost: one pulse was misread.
        if ((b.end - b.start) * kTStatesPerSecond <= 2 * r.one_pulse) {
            report_.Format("%sa pulse that fits neither bit at %.3f s; read on after it", indent, b.start);
        } else if (std::lround(b.start * 1000) == std::lround(b.end * 1000)) {
            // Printed to the millisecond, both ends would look the same, so the length is told
            // instead: from 12.3396 s to 12.3404 s both round to 12.340, and the line says 0.80
            // ms.
            report_.Format("%sbits lost at %.3f s, for %.2f ms; read on after it", indent, b.start,
                           (b.end - b.start) * 1000);
        } else {
            report_.Format("%sbits lost from %.3f s to %.3f s; read on after it", indent, b.start, b.end);
        }
    }
    if (r.breaks.size() > kMostBreakLines) {
        // With seven breaks three are listed and this says "4 more places". The list is longer
        // than the limit here, so back() has an element to give.
        const auto more = static_cast<long long>(r.breaks.size() - kMostBreakLines);
        report_.Format("%s... and at %s, the last at %.3f s", indent,
                       CountOf(more, "more place", "more places").c_str(), r.breaks.back().start);
    }
    if (!r.found_again.empty()) {
        report_.Line(in + "found again after the damage by their CRC: " + Ranges(r.found_again));
    }
    // Segments taken from another reading, by which reading.
    std::vector<std::string> hows;
    // Each way of reading is kept once, in the order it first helped; the loop below then gathers
    // its segments into one line.
    for (const auto& [segment, how] : r.retried) {
        if (std::find(hows.begin(), hows.end(), how) == hows.end()) hows.push_back(how);
    }
    for (const std::string& how : hows) {
        std::vector<int> segments;
        for (const auto& [segment, by] : r.retried) {
            if (by == how) segments.push_back(segment);
        }
        // Attempts add segments in the order they mend them, which need not be ascending over
        // several readings, so they are sorted before Ranges puts them into words.
        std::sort(segments.begin(), segments.end());
        report_.Line(in + (segments.size() == 1 ? "segment " : "segments ") + Ranges(segments) +
                     " recovered, " + how);
    }
    // The list of good segments helps only where bits were lost or segments replaced and the
    // record is still damaged; otherwise the verdict or the lines on bad CRCs tell enough.
    if ((r.breaks.empty() && r.retried.empty()) || verdict != Verdict::damaged) return;
    std::vector<int> good;
    for (std::size_t i = 0; i < f.segments.size(); ++i) {
        if (f.segments[i].good()) good.push_back(static_cast<int>(i + 1));
    }
    report_.Line(in + "segments with a good CRC: " + (good.empty() ? std::string("none") : Ranges(good)));
}

void RecordReporter::Damage(const Record& r, const FirmwareRecord& f, Verdict verdict, bool after_bad_header,
                            const char* indent) {
    const std::string in(indent);
    if (verdict == Verdict::unchecked) {
        // For an unchecked record the missing length is all that is told. Below this the verdict
        // is no longer looked at: each note depends on its own flag, so even a whole record can
        // get the one on its trailer.
        report_.Line(in + NoLengthReason(f, after_bad_header));
        return;
    }
    if (f.misread_header) {
        // Tested before the general case, or a header with one misread byte would be taken for a
        // protected tape and the user sent to /slock2.
        report_.Format("%sa firmware header, its CRC good, but its sync byte misread as &%02X (a header's is "
                       "&2C): the CPC would pass it by",
                       indent, f.sync);
    } else if (!f.IsHeader() && !f.IsData()) {
        report_.Format("%ssync byte &%02X is neither a header's (&2C) nor data's (&16): "
                       "a protected tape? try /slock2",
                       indent, f.sync);
    }
    for (std::size_t i = 0; i < f.segments.size(); ++i) {
        if (f.segments[i].good()) continue;
        report_.Format("%sCRC bad in %s, read from %.3f s", indent, Of(f, i + 1).c_str(),
                       r.ByteTime(f.segments[i].offset));
    }
    if (f.trailer_holds_record) report_.Line(in + "its trailer holds a leader and a sync: another record");
    if (f.broke_off) {
        // As in the full account, the broken segment is numbered one past the complete ones, and
        // r.end is where its last bits were read.
        report_.Format("%sbroke off in %s after %s, at %.3f s", indent, Of(f, f.segments.size() + 1).c_str(),
                       CountOf(static_cast<long long>(f.partial_bytes), "byte", "bytes").c_str(), r.end);
        report_.Line(in + "it ended: " + r.end_reason);
    }
}

}  // namespace voc2tzx
