#pragma once
// How a conversion uses the cores it may: how many stages apart each
// reading's work runs (1: levels, edges and decoding of a piece together;
// 2: the levels a piece ahead of the edges and decoding; 3: levels, edges
// and decoding each a piece apart), and on how many threads in all.

#include <cstddef>

namespace voc2tzx {

struct Schedule {
    unsigned stages = 1;
    unsigned threads = 1;
};

// For `readings` readings (1 for mono, 3 for stereo) on `cores` cores.
Schedule ScheduleFor(unsigned cores, std::size_t readings);

}  // namespace voc2tzx
