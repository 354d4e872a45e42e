#include "tools/pulsecheck/Alignment.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace pulsecheck {
namespace {

// The pulses that confirm a new alignment: data pulses come in pairs of two
// lengths, so 64 of them are 32 bits, which a wrong offset matches by chance
// seldom, and one in eight may disagree, since an image may play a few
// pulses of another length here and there (noise its converter measured)
// and the right offset must still be found between them.
constexpr std::size_t kConfirm = 64;
constexpr std::size_t kConfirmMisses = kConfirm / 8;
// How far a small slip (an extra or a lost pulse, a tone of another length)
// is searched for, in pulses of both streams together.
constexpr std::size_t kLocalReach = 96;
// How many tone ends ahead a lost or added stretch is searched past.
constexpr std::size_t kAnchorReach = 48;

class Aligner {
  public:
    Aligner(const PulseStream& source, const PulseStream& image)
        : s_(source.pulses),
          m_(image.pulses),
          slack_(Slack(source, image)),
          s_tones_(FindTones(s_, slack_)),
          s_anchors_(Anchors(s_, s_tones_)),
          m_tones_(FindTones(m_, slack_)),
          m_anchors_(Anchors(m_, m_tones_)),
          s_pauses_(PausesBefore(s_)),
          m_pauses_(PausesBefore(m_)),
          found_(s_.size(), false),
          partner_(s_.size(), kNoPartner) {}

    Alignment Run() {
        while (i_ < s_.size() && j_ < m_.size()) {
            if (Agree(s_[i_], m_[j_], slack_)) {
                partner_[i_] = j_++;
                found_[i_++] = true;
            } else if (!Slip() && !ToPause() && !Jump()) {
                // Nothing ahead agrees: this part is lost; look again from the next one.
                const auto next = std::upper_bound(s_anchors_.begin(), s_anchors_.end(), i_);
                if (next == s_anchors_.end()) break;
                i_ = *next;
            }
        }
        return {std::move(found_), std::move(partner_)};
    }

  private:
    // The first pulse after each tone: where a part's sync and data start.
    static std::vector<std::size_t> Anchors(const std::vector<Pulse>& pulses,
                                            const std::vector<long>& tones) {
        std::vector<std::size_t> anchors;
        for (std::size_t k = 1; k < pulses.size(); ++k) {
            if (tones[k - 1] >= 0 && tones[k] != tones[k - 1]) anchors.push_back(k);
        }
        return anchors;
    }

    // For each index, the pauses before it, so that a skip past one is seen at once.
    static std::vector<std::size_t> PausesBefore(const std::vector<Pulse>& pulses) {
        std::vector<std::size_t> before(pulses.size() + 1, 0);
        for (std::size_t k = 0; k < pulses.size(); ++k) before[k + 1] = before[k] + pulses[k].pause;
        return before;
    }

    bool Confirmed(std::size_t i, std::size_t j) const {
        const std::size_t n = std::min({kConfirm, s_.size() - i, m_.size() - j});
        if (n == 0 || !Agree(s_[i], m_[j], slack_)) return false;
        std::size_t misses = 0;
        for (std::size_t k = 1; k < n && misses * kConfirm <= kConfirmMisses * n; ++k) {
            misses += !Agree(s_[i + k], m_[j + k], slack_);
        }
        return misses * kConfirm <= kConfirmMisses * n;
    }

    // A pause is its own confirmation: the pulses after it may be the hiss
    // an image kept before its next part. The nearest pause of each stream
    // a few pulses on are the same pause.
    bool ToPause() {
        const auto next = [](const std::vector<Pulse>& pulses, std::size_t from) {
            for (std::size_t k = from; k < pulses.size() && k <= from + kLocalReach; ++k) {
                if (pulses[k].pause) return k;
            }
            return kNoPartner;
        };
        const std::size_t i = next(s_, i_), j = next(m_, j_);
        if (i == kNoPartner || j == kNoPartner) return false;
        Pair(i, j, std::min(i - i_, j - j_));
        MoveTo(i, j);
        return true;
    }

    // The nearest confirmed alignment a few pulses on, the fewest skipped
    // first; past a pause only ToPause goes.
    bool Slip() {
        for (std::size_t total = 1; total <= kLocalReach; ++total) {
            for (std::size_t a = 0; a <= total; ++a) {
                const std::size_t i = i_ + a, j = j_ + (total - a);
                if (i >= s_.size() || j >= m_.size()) continue;
                if (s_pauses_[i] != s_pauses_[i_] || m_pauses_[j] != m_pauses_[j_]) continue;
                if (Confirmed(i, j)) {
                    Pair(i, j, std::min(a, total - a));
                    MoveTo(i, j);
                    return true;
                }
            }
        }
        return false;
    }

    // Skipped on both sides before (i, j): the last `count` of them are
    // pulses of another length in each other's place, but a tone's pulse is
    // in no sync's place.
    void Pair(std::size_t i, std::size_t j, std::size_t count) {
        for (std::size_t k = 1; k <= count; ++k) {
            if ((m_tones_[j - k] >= 0) != (s_tones_[i - k] >= 0)) break;
            partner_[i - k] = j - k;
        }
    }

    // Past a lost or added stretch: the first source tone end ahead that
    // agrees with one of the image's ahead.
    bool Jump() {
        const auto s_from = std::lower_bound(s_anchors_.begin(), s_anchors_.end(), i_);
        // From the image's part now under way: its start may have been
        // taken, by chance, for the pulses of a part the image lost.
        auto m_from = std::upper_bound(m_anchors_.begin(), m_anchors_.end(), j_);
        if (m_from != m_anchors_.begin()) --m_from;
        for (auto s = s_from; s != s_anchors_.end() && s - s_from < long(kAnchorReach); ++s) {
            for (auto m = m_from; m != m_anchors_.end() && m - m_from < long(kAnchorReach); ++m) {
                if (Confirmed(*s, *m)) {
                    MoveTo(*s, *m);
                    return true;
                }
            }
        }
        return false;
    }

    // Tones of other lengths are aligned at their ends, which is where a
    // loader listens: the source tone's last pulses are matched backwards.
    void MoveTo(std::size_t i, std::size_t j) {
        // Going back in the image: what it played from there on was taken
        // for source pulses only by chance.
        for (std::size_t k = i_; k-- > 0 && (partner_[k] == kNoPartner || partner_[k] >= j);) {
            found_[k] = false;
            partner_[k] = kNoPartner;
        }
        i_ = i;
        j_ = j;
        if (i == 0 || s_tones_[i - 1] < 0) return;
        for (std::size_t k = 1; k <= std::min({i, j, kToneMinimum}); ++k) {
            if (s_tones_[i - k] != s_tones_[i - 1] || !Agree(s_[i - k], m_[j - k], slack_)) break;
            found_[i - k] = true;
            partner_[i - k] = j - k;
        }
    }

    const std::vector<Pulse>& s_;
    const std::vector<Pulse>& m_;
    double slack_;
    std::vector<long> s_tones_;
    std::vector<std::size_t> s_anchors_;
    std::vector<long> m_tones_;
    std::vector<std::size_t> m_anchors_;
    std::vector<std::size_t> s_pauses_;
    std::vector<std::size_t> m_pauses_;
    std::vector<bool> found_;
    std::vector<std::size_t> partner_;  // of each source pulse found
    std::size_t i_ = 0;
    std::size_t j_ = 0;
};

}  // namespace

bool Agree(const Pulse& source, const Pulse& image, double slack) {
    if (source.pause || image.pause) return source.pause && image.pause;
    return std::abs(source.length - image.length) <= kTolerance * source.length + slack;
}

std::vector<long> FindTones(const std::vector<Pulse>& pulses, double slack) {
    std::vector<long> tone(pulses.size(), -1);
    for (std::size_t start = 0; start < pulses.size();) {
        std::size_t end = start + 1;
        double sum = pulses[start].length;
        while (end < pulses.size() && !pulses[start].pause &&
               Agree({sum / double(end - start), false}, pulses[end], slack)) {
            sum += pulses[end++].length;
        }
        if (end - start >= kToneMinimum) {
            std::fill(tone.begin() + long(start), tone.begin() + long(end), long(start));
        }
        start = end;
    }
    return tone;
}

Alignment Align(const PulseStream& source, const PulseStream& image) {
    return Aligner(source, image).Run();
}

}  // namespace pulsecheck
