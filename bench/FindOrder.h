#pragma once

#include "base/FoundBlock.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

// One result: its block and its entry there.
struct FoundRef {
    std::uint32_t block = 0;
    std::uint32_t entry = 0;
};

// The results in the order velmora-bench find prints them: largest first,
// then by the paths' bytes (equal paths in the order found). Sorted on every
// thread given, for the millions a search may find, comparing the paths'
// strings only within a directory and between directories, never per result.
std::vector<FoundRef> FindOrder(const std::vector<FoundBlock>& blocks, unsigned threads);

// The lines of the results in that order, `path<TAB>f|d<TAB>size<TAB>mtime`,
// formatted in pieces side by side; the pieces in order make the text.
std::vector<std::string> FindLines(
    const std::vector<FoundBlock>& blocks, const std::vector<FoundRef>& order, unsigned threads);

} // namespace velmora
