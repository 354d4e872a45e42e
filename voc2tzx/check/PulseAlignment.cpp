#include "voc2tzx/check/PulseAlignment.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace voc2tzx::check {
namespace {

// A pulse of the recording agrees with the image's within this share of
// its length and a sample (each edge is found to the sample; two samples
// would let a 2000 baud zero pass for a one at 11,025 Hz).
constexpr double kPulseTolerance = 0.10;
constexpr double kEdgeSamples = 1;
// A pulse belongs to a tone within this share of the tone's length.
constexpr double kToneTolerance = 0.12;
// A leader's length agrees within this share; its last pulses agree when
// this share of them do.
constexpr double kLeaderLength = 0.05;
constexpr double kLeaderAgree = 0.95;
// The start is looked for this far around where the image says it lies,
// or this far on from the last run where it says nothing.
constexpr double kSearchSeconds = 0.25;
constexpr double kMostUnknownSeconds = 30;
// A start, or a tone's end, is confirmed by this many pulses after it, of
// which all but one in five agree.
constexpr std::size_t kConfirm = 24;
constexpr std::size_t kToneConfirm = 32;
// The programme's window: image pulses, and how far the two may drift apart in it.
constexpr std::size_t kWindow = 40;
constexpr std::size_t kBand = 10;
// The last pulses of a run that its pause takes.
constexpr std::size_t kPauseOwns = 2;
// A crossing this short beside a pulse of the image is the signal's ringing.
constexpr double kSplitShare = 0.35;
// The speed follows the pulses that agree with this weight, at most this
// far from where the run's start set it.
constexpr double kMostDrift = 0.12;
// A jump of the speed is taken up to this share, once the next this many
// pulses agree at the new speed.
constexpr double kMostJump = 0.4;
constexpr std::size_t kRetimePulses = 32;
// Out of step, the image's next pulses are looked for this far on in the recording.
constexpr std::size_t kMostRelocate = 4000;
constexpr double kSpeedWeight = 1.0 / 32;
// A tone is looked for this far on where the image's begins.
constexpr std::size_t kMostToneSkip = 2048;

class Aligner {
  public:
    Aligner(const RecordingPulses& rec, const ImageRun& run) : rec_(rec), run_(run) {
        for (const ImageTone& t : run.tones)
            if (t.Leader()) leaders_.push_back(t);
        for (const ImagePulse& p : run.pulses) shortest_ = std::min<double>(shortest_, p.tstates);
    }

    RunAlignment Align(std::size_t from, double hint) {
        const std::size_t n = run_.pulses.size();
        // A run that begins with a tone is found by where the tone ends.
        if (!run_.tones.empty() && run_.tones.front().first <= 2) tone_ = &run_.tones.front();
        anchor_ = tone_ ? tone_->first + tone_->count : std::min<std::size_t>(1, n - 1);
        next_tone_ = tone_ && tone_->Leader() ? 1 : 0;
        if (!FindStart(from, hint)) {
            out_.found = false;
            std::size_t pulses = n;
            for (const ImageTone& t : leaders_) pulses -= t.count;
            out_.extra = pulses;
            Note(Difference::Kind::extra, hint < 0 ? from : rec_.IndexAt(hint), run_.block, pulses, false);
            return out_;
        }
        out_.found = true;
        out_.agreed = i_;
        // The pulse after a pause, as the one before it, is the pause's.
        out_.first = !tone_ && anchor_ > 0 && i_ > 0 ? i_ - 1 : i_;
        if (tone_ && tone_->Leader()) {
            TakeLeadersLastCycle();
            JudgeLeadingTone();
        } else if (tone_) {
            MatchBack();
        }
        Walk();
        out_.end = i_;
        return out_;
    }

  private:
    double R(std::size_t i) const { return rec_.TStates(i); }
    double M(std::size_t j) const { return run_.pulses[j].tstates; }
    bool Agree(std::size_t i, std::size_t j) const {
        const double r = R(i);
        return std::fabs(r - speed_ * M(j)) <= kPulseTolerance * r + kEdgeSamples * rec_.Sample(i);
    }
    bool ToneLike(std::size_t i, double tone) const {
        return std::fabs(R(i) - tone) <= kToneTolerance * tone + rec_.Sample(i);
    }
    // A pulse of a tone alone, or, where a turned phase made the halves
    // uneven, as a whole cycle of the tone with the one beside it (between
    // pulses `lo` and `hi`).
    bool ToneCycleLike(std::size_t i, double tone, std::size_t lo, std::size_t hi) const {
        if (ToneLike(i, tone)) return true;
        const auto cycle = [&](std::size_t a) {
            const double c = R(a) + R(a + 1);
            return std::fabs(c - 2 * tone) <= kPulseTolerance * c + rec_.Sample(a);
        };
        return (i > lo && cycle(i - 1)) || (i + 1 < hi && cycle(i));
    }
    std::size_t RunEnd() const {
        return next_tone_ < leaders_.size() ? leaders_[next_tone_].first : run_.pulses.size();
    }

    void Note(Difference::Kind kind, std::size_t at, std::uint32_t block, std::size_t count, bool inside = true) {
        if (count == 0) return;
        const std::size_t splinter =
            kind == Difference::Kind::missing && at < rec_.size() && R(at) < kSplitShare * shortest_ ? count : 0;
        if (!out_.differences.empty()) {
            Difference& last = out_.differences.back();
            if (last.kind == kind && last.block == block && at <= last.until + 64 &&
                kind != Difference::Kind::leader) {
                last.count += count;
                last.splinters += splinter;
                last.until = std::max(last.until, at);
                return;
            }
        }
        Difference d;
        d.kind = kind;
        d.at = d.until = at;
        d.block = block;
        d.count = count;
        d.splinters = splinter;
        d.inside = inside;
        out_.differences.push_back(d);
    }

    // Where a turned phase made a tone's halves uneven, its pulses are
    // none of them like the tone, but each cycle is: the tone goes on at `i`.
    bool UnevenToneGoesOn(std::size_t i, double tone) const {
        if (i == 0 || i + 1 >= rec_.size() || ToneLike(i - 1, tone)) return false;
        const double c = R(i) + R(i + 1);
        return std::fabs(c - 2 * tone) <= kPulseTolerance * c + rec_.Sample(i);
    }

    // A CPC times a cycle, not its halves: two pulses of the recording
    // whose sum agrees with two of the image's.
    bool CycleAgrees(std::size_t i, std::size_t j) const {
        if (i + 1 >= rec_.size() || j + 1 >= run_.pulses.size()) return false;
        const double r = R(i) + R(i + 1);
        return std::fabs(r - speed_ * (M(j) + M(j + 1))) <= kPulseTolerance * r + kEdgeSamples * rec_.Sample(i);
    }
    // A pulse of the image split in three by a short crossing of the
    // signal's own ringing (a turned phase): the three as one.
    bool SplitAgrees(std::size_t i, std::size_t j) const {
        if (i + 2 >= rec_.size()) return false;
        const double m = speed_ * M(j);
        if (R(i + 1) > kSplitShare * m) return false;
        const double r = R(i) + R(i + 1) + R(i + 2);
        return std::fabs(r - m) <= kPulseTolerance * r + kEdgeSamples * rec_.Sample(i);
    }

    // How many of the `count` image pulses from `j` agree with the
    // recording's from `i`.
    std::size_t Agreeing(std::size_t i, std::size_t j, std::size_t count) const {
        std::size_t agree = 0;
        for (const std::size_t end = j + count; j < end && i < rec_.size();) {
            if (Agree(i, j)) {
                ++agree, ++i, ++j;
            } else if (j + 1 < end && CycleAgrees(i, j)) {
                agree += 2, i += 2, j += 2;
            } else if (SplitAgrees(i, j)) {
                ++agree, i += 3, ++j;
            } else {
                ++i, ++j;
            }
        }
        return agree;
    }

    // The sum of the `back` pulses before `i`: slid on from the last one
    // asked for where the search steps by one, as it does through a leader.
    double SumBefore(std::size_t i, std::size_t back) {
        if (i == sum_at_ + 1 && back == sum_back_ && (i & 1023) != 0) {
            sum_ += R(i - 1) - R(i - 1 - back);
        } else {
            sum_ = 0;
            for (std::size_t k = i - back; k < i; ++k) sum_ += R(k);
        }
        sum_at_ = i;
        sum_back_ = back;
        return sum_;
    }

    bool Confirms(std::size_t i) {
        const std::size_t n = run_.pulses.size();
        speed_ = 1;
        if (tone_) {
            // The tone ends at i: its last pulses set the speed.
            const ImageTone& t = *tone_;
            // The tone's last pulses lie after the run before: that run's
            // last pulses are no tone of this one.
            const std::size_t back = std::min(kToneConfirm, t.count);
            if (i < from_floor_ + back) return false;
            const double tone = SumBefore(i, back) / static_cast<double>(back);
            // The leader ends where the recording's tone does, however its
            // next pulses came out: inside the tone, the cheap test first.
            const bool tone_goes_on = anchor_ < n && std::fabs(M(anchor_) - M(t.first)) <= kToneTolerance * M(t.first);
            if (i < rec_.size() && !tone_goes_on && (ToneLike(i, tone) || UnevenToneGoesOn(i, tone))) return false;
            for (std::size_t k = i - back; k < i; ++k)
                if (!ToneCycleLike(k, tone, i - back, i)) return false;
            speed_ = std::clamp(tone / M(t.first), 0.7, 1.4);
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
        if (tone_) leader = tone_->count * M(tone_->first) / kTStatesPerSecond;
        const double around = kSearchSeconds + leader / 3;
        // With no place given, the run is looked for from where the last one
        // ended, as far on as its pause in the image and more could have lasted.
        const bool onwards = hint < 0;
        const double seconds = onwards ? rec_.Start(from) + run_.pause_before_ms / 1000 + kMostUnknownSeconds : hint;
        const std::size_t lo = onwards ? from : std::max(from, rec_.IndexAt(hint - around));
        const std::size_t hi = std::min(rec_.size(), rec_.IndexAt(seconds + leader + around) + 1);
        const std::size_t centre =
            onwards ? lo : std::clamp(rec_.IndexAt(hint) + anchor_, lo, std::max(lo, hi));
        for (std::size_t d = 0; centre + d < hi || centre >= lo + d; ++d) {
            for (const std::size_t i : {centre + d, centre - d}) {
                if (i < lo || i >= hi || (d == 0 && i != centre + d)) continue;
                if (Confirms(i)) {
                    i_ = tone_ ? i : Nearby(i, lo, hi);
                    j_ = anchor_;
                    Confirms(i_);
                    base_speed_ = speed_;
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
            if (!ToneCycleLike(k, tone, 0, rec_.size())) {
                if (R(k) >= kGapTStates) break;
                std::size_t good = 0;
                for (std::size_t m = 1; m <= 10; ++m) {
                    const std::size_t at = k + static_cast<std::size_t>(step * static_cast<std::ptrdiff_t>(m));
                    if ((step > 0 && at >= bound) || (step < 0 && (at < bound || at > k))) break;
                    good += ToneCycleLike(at, tone, 0, rec_.size());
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
        // A CPC times a leader's cycles: halves made uneven by a turned
        // phase agree as a cycle.
        const auto like = [&](std::size_t i) {
            return std::fabs(R(i) - tone) <= kPulseTolerance * R(i) + rec_.Sample(i);
        };
        const auto cycle = [&](std::size_t a) {
            const double c = R(a) + R(a + 1);
            return std::fabs(c - 2 * tone) <= kPulseTolerance * c + rec_.Sample(a);
        };
        for (std::size_t k = 1; k <= last; ++k) {
            const std::size_t i = rec_end - k;
            agree += like(i) || (k < rec_count && cycle(i - 1)) || (k > 1 && cycle(i));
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

    // Pulses that agree in pairs may agree shifted by one: of the starts
    // around one that confirms, the one whose pulses lie nearest.
    std::size_t Nearby(std::size_t i, std::size_t lo, std::size_t hi) {
        const std::size_t count = std::min(kConfirm, RunEnd() - std::min(RunEnd(), anchor_));
        std::size_t best = i;
        double best_error = std::numeric_limits<double>::max();
        for (std::size_t c = i > lo + 2 ? i - 2 : lo; c <= i + 2 && c < hi; ++c) {
            if (!Confirms(c) || c + count > rec_.size()) continue;
            double error = 0;
            for (std::size_t k = 0; k < count; ++k) error += std::fabs(R(c + k) - M(anchor_ + k)) / R(c + k);
            if (error < best_error) {
                best_error = error;
                best = c;
            }
        }
        return best;
    }

    // A short tone at the start, and what comes before it: pulse by pulse
    // back from where it ends; the run's first pulse is the pause's.
    void MatchBack() {
        for (std::size_t k = 1; k < anchor_; ++k) {
            if (i_ < k + from_floor_) break;
            const std::size_t i = i_ - k, j = anchor_ - k;
            if (Agree(i, j)) {
                ++out_.matched;
            } else {
                ++out_.missing;
                Note(Difference::Kind::missing, i, run_.pulses[j].block, 1);
            }
            out_.first = i;
        }
    }

    // A turned phase may cut a leader's last pulse short: with the one
    // before it, it is still a cycle of the leader.
    void TakeLeadersLastCycle() {
        const double tone = speed_ * M(tone_->first);
        if (i_ == 0 || i_ + 1 >= rec_.size()) return;
        const double cycle = R(i_ - 1) + R(i_);
        if (std::fabs(cycle - 2 * tone) > kPulseTolerance * cycle) return;
        const double speed = speed_;
        if (Confirms(i_ + 1)) {
            ++i_;
            out_.agreed = i_;
        }
        speed_ = speed;
    }

    void JudgeLeadingTone() {
        const ImageTone& t = *tone_;
        const double tone = speed_ * M(t.first);
        const std::size_t bound = std::max(from_floor_, std::size_t{0});
        const std::size_t count = i_ == 0 ? 0 : ToneCount(i_ - 1, tone, -1, bound);
        JudgeLeader(t.count, count, i_, anchor_, tone, run_.pulses[t.first].block);
        out_.first = i_ - count;
    }

    // An inner tone: its start found (what comes before it and is none is
    // missing), its end where the image's next pulses agree.
    void InnerTone() {
        const ImageTone& t = leaders_[next_tone_++];
        const double tone = speed_ * M(t.first);
        const std::uint32_t block = run_.pulses[t.first].block;
        std::size_t skip = 0;
        while (i_ + skip < rec_.size() && skip < kMostToneSkip) {
            std::size_t like = 0;
            for (std::size_t k = 0; k < 8 && i_ + skip + k < rec_.size(); ++k)
                like += ToneCycleLike(i_ + skip + k, tone, i_ + skip, rec_.size());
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
            if (next_tone_ < leaders_.size() && leaders_[next_tone_].first == j_) {
                InnerTone();
            } else if (j_ + kPauseOwns >= n) {
                // The pulses before a pause: the pause's own level takes the
                // last, and where the recording plays on, the one before too.
                if (i_ < rec_.size() && R(i_) < kGapTStates) out_.matched += Agree(i_++, j_);
                ++j_;
            } else if (i_ >= rec_.size()) {
                const std::size_t left = RunEnd() - j_;
                out_.extra += left;
                Note(Difference::Kind::extra, i_, run_.pulses[j_].block, left);
                j_ = RunEnd();
            } else if (R(i_) >= kGapTStates && M(j_) < kGapTStates) {
                // The recording pauses: its pause takes the pulse before it,
                // and the image plays on from the next.
                Note(Difference::Kind::pause_missing, i_, run_.pulses[j_ + 1].block, 1);
                ++i_, ++j_;
            } else if (run_.pulses[j_].pause && R(i_) < kGapTStates && !Agree(i_, j_)) {
                // The least pause a TZX holds, where the tape went straight
                // on: the recording's next pulse began a little later.
                ++j_;
            } else if (!Advance()) {
                Resync();
            }
        }
    }

    void FollowSpeed(double ratio) {
        speed_ = std::clamp(speed_ + (ratio - speed_) * kSpeedWeight, base_speed_ * (1 - kMostDrift),
                            base_speed_ * (1 + kMostDrift));
    }

    // The next pulses where they agree: a bit's cycle as a whole, as the CPC
    // times it, a pulse alone, any two as a cycle, or a pulse split by
    // ringing. False where none does.
    bool Advance() {
        const bool cycle = j_ + 2 < RunEnd() && CycleAgrees(i_, j_);
        if (run_.pulses[j_].cycle && cycle) {
            FollowSpeed((R(i_) + R(i_ + 1)) / (M(j_) + M(j_ + 1)));
            out_.matched += 2, i_ += 2, j_ += 2;
        } else if (Agree(i_, j_)) {
            // The speed follows whole cycles: a pulse's halves may be uneven.
            if (last_agreed_ + 1 == i_ && i_ > 0 && j_ > 0) FollowSpeed((R(i_ - 1) + R(i_)) / (M(j_ - 1) + M(j_)));
            last_agreed_ = i_;
            ++out_.matched, ++i_, ++j_;
        } else if (cycle) {
            out_.matched += 2, i_ += 2, j_ += 2;
        } else if (SplitAgrees(i_, j_)) {
            // The ringing's two pulses are no pulses of the tape.
            ++out_.matched, i_ += 3, ++j_;
        } else {
            return false;
        }
        return true;
    }

    // The banded programme over the next window: the fewest pulses of
    // either stream left unpaired; the first half of its path is taken.
    enum Step : std::uint8_t { kPair, kSkipRecording, kSkipImage, kCycle, kSplit };
    static constexpr std::size_t kWidth = 2 * kBand + 1;
    static constexpr int kNone = std::numeric_limits<int>::max() / 2;
    struct Cell {
        int cost = kNone;
        Step step = kPair;
    };
    using Table = std::vector<std::array<Cell, kWidth>>;

    // The recording's next pulse at cell (k, d): k image pulses taken,
    // k + d - kBand recording pulses.
    std::ptrdiff_t RecAt(std::size_t k, std::size_t d) const {
        return static_cast<std::ptrdiff_t>(i_ + k + d) - static_cast<std::ptrdiff_t>(kBand);
    }
    bool Within(std::ptrdiff_t r, std::size_t ahead) const {
        return r >= static_cast<std::ptrdiff_t>(i_) && r + static_cast<std::ptrdiff_t>(ahead) <= static_cast<std::ptrdiff_t>(rec_.size());
    }
    static void Relax(Cell& to, int cost, Step step) {
        if (cost < to.cost) to = {cost, step};
    }

    void Fill(Table& t, std::size_t span) const {
        t[0][kBand].cost = 0;
        for (std::size_t k = 0; k <= span; ++k) {
            for (std::size_t d = 1; d < kWidth; ++d)
                if (Within(RecAt(k, d - 1), 1)) Relax(t[k][d], t[k][d - 1].cost + 1, kSkipRecording);
            if (k == span) break;
            for (std::size_t d = 0; d < kWidth; ++d) {
                const int c = t[k][d].cost;
                if (c >= kNone) continue;
                const std::ptrdiff_t r = RecAt(k, d);
                const auto ri = static_cast<std::size_t>(std::max<std::ptrdiff_t>(r, 0));
                if (Within(r, 1)) Relax(t[k + 1][d], c + (Agree(ri, j_ + k) ? 0 : 2), kPair);
                if (d > 0) Relax(t[k + 1][d - 1], c + 1, kSkipImage);
                if (k + 2 <= span && Within(r, 2) && CycleAgrees(ri, j_ + k)) Relax(t[k + 2][d], c, kCycle);
                if (d + 2 < kWidth && Within(r, 3) && SplitAgrees(ri, j_ + k)) Relax(t[k + 1][d + 2], c, kSplit);
            }
        }
    }

    struct Move {
        Step step;
        std::size_t k;  // image pulses taken once it is made
    };
    std::vector<Move> Path(const Table& t, std::size_t span) const {
        std::size_t best = kBand;
        const auto drift = [](std::size_t d) { return d > kBand ? d - kBand : kBand - d; };
        for (std::size_t d = 0; d < kWidth; ++d) {
            const int c = t[span][d].cost, b = t[span][best].cost;
            if (c < b || (c == b && drift(d) < drift(best))) best = d;
        }
        std::vector<Move> path;
        for (std::size_t k = span, d = best; k > 0 || d != kBand;) {
            const Step step = t[k][d].step;
            path.push_back({step, k});
            switch (step) {
                case kSkipRecording: --d; break;
                case kPair: --k; break;
                case kSkipImage: --k, ++d; break;
                case kCycle: k -= 2; break;
                case kSplit: --k, d -= 2; break;
            }
        }
        std::reverse(path.begin(), path.end());
        return path;
    }

    // Where the tape's speed jumped (a stretched tape, a motor's hiccup),
    // no pulse agrees at the speed followed so far: the next pulses, taken
    // one for one, set it anew when most of them agree at their own speed.
    bool Retime() {
        const std::size_t count = std::min(kRetimePulses, RunEnd() - j_);
        if (count < kRetimePulses || i_ + count > rec_.size()) return false;
        double r = 0, m = 0;
        for (std::size_t k = 0; k < count; ++k) r += R(i_ + k), m += M(j_ + k);
        const double speed = r / m;
        if (std::fabs(speed - speed_) <= kPulseTolerance * speed_ || std::fabs(speed / base_speed_ - 1) > kMostJump)
            return false;
        const double before = speed_;
        speed_ = speed;
        if (Agreeing(i_, j_, count) * 8 >= count * 7) {
            base_speed_ = speed;
            return true;
        }
        speed_ = before;
        return false;
    }

    void Resync() {
        if (Retime() || (lost_ && Relocate())) return;
        const std::size_t end = std::min(RunEnd(), run_.pulses.size() - std::min(kPauseOwns, run_.pulses.size()));
        const std::size_t span = std::max<std::size_t>(1, std::min(kWindow, end - j_));
        Table table(span + 1);
        Fill(table, span);
        const std::size_t take = span == end - j_ ? span : std::max<std::size_t>(1, span / 2);
        const std::vector<Move> path = Path(table, span);
        lost_ = table[path.empty() ? 0 : path.back().k][kBand].cost >= kNone ||
                std::all_of(path.begin(), path.end(), [](const Move& m) { return m.step == kSkipRecording || m.step == kSkipImage; }) ||
                LostCost(table, span) > static_cast<int>(span);
        for (const Move& m : path) {
            if (m.step == kSkipRecording ? (m.k >= take && m.k > 0 && take < span) : m.k > take) break;
            Make(m.step);
        }
    }

    // The cheapest end of the window: more than a pulse unpaired for each
    // of the image's means the two have drifted out of the band.
    static int LostCost(const Table& t, std::size_t span) {
        int best = kNone;
        for (const Cell& c : t[span]) best = std::min(best, c.cost);
        return best;
    }

    // Out of the band (noise laid many crossings over the signal): the
    // recording's pulses on from here that the image's next ones agree
    // with again, the ones before them missing.
    bool Relocate() {
        const std::size_t count = std::min(kConfirm, RunEnd() - j_);
        if (count < kConfirm) return false;
        for (std::size_t skip = 1; skip <= kMostRelocate && i_ + skip + count <= rec_.size(); ++skip) {
            if (Agreeing(i_ + skip, j_, count) * 5 >= count * 4) {
                Skipped(i_, skip, run_.pulses[j_].block);
                i_ += skip;
                lost_ = false;
                return true;
            }
        }
        return false;
    }

    void Make(Step step) {
        const std::uint32_t block = run_.pulses[std::min(j_, run_.pulses.size() - 1)].block;
        switch (step) {
            case kSkipRecording: Skipped(i_++, 1, block); break;
            case kSkipImage:
                ++out_.extra;
                Note(Difference::Kind::extra, i_, block, 1);
                ++j_;
                break;
            case kCycle: out_.matched += 2, i_ += 2, j_ += 2; break;
            case kSplit: ++out_.matched, i_ += 3, ++j_; break;
            case kPair:
                if (Agree(i_, j_)) {
                    ++out_.matched;
                } else {
                    Skipped(i_, 1, block);
                    ++out_.extra;
                    Note(Difference::Kind::extra, i_, block, 1);
                }
                ++i_, ++j_;
                break;
        }
    }

    const RecordingPulses& rec_;
    const ImageRun& run_;
    RunAlignment out_;
    std::vector<ImageTone> leaders_;     // the run's tones judged as leaders
    const ImageTone* tone_ = nullptr;    // the tone it begins with
    std::size_t anchor_ = 0, next_tone_ = 0;
    std::size_t i_ = 0, j_ = 0;
    std::size_t from_floor_ = 0;
    double speed_ = 1;
    double base_speed_ = 1;  // as the run's start set it
    double shortest_ = std::numeric_limits<double>::max();  // the run's shortest pulse
    bool lost_ = false;  // the last window found the two out of its band
    double sum_ = 0;  // SumBefore's last
    std::size_t sum_at_ = std::numeric_limits<std::size_t>::max() - 1, sum_back_ = 0;
    std::size_t last_agreed_ = std::numeric_limits<std::size_t>::max() - 1;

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
