#include "voc2tzx/keep/PartFinder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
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

// Beyond this, in per cent, the two lengths of data at 1:2 overlap, and
// hiss makes runs of agreeing pulses.
constexpr int kMostTolerance = 33;

// A firmware leader's pulse, a one-bit's, from about 3,300 baud to 670.
constexpr double kShortestFirmwareLeader = 700;
constexpr double kLongestFirmwareLeader = 3500;
// The rest of a record whose bits broke off reaches so much further than
// its bytes left would take: wow, and bits lost or added on the way.
constexpr double kRestMargin = 0.1;
// The share of its pulses that may be halves of its bits, at the least.
constexpr double kRestHalves = 0.75;
// Behind a leader that led to no record, pulses are looked at so many at a
// time; each window's score (a pulse that may be half of a bit counts one, a
// one's half one more, the second half of a pair of a zero's or a one's two
// more) is so many per pulse at the least. A record's bits behind a deck
// score 1.6 to 2.6, hiss 0.3 to 1.2 (a 3,000-baud record's lengths lie where
// much of a deck's hiss does).
constexpr std::size_t kBitsWindow = 256;
constexpr double kLeastBitsScore = 1.4;
// So many cycles of a steady tone play like a firmware leader, at the least.
constexpr std::size_t kLeastLeaderCycles = 256;
// A leader's pulse that the recording broke apart (a phase turned hard
// makes each half dip past the threshold) comes as this many pulses at
// most, unlike each other, the same in every cycle within the tolerance and
// a sample at 44,100 Hz.
constexpr std::size_t kMostPiecesOfAPulse = 4;
constexpr double kLeastUneven = 1.5;
constexpr double kPieceSlack = 80;

using Kind = PartItem::Kind;

bool FirmwareLeaderPulse(double length) {
    return length >= kShortestFirmwareLeader && length <= kLongestFirmwareLeader;
}

struct BrokenTone {
    std::size_t first = 0;  // its first pulse
    double pulse = 0;       // the whole pulse its pieces add up to
};

// Whether the `pieces` pulses from `first` are one firmware leader pulse
// broken apart: uneven, and adding up to its length.
std::optional<double> BrokenLeaderPulse(std::span<const Pulse> pulses, std::size_t first, std::size_t pieces) {
    double sum = 0, shortest = pulses[first].length, longest = shortest;
    for (std::size_t k = first; k < first + pieces; ++k) {
        sum += pulses[k].length;
        shortest = std::min(shortest, pulses[k].length);
        longest = std::max(longest, pulses[k].length);
    }
    if (longest < kLeastUneven * shortest || !FirmwareLeaderPulse(sum)) return std::nullopt;
    return sum;
}

// Whether the pulse at `i` is unlike the one `pieces` before it.
bool BreaksStep(std::span<const Pulse> pulses, std::size_t i, std::size_t pieces,
                double tolerance) {
    const double a = pulses[i].length, b = pulses[i - pieces].length;
    return std::fabs(a - b) > tolerance * b + kPieceSlack;
}

// The first start in [from, end) of kLeastLeaderCycles cycles of `pieces`
// pulses each like the cycle before, whose pieces are a broken leader
// pulse. A stretch starting at `s` needs every pulse in [s + pieces, s +
// least) like the one before it by a cycle: each is checked from the far end
// back, so that data, unlike at almost every pulse, is passed by a stretch at
// a time, and no pulse is looked at twice.
std::optional<BrokenTone> BrokenToneOf(std::span<const Pulse> pulses, std::size_t from,
                                       std::size_t end, std::size_t pieces, double tolerance) {
    const std::size_t least = kLeastLeaderCycles * pieces;
    std::size_t start = from;
    std::size_t known = from + pieces - 1;  // pulses (start + pieces - 1, known] are like theirs
    while (start + least - 1 < end) {
        const std::size_t last = start + least - 1;
        std::size_t i = last;
        while (i > known && !BreaksStep(pulses, i, pieces, tolerance)) --i;
        if (i > known) {
            start = i + 1 - pieces;
            known = last;
            continue;
        }
        if (const auto pulse = BrokenLeaderPulse(pulses, start, pieces)) {
            return BrokenTone{start, *pulse};
        }
        start = last + 1 - pieces;
        known = last;
    }
    return std::nullopt;
}

// The first stretch of [from, to) that plays like a firmware leader whose
// every pulse the recording broke into the same few pieces.
std::optional<BrokenTone> FindBrokenTone(std::span<const Pulse> pulses, std::size_t from, std::size_t to,
                                         double tolerance) {
    std::optional<BrokenTone> found;
    for (std::size_t pieces = 2; pieces <= kMostPiecesOfAPulse; ++pieces) {
        const std::size_t end = found ? std::min(to, found->first + kLeastLeaderCycles * pieces) : to;
        const std::optional<BrokenTone> tone = BrokenToneOf(pulses, from, end, pieces, tolerance);
        if (tone && (!found || tone->first < found->first)) found = tone;
    }
    return found;
}

bool GapBetween(const Pulse& before, const Pulse& after) {
    // A pulse never ends before it starts: pulses that start closer than a
    // silence have none between them, told without the division.
    const double apart = after.start - before.start;
    if (!kParts.silence.Holds(apart * kTStatesPerSecond, 0)) return false;
    return kParts.silence.Holds((after.start - EndOf(before)) * kTStatesPerSecond, 0);
}

class PartBuilder {
  public:
    PartBuilder(std::span<const Pulse> pulses, const std::vector<PartItem>& items, double tolerance)
        : pulses_(pulses), items_(items), tolerance_(tolerance) {}

    // Every item as it stands, strays of any length too: a stretch that
    // began as a firmware leader and led to no record, whose pulses are the
    // tape's though they make few runs.
    KeptPart BuildWhole(const std::optional<KeptPart::Leader>& leader) {
        for (const PartItem& item : items_) AddItem(item);
        const PartItem& last = items_.back();
        part_.start = pulses_[items_.front().first].start;
        part_.end = EndOf(pulses_[last.first + last.count - 1]);
        part_.what = DescribeBlocks(part_.blocks);
        part_.firmware_leader = leader;
        return std::move(part_);
    }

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
        const auto fits = [&](double length) { return Within(p, length, tolerance_); };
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

// The parts of a gapless stretch that holds no broken leader: each group of
// runs with no more than kMostInnerPulses irregular pulses between any two.
void AddRunParts(std::span<const Pulse> pulses, const std::vector<PartItem>& items, double tolerance,
                 std::vector<KeptPart>& parts) {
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

// A tone like a firmware leader with more irregular pulses behind it than
// a part holds between runs: a record whose pulses the recording broke.
std::optional<std::size_t> LeaderBeforeBrokenPulses(const std::vector<PartItem>& items, std::size_t least_leader) {
    for (std::size_t k = 0; k + 1 < items.size(); ++k) {
        const PartItem& tone = items[k];
        if (tone.kind != Kind::tone || tone.count < least_leader || !FirmwareLeaderPulse(tone.mean)) continue;
        const PartItem& after = items[k + 1];
        if (after.kind == Kind::stray && after.count > kMostInnerPulses) return k;
    }
    return std::nullopt;
}

// Where in pulses [from, to) the rest of a record whose bits broke off
// lies, [first, end): from where its bits broke off, or from `from` where
// the stretch lies behind that place, to where the rest could reach; or
// from a leader that led to no record as far as its pulses play like bits.
// The first such place from broken_off[next] on; `next` is moved past it.
struct Rest {
    std::size_t first = 0, end = 0;
    std::optional<KeptPart::Leader> leader;  // where it began at an unread leader
};

// Of a record's bits `bit`: 1 for a one's half, 0 for a zero's, -1 for neither.
int HalfOf(double pulse, const TwoLengths& bit, double tolerance) {
    return Within(pulse, bit.one, tolerance) ? 1 : Within(pulse, bit.zero, tolerance) ? 0 : -1;
}

// Up to `end`, the pulses from `begin` that play like a record's bits `bit`,
// a window at a time: most may be halves of its bits, many are a one's half,
// as a leader's and a record's are, and many come in pairs of a bit's two
// halves, where hiss spreads its pulses over every length, each unlike the
// one before.
std::size_t PlayingLikeBits(std::span<const Pulse> pulses, std::size_t begin, std::size_t end,
                            const TwoLengths& bit, double tolerance) {
    std::size_t at = begin;
    while (at + kBitsWindow <= end) {
        std::size_t score = 0;
        int before = -1;
        for (std::size_t k = at; k < at + kBitsWindow; ++k) {
            const double p = pulses[k].length;
            const int half = HalfOf(p, bit, tolerance);
            score += static_cast<std::size_t>(bit.MayBeHalf(p, tolerance)) + static_cast<std::size_t>(half == 1) +
                     (half >= 0 && half == before ? 2 : 0);
            before = half;
        }
        if (static_cast<double>(score) < kLeastBitsScore * kBitsWindow) break;
        at += kBitsWindow;
    }
    return at;
}

// Where what is kept from `first` to `end` ends, within `to`: a run that
// begins before `end` is kept to its end.
std::size_t RunsOn(std::span<const Pulse> pulses, std::size_t first, std::size_t end, std::size_t to,
                   double tolerance) {
    std::size_t kept_to = end;
    for (const PartItem& item : ReadItems(pulses, first, to, tolerance)) {
        if (item.first < end && item.kind != Kind::stray) kept_to = std::max(kept_to, item.first + item.count);
    }
    return std::min(kept_to, to);
}

std::optional<Rest> RestIn(std::span<const Pulse> pulses, std::size_t from, std::size_t to,
                           const std::vector<BrokenOff>& broken_off, std::size_t& next, double tolerance) {
    const double first = pulses[from].start, last = EndOf(pulses[to - 1]);
    const auto index_at = [&](double seconds) {
        return static_cast<std::size_t>(std::partition_point(pulses.begin() + static_cast<std::ptrdiff_t>(from),
                                                             pulses.begin() + static_cast<std::ptrdiff_t>(to),
                                                             [&](const Pulse& p) { return p.start < seconds; }) -
                                        pulses.begin());
    };
    for (; next < broken_off.size(); ++next) {
        const BrokenOff& b = broken_off[next];
        if (b.at > last) break;
        if (b.reach + kRestMargin < first) continue;
        const std::size_t begin = index_at(b.at);
        if (b.unread) {
            // Up to a silence: what follows one is no longer the leader's.
            if (b.at < first) continue;
            const std::size_t bits = index_at(b.leader_end);
            const std::size_t end = PlayingLikeBits(pulses, bits, index_at(b.reach), b.bit, tolerance);
            if (end == bits || begin == bits) continue;
            ++next;
            return Rest{begin, end, KeptPart::Leader{pulses[begin].start, b.bit.one, false}};
        }
        const std::size_t end = index_at(b.reach + kRestMargin);
        const auto halves = std::count_if(pulses.begin() + static_cast<std::ptrdiff_t>(begin),
                                          pulses.begin() + static_cast<std::ptrdiff_t>(end),
                                          [&](const Pulse& p) { return b.bit.MayBeHalf(p.length, tolerance); });
        if (begin < end && static_cast<double>(halves) >= kRestHalves * static_cast<double>(end - begin)) {
            ++next;
            return Rest{begin, end, std::nullopt};
        }
    }
    return std::nullopt;
}

// The parts of one gapless stretch. From a firmware leader that the
// recording broke apart, or one followed by pulses that make no runs, on to
// the silence, every pulse is kept: the tape played there; and so from where
// a record's bits broke off, and from a leader that led to no record.
void AddParts(std::span<const Pulse> pulses, std::size_t from, std::size_t to, double tolerance,
              std::size_t least_leader, const std::vector<BrokenOff>& broken_off,
              std::vector<KeptPart>& parts) {
    std::size_t whole_from = to;
    std::optional<KeptPart::Leader> leader;
    if (const std::optional<BrokenTone> broken = FindBrokenTone(pulses, from, to, tolerance)) {
        // The few pulses before it, of the same stretch, as its settling.
        whole_from = broken->first - from <= kMostLoosePulses ? from : broken->first;
        leader = KeptPart::Leader{pulses[broken->first].start, broken->pulse, true};
    } else {
        const std::vector<PartItem> items = ReadItems(pulses, from, to, tolerance);
        if (const std::optional<std::size_t> k = LeaderBeforeBrokenPulses(items, least_leader)) {
            whole_from = items[*k].first;
            leader = KeptPart::Leader{pulses[whole_from].start, items[*k].mean, false};
        }
    }
    // The rest of a record whose bits broke off: its pulses, however
    // irregular, are the record's, up to where it could reach or a leader
    // begins a part.
    std::size_t next = 0;
    while (from < whole_from) {
        const auto rest = RestIn(pulses, from, to, broken_off, next, tolerance);
        if (!rest || rest->first >= whole_from) break;
        const std::size_t rest_end = RunsOn(pulses, rest->first, rest->end, whole_from, tolerance);
        if (rest->first > from) {
            AddRunParts(pulses, ReadItems(pulses, from, rest->first, tolerance), tolerance, parts);
        }
        parts.push_back(
            PartBuilder(pulses, ReadItems(pulses, rest->first, rest_end, tolerance), tolerance).BuildWhole(rest->leader));
        if (rest_end == to) return;
        from = rest_end;
    }
    if (whole_from == to) return AddRunParts(pulses, ReadItems(pulses, from, to, tolerance), tolerance, parts);
    if (whole_from > from) {
        AddRunParts(pulses, ReadItems(pulses, from, whole_from, tolerance), tolerance, parts);
    }
    const std::vector<PartItem> items = ReadItems(pulses, whole_from, to, tolerance);
    parts.push_back(PartBuilder(pulses, items, tolerance).BuildWhole(leader));
}

}  // namespace

std::vector<KeptPart> FindParts(std::span<const Pulse> pulses, double end, const DecodeSettings& settings,
                                const std::vector<BrokenOff>& broken_off) {
    return FindParts(std::vector<std::span<const Pulse>>{pulses}, end, settings, broken_off);
}

std::vector<KeptPart> FindParts(const std::vector<std::span<const Pulse>>& pieces, double end,
                                const DecodeSettings& settings, const std::vector<BrokenOff>& broken_off) {
    const double tolerance = std::clamp(settings.maxp, 0, kMostTolerance) / 100.0;
    // In the Speedlock modes a tone is the loader's, whatever its length.
    const std::size_t least_leader =
        settings.slock != 0 ? std::numeric_limits<std::size_t>::max()
                            : std::max<std::size_t>(kLeastLeaderCycles, static_cast<std::size_t>(std::max(settings.pilot, 0)));
    std::vector<KeptPart> parts;
    // The gapless run of pulses [from, to), counted through the pieces.
    std::size_t piece = 0, piece_first = 0;
    std::vector<Pulse> joined;
    const auto read = [&](std::size_t from, std::size_t to) {
        while (from >= piece_first + pieces[piece].size()) piece_first += pieces[piece++].size();
        if (to <= piece_first + pieces[piece].size()) {
            return AddParts(pieces[piece], from - piece_first, to - piece_first, tolerance, least_leader, broken_off,
                            parts);
        }
        joined.clear();
        std::size_t first = piece_first;
        for (std::size_t p = piece; first < to; first += pieces[p++].size()) {
            const std::size_t a = std::max(from, first) - first;
            const std::size_t b = std::min(to - first, pieces[p].size());
            joined.insert(joined.end(), pieces[p].data() + a, pieces[p].data() + b);
        }
        AddParts(joined, 0, joined.size(), tolerance, least_leader, broken_off, parts);
    };
    std::size_t from = 0, i = 0;
    const Pulse* before = nullptr;
    for (const std::span<const Pulse> pulses : pieces) {
        for (const Pulse& pulse : pulses) {
            const bool silent = kParts.silence.Holds(pulse.length, 0);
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
