/*
 * Counts the cores in the calling thread's affinity mask, or asks the standard library where that
 * cannot be read.
 */
#include "platform/Cpu.h"

#include <algorithm>
#include <thread>

#include <sched.h>

namespace velmora {

unsigned AvailableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace velmora
