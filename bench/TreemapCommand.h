#pragma once

#include "cli/Args.h"

namespace velmora {

// velmora-bench treemap [--width W] [--height H] [--header N] [--cluster N]
//   [--threshold N] [--threads N] [--import FILE] [--time] START: scans START
// (or opens the export) and prints one line per tile, x, y, w, h, kind and
// path, parents before their children; with --time, how long the layout
// took against sorting as many doubles.
Result<int> TreemapCommand(Args args);

} // namespace velmora
