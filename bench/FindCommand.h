#pragma once

#include "cli/Args.h"

namespace velmora {

// velmora-bench find [--name GLOB]... [--regex RE] [--contains TEXT] [--ignore-case]
//   [--min-size N] [--max-size N] [--newer YYYY-MM-DD] [--older YYYY-MM-DD] [--type f|d]
//   [--cluster N] [--disk-usage] [--hard-links-once] [--one-file-system] [--threads N]
//   (START | --import FILE... [START]): searches below START (in the exports: below
// START, or everything) and prints path, f or d, size and mtime of every match, largest
// first, then a summary line. Bad criteria are usage errors naming the value.
Result<int> FindCommand(Args args);

} // namespace velmora
