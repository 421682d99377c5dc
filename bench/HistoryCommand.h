#pragma once

#include "cli/Args.h"

namespace velmora {

// velmora-bench history [--cluster N] [--threshold N] FOLDER PATH...: reads
// the folder's snapshots of the roots the paths are in and prints, for each
// path, one line per snapshot of its root in time order:
// path<TAB>time<TAB>size<TAB>files (size and files empty where that snapshot
// has no such path); then summary lines beginning with "#": each file left
// out and why, and the figures of the reading.
Result<int> HistoryCommand(Args args);

} // namespace velmora
