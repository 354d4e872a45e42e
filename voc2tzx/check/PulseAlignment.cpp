#include "voc2tzx/check/PulseAlignment.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace voc2tzx::check {
namespace {

// A pulse of the recording agrees with the image's within this share of
// its length and one sample.
constexpr double kPulseTolerance = 0.10;
// A pulse belongs to a tone within this share of the tone's length.
constexpr double kToneTolerance = 0.12;
// A leader's length agrees within this share; its last pulses agree when
// this share of them do.
constexpr double kLeaderLength = 0.05;
constexpr double kLeaderAgree = 0.95;
// The start is looked for this far around where the image says it lies.
constexpr double kSearchSeconds = 0.25;
// A start, or a tone's end, is confirmed by this many pulses after it, of
// which all but one in five agree.
constexpr std::size_t kConfirm = 24;
constexpr std::size_t kToneConfirm = 32;
// The programme's window: image pulses, and how far the two may drift apart in it.
constexpr std::size_t kWindow = 40;
constexpr std::size_t kBand = 10;
// The speed follows the pulses that agree with this weight.
constexpr double kSpeedWeight = 1.0 / 32;
// A tone is looked for this far on where the image's begins.
constexpr std::size_t kMostToneSkip = 2048;

class Aligner {
  public:
    Aligner(const RecordingPulses& rec, const ImageRun& run) : rec_(rec), run_(run) {}

    RunAlignment Align(std::size_t from, double hint) {
        const std::size_t n = run_.pulses.size();
        const bool leads = !run_.tones.empty() && run_.tones.front().first <= 2;
        anchor_ = leads ? run_.tones.front().first + run_.tones.front().count : std::min<std::size_t>(1, n - 1);
        next_tone_ = leads ? 1 : 0;
        if (!FindStart(from, hint)) {
            out_.found = false;
            std::size_t pulses = n;
            for (const ImageTone& t : run_.tones) pulses -= t.count;
            out_.extra = pulses;
            Note(Difference::Kind::extra, rec_.IndexAt(hint), run_.block, pulses, false);
            return out_;
        }
        out_.found = true;
        // The pulse after a pause, as the one before it, is the pause's.
        out_.first = !leads && anchor_ > 0 && i_ > 0 ? i_ - 1 : i_;
        if (leads) JudgeLeadingTone();
        Walk();
        out_.end = i_;
        return out_;
    }

  private:
    double R(std::size_t i) const { return rec_.TStates(i); }
    double M(std::size_t j) const { return run_.pulses[j].tstates; }
    bool Agree(std::size_t i, std::size_t j) const {
        const double r = R(i);
        return std::fabs(r - speed_ * M(j)) <= kPulseTolerance * r + rec_.Sample(i);
    }
    bool ToneLike(std::size_t i, double tone) const {
        return std::fabs(R(i) - tone) <= kToneTolerance * tone + rec_.Sample(i);
    }
    std::size_t RunEnd() const {
        return next_tone_ < run_.tones.size() ? run_.tones[next_tone_].first : run_.pulses.size();
    }

    void Note(Difference::Kind kind, std::size_t at, std::uint32_t block, std::size_t count, bool inside = true) {
        if (count == 0) return;
        if (!out_.differences.empty()) {
            Difference& last = out_.differences.back();
            if (last.kind == kind && last.block == block && at <= last.until + 64 &&
                kind != Difference::Kind::leader) {
                last.count += count;
                last.until = std::max(last.until, at);
                return;
            }
        }
        Difference d;
        d.kind = kind;
        d.at = d.until = at;
        d.block = block;
        d.count = count;
        d.inside = inside;
        out_.differences.push_back(d);
    }

    // How many of the `count` image pulses from `j` agree with the
    // recording's from `i`.
    std::size_t Agreeing(std::size_t i, std::size_t j, std::size_t count) const {
        std::size_t agree = 0;
        for (std::size_t k = 0; k < count && i + k < rec_.size(); ++k) agree += Agree(i + k, j + k);
        return agree;
    }

    bool Confirms(std::size_t i) {
        const std::size_t n = run_.pulses.size();
        speed_ = 1;
        if (anchor_ > 0 && next_tone_ == 1) {
            // The leader ends at i: its last pulses set the speed.
            const ImageTone& t = run_.tones.front();
            const std::size_t back = std::min(kToneConfirm, t.count);
            if (i < back) return false;
            double sum = 0;
            for (std::size_t k = i - back; k < i; ++k) sum += R(k);
            const double tone = sum / static_cast<double>(back);
            for (std::size_t k = i - back; k < i; ++k)
                if (!ToneLike(k, tone)) return false;
            speed_ = std::clamp(tone / M(t.first), 0.7, 1.4);
            // The leader ends where the recording's tone does, however its
            // next pulses came out.
            if (i < rec_.size() && ToneLike(i, tone)) return false;
            if (anchor_ >= n) return true;
            const std::size_t count = std::min(kConfirm, RunEnd() - std::min(RunEnd(), anchor_));
            for (std::size_t skip_rec = 0; skip_rec <= 2; ++skip_rec) {
                for (std::size_t skip_image = 0; skip_image <= 2; ++skip_image) {
                    if (anchor_ + skip_image + count > RunEnd() || i + skip_rec + count > rec_.size()) continue;
                    if (Agreeing(i + skip_rec, anchor_ + skip_image, count) * 5 >= count * 4) return true;
                }
            }
            return false;
        }
        const std::size_t count = std::min(kConfirm, RunEnd() - std::min(RunEnd(), anchor_));
        if (count == 0) return true;
        if (i + count > rec_.size()) return false;
        return Agreeing(i, anchor_, count) * 5 >= count * 4 + (count < 5 ? 1 : 0);
    }

    bool FindStart(std::size_t from, double hint) {
        // A leader may be longer or shorter on the recording than in the
        // image: its end is looked for as far again as a third of it.
        double leader = 0;
        if (next_tone_ == 1) leader = run_.tones.front().count * M(run_.tones.front().first) / kTStatesPerSecond;
        const double around = kSearchSeconds + leader / 3;
        const std::size_t lo = std::max(from, rec_.IndexAt(hint - around));
        const std::size_t hi = std::min(rec_.size(), rec_.IndexAt(hint + leader + around) + 1);
        const std::size_t centre = std::clamp(rec_.IndexAt(hint) + anchor_, lo, std::max(lo, hi));
        for (std::size_t d = 0; centre + d < hi || centre >= lo + d; ++d) {
            for (const std::size_t i : {centre + d, centre - d}) {
                if (i < lo || i >= hi || (d == 0 && i != centre + d)) continue;
                if (Confirms(i)) {
                    i_ = i;
                    j_ = anchor_;
                    return true;
                }
            }
            if (centre < lo + d && centre + d >= hi) break;
        }
        return false;
    }

    // The tone from `i` on: how many pulses, passing over one or two
    // stray ones inside it.
    std::size_t ToneCount(std::size_t i, double tone, std::ptrdiff_t step, std::size_t bound) const {
        std::size_t count = 0;
        std::size_t k = i;
        while (step > 0 ? k < bound : k >= bound && k != std::numeric_limits<std::size_t>::max()) {
            if (!ToneLike(k, tone)) {
                if (R(k) >= kGapTStates) break;
                std::size_t good = 0;
                for (std::size_t m = 1; m <= 10; ++m) {
                    const std::size_t at = k + static_cast<std::size_t>(step * static_cast<std::ptrdiff_t>(m));
                    if ((step > 0 && at >= bound) || (step < 0 && (at < bound || at > k))) break;
                    good += ToneLike(at, tone);
                }
                if (good < 8) break;
            }
            ++count;
            if (step < 0 && k == 0) break;
            k = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(k) + step);
        }
        return count;
    }

    void JudgeLeader(std::size_t image_count, std::size_t rec_count, std::size_t rec_end, std::size_t tone_end_j,
                     double tone, std::uint32_t block) {
        const std::size_t last = std::min({kLeaderPulses, image_count, rec_count});
        std::size_t agree = 0;
        for (std::size_t k = 1; k <= last; ++k) {
            agree += std::fabs(R(rec_end - k) - tone) <= kPulseTolerance * R(rec_end - k) + rec_.Sample(rec_end - k);
        }
        (void)tone_end_j;
        const double length_off =
            std::fabs(static_cast<double>(rec_count) - static_cast<double>(image_count)) / static_cast<double>(image_count);
        if (length_off > kLeaderLength || static_cast<double>(agree) < kLeaderAgree * static_cast<double>(last)) {
            ++out_.leaders_differ;
            Difference d;
            d.kind = Difference::Kind::leader;
            d.at = d.until = rec_end - rec_count;
            d.block = block;
            d.image = image_count;
            d.recording = rec_count;
            out_.differences.push_back(d);
        }
    }

    void JudgeLeadingTone() {
        const ImageTone& t = run_.tones.front();
        const double tone = speed_ * M(t.first);
        const std::size_t bound = std::max(from_floor_, std::size_t{0});
        const std::size_t count = i_ == 0 ? 0 : ToneCount(i_ - 1, tone, -1, bound);
        JudgeLeader(t.count, count, i_, anchor_, tone, run_.pulses[t.first].block);
        out_.first = i_ - count;
    }

    // An inner tone: its start found (what comes before it and is none is
    // missing), its end where the image's next pulses agree.
    void InnerTone() {
        const ImageTone& t = run_.tones[next_tone_++];
        const double tone = speed_ * M(t.first);
        const std::uint32_t block = run_.pulses[t.first].block;
        std::size_t skip = 0;
        while (i_ + skip < rec_.size() && skip < kMostToneSkip) {
            std::size_t like = 0;
            for (std::size_t k = 0; k < 8 && i_ + skip + k < rec_.size(); ++k) like += ToneLike(i_ + skip + k, tone);
            if (like >= 7 && ToneLike(i_ + skip, tone)) break;
            ++skip;
        }
        if (i_ + skip >= rec_.size() || skip >= kMostToneSkip) skip = 0;
        Skipped(i_, skip, block);
        i_ += skip;
        const std::size_t most = ToneCount(i_, tone, 1, rec_.size());
        const std::size_t after = t.first + t.count;
        const std::size_t confirm = std::min(kConfirm, RunEnd() - std::min(RunEnd(), after));
        std::size_t count = std::min(most, t.count);
        if (confirm > 0) {
            const std::size_t spread = t.count / 20 + 8;
            bool found = false;
            for (std::size_t d = 0; d <= spread && !found; ++d) {
                for (const std::size_t c : {t.count + d, t.count - std::min(d, t.count)}) {
                    if (c == 0 || c > most + 2 || i_ + c + confirm > rec_.size()) continue;
                    if (Agreeing(i_ + c, after, confirm) * 5 >= confirm * 4) {
                        count = c;
                        found = true;
                        break;
                    }
                }
            }
            if (!found) count = most;
        } else {
            count = most;
        }
        JudgeLeader(t.count, count, i_ + count, after, tone, block);
        i_ += count;
        j_ = after;
    }

    // Pulses of the recording the image does not play: pauses apart.
    void Skipped(std::size_t at, std::size_t count, std::uint32_t block) {
        for (std::size_t k = at; k < at + count; ++k) {
            if (R(k) >= kGapTStates) {
                Note(Difference::Kind::pause_missing, k, block, 1);
            } else {
                ++out_.missing;
                Note(Difference::Kind::missing, k, block, 1);
            }
        }
    }

    void Walk() {
        const std::size_t n = run_.pulses.size();
        while (j_ < n) {
            if (next_tone_ < run_.tones.size() && run_.tones[next_tone_].first == j_) {
                InnerTone();
                continue;
            }
            if (j_ + 1 == n) {
                // The pulse before a pause: the pause's own level takes it.
                if (i_ < rec_.size() && R(i_) < kGapTStates) {
                    out_.matched += Agree(i_, j_);
                    ++i_;
                }
                ++j_;
                break;
            }
            if (i_ >= rec_.size()) {
                const std::size_t left = RunEnd() - j_;
                out_.extra += left;
                Note(Difference::Kind::extra, i_, run_.pulses[j_].block, left);
                j_ = RunEnd();
                continue;
            }
            if (R(i_) >= kGapTStates && M(j_) < kGapTStates) {
                // The recording pauses: its pause takes the pulse before it,
                // and the image plays on from the next.
                Note(Difference::Kind::pause_missing, i_, run_.pulses[j_ + 1].block, 1);
                ++i_;
                ++j_;
                continue;
            }
            if (Agree(i_, j_)) {
                speed_ += (R(i_) / M(j_) - speed_) * kSpeedWeight;
                ++out_.matched;
                ++i_;
                ++j_;
                continue;
            }
            Resync();
        }
    }

    // The banded programme over the next window: the fewest pulses of
    // either stream left unpaired; the first half of its path is taken.
    void Resync() {
        const std::size_t end = std::min(RunEnd(), run_.pulses.size() - 1);
        const std::size_t span = std::max<std::size_t>(1, std::min(kWindow, end - j_));
        constexpr std::size_t kWidth = 2 * kBand + 1;
        constexpr int kNone = std::numeric_limits<int>::max() / 2;
        // cost[k][d]: k image pulses taken, k + d - kBand recording pulses.
        std::vector<std::array<int, kWidth>> cost(span + 1);
        std::vector<std::array<std::uint8_t, kWidth>> from(span + 1);
        for (auto& row : cost) row.fill(kNone);
        cost[0][kBand] = 0;
        const auto rec_at = [&](std::size_t k, std::size_t d) -> std::ptrdiff_t {
            return static_cast<std::ptrdiff_t>(i_ + k + d) - static_cast<std::ptrdiff_t>(kBand);
        };
        for (std::size_t k = 0; k <= span; ++k) {
            // Recording pulses skipped within a row.
            for (std::size_t d = 1; d < kWidth; ++d) {
                const std::ptrdiff_t r = rec_at(k, d);
                if (r < static_cast<std::ptrdiff_t>(i_) + 1 || r > static_cast<std::ptrdiff_t>(rec_.size())) continue;
                if (cost[k][d - 1] + 1 < cost[k][d]) {
                    cost[k][d] = cost[k][d - 1] + 1;
                    from[k][d] = 1;
                }
            }
            if (k == span) break;
            for (std::size_t d = 0; d < kWidth; ++d) {
                if (cost[k][d] >= kNone) continue;
                const std::ptrdiff_t r = rec_at(k, d);
                // Pair image pulse j_+k with recording pulse r.
                if (r >= static_cast<std::ptrdiff_t>(i_) && r < static_cast<std::ptrdiff_t>(rec_.size())) {
                    const int c = cost[k][d] + (Agree(static_cast<std::size_t>(r), j_ + k) ? 0 : 2);
                    if (c < cost[k + 1][d]) {
                        cost[k + 1][d] = c;
                        from[k + 1][d] = 0;
                    }
                }
                // Image pulse j_+k unpaired.
                if (d > 0 && cost[k][d] + 1 < cost[k + 1][d - 1]) {
                    cost[k + 1][d - 1] = cost[k][d] + 1;
                    from[k + 1][d - 1] = 2;
                }
            }
        }
        std::size_t best = kBand;
        for (std::size_t d = 0; d < kWidth; ++d) {
            const int extra_drift = static_cast<int>(d > kBand ? d - kBand : kBand - d);
            const int best_drift = static_cast<int>(best > kBand ? best - kBand : kBand - best);
            if (cost[span][d] < cost[span][best] || (cost[span][d] == cost[span][best] && extra_drift < best_drift))
                best = d;
        }
        // The path back, then its first half forward.
        struct Step {
            std::uint8_t kind;
            std::size_t k, d;
        };
        std::vector<Step> path;
        for (std::size_t k = span, d = best; k > 0 || d != kBand;) {
            const std::uint8_t kind = from[k][d];
            path.push_back({kind, k, d});
            if (kind == 1) {
                --d;
            } else if (kind == 0) {
                --k;
            } else {
                --k;
                ++d;
            }
        }
        std::reverse(path.begin(), path.end());
        const std::size_t take = span == end - j_ ? span : std::max<std::size_t>(1, span / 2);
        for (const Step& s : path) {
            if (s.kind == 0 && s.k > take) break;
            if (s.kind == 2 && s.k > take) break;
            if (s.kind == 1 && s.k >= take && s.k > 0 && take < span) break;
            if (s.kind == 1) {
                Skipped(i_, 1, run_.pulses[std::min(j_, run_.pulses.size() - 1)].block);
                ++i_;
            } else if (s.kind == 2) {
                ++out_.extra;
                Note(Difference::Kind::extra, i_, run_.pulses[j_].block, 1);
                ++j_;
            } else if (Agree(i_, j_)) {
                ++out_.matched;
                ++i_;
                ++j_;
            } else {
                Skipped(i_, 1, run_.pulses[j_].block);
                ++out_.extra;
                Note(Difference::Kind::extra, i_, run_.pulses[j_].block, 1);
                ++i_;
                ++j_;
            }
        }
    }

    const RecordingPulses& rec_;
    const ImageRun& run_;
    RunAlignment out_;
    std::size_t anchor_ = 0, next_tone_ = 0;
    std::size_t i_ = 0, j_ = 0;
    std::size_t from_floor_ = 0;
    double speed_ = 1;

  public:
    void Floor(std::size_t from) { from_floor_ = from; }
};

}  // namespace

RunAlignment AlignRun(const RecordingPulses& recording, const ImageRun& run, std::size_t from, double hint) {
    if (run.pulses.empty()) return {};
    Aligner aligner(recording, run);
    aligner.Floor(from);
    return aligner.Align(from, hint);
}

}  // namespace voc2tzx::check
