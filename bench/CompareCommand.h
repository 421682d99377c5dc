#pragma once

#include "cli/Args.h"

namespace velmora {

// velmora-bench compare [--cluster N] [--threshold N] [--threads N]
//   [--import NEW] SNAPSHOT [START]: scans START (or opens NEW), opens the
// export SNAPSHOT and prints one line per directory or listed file that
// changed: path, size then, size now, files then, files now and state (new,
// gone or changed), largest growth first; then a summary line with the time
// opening the snapshot took and the comparison after it.
Result<int> CompareCommand(Args args);

} // namespace velmora
