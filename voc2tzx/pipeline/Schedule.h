#pragma once
// How a conversion uses the cores it may: how many stages each reading's
// work is cut into (1: levels, edges and decoding of a piece together;
// 2: the levels apart from the edges and decoding; 3: levels, edges and
// decoding apart), the parts the pieces go through the stages in, how many
// of those and of the pieces the pipe holds at most, how many threads
// run the stages beside the caller, which reads the recording, and how
// many find the mix's kept parts beside them (and share the judging of a
// damaged record's phase, and on many cores the scan of mono's edges, in
// how many shares). This is the one place that decides how work is split.

#include <cstddef>

namespace voc2tzx {

struct Schedule {
    unsigned stages = 1;
    std::size_t part_bytes = 0;  // of the recording; none: each piece whole
    std::size_t part_depth = 1;
    std::size_t piece_depth = 1;
    std::size_t batch = 1;  // parts of a stage a thread is woken for
    unsigned threads = 0;   // none: the caller runs every stage
    unsigned keep_threads = 0;  // none: the decoding does that work itself
    // Mono's edges of each part of at least `least_shared_blocks` blocks
    // scanned in this many shares, on those threads too; below 2: in one.
    std::size_t edge_shares = 0;
    std::size_t least_shared_blocks = 0;
};

// For `readings` readings (1 for mono, 3 for stereo) on `cores` cores.
Schedule ScheduleFor(unsigned cores, std::size_t readings);

}  // namespace voc2tzx
