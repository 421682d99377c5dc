#pragma once

#include <cstdint>

namespace velmora {

// What a scan has read so far: a directory's figures are added as it ends,
// so keeping them costs a few additions a directory, none a file.
struct ScanCounts {
    std::uint64_t directories = 0;
    std::uint64_t files = 0;
    double bytes = 0;

    std::uint64_t Entries() const { return directories + files; }
};

} // namespace velmora
