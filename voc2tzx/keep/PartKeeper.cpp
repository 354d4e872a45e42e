#include "voc2tzx/keep/PartKeeper.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "voc2tzx/decode/FirmwareRecord.h"
#include "voc2tzx/decode/RecordDecoder.h"
#include "voc2tzx/keep/PartFinder.h"

namespace voc2tzx {
namespace {

// Past so many pulses with no silence among them, the stretch is cut at
// its longest pulse, so that what is held stays small.
constexpr std::size_t kMostHeld = std::size_t{1} << 18;
// A stretch's room is kept for the next up to this many pulses: one long
// stretch would otherwise leave every room that held it that large.
constexpr std::size_t kMostSparePulses = std::size_t{1} << 17;
// A firmware record's leader is read from this many pulses where the
// decoder's own least leader passed it over.
constexpr int kShortestLeader = 256;

// Between a leader and its bytes, the sync's pulses: a block or two.
constexpr std::size_t kMostBlocksToData = 3;

// Past a segment's bits read behind a leader that led to no record, they are
// a loader's block read into bits, kept by its runs: a record the deck broke
// leaves fewer (a header read with its sync byte misread, at most).
constexpr int kMostUnreadBits = 8 * static_cast<int>(kSegmentOnTape);
// The most segments a firmware record holds: 2,048 bytes of a file.
constexpr std::size_t kMostSegments = 8;

// Whether data read by full cycles begins with a firmware sync byte, a bit
// or so late where the sync's cycle was read as data: else no firmware
// record lies behind the tone, and it is not decoded again.
bool StartsWithSyncByte(const KeptBlock& data) {
    if (data.single_pulse || data.bytes.empty()) return false;
    const unsigned head =
        (unsigned{data.bytes[0]} << 8) | (data.bytes.size() > 1 ? data.bytes[1] : 0u);
    for (unsigned late = 0; late <= 2; ++late) {
        const auto byte = static_cast<std::uint8_t>(head >> (8 - late));
        if (IsFirmwareSync(byte)) return true;
    }
    return false;
}

// Whether a part begins with a tone long enough for a firmware leader, with
// data behind it that starts with a sync byte: it may hold firmware records
// whose leaders were too short for the decoder.
bool MayHoldLeader(const KeptPart& part, const DecodeSettings& settings) {
    if (settings.slock != 0 || settings.pilot <= kShortestLeader) return false;
    const auto& blocks = part.blocks;
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        if (blocks[k].kind != KeptBlock::Kind::tone || blocks[k].count < kShortestLeader) continue;
        for (std::size_t d = k + 1; d < std::min(blocks.size(), k + 1 + kMostBlocksToData); ++d) {
            if (blocks[d].kind == KeptBlock::Kind::data && StartsWithSyncByte(blocks[d])) return true;
        }
    }
    return false;
}

std::size_t IndexAt(const std::vector<Pulse>& stretch, double seconds) {
    return static_cast<std::size_t>(
        std::partition_point(stretch.begin(), stretch.end(), [&](const Pulse& p) { return p.start < seconds; }) -
        stretch.begin());
}

// The firmware records a decoder of leaders from kShortestLeader pulses reads in
// pulses [from, to) of `stretch`, ending at `until`; not yet judged.
std::vector<Record> ReadShortLeaders(const std::vector<Pulse>& stretch, std::size_t from, std::size_t to,
                                     double until, const DecodeSettings& settings) {
    std::vector<Record> read;
    DecodeSettings short_leaders = settings;
    short_leaders.pilot = kShortestLeader;
    RecordDecoder decoder(short_leaders, [&](StreamItem&& item) {
        if (auto* firmware = std::get_if<FirmwareItem>(&item)) read.push_back(std::move(firmware->record));
    });
    decoder.Add(std::span<const Pulse>(stretch).subspan(from, to - from));
    decoder.Finish(until);
    return read;
}

// The parts of the pulses `spans` hold, and what a part that may hold
// firmware records was read as; the pulses themselves in `stretch` where a
// part was read (else none). Whatever it reads depends on nothing else, so
// it may run anywhere.
PartKeeper::Found FindAndRead(const PartKeeper::Spans& spans, std::size_t count, double end,
                              const DecodeSettings& settings, const std::vector<BrokenOff>& broken_off,
                              std::vector<Pulse>& stretch) {
    PartKeeper::Found found{FindParts(spans, end, settings, broken_off), {}};
    stretch.clear();
    found.read.resize(found.parts.size());
    for (std::size_t k = 0; k < found.parts.size(); ++k) {
        const KeptPart& part = found.parts[k];
        if (!MayHoldLeader(part, settings)) continue;
        if (stretch.empty()) {
            stretch.reserve(count);
            // From pointers, so that the pulses are copied as one block each.
            for (const auto& span : spans) {
                stretch.insert(stretch.end(), span.data(), span.data() + span.size());
            }
        }
        found.read[k] = ReadShortLeaders(stretch, IndexAt(stretch, part.start), IndexAt(stretch, part.end),
                                         part.end + part.pause_ms / 1000, settings);
    }
    return found;
}

}  // namespace

PartKeeper::PartKeeper(const DecodeSettings& settings, bool keep, StretchSearches* searches)
    : settings_(settings), keep_(keep), searches_(searches) {}

bool PartKeeper::StillLent(std::vector<std::size_t>& lent) const {
    std::erase_if(lent, [&](std::size_t search) { return searches_->Done(search); });
    return !lent.empty();
}

PartKeeper::~PartKeeper() {
    for (Waiting& w : waiting_) {
        if (!w.stretch) continue;
        try {
            searches_->Take(w.search);
        } catch (...) {
            // Nothing is handed out any more: what it found, or threw, is dropped.
        }
    }
}

void PartKeeper::Add(std::vector<Pulse>& pulses) {
    if (!keep_ || pulses.empty()) {
        pulses.clear();
        return;
    }
    // The batch is held as it is; the caller gets room for the next one,
    // the latest spare that no stretch is still being read from.
    std::vector<Pulse> empty;
    for (std::size_t k = spare_.size(); k-- > 0;) {
        if (StillLent(spare_[k].lent)) continue;
        empty = std::move(spare_[k].room);
        spare_.erase(spare_.begin() + static_cast<std::ptrdiff_t>(k));
        break;
    }
    empty.reserve(pulses.capacity());
    buffered_ += pulses.size();
    batches_.push_back(std::move(pulses));
    lent_.emplace_back();
    pulses = std::move(empty);
}

const Pulse& PartKeeper::At(std::size_t index) const {
    index += first_;
    for (const auto& batch : batches_) {
        if (index < batch.size()) return batch[index];
        index -= batch.size();
    }
    return batches_.back().back();
}

std::size_t PartKeeper::CountBefore(double seconds) const {
    std::size_t count = 0;
    std::size_t skip = first_;
    for (const auto& batch : batches_) {
        const auto from = batch.begin() + static_cast<std::ptrdiff_t>(skip);
        const auto at = std::partition_point(from, batch.end(), [&](const Pulse& p) { return p.start < seconds; });
        count += static_cast<std::size_t>(at - from);
        if (at != batch.end()) break;
        skip = 0;
    }
    return count;
}

void PartKeeper::Drop(std::size_t count) {
    const std::size_t gone = std::min(count, buffered_);
    dropped_ += gone;
    buffered_ -= gone;
    while (count > 0 && !batches_.empty()) {
        const std::size_t left = batches_.front().size() - first_;
        if (count < left) {
            first_ += count;
            return;
        }
        count -= left;
        first_ = 0;
        batches_.front().clear();
        // Every batch's room is kept for the next: no more than were ever
        // held at once, which a stretch with no silence may reach again.
        spare_.push_back(Spare{std::move(batches_.front()), std::move(lent_.front())});
        batches_.pop_front();
        lent_.pop_front();
    }
}

double PartKeeper::Oldest() const {
    double oldest = std::numeric_limits<double>::infinity();
    for (const Waiting& w : waiting_) {
        oldest = std::min(oldest, w.stretch ? w.start : StartOf(w.item));
    }
    if (keep_ && Buffered() > 0) oldest = std::min(oldest, At(0).start);
    return oldest;
}

std::vector<BrokenOff> PartKeeper::BrokenOffIn(double start, double end) {
    std::vector<BrokenOff> in;
    for (const BrokenOff& b : broken_off_) {
        if (b.at <= end && b.reach >= start) in.push_back(b);
    }
    std::erase_if(broken_off_, [&](const BrokenOff& b) { return b.reach < end; });
    return in;
}

// A firmware record whose bits broke off: the rest of it, as far as its
// promised segments could reach, is the tape's too.
void PartKeeper::NoteBrokeOff(const FirmwareItem& item) {
    const Record& r = item.record;
    if (r.one_pulse <= 0 || settings_.slock != 0 || r.bytes.empty()) return;
    // Read against the header noted before it, as the tape will read it.
    const FirmwareRecord firmware = FirmwareOf(r, SegmentsExpected(r.bytes, noted_promise_));
    if (!firmware.broke_off) return;
    // With no promise to go by, its rest is the segment it broke off in.
    const std::size_t began = (r.bytes.size() - 1) / kSegmentOnTape + 1;
    const std::size_t segments = firmware.promised > 0 ? std::max(firmware.promised, began) : began;
    const double bytes =
        static_cast<double>(1 + segments * kSegmentOnTape + 4) - static_cast<double>(r.bytes.size());
    // A bit is, on average, a zero's pulse and a one's.
    const double reach = r.end + std::max(bytes, 0.0) * 8 * (r.zero_pulse + r.one_pulse) / kTStatesPerSecond;
    broken_off_.push_back({r.end, reach, TwoLengths{r.zero_pulse, r.one_pulse}});
}

// A firmware leader that led to no record, with no more bits read behind it
// than a segment holds: what the tape plays behind it is the record's, as far as
// it plays like its bits and the longest record could reach. A loader's
// block read into bits, or one kept as raw bits, keeps its pulses as its
// runs are.
void PartKeeper::NoteUnread(const LeaderItem& leader) {
    const Record& r = leader.record;
    if (leader.raw || settings_.slock != 0 || r.bits > kMostUnreadBits || r.leader_pulse <= 0) return;
    const double bits = 8.0 * static_cast<double>(1 + kMostSegments * kSegmentOnTape + 4);
    const double reach = r.LeaderEnd() + bits * 1.5 * r.leader_pulse / kTStatesPerSecond;
    broken_off_.push_back({r.start, reach, TwoLengths{r.leader_pulse / 2, r.leader_pulse}, true, r.LeaderEnd()});
}

void PartKeeper::Before(const StreamItem& item, std::vector<StreamItem>& out) {
    if (const auto* leader = std::get_if<LeaderItem>(&item); leader && keep_) NoteUnread(*leader);
    if (const auto* firmware = std::get_if<FirmwareItem>(&item); firmware && keep_) {
        NoteBrokeOff(*firmware);
        noted_promise_ = DataPromisedBy(firmware->record);
    } else if (!std::holds_alternative<LeaderItem>(item)) {
        noted_promise_.reset();
    }
    if (!keep_ || std::holds_alternative<LeaderItem>(item)) return;
    DropCovered();
    Keep(CountBefore(StartOf(item)), StartOf(item), out);
    // Read again, a record may reach past the pulses decoded so far: those
    // still to come up to its end are dropped as they arrive.
    covered_until_ = std::max(covered_until_, EndOf(item));
    DropCovered();
}

void PartKeeper::Pass(StreamItem&& item, std::vector<StreamItem>& out) {
    if (waiting_.empty()) return Hand(std::move(item), out);
    waiting_.push_back(Waiting{nullptr, 0, std::move(item), 0});
    Collect(out);
}

// In the order handed out, so that a record read from a short leader sees
// the promise of the header before it, wherever its parts were found.
void PartKeeper::Hand(StreamItem&& item, std::vector<StreamItem>& out) {
    if (keep_ && !std::holds_alternative<LeaderItem>(item)) {
        const auto* firmware = std::get_if<FirmwareItem>(&item);
        promise_ = firmware ? firmware->firmware.DataPromised() : std::nullopt;
    }
    out.push_back(std::move(item));
}

void PartKeeper::Collect(std::vector<StreamItem>& out) {
    while (!waiting_.empty()) {
        Waiting& front = waiting_.front();
        if (front.stretch && !searches_->Done(front.search)) return;
        HandFront(out);
    }
}

void PartKeeper::HandFront(std::vector<StreamItem>& out) {
    Waiting front = std::move(waiting_.front());
    waiting_.pop_front();
    if (!front.stretch) return Hand(std::move(front.item), out);
    PlaceParts(*front.stretch, searches_->Take(front.search), out);
    if (front.stretch->capacity() > kMostSparePulses) return;
    front.stretch->clear();
    spare_stretches_.push_back(std::move(front.stretch));
}

void PartKeeper::DropCovered() { Drop(CountBefore(covered_until_)); }

void PartKeeper::Settle(double settled, std::vector<StreamItem>& out) {
    if (!keep_) return;
    DropCovered();
    const std::size_t before = CountBefore(settled);
    // What an earlier call found to hold no silence is not looked at again.
    const std::size_t clean = clean_until_ > dropped_ ? std::min(clean_until_ - dropped_, before) : 0;
    if (before <= clean) return;
    // Cut at the last silence, where the part finder cuts too; failing
    // one, after the longest pulse.
    std::size_t cut = 0, longest = 0;
    double longest_length = 0;
    double next_start = -1;  // of the pulse after the one looked at
    if (before < Buffered()) next_start = At(before).start;
    // From the pulse before `before` back to `clean`, batch by batch.
    std::size_t batch = 0, offset = before - 1 + first_;
    while (offset >= batches_[batch].size()) offset -= batches_[batch++].size();
    for (std::size_t index = before; index-- > clean;) {
        const Pulse& p = batches_[batch][offset];
        const bool gap = next_start >= 0 && next_start - EndOf(p) >= kSilencePulse / kTStatesPerSecond;
        if (p.length >= kSilencePulse || gap) {
            cut = index + 1;
            break;
        }
        if (before >= kMostHeld && p.length > longest_length) {
            longest = index + 1;
            longest_length = p.length;
        }
        next_start = p.start;
        if (offset > 0) {
            --offset;
        } else if (batch > 0) {
            offset = batches_[--batch].size() - 1;
        }
    }
    clean_until_ = dropped_ + before;
    if (cut == 0) cut = longest;
    if (cut == 0) return;
    Keep(cut, cut < Buffered() ? At(cut).start : EndOf(At(cut - 1)), out);
}

void PartKeeper::Finish(double end, std::vector<StreamItem>& out) {
    if (keep_) {
        DropCovered();
        Keep(Buffered(), end, out);
    }
    while (!waiting_.empty()) HandFront(out);
}

void PartKeeper::Keep(std::size_t count, double end, std::vector<StreamItem>& out) {
    if (count == 0) return;
    // The parts are read where the pulses lie in the batches.
    Spans spans;
    std::size_t from = first_, taken = 0;
    for (std::size_t b = 0; b < batches_.size() && taken < count; ++b) {
        const std::size_t take = std::min(count - taken, batches_[b].size() - from);
        spans.emplace_back(batches_[b].data() + from, take);
        taken += take;
        from = 0;
    }
    if (searches_ != nullptr) return KeepElsewhere(std::move(spans), count, end, out);
    Found found =
        FindAndRead(spans, count, end, settings_, BrokenOffIn(spans.front().front().start, end), stretch_);
    Drop(count);
    PlaceParts(stretch_, std::move(found), out);
}

void PartKeeper::KeepElsewhere(Spans&& spans, std::size_t count, double end, std::vector<StreamItem>& out) {
    std::unique_ptr<std::vector<Pulse>> stretch;
    if (spare_stretches_.empty()) {
        stretch = std::make_unique<std::vector<Pulse>>();
    } else {
        stretch = std::move(spare_stretches_.back());
        spare_stretches_.pop_back();
    }
    const double start = spans.front().front().start;
    const std::size_t lent_batches = spans.size();
    // The settings copied: the search outlasts nothing of the keeper's but
    // the stretch and the batches, which it holds until the search ends.
    const std::size_t search = searches_->Begin(
        [spans = std::move(spans), count, pulses = stretch.get(), end, settings = settings_,
         broken_off = BrokenOffIn(start, end)] {
            return FindAndRead(spans, count, end, settings, broken_off, *pulses);
        },
        count);
    // The batches the pulses lie in are not reused until the search has
    // ended.
    for (std::size_t b = 0; b < lent_batches; ++b) {
        StillLent(lent_[b]);
        lent_[b].push_back(search);
    }
    Drop(count);
    waiting_.push_back(Waiting{std::move(stretch), search, {}, start});
    Collect(out);
    while (!waiting_.empty() && searches_->Crowded()) HandFront(out);
}

void PartKeeper::KeepParts(const std::vector<Pulse>& stretch, std::size_t from, std::size_t to, double until,
                           std::vector<StreamItem>& out) {
    if (to <= from) return;
    const auto some = std::span<const Pulse>(stretch).subspan(from, to - from);
    PlaceParts(stretch, Found{FindParts(some, until, settings_, BrokenOffIn(some.front().start, until)), {}},
               out);
}

void PartKeeper::PlaceParts(const std::vector<Pulse>& stretch, Found&& found, std::vector<StreamItem>& out) {
    const auto index_at = [&](double seconds) { return IndexAt(stretch, seconds); };
    for (std::size_t k = 0; k < found.parts.size(); ++k) {
        KeptPart& part = found.parts[k];
        const double part_until = part.end + part.pause_ms / 1000;
        std::vector<FirmwareItem> whole;
        if (k < found.read.size()) whole = Judge(std::move(found.read[k]));
        if (whole.empty()) {
            out.push_back(PartItem{std::move(part)});
            continue;
        }
        std::size_t at = index_at(part.start);
        for (FirmwareItem& item : whole) {
            const Record& r = item.record;
            KeepParts(stretch, at, index_at(r.start), r.start, out);
            at = std::max(at, index_at(r.end));
            out.emplace_back(std::move(item));
        }
        KeepParts(stretch, at, index_at(part.end), part_until, out);
    }
}

// In the order they lie, as the promise of the header before each says:
// only whole firmware records stand for the pulses they were read from.
std::vector<FirmwareItem> PartKeeper::Judge(std::vector<Record>&& read) {
    std::vector<FirmwareItem> whole;
    for (Record& read_again : read) {
        if (read_again.bytes.empty() || !IsFirmwareSync(read_again.bytes[0])) continue;
        FirmwareItem item(std::move(read_again), promise_);
        // Only a firmware record every segment of which came whole may stand for pulses.
        if (item.firmware.Judge() != Verdict::whole) continue;
        promise_ = item.firmware.DataPromised();
        Record& r = item.record;
        r.recovered = "its leader of " + std::to_string(r.leader_pulses) + " pulses, fewer than /pilot " +
                      std::to_string(settings_.pilot);
        whole.push_back(std::move(item));
    }
    return whole;
}

}  // namespace voc2tzx
