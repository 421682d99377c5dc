#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

inline constexpr int kMaxTreeDepth = 8;

// The shape of a generated tree, drawn from the seed alone. Directory 0 is the
// top one; every other directory's parent comes before it.
struct TreePlan {
    std::vector<std::uint32_t> dirParent;
    std::vector<std::uint8_t> dirDepth;
    std::vector<std::uint32_t> fileDir;
    std::vector<std::int64_t> fileLength;
};

enum class Shape { Deep, Wide, Chain };

// Deep: random parents, depth up to kMaxTreeDepth. Wide: half the directories
// straight below the top, each holding one of the other half. Chain: each
// directory inside the one before, as deep as there are directories.
TreePlan PlanTree(std::uint64_t seed, std::uint32_t dirs, std::uint32_t files, Shape shape = Shape::Deep);

// Names by index (directories from 1, files from 0). A few carry a space,
// non-ASCII UTF-8 or a byte that is not UTF-8, so paths are not all tame.
std::string DirName(std::uint32_t index);
std::string FileName(std::uint32_t index);

} // namespace velmora
