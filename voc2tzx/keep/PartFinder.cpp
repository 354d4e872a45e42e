#include "voc2tzx/keep/PartFinder.h"

#include <algorithm>
#include <cmath>

#include "voc2tzx/keep/PartItems.h"
#include "voc2tzx/keep/PartText.h"

namespace voc2tzx {
namespace {

// Irregular pulses between two runs are kept with them up to this many; a
// longer stretch of them is hiss between two parts.
constexpr std::size_t kMostInnerPulses = 256;
// Irregular pulses kept before a part's first run and after its last: a
// marker, a half pulse; more is the hiss around it.
constexpr std::size_t kMostLoosePulses = 16;

// Beyond this, in per cent, the two lengths of data at 1:2 overlap, and
// hiss makes runs of agreeing pulses.
constexpr int kMostTolerance = 33;

using Kind = PartItem::Kind;

bool Silent(const std::vector<Pulse>& pulses, std::size_t i) {
    return pulses[i].length >= kSilencePulse;
}

bool GapBefore(const std::vector<Pulse>& pulses, std::size_t i) {
    if (i == 0) return false;
    // A pulse never ends before it starts: pulses that start closer than a
    // silence have none between them, told without the division.
    const double apart = pulses[i].start - pulses[i - 1].start;
    if (apart * kTStatesPerSecond < kSilencePulse) return false;
    return (pulses[i].start - EndOf(pulses[i - 1])) * kTStatesPerSecond >= kSilencePulse;
}

class PartBuilder {
  public:
    PartBuilder(const std::vector<Pulse>& pulses, const std::vector<PartItem>& items)
        : pulses_(pulses), items_(items) {}

    // The part of the runs from items[first] to items[last], with the loose
    // pulses next to them.
    KeptPart Build(std::size_t first, std::size_t last) {
        std::size_t from = items_[first].first;
        if (first > 0) {
            const PartItem& before = items_[first - 1];
            const std::size_t loose = std::min(before.count, kMostLoosePulses);
            from -= loose;
            AddPulses(from, loose);
        }
        std::size_t to = items_[last].first + items_[last].count;
        for (std::size_t k = first; k <= last; ++k) AddItem(items_[k]);
        if (last + 1 < items_.size()) {
            const std::size_t loose = std::min(items_[last + 1].count, kMostLoosePulses);
            AddPulses(to, loose);
            to += loose;
        }
        part_.start = pulses_[from].start;
        part_.end = EndOf(pulses_[to - 1]);
        part_.what = DescribeBlocks(part_.blocks);
        return std::move(part_);
    }

  private:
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

    const std::vector<Pulse>& pulses_;
    const std::vector<PartItem>& items_;
    KeptPart part_;
};

// The parts of one gapless stretch: each group of runs with no more than
// kMostInnerPulses irregular pulses between any two.
void AddParts(const std::vector<Pulse>& pulses, std::size_t from, std::size_t to, double tolerance,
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
        parts.push_back(PartBuilder(pulses, items).Build(k, last));
        k = last + 1;
    }
}

}  // namespace

std::vector<KeptPart> FindParts(const std::vector<Pulse>& pulses, double end,
                                const DecodeSettings& settings) {
    const double tolerance = std::clamp(settings.maxp, 0, kMostTolerance) / 100.0;
    std::vector<KeptPart> parts;
    std::size_t from = 0;
    for (std::size_t i = 0; i < pulses.size(); ++i) {
        const bool silent = Silent(pulses, i);
        if (!silent && !GapBefore(pulses, i)) continue;
        if (i > from) AddParts(pulses, from, i, tolerance, parts);
        from = silent ? i + 1 : i;
    }
    if (pulses.size() > from) AddParts(pulses, from, pulses.size(), tolerance, parts);
    for (std::size_t k = 0; k < parts.size(); ++k) {
        const double next = k + 1 < parts.size() ? parts[k + 1].start : std::max(end, parts[k].end);
        parts[k].pause_ms = std::max(0.0, (next - parts[k].end) * 1000.0);
    }
    return parts;
}

}  // namespace voc2tzx
