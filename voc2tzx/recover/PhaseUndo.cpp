#include "voc2tzx/recover/PhaseUndo.h"

#include <algorithm>
#include <cmath>

#include "voc2tzx/decode/FirmwareRecord.h"
#include "voc2tzx/decode/PulseLengths.h"
#include "voc2tzx/decode/RecordDecoder.h"
#include "voc2tzx/recover/Biquad.h"
#include "voc2tzx/signal/EdgeDetector.h"

namespace voc2tzx {
namespace {

// What is read to judge a section: the leader's last pulses, then the
// record's first bits; and beyond it, where running backwards the section
// settles.
constexpr double kBeforeSeconds = 0.1;
constexpr double kAfterSeconds = 0.15;
constexpr double kSettleSeconds = 0.02;
// Enough leader pulses in so short a stretch to start a record.
constexpr int kJudgedPilot = 32;
// The sections tried first: a quarter of an octave apart, and then around
// the best of them an eighth.
constexpr double kLowestHz = 400, kHighestHz = 5000;
constexpr double kQualities[] = {0.5, 0.7, 1.0, 1.4, 2.0, 2.8, 4.0};
constexpr std::size_t kRefined = 3;

struct Judged {
    Allpass section;
    int bits = 0;         // read before the first break, in a record of a known sync byte
    double unlike = 1e9;  // how far the halves are from a zero's or a one's
};

Judged Judge(const std::vector<float>& piece, double rate, double from, const Record& record,
             const DecodeSettings& settings, const Allpass& section) {
    std::vector<float> samples = piece;
    UndoAllpass(samples, rate, section);
    DecodeSettings s = settings;
    s.pilot = kJudgedPilot;
    Judged judged{section};
    const double leader_end = record.LeaderEnd() - from;
    RecordDecoder decoder(s, [&](StreamItem&& item) {
        const auto* firmware = std::get_if<FirmwareItem>(&item);
        if (!firmware || firmware->record.bytes.empty() || judged.bits > 0) return;
        const Record& r = firmware->record;
        if (r.start > leader_end || r.end < leader_end) return;
        if (!IsFirmwareSync(r.bytes[0])) return;
        judged.bits = r.breaks.empty() ? r.bits : r.breaks.front().bit;
    });
    EdgeDetector edges(s.diff);
    edges.Feed(samples.data(), samples.size() - static_cast<std::size_t>(kSettleSeconds * rate),
               rate);
    edges.Finish();
    const double one = record.leader_pulse;
    const double zero = record.zero_pulse > 0 ? record.zero_pulse : one / 2;
    double unlike = 0;
    int counted = 0;
    for (const Pulse& p : edges.Pulses()) {
        if (p.start < leader_end) continue;
        const double d = TwoLengths{zero, one}.Off(p.length);
        unlike += d * d;
        ++counted;
    }
    judged.unlike = counted > 0 ? unlike / counted : 1e9;
    decoder.Add(edges.Pulses());
    decoder.Finish(edges.Now());
    return judged;
}

bool Better(const Judged& a, const Judged& b) {
    // Bits read within a byte of each other are as good: then the shape decides.
    if (std::abs(a.bits - b.bits) > 8) return a.bits > b.bits;
    return a.unlike < b.unlike;
}

}  // namespace

void UndoAllpass(std::vector<float>& samples, double rate, const Allpass& section) {
    Biquad::Allpass(section.hz, section.q, rate).RunBackwards(samples);
}

std::vector<Allpass> LikelyAllpasses(const std::vector<float>& own, double rate, double first,
                                     const Record& record, const DecodeSettings& settings,
                                     std::size_t most, const ShareOut& helpers) {
    if (record.leader_pulse <= 0 || rate <= 0) return {};
    const double from = record.LeaderEnd() - kBeforeSeconds;
    const auto begin = static_cast<std::ptrdiff_t>(std::floor((from - first) * rate));
    const auto end = begin + static_cast<std::ptrdiff_t>(
                                 (kBeforeSeconds + kAfterSeconds + kSettleSeconds) * rate);
    if (begin < 0 || end > static_cast<std::ptrdiff_t>(own.size())) return {};
    const std::vector<float> piece(own.begin() + begin, own.begin() + end);
    const double piece_start = first + static_cast<double>(begin) / rate;

    // Each section judged into its own place, in the order they are listed.
    std::vector<Judged> judged;
    const auto judge = [&](const std::vector<Allpass>& sections) {
        const std::size_t first_new = judged.size();
        judged.resize(first_new + sections.size());
        RunShares(helpers, sections.size(), [&](std::size_t k) {
            judged[first_new + k] = Judge(piece, rate, piece_start, record, settings, sections[k]);
        });
    };
    std::vector<Allpass> sections;
    for (double hz = kLowestHz; hz <= kHighestHz; hz *= std::pow(2.0, 0.25)) {
        for (const double q : kQualities) sections.push_back({hz, q});
    }
    judge(sections);
    std::sort(judged.begin(), judged.end(), Better);
    sections.clear();
    const std::size_t coarse = std::min(kRefined, judged.size());
    for (std::size_t k = 0; k < coarse; ++k) {
        const Allpass best = judged[k].section;
        for (const double f : {std::pow(2.0, -0.125), 1.0, std::pow(2.0, 0.125)}) {
            for (const double g : {1 / 1.2, 1.0, 1.2}) {
                if (f == 1.0 && g == 1.0) continue;
                sections.push_back({best.hz * f, best.q * g});
            }
        }
    }
    judge(sections);
    std::sort(judged.begin(), judged.end(), Better);
    std::vector<Allpass> likely;
    for (const Judged& j : judged) {
        if (likely.size() >= most || j.bits == 0) break;
        likely.push_back(j.section);
    }
    return likely;
}

}  // namespace voc2tzx
