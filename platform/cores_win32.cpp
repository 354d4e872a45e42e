/*
 * Counts the bits set in the process's affinity mask; if the query fails or gives zero, takes the
 * hardware count, or 1 when that is unknown.
 */
#include "platform/Cores.h"

#include <windows.h>

#include <bit>
#include <thread>

namespace platform {

unsigned UsableCores() {
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : cores;
}

}  // namespace platform
