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

std::string ModeName(const DecodeSettings& s) {
    switch (s.slock) {
        case 1: return "Speedlock 1: first " + std::to_string(s.slock_value) + " firmware, then raw full-cycle bits";
        case 2: return "Speedlock 2: raw full-cycle bits";
        case 3: return "Speedlock 3: first " + std::to_string(s.slock_value) + " firmware, then raw single-pulse bits";
        case 4: return "Speedlock 4: raw single-pulse bits";
        default: return "firmware records";
    }
}

std::string SegmentList(const FirmwareRecord& f, bool good) {
    std::string text;
    for (std::size_t i = 0; i < f.segments.size(); ++i) {
        if (f.segments[i].good() != good) continue;
        if (!text.empty()) text += ",";
        text += std::to_string(i + 1);
    }
    return text;
}

std::string Status(const FirmwareRecord& f) {
    if (!f.Complete()) {
        return "broke off in segment " + std::to_string(f.segments.size() + 1) + " after " +
               std::to_string(f.partial_bytes) + " bytes";
    }
    if (!f.AllCrcsGood()) return "CRC bad in segment " + SegmentList(f, false);
    return "ok";
}

class RecordReporter {
public:
    RecordReporter(Report& report, const DecodeSettings& settings)
        : report_(report), settings_(settings) {}

    void Firmware(const Record& r, const FirmwareRecord& f) {
        const BlockTimings t = TimingsFor(r, settings_.std);
        const char* kind = f.IsHeader() ? "header" : f.IsData() ? "data" : "other";
        if (!settings_.check) {
            std::string detail;
            if (f.header) {
                detail = "\"" + f.header->name + "\" block " + std::to_string(f.header->block);
            } else {
                detail = std::to_string(f.segments.size()) + " segment(s)";
            }
            report_.Format("%3d %9.2f s  %-6s %5.0f baud  %-24s %s", r.number, r.start, kind,
                           r.Baud(), detail.c_str(), Status(f).c_str());
            if (!f.Complete()) report_.Line("      it ended: " + r.end_reason);
            return;
        }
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
                report_.Format("  segment %d: CRC bad, stored &%04X, computed &%04X",
                               static_cast<int>(i + 1), s.stored_crc, s.computed_crc);
            }
        }
        if (!f.Complete()) {
            report_.Format("  broke off in segment %d after %d bytes: %s",
                           static_cast<int>(f.segments.size() + 1), static_cast<int>(f.partial_bytes),
                           r.end_reason.c_str());
        } else if (!f.trailer_whole) {
            report_.Line("  trailer short");
        }
        if (f.header) {
            const FileHeader& h = *f.header;
            report_.Format("  file \"%s\" block %d%s%s, %s, load &%04X, length %d", h.name.c_str(),
                           h.block, h.first ? ", first" : "", h.last ? ", last" : "",
                           h.TypeName().c_str(), h.load, h.length);
            report_.Format("  file length %d, entry &%04X", h.logical_length, h.entry);
        }
        report_.Format("  pause after it: %.0f ms", r.pause_ms);
    }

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

private:
    Report& report_;
    const DecodeSettings& settings_;
};

bool NamesTheInput(const Options& o) {
    return o.output == o.input || platform::SameFile(o.input, o.output);
}

}  // namespace

int Convert(const Options& options, Report& report) {
    const DecodeSettings& s = options.settings;
    report.Line(std::string(kConverterTitle));
    if (NamesTheInput(options)) {
        report.Line("The output '" + options.output +
                    "' names the recording itself; it is left untouched. Choose another name.");
        return kExitFailed;
    }
    try {
        auto source = OpenRecording(options.input);
        // The format is known once the first sound has been read. Damage met
        // before it leaves nothing to keep; after it, the sound ends there.
        std::vector<float> samples;
        double rate = 0;
        bool more = source->Next(samples, rate);
        std::optional<std::string> damage;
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

        std::optional<TzxWriter> writer;
        TapeSummary summary;
        RecordReporter reporter(report, s);
        int records = 0;
        RecordDecoder decoder(s, [&](Record&& record) {
            ++records;
            if (record.raw) {
                reporter.Raw(record);
                summary.AddRaw();
            } else {
                const FirmwareRecord firmware =
                    ReadFirmwareRecord(record.bytes, record.UsedBitsInLastByte());
                reporter.Firmware(record, firmware);
                summary.AddFirmware(firmware);
            }
            if (!writer) {
                writer.emplace(options.output);
                writer->TextDescription(std::string(kConverterTitle));
            }
            writer->WriteRecord(record, s.std);
        });
        EdgeDetector edges(s.diff, [&decoder](const Pulse& pulse) { decoder.Add(pulse); });

        while (more) {
            edges.Feed(samples, rate);
            more = next();
        }
        edges.Finish();
        decoder.Finish(edges.Now());

        for (const auto& note : source->TakeNotes()) report.Line(note);
        if (damage) {
            report.Format("Reading '%s' stopped at %.2f s:", options.input.c_str(), edges.Now());
            report.Line(*damage);
        }
        report.Line("");
        if (records == 0) {
            report.Format("No record found in '%s' (%.1f s): no tape image was written.",
                          options.input.c_str(), edges.Now());
            report.Line("Check the recording's level, or lower /pilot or raise /maxp.");
            return kExitFailed;
        }
        for (const auto& line : summary.Lines()) report.Line(line);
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
        report.Line(error.what());
        return kExitFailed;
    } catch (const std::bad_alloc&) {
        report.Line("Out of memory while converting '" + options.input + "'.");
        return kExitFailed;
    }
}

}  // namespace voc2tzx
