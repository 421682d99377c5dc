#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmora {

// The inodes in use on the file system whose top directory path is: its
// device differs from its parent's, or it is its own parent ("/"). Nullopt
// for any other directory, one that cannot be read, and a file system that
// reports no inodes (btrfs, many FUSE file systems).
std::optional<std::uint64_t> UsedInodesOfTop(const std::string& path);

} // namespace velmora
