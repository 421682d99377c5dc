#pragma once

#include <sys/resource.h>

namespace velmora {

// The most this process has held in memory so far, in KiB.
inline long PeakRssKiB() {
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace velmora
