#pragma once
// One reading of a recording: its mix (channel 0) or one channel (1 the
// left, 2 the right), as a chain of stages: the levels of each piece, its
// edges by those levels, and the decoding of its pulses into records, each
// damaged record read again from the sample window once it holds the
// record's samples. The stages keep apart what each works on, so that they
// may run on different threads, a piece or two apart; or, as one, the
// levels and edges together where the reading is not split. Between the
// records, what carries pulses is kept as parts.

#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

#include "voc2tzx/decode/DecodeSettings.h"
#include "voc2tzx/decode/Record.h"
#include "voc2tzx/decode/RecordDecoder.h"
#include "voc2tzx/input/Pcm.h"
#include "voc2tzx/pipeline/EdgeShares.h"
#include "voc2tzx/pipeline/HelperThreads.h"
#include "voc2tzx/pipeline/PartSearches.h"
#include "voc2tzx/pipeline/Schedule.h"
#include "voc2tzx/keep/PartKeeper.h"
#include "voc2tzx/recover/RecordRetry.h"
#include "voc2tzx/recover/SampleWindow.h"
#include "voc2tzx/signal/EdgeDetector.h"
#include "voc2tzx/signal/EdgesByLevels.h"
#include "voc2tzx/signal/LevelFinder.h"
#include "voc2tzx/signal/Readings.h"

namespace voc2tzx {

class Reading {
public:
    // `split`: the levels and the edges are two stages; else one. The
    // parts kept between records are found on `helpers`, if any, and they
    // share the judging of a damaged record's phase, and as `schedule`
    // says (split only) the scan of each part's edges.
    Reading(int channel, const DecodeSettings& settings, bool reference, bool split,
            HelperThreads* helpers = nullptr, const Schedule& schedule = {});
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

    // Split only: the levels of the next piece, into `levels`; the values
    // the piece was read as, into `values`.
    void Levels(const PcmPiece& piece, LevelsList& levels, Readings::Values& values);
    // The edges of the next piece (by `levels` and `values`, where split), into `pulses`.
    void Edges(const PcmPiece& piece, LevelsList& levels,
               const Readings::Values& values, std::vector<Pulse>& pulses);
    // The next piece's pulses decoded; its records read again as far as
    // `window` allows. Empties `pulses`.
    void Decode(std::vector<Pulse>& pulses, const SampleWindow& window);
    // After the last piece: the last pulses, and every record still waiting.
    void Finish(const SampleWindow& window);

    // Reading again may decode so many more seconds of samples.
    void AddRetrySeconds(double seconds);
    // Seconds at the end of what the first stage has been fed.
    double Now() const { return split_ ? levels_.Now() : whole_.Now(); }
    // Seconds at the end of the recording, once finished.
    double End() const { return split_ ? edges_.Now() : whole_.Now(); }
    // No record nor kept part still to come starts before this.
    double Settled() const;
    const RecordDecoder& decoder() const { return decoder_; }
    // The records done with, in order; the caller takes them.
    std::vector<StreamItem>& Done() { return done_; }

private:
    // False: the record is dropped (a leader inside a record found by reading again).
    bool Retry(StreamItem& item, const SampleWindow& window);
    void RetryOnce(StreamItem& item, const SampleWindow& window);
    void Drain(const SampleWindow& window, bool all);
    // No record still to come from the decoder starts before this.
    double DecoderSettled() const;

    int channel_;
    const DecodeSettings& settings_;
    bool split_;
    // Split: the levels and the edges; else both at once.
    LevelFinder levels_;
    EdgesByLevels edges_;
    EdgeDetector whole_;
    Readings levels_feed_;
    Readings edges_feed_;
    std::deque<StreamItem> waiting_;  // in order, until their samples are in the window
    RecordDecoder decoder_;
    // The data segments the last header read promised.
    std::optional<std::size_t> promise_;
    // A record found by reading again covers the leaders up to here.
    double covered_until_ = -1;
    RetryBudget budget_;
    // Blocks unlike a firmware record read again in a row, none found a record.
    int futile_retries_ = 0;
    // Where the keeper's stretches are searched, and the phase judged in shares.
    std::optional<PartSearches> searches_;
    ShareOut share_out_;
    // Split, on many cores: the scan of each part's edges in shares.
    std::optional<EdgeShares> edge_shares_;
    // What the decoder does not read, kept between its records (the mix's only).
    PartKeeper keeper_;
    std::vector<StreamItem> done_;
};

}  // namespace voc2tzx
