#pragma once

#include "base/FoundBlock.h"
#include "bench/InParallel.h"

#include <cstdint>
#include <memory>
#include <vector>

#include <sys/uio.h>

namespace velmora {

// The lines velmora-bench find prints for a search's results,
// `path<TAB>f|d<TAB>size<TAB>mtime`, in its order: largest first, then by the
// paths' bytes, equal paths in the order found.
struct FoundLines {
    // The lines as formatted, on every thread, block after block.
    std::vector<std::unique_ptr<char[]>> text;
    // Each result's line there, in the order printed: for writev.
    Unfilled<iovec> lines;
    std::int64_t bytes = 0; // the results' sizes added up
};

// For the millions a search may find: the lines are formatted where each
// block's results lie together, and the paths' strings are compared only
// between directories and within one, never per result.
FoundLines OrderedLines(const std::vector<FoundBlock>& blocks, unsigned threads);

} // namespace velmora
