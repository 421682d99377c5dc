#pragma once

#include "cli/Args.h"

namespace velmora {

// velmora-bench watch [--settle MS] [--threads N] [--refresh S] [--cluster N] [--threshold N]
//                     [--disk-usage] [--hard-links-once] [--one-file-system] START
// Scans START with every directory watched, prints the store and "# ready";
// then for each line on standard input waits until no change is pending
// (none came for the settle time) and prints the store again and
// "# updated recalculated=N". Where directories could not be watched, one
// round of their recount at RefreshTime (--refresh, seconds) comes first.
// End of input ends it.
Result<int> WatchCommand(Args args);

} // namespace velmora
