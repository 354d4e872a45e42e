#include "voc2tzx/tape/ChannelMerger.h"

#include <algorithm>
#include <tuple>

#include "voc2tzx/decode/FirmwareRecord.h"
#include "voc2tzx/decode/SegmentAlignment.h"

namespace voc2tzx {
namespace {

// How much of a record came through: its CRC-good segments, whole counting
// most; `promised` what the header before promised a data record.
int Score(const Record& r, bool raw, std::optional<std::size_t> promised) {
    if (raw) return r.bits;
    Record copy = r;
    AlignSegments(copy, promised);
    copy.aligned = true;
    promised = SegmentsExpected(copy.bytes, promised);
    const FirmwareRecord f = FirmwareOf(copy, promised);
    int good = 0;
    for (const Segment& s : f.segments) good += s.good() ? 2 : 0;
    return good + (f.Judge() == Verdict::whole ? 1 : 0);
}

}  // namespace

void ChannelMerger::Add(StreamItem&& item, int channel) {
    if (!std::holds_alternative<FirmwareItem>(item) && !std::holds_alternative<RawItem>(item)) {
        if (channel == 0) leaders_.push_back(std::move(item));
        return;
    }
    // Held until the end of a group at most, as small as its bytes are.
    const bool raw = std::holds_alternative<RawItem>(item);
    Record& record = *RecordOf(item);
    record.bytes.shrink_to_fit();
    record.byte_times.shrink_to_fit();
    record.skipped.shrink_to_fit();
    arrived_.push_back({std::move(record), raw, channel, order_++});
}

void ChannelMerger::Settle(double before) {
    Choose(before);
    GiveOut(false);
}

void ChannelMerger::Finish() {
    const double end = std::numeric_limits<double>::infinity();
    Choose(end);
    GiveOut(true);
}

// The groups of overlapping records that no record still to come can join:
// those that end by `before`.
void ChannelMerger::Choose(double before) {
    // By start; at the same start the mix first, then the left, the right.
    std::sort(arrived_.begin(), arrived_.end(), [](const Arrived& a, const Arrived& b) {
        return std::tie(a.record.start, a.channel, a.order) < std::tie(b.record.start, b.channel, b.order);
    });
    std::size_t i = 0;
    while (i < arrived_.size()) {
        double end = arrived_[i].record.end;
        std::size_t j = i + 1;
        while (j < arrived_.size() && arrived_[j].record.start < end) {
            end = std::max(end, arrived_[j++].record.end);
        }
        if (end > before) break;
        Arrived* best = nullptr;
        int best_score = -1;
        for (std::size_t k = i; k < j; ++k) {
            const int score = Score(arrived_[k].record, arrived_[k].raw, promised_);
            if (score > best_score || (score == best_score && arrived_[k].channel < best->channel)) {
                best = &arrived_[k];
                best_score = score;
            }
        }
        // The segments the chosen one lacks, from the others where their CRC is good.
        Record& chosen = best->record;
        const std::optional<std::size_t> own = SegmentsExpected(chosen.bytes, promised_);
        for (std::size_t k = i; k < j; ++k) {
            if (&arrived_[k] == best || best->raw || arrived_[k].raw) continue;
            static const char* const kFrom[] = {"taken from the mix", "taken from the left channel",
                                                "taken from the right channel"};
            AlignSegments(arrived_[k].record, promised_);
            TakeGoodSegments(chosen, arrived_[k].record, own, kFrom[arrived_[k].channel]);
        }
        if (!chosen_.empty()) {
            const Record& last = *RecordOf(chosen_.back());
            PauseOf(chosen_.back()) = std::max(0.0, (chosen.start - last.end) * 1000.0);
        }
        chosen_spans_.emplace_back(chosen.start, chosen.end);
        if (best->raw) {
            chosen_.emplace_back(RawItem{std::move(chosen)});
            promised_.reset();
        } else {
            const auto& firmware =
                std::get<FirmwareItem>(chosen_.emplace_back(FirmwareItem(std::move(chosen), promised_)));
            promised_ = firmware.firmware.DataPromised();
        }
        i = j;
    }
    arrived_.erase(arrived_.begin(), arrived_.begin() + static_cast<std::ptrdiff_t>(i));
    chosen_until_ = arrived_.empty() ? before : std::min(before, arrived_.front().record.start);
}

// In order: a chosen record once its pause is known, before the mix's next
// leader that starts no earlier; a leader once every chosen record that may
// overlap it is known, unless one does.
void ChannelMerger::GiveOut(bool finishing) {
    while (true) {
        if (leaders_.empty() && chosen_.empty()) return;
        const bool pause_known = finishing || chosen_.size() > 1;
        if (!leaders_.empty()) {
            const double leader_start = StartOf(leaders_.front());
            const double leader_end = EndOf(leaders_.front());
            if (!chosen_.empty() && StartOf(chosen_.front()) <= leader_start) {
                if (!pause_known) return;
                Give(std::move(chosen_.front()));
                chosen_.pop_front();
                continue;
            }
            if (!finishing && !(chosen_until_ > leader_start && chosen_until_ >= leader_end)) return;
            const bool covered = std::any_of(chosen_spans_.begin(), chosen_spans_.end(), [&](const auto& c) {
                return c.first < leader_end && leader_start < c.second;
            });
            if (!covered) sink_(std::move(leaders_.front()));
            leaders_.pop_front();
            continue;
        }
        // A later record is chosen, so every leader still to come starts
        // after this one.
        if (!pause_known) return;
        Give(std::move(chosen_.front()));
        chosen_.pop_front();
    }
}

void ChannelMerger::Give(StreamItem&& item) {
    RecordOf(item)->number = ++number_;
    sink_(std::move(item));
}

}  // namespace voc2tzx
