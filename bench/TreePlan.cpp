#include "bench/TreePlan.h"

#include "bench/Prng.h"

#include <algorithm>

namespace velmora {

namespace {

constexpr std::int64_t kKiB = 1024;
constexpr std::int64_t kGiB = kKiB * kKiB * kKiB;

// About 30% empty, 55% from 1 byte to 16 KiB, the rest 16 KiB to 4 MiB with
// each power of two equally likely, so medium files are not mostly near 4 MiB.
std::int64_t DrawLength(Prng& rng) {
    const std::uint64_t pick = rng.Below(100);
    if (pick < 30)
        return 0;
    if (pick < 85)
        return static_cast<std::int64_t>(rng.Between(1, 16 * kKiB));
    const std::uint64_t exponent = rng.Between(14, 21);
    const std::uint64_t low = std::uint64_t { 1 } << exponent;
    return static_cast<std::int64_t>(rng.Between(low, 2 * low - 1));
}

} // namespace

TreePlan PlanTree(std::uint64_t seed, std::uint32_t dirs, std::uint32_t files, Shape shape) {
    Prng rng(seed);
    TreePlan plan;
    plan.dirParent.assign(1, 0);
    plan.dirDepth.assign(1, 0);
    // Directories that may still take a child.
    std::vector<std::uint32_t> open { 0 };
    for (std::uint32_t d = 1; d <= dirs; ++d) {
        std::uint32_t parent = d - 1;
        if (shape == Shape::Wide)
            parent = d % 2 ? 0 : d - 1;
        else if (shape == Shape::Deep)
            parent = open[rng.Below(open.size())];
        // Held up at 255 for a chain, which does not read it.
        const auto depth = static_cast<std::uint8_t>(std::min(plan.dirDepth[parent] + 1, 255));
        plan.dirParent.push_back(parent);
        plan.dirDepth.push_back(depth);
        if (shape == Shape::Deep && depth < kMaxTreeDepth)
            open.push_back(d);
    }

    plan.fileDir.reserve(files);
    plan.fileLength.reserve(files);
    for (std::uint32_t f = 0; f < files; ++f) {
        plan.fileDir.push_back(static_cast<std::uint32_t>(rng.Below(plan.dirParent.size())));
        plan.fileLength.push_back(DrawLength(rng));
    }

    // Files of several GiB, about one in 20,000 and at least two, so sums pass
    // 32 bits wherever they land.
    const std::uint32_t large = std::min(files, std::max<std::uint32_t>(2, files / 20000));
    for (std::uint32_t n = 0; n < large;) {
        const auto f = static_cast<std::uint32_t>(rng.Below(files));
        if (plan.fileLength[f] >= 4 * kGiB)
            continue;
        plan.fileLength[f] = static_cast<std::int64_t>(rng.Between(4 * kGiB, 6 * kGiB));
        ++n;
    }
    return plan;
}

std::string DirName(std::uint32_t index) {
    std::string name = "d";
    name += std::to_string(index);
    if (index == 3)
        name += "-\xc3\xa9t\xc3\xa9";
    else if (index % 1000 == 17)
        name += " copy";
    return name;
}

std::string FileName(std::uint32_t index) {
    std::string name = "f";
    name += std::to_string(index);
    if (index == 5)
        name += "-caf\xc3\xa9";
    else if (index == 7)
        name += "\xff";
    else if (index % 10000 == 23)
        name += " old";
    return name + ".dat";
}

} // namespace velmora
