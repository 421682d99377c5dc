#pragma once

#include <cstdint>
#include <string>

namespace velmora {

// A root as a scan opened it: its path from "/" (a relative one read against
// the working directory of that moment) and the directory it was, a link at
// the root followed. An empty path: not known.
struct ScannedRoot {
    std::string path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

} // namespace velmora
