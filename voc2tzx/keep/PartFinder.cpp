#include "voc2tzx/keep/PartFinder.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "voc2tzx/keep/PartEdges.h"
#include "voc2tzx/keep/PartItems.h"
#include "voc2tzx/keep/PartText.h"

namespace voc2tzx {
namespace {

// Irregular pulses between two runs are kept with them up to this many; a
// longer stretch of them is hiss between two parts.
constexpr std::size_t kMostInnerPulses = 256;
// Irregular pulses between a silence and a run are the tape's up to so
// many (a settling tone's first pulses, a closing marker): hiss at a
// silence's edge makes many more, a marker among them is told by its rhythm.
constexpr std::size_t kMostLoosePulses = 16;
// A tone's sync, at most: more pulses between a tone and data are no sync.
constexpr std::size_t kMostSyncPulses = 8;

// Beyond this, in per cent, the two lengths of data at 1:2 overlap, and
// hiss makes runs of agreeing pulses.
constexpr int kMostTolerance = 33;

using Kind = PartItem::Kind;

bool GapBetween(const Pulse& before, const Pulse& after) {
    // A pulse never ends before it starts: pulses that start closer than a
    // silence have none between them, told without the division.
    const double apart = after.start - before.start;
    if (apart * kTStatesPerSecond < kSilencePulse) return false;
    return (after.start - EndOf(before)) * kTStatesPerSecond >= kSilencePulse;
}

class PartBuilder {
  public:
    PartBuilder(std::span<const Pulse> pulses, const std::vector<PartItem>& items, double tolerance)
        : pulses_(pulses), items_(items), tolerance_(tolerance) {}

    // The part of the runs from items[first] to items[last], with the loose
    // pulses next to them.
    // Of the irregular pulses before its first run and after its last, the
    // part keeps a marker, or the few between a silence and the run, and
    // not the hiss around them.
    KeptPart Build(std::size_t first, std::size_t last) {
        std::size_t from = items_[first].first;
        if (first > 0) {
            const PartItem& before = items_[first - 1];
            std::size_t loose = MarkerPulses(pulses_, before.first, from, true);
            if (loose == 0 && first == 1 && before.count <= kMostLoosePulses) loose = before.count;
            from -= loose;
            AddPulses(from, loose);
        }
        std::size_t to = items_[last].first + items_[last].count;
        for (std::size_t k = first; k <= last; ++k) {
            AddItem(items_[k]);
            if (k > first) Doubt(k);
        }
        if (last + 1 < items_.size()) {
            const std::size_t loose =
                LooseAfter(items_[last], items_[last + 1], last + 2 == items_.size());
            AddPulses(to, loose);
            to += loose;
        }
        part_.start = pulses_[from].start;
        part_.end = EndOf(pulses_[to - 1]);
        part_.what = DescribeBlocks(part_.blocks);
        return std::move(part_);
    }

  private:
    // After the last run, a marker, or the few pulses up to a silence;
    // failing both, the half pulse that ends the run, where it is of the
    // run's length.
    std::size_t LooseAfter(const PartItem& run, const PartItem& after, bool up_to_silence) const {
        const std::size_t marker =
            MarkerPulses(pulses_, after.first, after.first + after.count, false);
        if (marker > 0) return marker;
        if (up_to_silence && after.count <= kMostLoosePulses) return after.count;
        const double p = pulses_[after.first].length;
        const auto fits = [&](double length) {
            return std::fabs(p - length) <= tolerance_ * length;
        };
        const bool half =
            run.kind == Kind::tone ? fits(run.mean) : fits(run.data.zero) || fits(run.data.one);
        return half ? 1 : 0;
    }

    // A sync between a tone and data that the recording may have merged.
    void Doubt(std::size_t k) {
        if (part_.may_be_incomplete || items_[k].kind != Kind::data || k < 2) return;
        const PartItem& sync = items_[k - 1];
        if (sync.kind != Kind::stray || sync.count > kMostSyncPulses ||
            items_[k - 2].kind != Kind::tone)
            return;
        part_.may_be_incomplete =
            MergedSync(pulses_, sync.first, sync.first + sync.count, items_[k].data, tolerance_);
    }

    void AddItem(const PartItem& item) {
        if (item.kind == Kind::stray) return AddPulses(item.first, item.count);
        KeptBlock block;
        if (item.kind == Kind::tone) {
            block.kind = KeptBlock::Kind::tone;
            block.pulse = static_cast<int>(std::lround(item.mean));
            block.count = static_cast<int>(item.count);
        } else {
            const DataRun& d = item.data;
            block.kind = KeptBlock::Kind::data;
            block.zero = static_cast<int>(std::lround(d.zero));
            block.one = static_cast<int>(std::lround(d.one));
            block.single_pulse = d.single_pulse;
            block.bytes = d.bytes;
            block.used_bits = d.bits % 8 == 0 ? 8 : d.bits % 8;
        }
        part_.blocks.push_back(std::move(block));
    }

    void AddPulses(std::size_t from, std::size_t count) {
        if (count == 0) return;
        if (part_.blocks.empty() || part_.blocks.back().kind != KeptBlock::Kind::pulses) {
            part_.blocks.push_back(KeptBlock{});
        }
        auto& out = part_.blocks.back().pulses;
        for (std::size_t i = from; i < from + count; ++i) {
            out.push_back(
                static_cast<std::uint16_t>(std::clamp(std::lround(pulses_[i].length), 1L, 65535L)));
        }
    }

    std::span<const Pulse> pulses_;
    const std::vector<PartItem>& items_;
    double tolerance_;
    KeptPart part_;
};

// The parts of one gapless stretch: each group of runs with no more than
// kMostInnerPulses irregular pulses between any two.
void AddParts(std::span<const Pulse> pulses, std::size_t from, std::size_t to, double tolerance,
              std::vector<KeptPart>& parts) {
    const std::vector<PartItem> items = ReadItems(pulses, from, to, tolerance);
    std::size_t k = 0;
    while (k < items.size()) {
        if (items[k].kind == Kind::stray) {
            ++k;
            continue;
        }
        std::size_t last = k;
        // Strays are merged, so a stray with an item after it lies between two runs.
        for (std::size_t j = k + 1; j < items.size(); ++j) {
            if (items[j].kind != Kind::stray) {
                last = j;
            } else if (items[j].count > kMostInnerPulses) {
                break;
            }
        }
        parts.push_back(PartBuilder(pulses, items, tolerance).Build(k, last));
        k = last + 1;
    }
}

}  // namespace

std::vector<KeptPart> FindParts(std::span<const Pulse> pulses, double end,
                                const DecodeSettings& settings) {
    return FindParts(std::vector<std::span<const Pulse>>{pulses}, end, settings);
}

std::vector<KeptPart> FindParts(const std::vector<std::span<const Pulse>>& pieces, double end,
                                const DecodeSettings& settings) {
    const double tolerance = std::clamp(settings.maxp, 0, kMostTolerance) / 100.0;
    std::vector<KeptPart> parts;
    // The gapless run of pulses [from, to), counted through the pieces.
    std::size_t piece = 0, piece_first = 0;
    std::vector<Pulse> joined;
    const auto read = [&](std::size_t from, std::size_t to) {
        while (from >= piece_first + pieces[piece].size()) piece_first += pieces[piece++].size();
        if (to <= piece_first + pieces[piece].size()) {
            return AddParts(pieces[piece], from - piece_first, to - piece_first, tolerance, parts);
        }
        joined.clear();
        std::size_t first = piece_first;
        for (std::size_t p = piece; first < to; first += pieces[p++].size()) {
            const std::size_t a = std::max(from, first) - first;
            const std::size_t b = std::min(to - first, pieces[p].size());
            joined.insert(joined.end(), pieces[p].begin() + static_cast<std::ptrdiff_t>(a),
                          pieces[p].begin() + static_cast<std::ptrdiff_t>(b));
        }
        AddParts(joined, 0, joined.size(), tolerance, parts);
    };
    std::size_t from = 0, i = 0;
    const Pulse* before = nullptr;
    for (const std::span<const Pulse> pulses : pieces) {
        for (const Pulse& pulse : pulses) {
            const bool silent = pulse.length >= kSilencePulse;
            if (silent || (before && GapBetween(*before, pulse))) {
                if (i > from) read(from, i);
                from = silent ? i + 1 : i;
            }
            before = &pulse;
            ++i;
        }
    }
    if (i > from) read(from, i);
    for (std::size_t k = 0; k < parts.size(); ++k) {
        const double next = k + 1 < parts.size() ? parts[k + 1].start : std::max(end, parts[k].end);
        parts[k].pause_ms = std::max(0.0, (next - parts[k].end) * 1000.0);
    }
    return parts;
}

}  // namespace voc2tzx
