#include "voc2tzx/pipeline/Schedule.h"

#include <algorithm>

namespace voc2tzx {

Schedule ScheduleFor(unsigned cores, std::size_t readings) {
    if (cores <= 1) return {};
    const auto per_stage = static_cast<unsigned>(readings);
    // A step has a task per reading and stage. Mono splits into as many
    // stages as there are cores; stereo has a task per reading already, and
    // splits into all three once its cores outnumber its readings.
    const unsigned stages = readings == 1 ? std::min(cores, 3u) : (cores > per_stage ? 3u : 2u);
    return {stages, std::min(cores, stages * per_stage)};
}

}  // namespace voc2tzx
