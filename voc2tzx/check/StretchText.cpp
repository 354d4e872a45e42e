/*
 * Turns single differences into the sentences of the report. Stretches sorts the notes by time,
 * gathers neighbours into groups with Add, and has Place and What word each group once it is
 * complete. CheckResult then puts those stretches under a headline with the share of pulses
 * matched, and words its advice by whether each stretch is marked as damaged.
 */
#include "voc2tzx/check/StretchText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "voc2tzx/keep/PartText.h"

namespace voc2tzx::check {
namespace {

constexpr double kSameStretchSeconds = 1;

std::string Seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", s);
    return text;
}

std::string Pulses(std::size_t n) { return Grouped(static_cast<long long>(n)) + (n == 1 ? " pulse" : " pulses"); }

// The running totals of one stretch. The pointers are borrowed from the notes and are needed only
// until the texts are made.
struct Gathered {
    double seconds = 0;
    const ImageItem* item = nullptr;
    const ImageItem* after = nullptr;
    bool outside = false;
    std::size_t missing = 0, extra = 0, pauses_missing = 0, pauses_extra = 0;
    std::size_t leader_image = 0, leader_recording = 0;
    bool leader = false;
    const Damage* damage = nullptr;
    // Time of the newest note, from which the gap to the next is measured.
    double last = 0;
};

// Counts add up over the stretch, but only the first leader and the first damage met are kept, so
// the order of the notes matters.
void Add(Gathered& g, const Note& n) {
    const Difference& d = n.difference;
    switch (d.kind) {
        case Difference::Kind::missing: g.missing += d.count; break;
        case Difference::Kind::extra: g.extra += d.count; break;
        case Difference::Kind::pause_missing: g.pauses_missing += d.count; break;
        // What asks only whether there was a pause, so the number of them is never printed.
        case Difference::Kind::pause_extra: ++g.pauses_extra; break;
        case Difference::Kind::leader:
            if (!g.leader) {
                g.leader = true;
                g.leader_image = d.image;
                g.leader_recording = d.recording;
            }
            break;
    }
    if (!g.damage) g.damage = n.damage;
    g.last = n.seconds;
}

// A place outside the runs is named by the item before it; with none before, it lies ahead of the
// first record.
std::string Place(const Gathered& g) {
    if (g.item && !g.outside) return ItemName(*g.item) + ", " + Seconds(g.seconds);
    if (!g.outside) return Seconds(g.seconds);
    return Seconds(g.seconds) + (g.after ? ", after " + ItemName(*g.after) : ", before the first record");
}

// Joins what differs with semicolons: 3 missing and 1 extra give "3 pulses of the recording are
// not in the image; the image plays 1 pulse that is not in the recording".
std::string What(const Gathered& g) {
    std::vector<std::string> parts;
    if (g.missing > 0)
        parts.push_back(Pulses(g.missing) + " of the recording " + (g.missing == 1 ? "is" : "are") +
                        " not in the image");
    if (g.extra > 0)
        parts.push_back("the image plays " + Pulses(g.extra) + (g.extra == 1 ? " that is" : " that are") +
                        " not in the recording");
    if (g.leader)
        parts.push_back("the leader plays " + Grouped(static_cast<long long>(g.leader_image)) +
                        " pulses in the image, " + Grouped(static_cast<long long>(g.leader_recording)) +
                        " on the recording");
    if (g.pauses_missing > 0) parts.push_back("the recording pauses where the image plays on");
    if (g.pauses_extra > 0) parts.push_back("the image pauses where the recording plays on");
    std::string text;
    for (const auto& p : parts) text += (text.empty() ? "" : "; ") + p;
    // Goes in front of the finished text, so that the reader learns of the damage before the
    // counts.
    if (g.damage) {
        const char* kind = g.damage->kind == Damage::Kind::dropout ? "a dropout"
                           : g.damage->kind == Damage::Kind::click ? "a click"
                                                                    : "noise over the signal";
        text = std::string("the recording has ") + kind + " there, not the image: " + text;
    }
    return text;
}

}  // namespace

std::vector<Stretch> Stretches(std::vector<Note> notes) {
    // Stable, so notes of the same time keep the order they came in, and with it which leader and
    // damage Add keeps.
    std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.seconds < b.seconds; });
    std::vector<Gathered> groups;
    for (const Note& n : notes) {
        // Only the newest group can be joined, so items A, B, A make three stretches however close
        // they lie. The gap runs from the last note, not the first: notes at 10.0, 10.8 and 11.6 s
        // make one stretch though they span 1.6 s.
        const bool joins = !groups.empty() && groups.back().item == n.item && groups.back().outside == n.outside &&
                           n.seconds - groups.back().last <= kSameStretchSeconds;
        if (!joins) {
            Gathered g;
            g.seconds = n.seconds;
            g.item = n.item;
            g.after = n.after;
            g.outside = n.outside;
            groups.push_back(g);
        }
        Add(groups.back(), n);
    }
    std::vector<Stretch> out;
    for (const Gathered& g : groups) out.push_back({g.seconds, Place(g), What(g), g.damage != nullptr});
    return out;
}

// Extra pulses do not lower the share. Past the first line `missing` is at least 1, so the divisor
// is never zero.
double CheckResult::Share() const {
    if (missing == 0) return 100;
    const double share = 100.0 * static_cast<double>(matched) / static_cast<double>(matched + missing);
    // Rounds down, and stays below 100 while a pulse is missing: 199,999 matched and 1 missing is
    // 99.9995, shown as 99.99.
    return std::min(99.99, std::floor(share * 100) / 100);
}

std::vector<std::string> CheckResult::Lines() const {
    if (!played) return {"Check: the image could not be played back (" + error + "); it is not proven."};
    char share[64];
    // The share can be 100 % and stretches still follow, as extra pulses, pauses and leaders are
    // not counted in it.
    if (missing == 0) {
        std::snprintf(share, sizeof share, "100 %%");
    } else {
        std::snprintf(share, sizeof share, "%.2f %%", Share());
    }
    std::string head = std::string("Check: the image plays ") + share + " of the recording's pulses outside leaders; ";
    if (stretches.empty()) return {head + "every record and kept part is there."};
    const std::size_t n = stretches.size();
    std::vector<std::string> lines{head + Grouped(static_cast<long long>(n)) + (n == 1 ? " stretch differs:" : " stretches differ:")};
    // The headline gives the full number of stretches; only the first kMostStretchLines are
    // listed, and a last line counts the rest.
    for (std::size_t k = 0; k < n && k < kMostStretchLines; ++k)
        lines.push_back("  " + stretches[k].place + ": " + stretches[k].what);
    if (n > kMostStretchLines)
        lines.push_back("  ... and " + Grouped(static_cast<long long>(n - kMostStretchLines)) +
                        " more stretches that differ");
    return lines;
}

std::string CheckResult::Advice(int diff) const {
    if (!played) return "  The image could not be checked: convert again; if it stays so, keep the recording.";
    // Both can hold at once, and then the two pieces of advice are joined by a semicolon. One note
    // with damage is enough to mark its whole stretch as damaged.
    const bool damaged = std::any_of(stretches.begin(), stretches.end(), [](const Stretch& s) { return s.damaged; });
    const bool image = std::any_of(stretches.begin(), stretches.end(), [](const Stretch& s) { return !s.damaged; });
    std::string text = "  The image differs from the recording where the check says:";
    if (image) text += " convert again with a lower /diff (now " + std::to_string(diff) + ")";
    if (image && damaged) text += ";";
    if (damaged) text += " where the recording is damaged, record that part of the side again";
    return text + ".";
}

}  // namespace voc2tzx::check
