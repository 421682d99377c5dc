#include "platform/Clock.h"

#include <time.h>

namespace velmora {

// The scan reads the clock after every entry: the coarse clock costs a few
// nanoseconds where the fine one may cost tens, and its ticks of a few
// milliseconds are finer than anything it times.
double MonotonicSeconds() {
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

} // namespace velmora
