/*
 * Lays a played image against the recording and counts the pulses that agree, are missing or are
 * extra. Pieces of the recording feed one reading or three; once these are finished, Compare plays
 * the image run by run and hands each run to a Comparison, which takes the reading that fits it
 * best. What the recording holds between the runs is searched too. Differences are gathered as
 * notes and become the report's stretches at the end. Runs must come in playing order, since the
 * search moves on through the recording from one to the next.
 */
#include "voc2tzx/check/ImageCheck.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>

#include "voc2tzx/check/ImagePlayer.h"
#include "voc2tzx/check/PulseAlignment.h"
#include "voc2tzx/check/StretchText.h"
#include "voc2tzx/check/TapeLike.h"

namespace voc2tzx::check {
namespace {

// Where the image pauses, the recording must fall silent for at least this.
constexpr double kLeastGapSeconds = 0.002;

// The item whose blocks hold `block`; null before the first.
const ImageItem* ItemOf(const std::vector<ImageItem>& items, std::uint32_t block) {
    // The items must be sorted by block. With items at blocks 2 and 9, block 5 gives the one at 2,
    // and block 1 gives null.
    const auto after = std::upper_bound(items.begin(), items.end(), block,
                                        [](std::uint32_t b, const ImageItem& i) { return b < i.block; });
    return after == items.begin() ? nullptr : &*(after - 1);
}

class Comparison {
  public:
    Comparison(const std::vector<const RecordingPulses*>& readings, const std::vector<ImageItem>& items)
        : readings_(readings), items_(items), from_(readings.size(), 0) {}

    void Run(const ImageRun& run) {
        const ImageItem* item = ItemOf(items_, run.block);
        const bool first_of_item = item && item != last_item_;
        // Where the item's place is not known (below 0), the run is looked
        // for on from where the one before ended.
        const double hint = first_of_item ? item->start : -1;
        std::size_t chosen = 0;
        RunAlignment best;
        for (std::size_t r = 0; r < readings_.size(); ++r) {
            RunAlignment a = AlignRun(*readings_[r], run, from_[r], hint);
            // Only a lower cost displaces the choice, so on a tie the mix, reading 0, stays.
            if (r == 0 || a.Cost() < best.Cost()) {
                best = std::move(a);
                chosen = r;
            }
        }
        const RecordingPulses& rec = *readings_[chosen];
        if (best.found) {
            const double start = rec.Start(best.first);
            // Done before last_item_ changes, so that pulses found in the gap are noted as after
            // the item that precedes it.
            Outside(end_seconds_, start);
            if (runs_ > 0 && run.pause_before_ms >= kRunPauseMs &&
                rec.Start(best.agreed) - end_seconds_ < kLeastGapSeconds) {
                // The image pauses here, but the recording has less than 2 ms between the runs.
                // The note goes to the front because it lies before the run's other differences.
                Difference d;
                d.kind = Difference::Kind::pause_extra;
                d.at = d.until = best.first;
                d.block = run.block;
                best.differences.insert(best.differences.begin(), d);
            }
            // Pulse indices differ between the readings, so the others are moved on by time. A run
            // that is not found leaves these places alone, and the next is looked for from the
            // same spot.
            end_seconds_ = std::max(end_seconds_, rec.Start(best.end));
            for (std::size_t r = 0; r < readings_.size(); ++r)
                from_[r] = r == chosen ? best.end : readings_[r]->IndexAt(end_seconds_);
        }
        Tally(best, rec);
        if (item) last_item_ = item;
        ++runs_;
    }

    CheckResult Finish() {
        // What follows the last run found is searched as well. The result is then moved out, so a
        // Comparison is finished only once.
        Outside(end_seconds_, readings_.front()->Start(readings_.front()->size()));
        result_.stretches = Stretches(notes_);
        return std::move(result_);
    }

  private:
    void Tally(const RunAlignment& a, const RecordingPulses& rec) {
        result_.matched += a.matched;
        result_.missing += a.missing;
        result_.extra += a.extra;
        for (const Difference& d : a.differences) {
            Note note;
            note.difference = d;
            note.seconds = rec.Start(d.at);
            note.item = ItemOf(items_, d.block);
            // Damage is the recording's within the run; silence before it is a pause.
            if (d.inside) note.damage = rec.DamageIn(note.seconds - 0.005, rec.Start(d.until + 1) + 0.005);
            // Damage that began no later than the run's first pulse is not used to explain a
            // difference.
            if (note.damage && note.damage->start <= rec.Start(a.first)) note.damage = nullptr;
            // Most of the pulses missing far shorter than any the image plays:
            // noise over the tape's signal, which the converter rightly read past.
            if (!note.damage && d.kind == Difference::Kind::missing && 2 * d.splinters >= d.count) {
                // Half is enough: 2 splinters among 4 missing pulses make it noise, 1 does not.
                // The pulses stay counted as missing; only the note gains a damage.
                noise_.push_back({Damage::Kind::noise, note.seconds, rec.Start(d.until + 1)});
                note.damage = &noise_.back();
            }
            notes_.push_back(note);
        }
    }

    // Between the runs: what holds a tape's pulses is missing; hiss, hum and
    // clicks are neither.
    void Outside(double from, double to) {
        // Gaps are judged by the first reading alone, whichever one the runs agreed with.
        const RecordingPulses& rec = *readings_.front();
        const std::size_t first = rec.IndexAt(from), end = std::min(rec.size(), rec.IndexAt(to));
        for (const TapeStretch& s : TapeStretches(rec, first, end)) {
            result_.missing += s.pulses;
            Note note;
            note.difference.kind = Difference::Kind::missing;
            note.difference.at = s.first;
            note.difference.count = s.pulses;
            note.difference.inside = false;
            note.seconds = rec.Start(s.first);
            note.after = last_item_;
            note.outside = true;
            notes_.push_back(note);
        }
    }

    const std::vector<const RecordingPulses*>& readings_;
    const std::vector<ImageItem>& items_;
    std::vector<std::size_t> from_;
    double end_seconds_ = 0;
    const ImageItem* last_item_ = nullptr;
    std::size_t runs_ = 0;
    std::vector<Note> notes_;
    std::deque<Damage> noise_;  // the notes point into it
    CheckResult result_;
};

}  // namespace

void ImageCheck::Take(const PcmPiece& piece) {
    if (readings_.empty()) {
        // The first piece settles the number of readings for the whole recording.
        const int count = piece.format.channels >= 2 ? 3 : 1;
        for (int r = 0; r < count; ++r) readings_.push_back(std::make_unique<TapeInput>(r));
    }
    for (auto& reading : readings_) reading->Take(piece);
}

void ImageCheck::Finish() {
    for (auto& reading : readings_) reading->Finish();
}

CheckResult ImageCheck::Compare(const std::vector<std::uint8_t>& image,
                                const std::vector<ImageItem>& items) const {
    // Used when no piece ever came, so that the comparison has a first reading to work with.
    static const RecordingPulses kNothing;
    std::vector<const RecordingPulses*> readings;
    for (const auto& r : readings_) readings.push_back(&r->pulses());
    if (readings.empty()) readings.push_back(&kNothing);
    Comparison comparison(readings, items);
    try {
        ImagePlayer player(image);
        ImageRun run;
        while (player.NextRun(run)) comparison.Run(run);
    } catch (const ImageError& error) {
        // The counts of runs already compared are dropped; played = false is enough to make
        // Differs() true.
        CheckResult failed;
        failed.played = false;
        failed.error = error.what();
        return failed;
    }
    return comparison.Finish();
}

}  // namespace voc2tzx::check
