#pragma once

#include "scan/Find.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

// The results' positions in the order velmora-bench find prints them:
// largest first, then by the paths' bytes. A sample sort on every thread
// given, for the millions a search may find.
std::vector<std::uint32_t> FindOrder(const std::vector<Found>& found, unsigned threads);

// The lines of the results in that order, `path<TAB>f|d<TAB>size<TAB>mtime`,
// formatted in pieces side by side; the pieces in order make the text.
std::vector<std::string> FindLines(
    const std::vector<Found>& found, const std::vector<std::uint32_t>& order, unsigned threads);

// The results' paths freed on every thread: freeing a million allocations
// made on the readers' threads takes one thread a while.
void FreeInParallel(std::vector<Found>& found, unsigned threads);

} // namespace velmora
