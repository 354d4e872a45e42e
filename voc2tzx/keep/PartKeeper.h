#pragma once
// Keeps what a reading's decoder does not read: the pulses between its
// records go, once those records are settled, to the part finder, and
// come back as kept parts in their places among the records. A firmware
// record there whose leader was too short for the decoder is read first.
// Given searches to begin, the keeper finds a stretch's parts through them
// while the decoding goes on, and hands out what comes after in the order
// it lies.

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "voc2tzx/decode/DecodeSettings.h"
#include "voc2tzx/decode/Record.h"
#include "voc2tzx/decode/KeptPart.h"
#include "voc2tzx/decode/StreamItem.h"
#include "voc2tzx/keep/PartFinder.h"
#include "voc2tzx/keep/StretchSearches.h"
#include "voc2tzx/signal/Pulse.h"

namespace voc2tzx {

class PartKeeper {
public:
    // `keep` false: keeps nothing (a stereo recording's channels, whose
    // mix keeps the parts). `searches` may be null: the parts are found on
    // the caller.
    PartKeeper(const DecodeSettings& settings, bool keep, StretchSearches* searches = nullptr);
    // Waits for the parts still being found, which read what it holds.
    ~PartKeeper();
    PartKeeper(const PartKeeper&) = delete;
    PartKeeper& operator=(const PartKeeper&) = delete;

    // The next pulses, in order; `pulses` is taken and given back empty.
    void Add(std::vector<Pulse>& pulses);
    // Into each `out` below go the records and kept parts handed out, in
    // the order they lie, as far as the parts found elsewhere are ready.
    //
    // `record` is final: what lies before it is kept as parts (and
    // records); what lies inside it is dropped. A leader that led to no
    // record drops nothing.
    void Before(const StreamItem& item, std::vector<StreamItem>& out);
    // `record` handed out after what lies before it.
    void Pass(StreamItem&& item, std::vector<StreamItem>& out);
    // No record still to come starts before `settled`: what ends at a
    // silence before it is kept.
    void Settle(double settled, std::vector<StreamItem>& out);
    // Whatever is ready into `out`.
    void Collect(std::vector<StreamItem>& out);
    // The recording ended at `end`: the rest into `out`, once found.
    void Finish(double end, std::vector<StreamItem>& out);
    // Where the first pulse not yet kept nor dropped starts, or the first
    // record or part not yet handed out; or +infinity.
    double Oldest() const;

    using Found = FoundParts;
    // Where pulses lie, in order.
    using Spans = std::vector<std::span<const Pulse>>;

private:
    // A stretch whose parts are being found, or a record behind one.
    struct Waiting {
        std::unique_ptr<std::vector<Pulse>> stretch;  // none: `item`
        std::size_t search = 0;  // the stretch's
        StreamItem item;
        double start = 0;  // of the stretch's first pulse
    };

    // The first `count` pulses kept, as parts, the stretch ending at `end`.
    void Keep(std::size_t count, double end, std::vector<StreamItem>& out);
    // The same, its parts found by a search begun.
    void KeepElsewhere(Spans&& spans, std::size_t count, double end, std::vector<StreamItem>& out);
    // The front of waiting_ into `out`, once its parts are found.
    void HandFront(std::vector<StreamItem>& out);
    void Hand(StreamItem&& item, std::vector<StreamItem>& out);
    // The parts found of `stretch`, into `out`; where one was read for
    // firmware records, those that are whole in its place, with parts of
    // what lies around them.
    void PlaceParts(const std::vector<Pulse>& stretch, Found&& found, std::vector<StreamItem>& out);
    void KeepParts(const std::vector<Pulse>& stretch, std::size_t from, std::size_t to, double until,
                   std::vector<StreamItem>& out);
    std::vector<FirmwareItem> Judge(std::vector<Record>&& read);
    void Drop(std::size_t count);
    // Drops the pulses that start before the end of the last record.
    void DropCovered();
    std::size_t Buffered() const { return buffered_; }
    std::size_t CountBefore(double seconds) const;
    const Pulse& At(std::size_t index) const;
    // Forgets the searches of `lent` that have ended; whether any is left.
    bool StillLent(std::vector<std::size_t>& lent) const;

    const DecodeSettings& settings_;
    bool keep_;
    StretchSearches* searches_;
    // In the order they lie, behind the first stretch still being found.
    std::deque<Waiting> waiting_;
    std::vector<std::unique_ptr<std::vector<Pulse>>> spare_stretches_;
    // The pulses not yet kept nor dropped: batches as they came, the first
    // one's first `first_` pulses gone.
    std::deque<std::vector<Pulse>> batches_;
    std::size_t first_ = 0;
    std::size_t buffered_ = 0;  // pulses in batches_, less the first's first_
    // For each batch, the searches reading from it: until all have ended,
    // its room is not reused.
    using Lent = std::vector<std::size_t>;
    std::deque<Lent> lent_;
    struct Spare {
        std::vector<Pulse> room;
        Lent lent;
    };
    std::vector<Spare> spare_;
    // The stretch being kept, where a part of it is read for records (and
    // no search is begun for it); reused from one to the next.
    std::vector<Pulse> stretch_;
    // Where records' bits broke off, in order, until the stretch their rest
    // could reach is kept; the header's promise the last record noted made.
    std::vector<BrokenOff> broken_off_;
    std::optional<std::size_t> noted_promise_;
    void NoteBrokeOff(const FirmwareItem& item);
    void NoteUnread(const LeaderItem& leader);
    // Those that may lie in a stretch from `start` to `end`.
    std::vector<BrokenOff> BrokenOffIn(double start, double end);
    // Pulses dropped in all; the first so many pulses ever added hold no silence past those kept.
    std::size_t dropped_ = 0;
    std::size_t clean_until_ = 0;
    double covered_until_ = 0;  // seconds: the end of the last record
    // The data segments the last header promised.
    std::optional<std::size_t> promise_;
};

}  // namespace voc2tzx
