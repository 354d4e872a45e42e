#include "voc2tzx/pipeline/Conversion.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/Files.h"
#include "voc2tzx/tape/ChannelMerger.h"
#include "voc2tzx/signal/EdgeDetector.h"
#include "voc2tzx/decode/FirmwareRecord.h"
#include "voc2tzx/input/InputError.h"
#include "voc2tzx/input/ReadAheadSource.h"
#include "voc2tzx/signal/Readings.h"
#include "voc2tzx/decode/RecordDecoder.h"
#include "voc2tzx/recover/RecordRetry.h"
#include "voc2tzx/input/SampleSource.h"
#include "voc2tzx/recover/SampleWindow.h"
#include "voc2tzx/decode/SegmentAlignment.h"
#include "voc2tzx/tape/TapeSummary.h"
#include "voc2tzx/tape/TzxWriter.h"
#include "voc2tzx/Version.h"
#include "voc2tzx/pipeline/Worker.h"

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

// A damaged record is read again from this many seconds of recent samples:
// the longest firmware record and the pause before the next one is known.
constexpr double kWindowSeconds = 40;
// Pieces of at least this many frames share their work with the worker
// thread; a shorter one (a recording that changes its rate every few
// samples) is worked on by this thread alone: waking the other would cost
// more than the work.
constexpr std::size_t kSharedFrames = std::size_t{1} << 16;
// Of a piece a detector of the edges passes over while the other scans it,
// the samples it scans at the end, so that it begins the next piece in the
// state a scan of all of it gives (nearly always; where it does not, it
// scans the next piece again): a second and a half at 44,100 Hz.
constexpr std::size_t kWarmSamples = std::size_t{1} << 16;
// Seconds of samples reading again may decode before the recording adds to it.
constexpr double kRetrySeconds = 300;
// Reading a record again may find it to start a little earlier than it
// was first found: so much earlier than the earliest record a reading may
// still hand over, no record of stereo is still to come.
constexpr double kSettleSeconds = 1;
// Places where a record lost bits and read on, listed for each record.
constexpr std::size_t kMostBreakLines = 3;
// A leader that led to no record is listed this many times; the rest are counted.
constexpr int kMostNoRecordLines = 50;
// A run of leader pulses this long is worth a hint about /pilot.
constexpr int kHintRun = 64;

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
    return "";
}

std::string TrailerText(const FirmwareRecord& f) {
    const int bytes = f.trailer_bits / 8;
    const int bits = f.trailer_bits % 8;
    std::string text = std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    if (bits > 0) text += " and " + std::to_string(bits) + (bits == 1 ? " bit" : " bits");
    if (!f.trailer_ones) text += ", not all one-bits";
    if (f.trailer_holds_record) text += ", holding a leader and a sync: another record";
    return text;
}

class RecordReporter {
public:
    RecordReporter(Report& report, const DecodeSettings& settings)
        : report_(report), settings_(settings) {}

    void Firmware(const Record& r, const FirmwareRecord& f) {
        const char* kind = f.IsHeader() ? "header" : f.IsData() ? "data" : "other";
        if (!settings_.check) {
            std::string detail;
            if (f.header) {
                detail = "\"" + f.header->name + "\" block " + std::to_string(f.header->block);
            } else if (f.IsHeader() || f.IsData()) {
                detail = std::to_string(f.segments.size());
                if (f.promised > 0) detail += " of " + std::to_string(f.promised);
                detail += f.segments.size() == 1 && f.promised <= 1 ? " segment" : " segments";
            } else {
                char sync[16];
                std::snprintf(sync, sizeof sync, "sync &%02X", f.sync);
                detail = sync;
            }
            report_.Format("%3d %9.2f s  %-6s %5.0f baud  %-28s %s", r.number, r.start, kind,
                           r.Baud(), detail.c_str(), VerdictWord(f));
            Damage(r, f, "      ");
            Recovered(r, f, "      ");
            Channel(r, "      ");
            return;
        }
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
        if (f.broke_off) {
            report_.Format("  %s broke off after %d bytes, at %.3f s",
                           Of(f, f.segments.size() + 1).c_str(), static_cast<int>(f.partial_bytes),
                           r.end);
            report_.Line("  it ended: " + r.end_reason);
        } else {
            report_.Line("  trailer: " + TrailerText(f));
        }
        Recovered(r, f, "  ");
        Channel(r, "  ");
        switch (f.Judge()) {
            case Verdict::whole: report_.Line("  verdict: whole"); break;
            case Verdict::damaged:
                report_.Line(f.IsHeader() || f.IsData()
                                 ? "  verdict: damaged"
                                 : "  verdict: damaged: its sync byte is neither a header's nor data's");
                break;
            case Verdict::unchecked:
                report_.Line("  verdict: CRCs good, but no header before it gave its length");
                break;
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
            Channel(r, "      ");
            return;
        }
        const BlockTimings t = TimingsFor(r, settings_.std);
        report_.Format("Record %d at %.3f s: raw record, %s bits, %.0f baud, %d bits", r.number,
                       r.start, kind, r.Baud(), r.bits);
        report_.Format("  leader %d pulses, %d pulses kept undecoded; T-states: zero %d, one %d",
                       r.leader_pulses, static_cast<int>(r.skipped.size()), t.zero, t.one);
        report_.Line("  it ended: " + r.end_reason);
        Channel(r, "  ");
        report_.Format("  pause after it: %.0f ms", r.pause_ms);
    }

    void NoRecord(const Record& r) {
        if (++no_records_ > kMostNoRecordLines) return;
        std::string bits;
        if (r.bits > 0) bits = ", then " + std::to_string(r.bits) + (r.bits == 1 ? " bit" : " bits");
        report_.Format("  - %9.2f s  no record %5.0f baud  leader of %d pulses%s", r.start, r.Baud(),
                       r.leader_pulses, bits.c_str());
        report_.Line("      why: " + r.end_reason);
    }

    int no_records() const { return no_records_; }

private:
    void Channel(const Record& r, const char* indent) {
        if (r.channel == 1) report_.Line(std::string(indent) + "from the left channel");
        if (r.channel == 2) report_.Line(std::string(indent) + "from the right channel");
    }

    // Where the bits broke off and went on, and which segments came through.
    void Recovered(const Record& r, const FirmwareRecord& f, const char* indent) {
        const std::string in(indent);
        if (!r.recovered.empty()) {
            report_.Line(in + "no record at first; found on a second reading, with " + r.recovered);
        }
        for (std::size_t i = 0; i < r.breaks.size() && i < kMostBreakLines; ++i) {
            report_.Format("%sbits lost from %.3f s to %.3f s; read on after it", indent,
                           r.breaks[i].start, r.breaks[i].end);
        }
        if (r.breaks.size() > kMostBreakLines) {
            report_.Format("%s... and at %d more places, the last at %.3f s", indent,
                           static_cast<int>(r.breaks.size() - kMostBreakLines), r.breaks.back().start);
        }
        if (!r.found_again.empty()) {
            report_.Line(in + "found again after the damage by their CRC: " + Ranges(r.found_again));
        }
        // Segments taken from another reading, by which reading.
        std::vector<std::string> hows;
        for (const auto& [segment, how] : r.retried) {
            if (std::find(hows.begin(), hows.end(), how) == hows.end()) hows.push_back(how);
        }
        for (const std::string& how : hows) {
            std::vector<int> segments;
            for (const auto& [segment, by] : r.retried) {
                if (by == how) segments.push_back(segment);
            }
            std::sort(segments.begin(), segments.end());
            report_.Line(in + (segments.size() == 1 ? "segment " : "segments ") + Ranges(segments) +
                         " recovered, " + how);
        }
        if ((r.breaks.empty() && r.retried.empty()) || f.Judge() == Verdict::whole) return;
        std::vector<int> good;
        for (std::size_t i = 0; i < f.segments.size(); ++i) {
            if (f.segments[i].good()) good.push_back(static_cast<int>(i + 1));
        }
        report_.Line(in + "segments with a good CRC: " + (good.empty() ? std::string("none") : Ranges(good)));
    }

    // Which segment, why, and where: one line each, so that none is cut.
    void Damage(const Record& r, const FirmwareRecord& f, const char* indent) {
        const std::string in(indent);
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
        if (f.trailer_holds_record)
            report_.Line(in + "its trailer holds a leader and a sync: another record");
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

using Clock = std::chrono::steady_clock;

double SecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// A share of the work the worker takes, moved towards where neither thread
// waits for the other: by how long the worker stood idle (below zero, this
// thread waited for it) as a share of this thread's time `took`; only a
// quarter of that at a time, as each thread's time jitters.
double Rebalanced(double share, double idle, double took) {
    return took > 0 ? std::clamp(share + 0.25 * idle / took, 0.0, 1.0) : share;
}

// The threads a conversion shares its work out to: two where the machine
// does not say how many cores it has.
unsigned ThreadsFor(const Options& o) {
    if (o.threads != 0) return o.threads;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 2 : cores;
}

bool NamesTheInput(const Options& o) {
    return o.output == o.input || platform::SameFile(o.input, o.output);
}

// Reading again may decode at most twice the recording, and a little more.
void AddRetrySeconds(std::vector<RetryBudget>& budgets, const PcmPiece& piece) {
    const double seconds = piece.rate > 0 ? static_cast<double>(piece.frames) / piece.rate : 0;
    for (RetryBudget& b : budgets) b.seconds = std::min(b.seconds + 2 * seconds, kRetrySeconds * 10);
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
        PcmPiece piece;
        bool more = source->NextPiece(piece);
        std::optional<std::string> damage;
        auto next = [&] {
            try {
                return source->NextPiece(piece);
            } catch (const InputError& error) {
                damage = error.what();
                return false;
            }
        };
        report.Line("Input: " + options.input + " (" + source->Description() + ")");
        report.Format("Settings: maxp %d%%, diff %d%%, pilot %d, std %d%%, slskip %d", s.maxp,
                      s.diff, s.pilot, s.std, s.slskip);
        report.Line("Mode: " + ModeName(s) + (s.check ? ", check" : ""));
        // A stereo recording is read three times: the mix and each channel,
        // each record kept from the one that read most of it.
        const bool stereo = more && piece.format.channels >= 2;
        if (stereo) {
            report.Line("Stereo: each channel and the mix are read; a record comes from the mix");
            report.Line("unless its lines say otherwise.");
        }
        report.Line("");

        std::optional<TzxWriter> writer;
        TapeSummary summary;
        RecordReporter reporter(report, s);
        int records = 0;
        // A data record's length comes from the header read just before it.
        std::optional<std::size_t> data_segments;
        const auto handle = [&](Record&& record) {
            if (record.no_record) {
                reporter.NoRecord(record);
                return;
            }
            record.number = ++records;
            if (record.raw) {
                reporter.Raw(record);
                summary.AddRaw();
                data_segments.reset();
            } else {
                std::optional<std::size_t> promised = data_segments;
                if (!record.bytes.empty() && record.bytes[0] == kHeaderSync) promised = 1;
                AlignSegments(record, promised);
                const FirmwareRecord firmware =
                    ReadFirmwareRecord(record.bytes, record.UsedBitsInLastByte(), data_segments);
                data_segments.reset();
                if (firmware.header) data_segments = firmware.header->DataSegments();
                reporter.Firmware(record, firmware);
                summary.AddFirmware(firmware);
            }
            if (!writer) {
                make_writer(writer);
                writer->TextDescription(std::string(kConverterTitle));
            }
            writer->WriteRecord(record, s.std);
        };
        const std::size_t readings = stereo ? 3 : 1;
        // Stereo: each reading's records since the readings last met.
        std::vector<std::vector<Record>> channel_records(stereo ? 3 : 0);
        // The recent frames, to read a damaged record again from any reading.
        SampleWindow window(kWindowSeconds);
        std::vector<std::optional<std::size_t>> promises(readings);
        std::vector<double> covered_until(readings, -1.0);
        std::vector<RetryBudget> budgets(readings, RetryBudget{kRetrySeconds});
        // False: the record is dropped, a leader inside a record found by reading again.
        const auto retry = [&](Record& record, int channel) {
            const auto c = static_cast<std::size_t>(channel);
            if (record.raw) return true;
            if (record.start < covered_until[c]) return !record.no_record;
            auto& promise = promises[c];
            if (record.no_record) {
                if (s.slock != 0) return true;
                auto found = RetryLeader(record, window, s, promise, budgets[c]);
                if (!found) return true;
                record = std::move(*found);
                record.channel = channel;
                covered_until[c] = record.end;
            } else {
                RetryRecord(record, window, s, promise, budgets[c]);
                // A leader met inside a record read again is part of it.
                if (!record.retried.empty())
                    covered_until[c] = std::max(covered_until[c], record.end);
            }
            std::optional<std::size_t> next;
            if (!record.bytes.empty() && record.bytes[0] == kHeaderSync) {
                const FirmwareRecord f = ReadFirmwareRecord(record.bytes, record.UsedBitsInLastByte(), 1);
                if (f.header) next = f.header->DataSegments();
            }
            promise = next;
            return true;
        };
        const auto collect = [&](Record&& record, int channel) {
            channel_records[static_cast<std::size_t>(channel)].push_back(std::move(record));
        };
        // Held back until the next record: a record found by reading again
        // where a leader led to no record takes its place in the pauses.
        std::vector<Record> held;
        const auto release = [&] {
            for (Record& r : held) handle(std::move(r));
            held.clear();
        };
        const auto hold = [&](Record&& record) {
            if (!record.no_record) {
                Record* last = nullptr;
                for (Record& r : held) {
                    if (!r.no_record) last = &r;
                }
                if (!record.recovered.empty() && last) {
                    const double next = last->end + last->pause_ms / 1000;
                    last->pause_ms = std::max(0.0, (record.start - last->end) * 1000);
                    record.pause_ms = std::max(0.0, (next - record.end) * 1000);
                } else if (last && !last->recovered.empty()) {
                    last->pause_ms = std::max(0.0, (record.start - last->end) * 1000);
                }
                release();
            }
            held.push_back(std::move(record));
        };
        // Records wait, in order, until the samples they may be read again from have arrived.
        std::vector<std::deque<Record>> waiting(readings);
        const auto drain = [&](std::size_t c, bool all) {
            while (!waiting[c].empty()) {
                Record& front = waiting[c].front();
                if (!all && window.End() < RetryReach(front, promises[c])) break;
                Record record = std::move(front);
                waiting[c].pop_front();
                record.channel = static_cast<int>(c);
                if (!retry(record, static_cast<int>(c))) continue;
                if (stereo) {
                    collect(std::move(record), static_cast<int>(c));
                } else {
                    hold(std::move(record));
                }
            }
        };
        const auto wait = [&waiting](int channel) {
            return [&waiting, channel](Record&& record) {
                waiting[static_cast<std::size_t>(channel)].push_back(std::move(record));
            };
        };
        std::vector<Readings> feeds(readings, Readings(options.reference_scan));
        RecordDecoder decoder(s, wait(0));
        EdgeDetector edges(s.diff);
        std::vector<std::unique_ptr<RecordDecoder>> channel_decoders;
        std::vector<std::unique_ptr<EdgeDetector>> channel_edges;
        for (int c = 1; stereo && c <= 2; ++c) {
            channel_decoders.push_back(std::make_unique<RecordDecoder>(s, wait(c)));
            channel_edges.push_back(std::make_unique<EdgeDetector>(s.diff));
        }
        // Reading c's detector of the edges and decoder: 0 the mix, 1 the left, 2 the right.
        const auto reading_edges = [&](std::size_t c) -> EdgeDetector& { return c == 0 ? edges : *channel_edges[c - 1]; };
        const auto reading_decoder = [&](std::size_t c) -> RecordDecoder& { return c == 0 ? decoder : *channel_decoders[c - 1]; };
        // Stereo: the records that settle are merged and handled as the
        // readings meet, so that few are held whatever the length.
        ChannelMerger merger(handle);
        const auto merge = [&](bool all) {
            double before = std::numeric_limits<double>::infinity();
            for (std::size_t c = 0; c < channel_records.size(); ++c) {
                for (Record& record : channel_records[c]) merger.Add(std::move(record), static_cast<int>(c));
                channel_records[c].clear();
                before = std::min(before, reading_decoder(c).Settled());
                for (const Record& record : waiting[c]) before = std::min(before, record.start);
            }
            // The reference merges them all at the end: the tape settling must give.
            if (all) {
                merger.Finish();
            } else if (!options.reference_scan) {
                merger.Settle(before - kSettleSeconds);
            }
        };
        // After every so many frames: a recording of one-frame pieces
        // would otherwise merge at each.
        std::size_t frames_unmerged = 0;
        const auto merge_after = [&](std::size_t frames) {
            frames_unmerged += frames;
            if (frames_unmerged < kSharedFrames) return;
            frames_unmerged = 0;
            merge(false);
        };
        // Each piece's pulses go to the decoder together.
        const auto decode = [](EdgeDetector& from, RecordDecoder& to) {
            to.Add(from.Pulses());
            from.Pulses().clear();
        };
        // One reading's share of a piece: scanned, decoded, and its records
        // read again once the window holds their samples. A reading touches
        // nothing of another's but the window, which only the loop fills.
        const auto read = [&](std::size_t c, const PcmPiece& part) {
            if (part.frames == 0) return;
            feeds[c].Feed(reading_edges(c), part, static_cast<int>(c));
            decode(reading_edges(c), reading_decoder(c));
            drain(c, false);
        };
        // Mono on two threads: this thread reads a piece and works out its
        // levels while the worker places the edges of the piece before by
        // them (`edges` is then a detector of the edges alone); the helper,
        // where there is a third thread, decodes the edges of the piece
        // before that and reads its records again, else the worker does.
        // The pieces the threads have stay in the buffers their handoffs
        // hold meanwhile.
        const unsigned threads = ThreadsFor(options);
        const bool split = !stereo && threads >= 2 && more;
        if (split) edges = EdgeDetector(s.diff, EdgeDetector::Part::edges);
        // Mono on five threads or more: two detectors of the edges take the
        // pieces by turns. Each is fed every piece: it scans one while the
        // other passes over it, scanning only its end, and starts the next
        // piece in the state that leaves it in; its pulses count only if
        // that is the state the scan of the piece before ended in, else the
        // other detector, which did end there, scans the piece again. So
        // the pulses are those of one detector fed everything.
        const bool paired = split && threads >= 5;
        EdgeDetector other_edges(s.diff, EdgeDetector::Part::edges);
        Readings other_feed(options.reference_scan);
        std::mutex pair_lock;
        std::condition_variable pair_changed;
        bool pair_abandoned = false;  // a task failed, or the conversion is ending
        EdgeDetector levels(s.diff, EdgeDetector::Part::levels);
        Readings levels_feed(options.reference_scan);
        struct Handoff {
            PcmPiece piece;
            // The buffer its bytes lie in, held until the handoff is used
            // again: the source may read over it meanwhile only where there
            // is none.
            SampleWindow::Buffer buffer;
            double now = 0;
            EdgeDetector::LevelsList levels;
            std::vector<Pulse> pulses;
            double idle_before = 0;  // seconds the worker stood idle before it
            // Two detectors of the edges: the pulses of the one that scanned
            // the piece again, which detector's are the piece's, and the
            // state the other left it in; known once `passed`, and every
            // pulse once both are `done` (under pair_lock).
            std::vector<Pulse> again;
            int owner = 0;
            EdgeDetector::ScanState passer_state{};
            bool passed = false;
            int done = 0;
        };
        // This thread may work on the levels of a piece while the worker
        // still has the one before and the helper the two before that, so
        // that none waits for another at each piece as their times jitter.
        constexpr std::size_t kHandoffs = 4;
        Handoff handoffs[kHandoffs];
        // The piece just read and its levels, for the threads: its bytes in
        // a buffer that can be held, as they may have it after the source
        // reads on.
        const auto hand_off = [&](Handoff& h, double now) {
            h.piece = piece;
            h.buffer = HeldBuffer(h.piece, source->LastPieceBuffer());
            h.now = now;
            std::swap(h.levels, levels.LevelsOut());
            levels.LevelsOut().clear();
        };
        std::size_t pieces = 0;
        std::optional<Clock::time_point> worker_done;  // the worker's own
        const auto decode_piece = [&](Handoff& h) {
            AddRetrySeconds(budgets, h.piece);
            window.Append(h.piece, h.now, h.buffer);
            decoder.Add(h.pulses);
            h.pulses.clear();
            drain(0, false);
        };
        // The share of each piece's samples past the thresholds that the
        // worker works out, moved piece by piece towards where neither
        // thread waits for the other: which of the two cores is the faster
        // changes with the machine and from moment to moment.
        double bits_share = 0;
        // Stereo: the share of the right channel the worker reads, moved the
        // same way; and when the worker was done with a piece.
        double right_share = -1;
        Clock::time_point stereo_done;
        // Stereo on seven threads or more: each reading's levels on one
        // thread and its edges on another, a piece behind, and its decoding
        // after the levels, two pieces behind, while this thread reads the
        // next piece. The readings meet only to let the window take the
        // piece they decode next; so each runs at about half the time a
        // reading takes on one thread, whichever core is the slower.
        const bool stereo_piped = stereo && threads >= 7;
        const bool stereo_apart = stereo && threads >= 3 && !stereo_piped;
        if (stereo_piped) {
            edges = EdgeDetector(s.diff, EdgeDetector::Part::edges);
            for (auto& e : channel_edges) *e = EdgeDetector(s.diff, EdgeDetector::Part::edges);
        }
        struct PipedReading {
            EdgeDetector levels;
            Readings levels_feed;
            // The thresholds of the piece being worked out and of the one
            // before, whose edges are being placed, by the piece's number.
            EdgeDetector::LevelsList levels_of[2];
            // The pulses of the piece being decoded.
            std::vector<Pulse> to_decode;
            // The share of the samples past the thresholds left to the edges, and
            // how long each thread took over the last piece.
            double bits_share = 0;
            double levels_took = 0, edges_took = 0;
        };
        std::vector<PipedReading> piped;
        for (std::size_t c = 0; stereo_piped && c < readings; ++c) {
            piped.push_back({EdgeDetector(s.diff, EdgeDetector::Part::levels), Readings(options.reference_scan),
                             {}, {}, 0, 0, 0});
        }
        // The pieces in the pipe by number: levels, edges and decoding each
        // have one, in buffers held until the decoding's is in the window.
        struct PipedPiece {
            PcmPiece piece;
            SampleWindow::Buffer buffer;
            double now = 0;
        };
        PipedPiece piped_pieces[3];
        // The helper that decodes mono's edges, once there is one.
        Worker* decoding = nullptr;
        // A task that waits for another's, which will never run, waits no longer.
        const auto give_up = [&] {
            {
                const std::lock_guard held(pair_lock);
                pair_abandoned = true;
            }
            pair_changed.notify_all();
        };
        // Until `ready` holds; false where the conversion is abandoned.
        const auto pair_wait = [&](const auto& ready) {
            std::unique_lock lock(pair_lock);
            pair_changed.wait(lock, [&] { return pair_abandoned || ready(); });
            return !pair_abandoned;
        };
        const auto pair_done = [&](Handoff& h, bool passed) {
            {
                const std::lock_guard lock(pair_lock);
                if (passed) h.passed = true;
                ++h.done;
            }
            pair_changed.notify_all();
        };
        const auto detector = [&](std::size_t d) -> EdgeDetector& { return d == 0 ? edges : other_edges; };
        const auto detector_feed = [&](std::size_t d) -> Readings& { return d == 0 ? feeds[0] : other_feed; };
        // Each of the pair's tasks gives up the pair where it fails.
        const auto or_abandon = [&give_up](const auto& task) {
            try {
                task();
            } catch (...) {
                give_up();
                throw;
            }
        };
        // When each of the pair last finished a task.
        std::optional<Clock::time_point> pair_finished[2];
        const auto scan_piece = [&](std::size_t q, Handoff& h) {
            or_abandon([&] {
                auto& finished = pair_finished[q % 2];
                const auto start = Clock::now();
                h.idle_before = finished ? SecondsBetween(*finished, start) : 0;
                EdgeDetector& e = detector(q % 2);
                e.UseLevels(h.levels);
                detector_feed(q % 2).Feed(e, h.piece, 0);
                std::swap(h.pulses, e.Pulses());
                finished = Clock::now();
                pair_done(h, false);
            });
        };
        const auto pass_piece = [&](std::size_t q, Handoff& h, Handoff* before) {
            or_abandon([&] {
                const std::size_t scanner = q % 2, passer = 1 - scanner;
                if (before != nullptr && !pair_wait([before] { return before->passed; })) return;
                EdgeDetector& e = detector(passer);
                // Both begin alike; else the scanner began in the state
                // this detector's scan of the piece before ended in, or
                // scanned that piece again itself.
                const bool scanned = before == nullptr || before->owner != static_cast<int>(passer) ||
                                     before->passer_state == e.State();
                e.UseLevels(h.levels);
                if (scanned) e.ScanOnlyLast(kWarmSamples);
                detector_feed(passer).Feed(e, h.piece, 0);
                if (!scanned) std::swap(h.again, e.Pulses());
                h.owner = static_cast<int>(scanned ? scanner : passer);
                h.passer_state = e.State();
                pair_finished[passer] = Clock::now();
                pair_done(h, true);
            });
        };
        const auto decode_pair = [&](std::size_t q, Handoff& h) {
            or_abandon([&] {
                if (!pair_wait([&h] { return h.done == 2; })) return;
                // The piece's pulses where decode_piece takes them.
                if (h.owner != static_cast<int>(q % 2)) std::swap(h.pulses, h.again);
                h.again.clear();
                decode_piece(h);
            });
        };

        const auto place_edges = [&](Handoff& h) {
            const auto start = Clock::now();
            h.idle_before = worker_done ? SecondsBetween(*worker_done, start) : 0;
            edges.UseLevels(h.levels);
            feeds[0].Feed(edges, h.piece, 0);
            std::swap(h.pulses, edges.Pulses());
            if (h.piece.frames >= kSharedFrames) {
                // The helper may have the piece before: its handoff is not used again until this one's.
                decoding->Wait(1);
                Handoff* const decoded = &h;
                decoding->Post([&decode_piece, decoded] { decode_piece(*decoded); });
            } else {
                decoding->Wait();
                decode_piece(h);
            }
            worker_done = Clock::now();
        };

        // Last: destroyed first, so no task outlives what it refers to; the
        // worker's tasks post to the helper, so the worker goes first. A
        // conversion on one thread starts none, on two only the worker; the
        // third helper reads a channel of stereo where there are four; piped
        // stereo starts only its own.
        Worker third_helper(stereo_apart && threads >= 4);
        Worker helper(threads >= 3 && (stereo_apart || split));
        Worker worker(threads >= 2 && !stereo_piped && (stereo || split));
        Worker other_worker(paired);
        // Piped stereo: a thread for the levels and one for the edges of each reading.
        std::vector<std::unique_ptr<Worker>> levels_workers, edges_workers;
        for (std::size_t c = 0; c < piped.size(); ++c) {
            levels_workers.push_back(std::make_unique<Worker>(true, true));
            edges_workers.push_back(std::make_unique<Worker>(true, true));
        }
        decoding = &helper;
        // First to go, should the conversion end early.
        struct GiveUp {
            const decltype(give_up)& then;
            ~GiveUp() { then(); }
        } const give_up_first{give_up};

        // Work for a worker, or for this thread where the piece is short;
        // either way in the order given.
        const auto share_with = [&piece](Worker& to, const std::function<void()>& task) {
            if (piece.frames >= kSharedFrames) {
                to.Post(task);
            } else {
                task();
            }
        };
        const auto share = [&](const std::function<void()>& task) { share_with(worker, task); };

        // Mono on four threads or more: the pieces are read on one more.
        if (split && threads >= 4) source = std::make_unique<ReadAheadSource>(std::move(source), piece, kSharedFrames);

        // One step of piped stereo: the levels of piece k (if it has come),
        // the edges of piece k - 1 and the decoding of piece k - 2 (if they
        // are in the pipe), while this thread reads the next piece; on
        // this thread alone where the pieces are short.
        std::size_t piped_in = 0;  // pieces put in the pipe
        const auto piped_step = [&](std::size_t k, const auto& meanwhile) {
            const bool levels_now = k < piped_in;
            const bool edges_now = k >= 1 && k - 1 < piped_in;
            const bool decode_now = k >= 2 && k - 2 < piped_in;
            std::size_t most_frames = 0;
            for (std::size_t back = 0; back < 3; ++back) {
                if (k >= back && k - back < piped_in) {
                    most_frames = std::max(most_frames, piped_pieces[(k - back) % 3].piece.frames);
                }
            }
            const bool shared = most_frames >= kSharedFrames;
            if (decode_now) {
                const PipedPiece& d = piped_pieces[(k - 2) % 3];
                AddRetrySeconds(budgets, d.piece);
                window.Append(d.piece, d.now, d.buffer);
            }
            for (std::size_t c = 0; c < piped.size(); ++c) {
                PipedReading& r = piped[c];
                // Edges placed in the last step are decoded in this one.
                std::swap(r.to_decode, reading_edges(c).Pulses());
                const auto levels_task = [&r, decode_now, levels_now, k, c, &reading_decoder, &drain, &piped_pieces] {
                    const auto start = Clock::now();
                    if (levels_now) {
                        // Into the list of the piece two before, whose edges are placed.
                        EdgeDetector::LevelsList& out = r.levels_of[k % 2];
                        out.clear();
                        std::swap(out, r.levels.LevelsOut());
                        r.levels.LeaveBitsToEdges(r.bits_share);
                        r.levels_feed.Feed(r.levels, piped_pieces[k % 3].piece, static_cast<int>(c));
                        std::swap(out, r.levels.LevelsOut());
                    }
                    if (decode_now) {
                        reading_decoder(c).Add(r.to_decode);
                        r.to_decode.clear();
                        drain(c, false);
                    }
                    r.levels_took = SecondsBetween(start, Clock::now());
                };
                const auto edges_task = [&r, edges_now, k, c, &reading_edges, &feeds, &piped_pieces] {
                    const auto start = Clock::now();
                    if (edges_now) {
                        EdgeDetector& e = reading_edges(c);
                        e.UseLevels(r.levels_of[(k - 1) % 2]);
                        feeds[c].Feed(e, piped_pieces[(k - 1) % 3].piece, static_cast<int>(c));
                    }
                    r.edges_took = SecondsBetween(start, Clock::now());
                };
                if (shared) {
                    levels_workers[c]->Post(levels_task);
                    edges_workers[c]->Post(edges_task);
                } else {
                    levels_task();
                    edges_task();
                }
            }
            meanwhile();
            for (std::size_t c = 0; shared && c < piped.size(); ++c) {
                levels_workers[c]->Wait();
                edges_workers[c]->Wait();
                PipedReading& r = piped[c];
                // Towards where neither thread of the reading waits for the other.
                if (levels_now && edges_now) {
                    r.bits_share = Rebalanced(r.bits_share, r.levels_took - r.edges_took,
                                              std::max(r.levels_took, r.edges_took));
                }
            }
        };

        while (more) {
            if (stereo_piped) {
                const std::size_t k = piped_in++;
                PipedPiece& p = piped_pieces[k % 3];
                p.piece = piece;
                p.buffer = HeldBuffer(p.piece, source->LastPieceBuffer());
                p.now = piped[0].levels.Now();
                piped_step(k, [&] { more = next(); });
                merge_after(p.piece.frames);
                continue;
            }
            const double now = split ? levels.Now() : edges.Now();
            if (stereo_apart) {
                // A thread for each reading: the worker the mix, the helpers
                // the channels, while this thread reads the next piece into
                // the source's other buffer; with three threads, this one
                // reads the right channel first. The window takes the next
                // piece only once every reading is done with the window.
                AddRetrySeconds(budgets, piece);
                window.Append(piece, now, source->LastPieceBuffer());
                share([&, whole = piece] { read(0, whole); });
                share_with(helper, [&, whole = piece] { read(1, whole); });
                share_with(third_helper, [&, whole = piece] { read(2, whole); });
                const std::size_t frames = piece.frames;
                more = next();
                worker.Wait();
                helper.Wait();
                third_helper.Wait();
                merge_after(frames);
                continue;
            }
            if (stereo) {
                // Two cores for three readings: the worker takes the first
                // part of the right channel and the left channel, this thread
                // the mix, the rest of the right channel and the reading of
                // the next piece. The mix of 16-bit channels is scanned as
                // 32-bit sums, which take twice the vectors of a channel, so
                // there the worker starts with more of the right channel.
                const auto started = Clock::now();
                if (right_share < 0) right_share = piece.format.bits == 16 ? 0.75 : 0.625;
                const auto part = static_cast<std::size_t>(right_share * static_cast<double>(piece.frames));
                const std::size_t frame = piece.format.FrameBytes();
                const PcmPiece first{piece.bytes, part, piece.format, piece.rate};
                const PcmPiece second{piece.bytes + part * frame, piece.frames - part, piece.format, piece.rate};
                const bool shared = piece.frames >= kSharedFrames;
                const std::size_t frames = piece.frames;
                AddRetrySeconds(budgets, piece);
                window.Append(piece, now, source->LastPieceBuffer());
                share([&, first] { read(2, first); });
                share([&, whole = piece] {
                    read(1, whole);
                    stereo_done = Clock::now();
                });
                read(0, piece);
                worker.Wait(1);
                read(2, second);
                // The next piece is read into the source's other buffer
                // while the worker may still read this one; the window
                // takes it only once the worker is done with the window.
                more = next();
                const auto ready = Clock::now();
                worker.Wait();
                // How long the worker stood idle once it was done, or this thread waited.
                if (shared) {
                    right_share = Rebalanced(right_share, SecondsBetween(stereo_done, ready),
                                             SecondsBetween(started, ready));
                }
                merge_after(frames);
                continue;
            } else if (paired) {
                const auto started = Clock::now();
                // The end of a piece, which the detector that passes over it
                // scans while the other scans all of it, has its samples past
                // the thresholds worked out here: neither writes to them.
                levels.LeaveBitsToEdges(bits_share, kWarmSamples);
                levels_feed.Feed(levels, piece, 0);
                // The handoff is free once the piece it had is decoded and
                // the one after passed over (and that one decoded too).
                const bool shared = piece.frames >= kSharedFrames;
                if (shared) {
                    const auto ready = Clock::now();
                    helper.Wait(kHandoffs - 2);
                    const double waited = SecondsBetween(ready, Clock::now());
                    // Decoded, so scanned: how long its scanner stood idle
                    // before it, less how long this thread waited now.
                    const Handoff& decoded = handoffs[(pieces + 1) % kHandoffs];
                    if (pieces >= kHandoffs - 1 && decoded.piece.frames >= kSharedFrames) {
                        bits_share = Rebalanced(bits_share, decoded.idle_before - waited,
                                                SecondsBetween(started, ready));
                    }
                } else {
                    helper.Wait();
                    worker.Wait();
                    other_worker.Wait();
                }
                const std::size_t q = pieces++;
                Handoff& h = handoffs[q % kHandoffs];
                Handoff* const before = q > 0 ? &handoffs[(q - 1) % kHandoffs] : nullptr;
                hand_off(h, now);
                {
                    const std::lock_guard lock(pair_lock);
                    h.passed = false;
                    h.done = 0;
                }
                Worker& scanner = q % 2 == 0 ? worker : other_worker;
                Worker& passer = q % 2 == 0 ? other_worker : worker;
                if (shared) {
                    scanner.Post([&scan_piece, q, &h] { scan_piece(q, h); });
                    passer.Post([&pass_piece, q, &h, before] { pass_piece(q, h, before); });
                    helper.Post([&decode_pair, q, &h] { decode_pair(q, h); });
                } else {
                    scan_piece(q, h);
                    pass_piece(q, h, before);
                    decode_pair(q, h);
                }
            } else if (split) {
                const auto started = Clock::now();
                levels.LeaveBitsToEdges(bits_share);
                levels_feed.Feed(levels, piece, 0);
                // The worker may still have the last piece if this one goes
                // to the worker too; else it is done. Then the helper is done
                // with the piece four before, as the worker waited for that
                // before it handed on the one after.
                const bool run_ahead = piece.frames >= kSharedFrames;
                const auto ready = Clock::now();
                worker.Wait(run_ahead ? 1 : 0);
                const double waited = SecondsBetween(ready, Clock::now());
                Handoff& h = handoffs[pieces % kHandoffs];
                const Handoff& before_last = handoffs[(pieces + kHandoffs - 2) % kHandoffs];
                ++pieces;
                hand_off(h, now);
                if (pieces > 2 && piece.frames >= kSharedFrames && before_last.piece.frames >= kSharedFrames) {
                    // How long the worker stood idle before the piece
                    // before the last, less how long this thread waited now.
                    bits_share = Rebalanced(bits_share, before_last.idle_before - waited,
                                            SecondsBetween(started, ready));
                }
                Handoff* const next_piece = &h;
                share([&place_edges, next_piece] { place_edges(*next_piece); });
            } else {
                AddRetrySeconds(budgets, piece);
                window.Append(piece, now, source->LastPieceBuffer());
                read(0, piece);
            }
            more = next();
        }
        worker.Wait();
        other_worker.Wait();
        helper.Wait();
        // The last two pieces through the pipe's edges and decoding.
        for (std::size_t k = piped_in; stereo_piped && k < piped_in + 2; ++k) piped_step(k, [] {});
        // The detector the last piece's pulses came from ends in its state.
        if (paired && pieces > 0 && handoffs[(pieces - 1) % kHandoffs].owner == 1) std::swap(edges, other_edges);
        if (split) {
            levels.Finish();
            edges.UseLevels(levels.LevelsOut());
        }
        for (std::size_t c = 0; c < piped.size(); ++c) {
            piped[c].levels.Finish();
            reading_edges(c).UseLevels(piped[c].levels.LevelsOut());
        }
        edges.Finish();
        decode(edges, decoder);
        decoder.Finish(edges.Now());
        drain(0, true);
        if (!held.empty() && !held.back().recovered.empty() && held.back().pause_ms <= 0) {
            held.back().pause_ms = std::max(0.0, (edges.Now() - held.back().end) * 1000);
        }
        release();
        for (std::size_t c = 0; c < channel_edges.size(); ++c) {
            channel_edges[c]->Finish();
            decode(*channel_edges[c], *channel_decoders[c]);
            channel_decoders[c]->Finish(channel_edges[c]->Now());
            drain(c + 1, true);
        }
        if (stereo) merge(true);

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

}  // namespace

int Convert(const Options& options, Report& report) {
    report.Line(std::string(kConverterTitle));
    if (NamesTheInput(options)) {
        report.Line("The output '" + options.output +
                    "' names the recording itself; it is left untouched. Choose another name.");
        return kExitFailed;
    }
    return ConvertFrom(
        options, report, [&] { return OpenRecording(options.input); },
        [&](std::optional<TzxWriter>& writer) { writer.emplace(options.output); });
}

int ConvertToMemory(const Options& options,
                    const std::function<std::unique_ptr<SampleSource>()>& open,
                    std::vector<std::uint8_t>& image, Report& report) {
    report.Line(std::string(kConverterTitle));
    return ConvertFrom(options, report, open,
                       [&](std::optional<TzxWriter>& writer) { writer.emplace(image); });
}

}  // namespace voc2tzx
