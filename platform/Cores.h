#pragma once
// How many processors this process may run on: its affinity, not the
// machine's count, so that a conversion started under `taskset` or in a
// container limited to a few CPUs shares its work out to those only.

namespace platform {

// At least 1.
unsigned UsableCores();

}  // namespace platform
