#pragma once

#include "scan/Progress.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

// The progress line of a terminal width columns wide: the share done and
// the time left where known, else the figures so far, then the directory
// being read, shortened in the middle (or left out) to fit; the numbers are
// never cut. Fits in width - 1 columns, so the terminal does not wrap it.
std::string ProgressLine(const ProgressEstimate& estimate, std::string_view path, std::size_t width);

// The columns of the terminal on standard error: its window size, else
// $COLUMNS, else 80.
std::size_t TerminalWidth();

// velmora-bench's line for a machine:
// progress<TAB>FRACTION<TAB>DIRECTORIES<TAB>FILES<TAB>BYTES<TAB>SOURCE,
// FRACTION empty when unknown.
std::string ProgressRecord(const ProgressEstimate& estimate);

} // namespace velmora
