#include "voc2tzx/pipeline/Conversion.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Cores.h"
#include "platform/Files.h"
#include "voc2tzx/Version.h"
#include "voc2tzx/input/InputError.h"
#include "voc2tzx/input/SampleSource.h"
#include "voc2tzx/pipeline/HelperThreads.h"
#include "voc2tzx/pipeline/Pipeline.h"
#include "voc2tzx/pipeline/Reading.h"
#include "voc2tzx/pipeline/Schedule.h"
#include "voc2tzx/pipeline/TapeFeed.h"
#include "voc2tzx/recover/SampleWindow.h"
#include "voc2tzx/tape/CountOf.h"
#include "voc2tzx/report/Hint.h"
#include "voc2tzx/report/RecordReporter.h"
#include "voc2tzx/tape/TapeBuilder.h"

namespace voc2tzx {
namespace {

// A damaged record is read again from this many seconds of recent samples:
// the longest firmware record and the pause before the next one is known.
constexpr double kWindowSeconds = 40;

std::string ModeName(const DecodeSettings& s) {
    switch (s.slock) {
        case 1: return "Speedlock 1: first " + std::to_string(s.slock_value) + " firmware, then raw full-cycle bits";
        case 2: return "Speedlock 2: raw full-cycle bits";
        case 3: return "Speedlock 3: first " + std::to_string(s.slock_value) + " firmware, then raw single-pulse bits";
        case 4: return "Speedlock 4: raw single-pulse bits";
        default: return "firmware records";
    }
}

void ReportInput(Report& report, const Options& options, const SampleSource& source, bool stereo) {
    const DecodeSettings& s = options.settings;
    report.Line("Input: " + options.input + " (" + source.Description() + ")");
    report.Format("Settings: maxp %d%%, diff %d%%, pilot %d, std %d%%, slskip %d", s.maxp, s.diff, s.pilot,
                  s.std, s.slskip);
    report.Line("Mode: " + ModeName(s) + (s.check ? ", check" : ""));
    if (stereo) {
        report.Line("Stereo: each channel and the mix are read; a record comes from the mix");
        report.Line("unless its lines say otherwise.");
    }
}

// "4 records", or "4 records, 2 kept parts".
std::string Contents(const TapeBuilder& tape) {
    std::string text = CountOf(tape.records(), "record", "records");
    if (tape.parts() > 0) text += ", " + CountOf(tape.parts(), "kept part", "kept parts");
    return text;
}

// The one rule for the status of a conversion that wrote an image.
int ExitStatus(const TapeSummary& summary, bool recording_ends_in_damage) {
    if (recording_ends_in_damage) return kExitIncomplete;
    if (!summary.AllWhole() || summary.IncompleteParts() > 0) return kExitDamaged;
    return kExitConverted;
}

// The report's end: what was found, what to try, and where the image
// stands. Returns the exit status.
int ReportTape(Report& report, const Options& options, TapeBuilder& tape, int no_records, const Reading& mix,
               const std::optional<std::string>& damage) {
    const DecodeSettings& s = options.settings;
    if (no_records > kMostNoRecordLines) {
        report.Format("  ... and %d more leaders that led to no record", no_records - kMostNoRecordLines);
    }
    if (damage) {
        report.Format("Reading '%s' stopped at %.2f s:", options.input.c_str(), mix.End());
        report.Line(*damage);
    }
    report.Line("");
    if (tape.records() == 0 && tape.parts() == 0) {
        report.Format("No record found in '%s' (%.1f s): no tape image was written.", options.input.c_str(),
                      mix.End());
        report.Line(Hint(mix.decoder(), s));
        return kExitFailed;
    }
    for (const auto& line : tape.summary().Lines()) report.Line(line);
    if (no_records > kMostNoRecordLines) {
        report.Format("  %d leaders led to no record, the first %d listed above: raise /pilot "
                      "(now %d) to pass over short bursts",
                      no_records, kMostNoRecordLines, s.pilot);
    } else if (no_records > 0) {
        report.Line("  " + CountOf(no_records, "leader", "leaders") + " led to no record, " +
                    (no_records == 1 ? "listed above" : "each listed above"));
    }
    const std::optional<double> cut = damage ? std::optional<double>(mix.End()) : std::nullopt;
    for (const auto& line : tape.summary().Advice(s, cut)) report.Line(line);
    tape.writer()->Commit();
    // The image is the front end's to keep or throw away: a trial (the
    // check mode) throws it away, so the report names no file.
    const char* image = s.check ? "Tape image checked (a trial keeps no image)" : "Tape image written";
    if (damage) {
        report.Format("%s: %s, from the first %.2f s only.", image, Contents(tape).c_str(), mix.End());
        report.Line("For the records after that point, record that part of the tape again.");
    } else {
        report.Format("%s: %s.", image, Contents(tape).c_str());
    }
    return ExitStatus(tape.summary(), damage.has_value());
}

unsigned CoresFor(const Options& o) { return o.cores != 0 ? o.cores : platform::UsableCores(); }

bool NamesTheInput(const Options& o) { return o.output == o.input || platform::SameFile(o.input, o.output); }

// The conversion wherever the recording comes from and the image goes.
template <typename OpenSource>
int RunConversion(const Options& options, Report& report, OpenSource open_source,
                const TapeBuilder::MakeWriter& make_writer) {
    const DecodeSettings& s = options.settings;
    std::string body;  // the records' lines, until the notes are known
    try {
        std::unique_ptr<SampleSource> source = open_source();
        // The format is known once the first sound has been read. Damage met
        // before it leaves nothing to keep; after it, the sound ends there.
        PcmPiece piece;
        bool more = source->NextPiece(piece);
        std::optional<std::string> damage;
        const std::function<void()> next = [&] {
            try {
                more = source->NextPiece(piece);
            } catch (const InputError& error) {
                damage = error.what();
                more = false;
            }
        };
        // A stereo recording is read three times: the mix and each channel,
        // each record kept from the one that read most of it.
        const bool stereo = more && piece.format.channels >= 2;
        ReportInput(report, options, *source, stereo);

        const std::size_t count = stereo ? 3 : 1;
        const Schedule schedule = ScheduleFor(CoresFor(options), count);
        // One pool for the stages and the work beside them.
        HelperThreads pool(schedule.threads + schedule.keep_threads, schedule.keep_threads);
        HelperThreads* lent = schedule.keep_threads > 0 ? &pool : nullptr;
        std::vector<std::unique_ptr<Reading>> readings;
        for (std::size_t c = 0; c < count; ++c) {
            readings.push_back(std::make_unique<Reading>(static_cast<int>(c), s, options.reference_scan,
                                                         schedule.stages > 1, lent, schedule));
        }
        // The records' lines wait for the notes on how the recording was
        // read, which belong with the input's lines but are known only once
        // it has been read.
        Report body_report(body);
        TapeBuilder tape(s, make_writer);
        RecordReporter reporter(body_report, s);
        TapeFeed feed(tape, reporter, readings, options.reference_scan);
        SampleWindow window(kWindowSeconds);
        Pipeline pipeline(readings, window, schedule, [&feed](std::size_t frames) { feed.Take(frames); },
                          &pool);
        while (more) {
            // An empty piece adds nothing, to the window or to a reading.
            if (piece.frames == 0) {
                next();
                continue;
            }
            // Its bytes held while it is in the pipe, as the source reads on.
            PcmPiece in_pipe = piece;
            SampleWindow::Buffer buffer = HeldBuffer(in_pipe, source->LastPieceBuffer());
            pipeline.Push(in_pipe, std::move(buffer), next);
        }
        pipeline.Finish();
        feed.Finish();
        const std::vector<std::string> notes = source->TakeNotes();
        for (const auto& note : notes) report.Line(note);
        report.Line("");
        report.Lines(body);
        body.clear();
        return ReportTape(report, options, tape, reporter.no_records(), *readings.front(), damage);
    } catch (const InputError& error) {
        report.Lines(body);
        report.Line(error.what());
        return kExitFailed;
    } catch (const std::bad_alloc&) {
        report.Lines(body);
        report.Line("Out of memory while converting '" + options.input + "'.");
        return kExitFailed;
    }
}

}  // namespace

int Convert(const Options& options, Report& report) {
    report.Line(std::string(kConverterTitle));
    if (NamesTheInput(options)) {
        report.Line("The output '" + options.output +
                    "' names the recording itself; it is left untouched. Choose another name.");
        return kExitFailed;
    }
    return RunConversion(
        options, report, [&] { return OpenRecording(options.input); },
        [&](std::optional<TzxWriter>& writer) { writer.emplace(options.output); });
}

int ConvertToMemory(const Options& options,
                    const std::function<std::unique_ptr<SampleSource>()>& open,
                    std::vector<std::uint8_t>& image, Report& report) {
    report.Line(std::string(kConverterTitle));
    return RunConversion(options, report, open,
                       [&](std::optional<TzxWriter>& writer) { writer.emplace(image); });
}

}  // namespace voc2tzx
