/*
 * Judges how much of a source tape an image plays, given an alignment of their pulses made
 * beforehand. Tally cuts the source into parts at pauses and tone starts, counts what was found in
 * each, then sums the parts and adds the image's unmatched pulses. PartResult and CheckResult turn
 * the counts into verdicts, and Describe turns them into text. The alignment must belong to the
 * same two streams, because its vectors are indexed by source pulse and hold image indices.
 */
#include "tools/pulsecheck/Tally.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/pulsecheck/Alignment.h"

namespace pulsecheck {
namespace {

bool NextToPause(const std::vector<Pulse>& pulses, std::size_t k) {
    return (k > 0 && pulses[k - 1].pause) || (k + 1 < pulses.size() && pulses[k + 1].pause);
}

std::string Thousands(std::size_t n) {
    const std::string digits = std::to_string(n);
    std::string text;
    // A comma goes wherever a multiple of three digits is left: 1234567 gets one at k = 1 (6 left)
    // and at k = 4 (3 left), giving 1,234,567.
    for (std::size_t k = 0; k < digits.size(); ++k) {
        if (k > 0 && (digits.size() - k) % 3 == 0) text += ',';
        text += digits[k];
    }
    return text;
}

std::string Percent(std::size_t part, std::size_t whole) {
    char text[32];
    // Nothing out of nothing reads as 100.00 %, in line with Present, where an empty count passes.
    std::snprintf(text, sizeof text, "%.2f %%",
                  whole == 0 ? 100.0 : 100.0 * double(part) / double(whole));
    return text;
}

// The cycle of source pulses k and k + 1 is played by the image in its place.
bool CycleKept(const PulseStream& source, const PulseStream& image, const Alignment& alignment,
               std::size_t k) {
    if (k + 1 >= source.pulses.size()) return false;
    const std::size_t m = alignment.partner[k];
    if (m == kNoPartner || alignment.partner[k + 1] != m + 1) return false;
    const double played = image.pulses[m].length + image.pulses[m + 1].length;
    const double wanted = source.pulses[k].length + source.pulses[k + 1].length;
    // Comparing sums forgives an edge moved inside the cycle: 600 + 800 played as 700 + 700 is
    // 1400 both times, though 600 against 700 alone is more than 10 % off. The slack is doubled
    // because two pulses are added.
    return !image.pulses[m].pause && !image.pulses[m + 1].pause &&
           std::abs(played - wanted) <= kTolerance * wanted + 2 * Slack(source, image);
}

}  // namespace

// The tone's end and the pulses need only reach their shares, but every sync cycle and every pause
// must be there. A part without a tone or without counted pulses passes that test, so that it is
// judged by what it does have.
bool PartResult::Present() const {
    const bool tone =
        tone_pulses == 0 || double(tone_end_found) >= kToneEndShare * double(tone_end);
    const bool rest = sync_found == sync &&
                      (counted == 0 || double(found) >= kPartPresentShare * double(counted));
    return tone && rest && pauses_found == pauses;
}

std::size_t CheckResult::PartsPresent() const {
    return std::size_t(
        std::count_if(parts.begin(), parts.end(), [](const PartResult& p) { return p.Present(); }));
}

// The overall share cannot make up for one missing part. Extra pulses are measured against the
// source's counted pulses, so with none counted a single extra one fails the check.
bool CheckResult::Passed() const {
    return Share() >= kPassShare && PartsPresent() == parts.size() && pauses_found == pauses &&
           double(extra) <= kExtraShare * double(counted);
}

namespace {

std::size_t ExtraPulses(const PulseStream& source, const PulseStream& image,
                        const Alignment& alignment) {
    std::vector<bool> played(image.pulses.size(), false);
    // A partner may be a pulse of another length in the source pulse's place, so such a pulse is
    // not extra; it already counts against the source as not found.
    for (const std::size_t m : alignment.partner) {
        if (m != kNoPartner) played[m] = true;
    }
    const auto tones = FindTones(image.pulses, Slack(source, image));
    std::size_t extra = 0;
    for (std::size_t k = 0; k < image.pulses.size(); ++k) {
        // Left out are tones, pauses and the pulses beside pauses, just as Tally keeps them out of
        // the source's count.
        extra +=
            !played[k] && tones[k] < 0 && !image.pulses[k].pause && !NextToPause(image.pulses, k);
    }
    return extra;
}

}  // namespace

CheckResult Tally(const PulseStream& source, const PulseStream& image, const Alignment& alignment) {
    const auto& pulses = source.pulses;
    const auto& found = alignment.found;
    const auto tones = FindTones(pulses, Slack(source, image));
    std::vector<std::size_t> tone_end(pulses.size());
    // Filled backwards so that each pulse of a tone copies the index just past its end: a tone at
    // 0 to 299 gets 300 throughout. A pulse outside tones gets k + 1. Two tones side by side stay
    // apart because their start indices differ.
    for (std::size_t k = pulses.size(); k-- > 0;) {
        const bool goes_on = k + 1 < pulses.size() && tones[k] >= 0 && tones[k + 1] == tones[k];
        tone_end[k] = goes_on ? tone_end[k + 1] : k + 1;
    }
    CheckResult result;
    double clock = 0;
    // Starts true so that the first pulse that is no pause opens a part; parts.back() below relies
    // on that.
    bool after_pause = true;
    // The clock advances in the loop header, so the continue after a pause still adds the pause's
    // length.
    for (std::size_t k = 0; k < pulses.size(); clock += pulses[k++].length) {
        if (pulses[k].pause) {
            // The lead-in and the silence at the end are where images may
            // start and end differently.
            if (k > 0 && k + 1 < pulses.size() && !result.parts.empty()) {
                // A pause belongs to the part before it.
                ++result.parts.back().pauses;
                result.parts.back().pauses_found += found[k];
            }
            after_pause = true;
            continue;
        }
        const bool tone_start = tones[k] == long(k);
        // A tone opens a part even with no pause before it, while the sync and data after a tone
        // stay in the tone's part. So a part has at most one tone, always at its start.
        if (after_pause || tone_start) {
            PartResult part;
            part.start_s = clock / kTStatesPerSecond;
            result.parts.push_back(part);
            after_pause = false;
        }
        PartResult& part = result.parts.back();
        if (tones[k] >= 0) {
            const std::size_t start = std::size_t(tones[k]);
            const std::size_t end = tone_end[k];
            if (tone_start) {
                part.tone_pulses = end - start;
                part.tone_length = pulses[k].length;
            }
            // Only the last kToneMinimum pulses are judged, as far back as the alignment matches a
            // tone from its end. Of a tone at 0 to 999 these are 744 to 999; the earlier ones may
            // be missing at no cost.
            if (end - k <= kToneMinimum) {
                ++part.tone_end;
                part.tone_end_found += found[k];
            }
        } else if (!NextToPause(pulses, k)) {
            ++part.counted;
            part.found += found[k];
            // Every odd counted pulse up to kSyncPulses starts a cycle with the pulse after it, so
            // a limit of 4 would test two cycles, at the first and third. Parts without a tone
            // have no sync to test.
            if (part.tone_pulses > 0 && part.counted <= kSyncPulses && part.counted % 2 == 1) {
                ++part.sync;
                part.sync_found += CycleKept(source, image, alignment, k);
            }
        }
    }
    // A part of nothing but pulses next to pauses carries nothing to judge.
    std::erase_if(result.parts, [](const PartResult& p) {
        return p.tone_pulses == 0 && p.counted == 0 && p.pauses == 0;
    });
    // The totals are sums over the parts, so a pause that was given to no part is missing from
    // them too.
    for (const PartResult& part : result.parts) {
        result.counted += part.counted;
        result.found += part.found;
        result.pauses += part.pauses;
        result.pauses_found += part.pauses_found;
    }
    result.extra = ExtraPulses(source, image, alignment);
    return result;
}

// Gives one line for each part, numbered from 1 in tape order, and a closing line of totals. The
// tone and sync figures appear only for a part that has a tone, and the pause only where one was
// counted.
std::vector<std::string> Describe(const CheckResult& result, const std::string& player) {
    std::vector<std::string> lines;
    for (std::size_t n = 0; n < result.parts.size(); ++n) {
        const PartResult& p = result.parts[n];
        char start[32];
        std::snprintf(start, sizeof start, "%.3f", p.start_s);
        std::string line = player + ": part " + std::to_string(n + 1) + " at " + start + " s: ";
        if (p.tone_pulses > 0) {
            line += "tone of " + Thousands(p.tone_pulses) + " pulses of " +
                    std::to_string(std::lround(p.tone_length)) + " (its last " +
                    std::to_string(p.tone_end) + ": " + Percent(p.tone_end_found, p.tone_end) +
                    "), ";
            line += "sync " + std::to_string(p.sync_found) + " of " + std::to_string(p.sync) +
                    " cycles, ";
        }
        line += Thousands(p.counted) + " pulses: " + Percent(p.found, p.counted);
        if (p.pauses > 0) {
            line += ", pause " + std::string(p.pauses_found == p.pauses ? "present" : "missing");
        }
        line += p.Present() ? "" : " -- MISSING";
        lines.push_back(line);
    }
    lines.push_back(player + ": " + Thousands(result.found) + " of " + Thousands(result.counted) +
                    " pulses outside leaders reproduced (" + Percent(result.found, result.counted) +
                    "); " + std::to_string(result.PartsPresent()) + " of " +
                    std::to_string(result.parts.size()) + " parts present; " +
                    std::to_string(result.pauses_found) + " of " + std::to_string(result.pauses) +
                    " pauses present; " + Thousands(result.extra) +
                    " pulses of the image outside its tones play nothing of the source");
    return lines;
}

}  // namespace pulsecheck
