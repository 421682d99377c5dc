#pragma once

#include "cli/Args.h"

namespace velmora {

// velmora-bench largest [--top N] [--cluster N] [--threshold N] [--disk-usage]
//   [--hard-links-once] [--one-file-system] [--threads N] [--time]
//   (START | --import FILE [--import FILE]...): scans START (or opens the
// exports) and prints the N (default 20) largest listed files, path and size,
// largest first, equal sizes by path; with --time, how long picking the
// largest of the store took against sorting as many doubles.
Result<int> LargestCommand(Args args);

} // namespace velmora
