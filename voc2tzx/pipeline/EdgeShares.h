#pragma once
// The edges of a long piece scanned in shares on the pool: each share
// after the first from no edge known, a few changes of the level before its
// own blocks, and taken only where the share before ends in the state that
// scan had reached at its first block; where it does not (a silence longer
// than the lead), the share is scanned again after the one before. The
// same pulses as one scan, however the shares ran.

#include <cstddef>
#include <vector>

#include "voc2tzx/signal/EdgeScan.h"
#include "voc2tzx/signal/EdgesByLevels.h"
#include "voc2tzx/signal/Pulse.h"
#include "voc2tzx/signal/Shares.h"

namespace voc2tzx {

class EdgeShares {
  public:
    // A piece of at least `least_blocks` blocks in `shares` shares through
    // `helpers`; shorter ones, or with fewer than two shares, in one go.
    EdgeShares(ShareOut helpers, std::size_t shares, std::size_t least_blocks);
    EdgeShares(const EdgeShares&) = delete;
    EdgeShares& operator=(const EdgeShares&) = delete;

    void Run(const BlockRun& run, ScanState& state, std::vector<Pulse>& out);

  private:
    // A share's blocks [first, end), its scan from `lead` on; the state it
    // began its own blocks in (`from`) and ended in.
    struct Share {
        std::size_t lead = 0, first = 0, end = 0;
        ScanState from{}, state{};
    };
    // False: the piece goes in one go.
    bool Plan(const BlockRun& run);
    void ScanShare(const BlockRun& run, std::size_t k);

    // A share's scan begins where the level changes this many times before it.
    static constexpr int kLeadChanges = 4;
    ShareOut helpers_;
    std::size_t least_blocks_;
    std::vector<Share> shares_;
    std::vector<std::vector<Pulse>> pulses_;
    std::vector<ScanScratch> scratch_;
};

}  // namespace voc2tzx
