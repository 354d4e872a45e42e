/*
 * Counts the processors in the calling thread's affinity set; failing that, takes the hardware
 * count, or 1 when that is unknown.
 */
#include "platform/Cores.h"

#include <sched.h>

#include <thread>

namespace platform {

unsigned UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : cores;
}

}  // namespace platform
