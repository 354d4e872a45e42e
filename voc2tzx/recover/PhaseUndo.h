#pragma once
// A recording whose phase was turned, some frequencies more than others (a
// head out of square with the tape, a deck's electronics): the zero
// crossings move and the cycles lose their shape, but an allpass loses
// nothing, and the same section run backwards in time undoes it. Which
// section is learnt from what the record plays known: the end of its
// leader, a steady tone of one-bits, then the sync and the sync byte.

#include <cstddef>
#include <vector>

#include "voc2tzx/decode/DecodeSettings.h"
#include "voc2tzx/decode/Record.h"
#include "voc2tzx/signal/Shares.h"

namespace voc2tzx {

// A second-order allpass section, as a deck's electronics make one.
struct Allpass {
    double hz = 0;
    double q = 0;
};

// Runs the section over `samples` backwards in time.
void UndoAllpass(std::vector<float>& samples, double rate, const Allpass& section);

// The sections worth trying on `own` (samples from `first` seconds on) to
// read the record that `record` begins (its leader and bit timings), best
// first, at most `most`: those under which the record's first bits read
// furthest, and their halves are most alike. Empty where the leader's end
// is not in `own`. The sections are judged in shares through `helpers`, if
// any: the same sections whoever judges them.
std::vector<Allpass> LikelyAllpasses(const std::vector<float>& own, double rate, double first,
                                     const Record& record, const DecodeSettings& settings,
                                     std::size_t most, const ShareOut& helpers = {});

}  // namespace voc2tzx
