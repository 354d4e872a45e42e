#include "voc2tzx/pipeline/Schedule.h"

#include <algorithm>

namespace voc2tzx {

Schedule ScheduleFor(unsigned cores, std::size_t readings) {
    if (cores <= 1) return {};
    const auto tasks_per_stage = static_cast<unsigned>(readings);
    // Each stage a reading is split into gives a step one more task per
    // reading; a split costs little, so stereo splits once it has more
    // cores than readings.
    unsigned stages = 3;
    if (readings > 1) stages = cores > tasks_per_stage ? 3 : 2;
    stages = std::min(stages, readings > 1 ? 3u : cores);
    return {stages, std::min(cores, stages * tasks_per_stage)};
}

}  // namespace voc2tzx
