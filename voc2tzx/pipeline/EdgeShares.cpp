#include "voc2tzx/pipeline/EdgeShares.h"

#include <algorithm>
#include <utility>

namespace voc2tzx {

EdgeShares::EdgeShares(ShareOut helpers, std::size_t shares, std::size_t least_blocks)
    : helpers_(std::move(helpers)),
      least_blocks_(least_blocks),
      shares_(helpers_ ? shares : 0),
      pulses_(shares_.size()),
      scratch_(std::max<std::size_t>(shares_.size(), 1)) {}

bool EdgeShares::Plan(const BlockRun& run) {
    const std::size_t count = shares_.size();
    const std::size_t blocks = run.count();
    if (count < 2 || blocks < least_blocks_) return false;
    for (std::size_t k = 0; k < count; ++k) {
        Share& share = shares_[k];
        share = Share{};
        share.first = blocks * k / count;
        share.end = blocks * (k + 1) / count;
        share.lead = share.first;
        if (k == 0) continue;
        // From far enough before the share that the level changes a few
        // times, whatever silence lies there; those blocks are only read.
        const auto lead = LeadIn(run.blocks(), share.first, kLeadChanges);
        if (!lead) return false;
        share.lead = *lead;
    }
    return true;
}

void EdgeShares::ScanShare(const BlockRun& run, std::size_t k) {
    // From no edge known: by the share's first block the level and the last
    // edge are those the share before ends in, nearly always.
    Share& share = shares_[k];
    std::vector<Pulse>& out = pulses_[k];
    share.state = run.Fresh(share.lead);
    out.clear();
    run.Scan(share.lead, share.first, share.state, out, scratch_[k]);
    share.from = share.state;
    out.clear();
    run.Scan(share.first, share.end, share.state, out, scratch_[k]);
}

void EdgeShares::Run(const BlockRun& run, ScanState& state, std::vector<Pulse>& out) {
    if (!Plan(run)) {
        run.Scan(0, run.count(), state, out, scratch_[0]);
        return;
    }
    RunShares(helpers_, shares_.size(), [&](std::size_t k) {
        if (k == 0) return run.Scan(0, shares_[0].end, state, out, scratch_[0]);
        ScanShare(run, k);
    });
    for (std::size_t k = 1; k < shares_.size(); ++k) {
        const Share& share = shares_[k];
        if (state.Same(share.from)) {
            out.insert(out.end(), pulses_[k].begin(), pulses_[k].end());
            state = share.state;
        } else {
            run.Scan(share.first, share.end, state, out, scratch_[0]);
        }
    }
}

}  // namespace voc2tzx
