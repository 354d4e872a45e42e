/*
 * Turns sound into a tape image and a report in a single pass. `ConvertFrom` pulls pieces of sound
 * from a source and feeds them to the edge detector; its pulses go to the record decoder, which
 * calls back with what it makes of them. That callback does the rest for a record: report,
 * summary, image. Two things outlive a single callback: the segment count a header promises for
 * the data after it, and the writer, which the first record brings into being. The detector and
 * then the decoder must be finished before any totals are read.
 */
#include "voc2tzx/Conversion.h"

#include <cmath>
#include <optional>

#include "platform/Files.h"
#include "voc2tzx/EdgeDetector.h"
#include "voc2tzx/FirmwareRecord.h"
#include "voc2tzx/InputError.h"
#include "voc2tzx/RecordDecoder.h"
#include "voc2tzx/SampleSource.h"
#include "voc2tzx/TapeSummary.h"
#include "voc2tzx/TzxWriter.h"
#include "voc2tzx/Version.h"

namespace voc2tzx {
namespace {

// The words for the report's "Mode:" line. `slock_value` appears only for modes 1 and 3, where it
// splits the records into firmware ones and raw ones; 0 and any value outside 1 to 4 read as plain
// firmware.
std::string ModeName(const DecodeSettings& s) {
    switch (s.slock) {
        case 1: return "Speedlock 1: first " + std::to_string(s.slock_value) + " firmware, then raw full-cycle bits";
        case 2: return "Speedlock 2: raw full-cycle bits";
        case 3: return "Speedlock 3: first " + std::to_string(s.slock_value) + " firmware, then raw single-pulse bits";
        case 4: return "Speedlock 4: raw single-pulse bits";
        default: return "firmware records";
    }
}

// A leader that led to no record is listed this many times; the rest are counted.
constexpr int kMostNoRecordLines = 50;
// A run of leader pulses this long is worth a hint about /pilot.
constexpr int kHintRun = 64;

// Takes a number counted from 1. With 5 segments promised, the second reads "segment 2 of 5"; with
// no promise (0) it is just "segment 2", so an unknown length is not shown as a total.
std::string Of(const FirmwareRecord& f, std::size_t segment) {
    std::string text = "segment " + std::to_string(segment);
    if (f.promised > 0) text += " of " + std::to_string(f.promised);
    return text;
}

const char* VerdictWord(const FirmwareRecord& f) {
    switch (f.Judge()) {
        case Verdict::whole: return "whole";
        case Verdict::damaged: return "DAMAGED";
        case Verdict::unchecked: return "CRCs good; length unknown";
    }
    // Reached only by a value outside the three verdicts; a new verdict needs its own case above,
    // or its column in the report stays empty.
    return "";
}

// The trailer is counted in bits, as it need not end on a byte: 35 bits read "4 bytes and 3 bits",
// 32 read "4 bytes", and 3 read "0 bytes and 3 bits".
std::string TrailerText(const FirmwareRecord& f) {
    const int bytes = f.trailer_bits / 8;
    const int bits = f.trailer_bits % 8;
    std::string text = std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    if (bits > 0) text += " and " + std::to_string(bits) + (bits == 1 ? " bit" : " bits");
    if (!f.trailer_ones) text += ", not all one-bits";
    return text;
}

// Writes a record either as one line with its damage below it, or, under `check`, as a paragraph
// of measurements. It keeps references to the report and the settings, so both must outlive it;
// its own state is just the count of leaders without a record.
class RecordReporter {
public:
    RecordReporter(Report& report, const DecodeSettings& settings)
        : report_(report), settings_(settings) {}

    // Expects the record and the firmware reading made from that same record: times and speed come
    // from `r`, segments and verdict from `f`, and segment offsets are turned into times through
    // `r`.
    void Firmware(const Record& r, const FirmwareRecord& f) {
        const char* kind = f.IsHeader() ? "header" : f.IsData() ? "data" : "other";
        if (!settings_.check) {
            std::string detail;
            if (f.header) {
                // A header that could be read shows its file name. One without a readable `header`
                // falls to the next case and is described by its segments, as data is.
                detail = "\"" + f.header->name + "\" block " + std::to_string(f.header->block);
            } else if (f.IsHeader() || f.IsData()) {
                detail = std::to_string(f.segments.size());
                if (f.promised > 0) detail += " of " + std::to_string(f.promised);
                // Singular only when one segment was found and no more were promised: "1 segment",
                // "1 of 1 segment", but "1 of 3 segments".
                detail += f.segments.size() == 1 && f.promised <= 1 ? " segment" : " segments";
            } else {
                // Six characters of text, at most eight hex digits and the closing zero make 15,
                // so the buffer holds any 32-bit value.
                char sync[16];
                std::snprintf(sync, sizeof sync, "sync &%02X", f.sync);
                detail = sync;
            }
            report_.Format("%3d %9.2f s  %-6s %5.0f baud  %-28s %s", r.number, r.start, kind,
                           r.Baud(), detail.c_str(), VerdictWord(f));
            // Called whatever the verdict; for a header or data with good CRCs that did not break
            // off it adds no line.
            Damage(r, f, "      ");
            return;
        }
        // Uses the same `std` tolerance that is handed to the writer with the record; keep the two
        // alike, or the T-states shown could differ from those in the image.
        const BlockTimings t = TimingsFor(r, settings_.std);
        report_.Format("Record %d at %.3f s: %s record, %.0f baud, sync &%02X, %d bytes", r.number,
                       r.start, kind, r.Baud(), f.sync, static_cast<int>(r.bytes.size()));
        report_.Format("  leader %d pulses; T-states: pilot %d, sync %d/%d, zero %d, one %d%s",
                       r.leader_pulses, t.pilot, t.sync1, t.sync2, t.zero, t.one,
                       t.standard ? " (standard)" : "");
        for (std::size_t i = 0; i < f.segments.size(); ++i) {
            const Segment& s = f.segments[i];
            if (s.good()) {
                report_.Format("  segment %d: CRC &%04X good", static_cast<int>(i + 1), s.stored_crc);
            } else {
                report_.Format("  segment %d: CRC bad, stored &%04X, computed &%04X, at %.3f s",
                               static_cast<int>(i + 1), s.stored_crc, s.computed_crc,
                               r.ByteTime(s.offset));
            }
        }
        // `segments` holds the ones read to their end, so the broken one is the next: after 3 of
        // 5, it is "segment 4 of 5". A record that broke off has no trailer to describe, hence one
        // or the other.
        if (f.broke_off) {
            report_.Format("  %s broke off after %d bytes, at %.3f s",
                           Of(f, f.segments.size() + 1).c_str(), static_cast<int>(f.partial_bytes),
                           r.end);
            report_.Line("  it ended: " + r.end_reason);
        } else {
            report_.Line("  trailer: " + TrailerText(f));
        }
        switch (f.Judge()) {
            case Verdict::whole: report_.Line("  verdict: whole"); break;
            case Verdict::damaged:
                // A bad sync byte also counts as damage here, and gets its own wording, since the
                // CRC lines above may all say good.
                report_.Line(f.IsHeader() || f.IsData()
                                 ? "  verdict: damaged"
                                 : "  verdict: damaged: its sync byte is neither a header's nor data's");
                break;
            case Verdict::unchecked:
                report_.Line("  verdict: CRCs good, but no header before it gave its length");
                break;
        }
        // Depends on `header` alone and not on the verdict, so the fields of a damaged header are
        // shown too when they could be read.
        if (f.header) {
            const FileHeader& h = *f.header;
            report_.Format("  file \"%s\" block %d%s%s, %s, load &%04X, length %d", h.name.c_str(),
                           h.block, h.first ? ", first" : "", h.last ? ", last" : "",
                           h.TypeName().c_str(), h.load, h.length);
            report_.Format("  file length %d, entry &%04X", h.logical_length, h.entry);
        }
        report_.Format("  pause after it: %.0f ms", r.pause_ms);
    }

    // Raw bits have no segments or CRCs to judge, so no verdict is given; why the record ended is
    // the only clue to its quality, and it is shown under `check` only.
    void Raw(const Record& r) {
        const char* kind = r.bit_kind == BitKind::single_pulse ? "single-pulse" : "full-cycle";
        if (!settings_.check) {
            report_.Format("%3d %9.2f s  raw    %5.0f baud  %d %s bits", r.number, r.start,
                           r.Baud(), r.bits, kind);
            return;
        }
        const BlockTimings t = TimingsFor(r, settings_.std);
        report_.Format("Record %d at %.3f s: raw record, %s bits, %.0f baud, %d bits", r.number,
                       r.start, kind, r.Baud(), r.bits);
        report_.Format("  leader %d pulses, %d pulses kept undecoded; T-states: zero %d, one %d",
                       r.leader_pulses, static_cast<int>(r.skipped.size()), t.zero, t.one);
        report_.Line("  it ended: " + r.end_reason);
        report_.Format("  pause after it: %.0f ms", r.pause_ms);
    }

    void NoRecord(const Record& r) {
        // Counts first and then compares, so the total goes on growing after the listing stops:
        // with 53 such leaders, 50 are listed and `no_records()` gives 53.
        if (++no_records_ > kMostNoRecordLines) return;
        std::string bits;
        if (r.bits > 0) bits = ", then " + std::to_string(r.bits) + (r.bits == 1 ? " bit" : " bits");
        report_.Format("  - %9.2f s  no record %5.0f baud  leader of %d pulses%s", r.start, r.Baud(),
                       r.leader_pulses, bits.c_str());
        report_.Line("      why: " + r.end_reason);
    }

    int no_records() const { return no_records_; }

private:
    // Which segment, why, and where: one line each, so that none is cut.
    void Damage(const Record& r, const FirmwareRecord& f, const char* indent) {
        const std::string in(indent);
        // With an unknown sync byte this one line stands for all the damage; CRC faults and a
        // break-off are not listed after it.
        if (!f.IsHeader() && !f.IsData()) {
            report_.Format("%ssync byte &%02X is neither a header's (&2C) nor data's (&16): "
                           "a protected tape? try /slock2",
                           indent, f.sync);
            return;
        }
        for (std::size_t i = 0; i < f.segments.size(); ++i) {
            if (f.segments[i].good()) continue;
            report_.Format("%sCRC bad in %s, read from %.3f s", indent, Of(f, i + 1).c_str(),
                           r.ByteTime(f.segments[i].offset));
        }
        if (f.broke_off) {
            report_.Format("%sbroke off in %s after %d bytes, at %.3f s", indent,
                           Of(f, f.segments.size() + 1).c_str(), static_cast<int>(f.partial_bytes),
                           r.end);
            report_.Line(in + "it ended: " + r.end_reason);
        }
    }

    Report& report_;
    const DecodeSettings& settings_;
    int no_records_ = 0;
};

// What would help when nothing was found, from what the decoder saw.
std::string Hint(const RecordDecoder& d, const DecodeSettings& s) {
    char text[160];
    if (d.Pulses() < 2) {
        // The temporary string behind `c_str()` lives until the whole call has ended, so the
        // pointer holds here; moved into a variable of its own before the call, it would dangle.
        std::snprintf(text, sizeof text, "No signal was found: check the recording's level%s.",
                      s.diff > 50 ? (", or lower /diff (now " + std::to_string(s.diff) + ")").c_str()
                                  : "");
    } else if (d.Leaders() > 0) {
        std::snprintf(text, sizeof text,
                      "%d leader(s) led to no record: %stry /slock2 for a protected tape.",
                      d.Leaders(),
                      s.maxp < 50 ? ("raise /maxp (now " + std::to_string(s.maxp) + "), or ").c_str()
                                  : "");
    } else if (d.LongestRun() >= kHintRun && d.LongestRun() < s.pilot) {
        // With /pilot at 512 and a longest run of 100, this advises 100 or less. A run below
        // `kHintRun` is taken for chance and gets the general advice instead.
        std::snprintf(text, sizeof text,
                      "The longest leader had %d pulses: lower /pilot (now %d) to %d or less.",
                      d.LongestRun(), s.pilot, d.LongestRun());
    } else if (s.maxp < 50) {
        std::snprintf(text, sizeof text,
                      "No leader was found: check the recording's level, or raise /maxp (now %d).",
                      s.maxp);
    } else {
        std::snprintf(text, sizeof text, "No leader was found: check the recording's level.");
    }
    return text;
}

// Equal names are caught without asking the platform; `SameFile` adds the case of one file under
// two names.
bool NamesTheInput(const Options& o) {
    return o.output == o.input || platform::SameFile(o.input, o.output);
}

// The conversion wherever the recording comes from and the image goes.
template <typename OpenSource, typename MakeWriter>
int ConvertFrom(const Options& options, Report& report, OpenSource open_source,
                MakeWriter make_writer) {
    const DecodeSettings& s = options.settings;
    try {
        std::unique_ptr<SampleSource> source = open_source();
        // The format is known once the first sound has been read. Damage met
        // before it leaves nothing to keep; after it, the sound ends there.
        std::vector<float> samples;
        double rate = 0;
        // Called directly and not through `next`, so an `InputError` here reaches the outer catch
        // and fails the run. If there is no sound at all, `more` is false and the loop below is
        // skipped.
        bool more = source->Next(samples, rate);
        std::optional<std::string> damage;
        // Damage looks like the end of the sound to the loop, so the detector and decoder are
        // still finished and the records before it are kept. The message waits in `damage` until
        // those records have been reported.
        auto next = [&] {
            try {
                return source->Next(samples, rate);
            } catch (const InputError& error) {
                damage = error.what();
                return false;
            }
        };
        report.Line("Input: " + options.input + " (" + source->Description() + ")");
        report.Format("Settings: maxp %d%%, diff %d%%, pilot %d, std %d%%, slskip %d", s.maxp,
                      s.diff, s.pilot, s.std, s.slskip);
        report.Line("Mode: " + ModeName(s) + (s.check ? ", check" : ""));
        report.Line("");

        // Empty until a record is found, so a run without records makes no writer and no image.
        std::optional<TzxWriter> writer;
        TapeSummary summary;
        RecordReporter reporter(report, s);
        int records = 0;
        // A data record's length comes from the header read just before it.
        std::optional<std::size_t> data_segments;
        // The callback holds references to the locals above, and the detector's callback holds one
        // to the decoder, so keep this order of declaration: each must exist before, and be
        // destroyed after, what refers to it.
        RecordDecoder decoder(s, [&](Record&& record) {
            // Leaves before `data_segments` is touched, so a false leader between a header and its
            // data does not lose the promised length.
            if (record.no_record) {
                reporter.NoRecord(record);
                return;
            }
            ++records;
            if (record.raw) {
                reporter.Raw(record);
                summary.AddRaw();
                // A raw record breaks the pairing: data after it must not be measured by an older
                // header.
                data_segments.reset();
            } else {
                const FirmwareRecord firmware =
                    ReadFirmwareRecord(record.bytes, record.UsedBitsInLastByte(), data_segments);
                // Cleared only after the reading above has used it, then set again if this record
                // is itself a header. A length thus serves one record: in header, data, data, the
                // second data record gets none.
                data_segments.reset();
                if (firmware.header) data_segments = firmware.header->DataSegments();
                reporter.Firmware(record, firmware);
                summary.AddFirmware(firmware);
            }
            // The description is written as soon as the writer exists, which puts it ahead of the
            // first record.
            if (!writer) {
                make_writer(writer);
                writer->TextDescription(std::string(kConverterTitle));
            }
            // Damaged records are written as well; the verdict affects the report and the summary,
            // not the image or the exit status.
            writer->WriteRecord(record, s.std);
        });
        EdgeDetector edges(s.diff, [&decoder](const Pulse& pulse) { decoder.Add(pulse); });

        // The first piece is already in `samples`, so each turn feeds before it fetches; the other
        // way round would drop that piece.
        while (more) {
            edges.Feed(samples, rate);
            more = next();
        }
        // The detector may still hold a last pulse, which has to reach the decoder before the
        // decoder is told that the sound is over.
        edges.Finish();
        decoder.Finish(edges.Now());

        for (const auto& note : source->TakeNotes()) report.Line(note);
        if (reporter.no_records() > kMostNoRecordLines) {
            report.Format("  ... and %d more leaders that led to no record",
                          reporter.no_records() - kMostNoRecordLines);
        }
        if (damage) {
            report.Format("Reading '%s' stopped at %.2f s:", options.input.c_str(), edges.Now());
            report.Line(*damage);
        }
        report.Line("");
        // This return also protects the uses of `writer` below, which has a value only if
        // `records` is above 0. Damaged sound without a record ends here too, as failed and not as
        // incomplete.
        if (records == 0) {
            report.Format("No record found in '%s' (%.1f s): no tape image was written.",
                          options.input.c_str(), edges.Now());
            report.Line(Hint(decoder, s));
            return kExitFailed;
        }
        for (const auto& line : summary.Lines()) report.Line(line);
        if (reporter.no_records() > kMostNoRecordLines) {
            report.Format("  %d leader(s) led to no record, the first %d listed above: raise /pilot "
                          "(now %d) to pass over short bursts",
                          reporter.no_records(), kMostNoRecordLines, s.pilot);
        } else if (reporter.no_records() > 0) {
            report.Format("  %d leader(s) led to no record, each listed above", reporter.no_records());
        }
        // The only commit, reached after all records have been written; the lines that announce
        // the image come after it, so a commit that throws is never reported as a success.
        writer->Commit();
        if (damage) {
            report.Format("Tape image '%s': %d records in %d blocks, from the first %.2f s only.",
                          options.output.c_str(), records, writer->blocks(), edges.Now());
            report.Line("For the records after that point, record that part of the tape again.");
            return kExitIncomplete;
        }
        report.Format("Tape image '%s': %d records in %d blocks.", options.output.c_str(), records,
                      writer->blocks());
        return kExitConverted;
    } catch (const InputError& error) {
        // Takes input errors from opening the source or from its first piece; later ones from
        // reading are caught in `next`.
        report.Line(error.what());
        return kExitFailed;
    } catch (const std::bad_alloc&) {
        report.Line("Out of memory while converting '" + options.input + "'.");
        return kExitFailed;
    }
}

}  // namespace

int Convert(const Options& options, Report& report) {
    report.Line(std::string(kConverterTitle));
    // Has to come before the source is opened and any writer is made, as the output would
    // otherwise be written over the recording.
    if (NamesTheInput(options)) {
        report.Line("The output '" + options.output +
                    "' names the recording itself; it is left untouched. Choose another name.");
        return kExitFailed;
    }
    // Opening is passed on as a function so that it runs inside the try block of `ConvertFrom`,
    // where a failure becomes a line in the report and an exit status.
    return ConvertFrom(
        options, report, [&] { return OpenRecording(options.input); },
        [&](std::optional<TzxWriter>& writer) { writer.emplace(options.output); });
}

// Has no name check, as the output is a vector; `options.input` and `options.output` serve only as
// names in the report. If no record is found, `image` is left as the caller passed it.
int ConvertToMemory(const Options& options,
                    const std::function<std::unique_ptr<SampleSource>()>& open,
                    std::vector<std::uint8_t>& image, Report& report) {
    report.Line(std::string(kConverterTitle));
    return ConvertFrom(options, report, open,
                       [&](std::optional<TzxWriter>& writer) { writer.emplace(image); });
}

}  // namespace voc2tzx
