#pragma once

#include "cli/Args.h"

namespace velmora {

// velmora-bench scan [--cluster N] [--threshold N] [--stop-every K] [--quiet] [--recalc KEY] [--trash KEY]
//                    [--threads N] START
// START is the whole start text, as typed into the window, and goes through Go.
// With --recalc the store is printed, then after one line on standard input
// KEY is recalculated and the store printed again; --trash the same with KEY
// moved to the trash, the question answered Yes (exit status 1 unless moved). --threads sets the workers
// that read ahead (default: the cores available; 1: none, the scan reads itself).
Result<int> ScanCommand(Args args);

} // namespace velmora
