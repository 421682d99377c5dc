#pragma once

#include "cli/Args.h"

namespace velmora {

// velmora-bench types [--by type|age] [--cluster N] [--threshold N] [--disk-usage]
//   [--hard-links-once] [--threads N] START [ITEM]: scans START and prints the
// files below ITEM (default: the top item) by kind and extension, or by year
// and month, then a summary line whose totals are ITEM's size and files.
Result<int> TypesCommand(Args args);

} // namespace velmora
