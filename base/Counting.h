#pragma once

#include <cstdint>

namespace velmora {

// A length rounded up to whole clusters; the length itself for a cluster of
// 0 or less. An empty file takes one cluster. Counted in clusters first, so
// the largest lengths a file system allows cannot overflow.
inline std::int64_t RoundUp(std::int64_t length, std::int64_t cluster) {
    if (cluster <= 0)
        return length;
    const std::int64_t clusters = length <= 0 ? 1 : (length - 1) / cluster + 1;
    std::int64_t rounded;
    if (__builtin_mul_overflow(clusters, cluster, &rounded))
        return INT64_MAX;
    return rounded;
}

// How the scan counts the files it lists no item for: those shorter than
// `below`, each rounded up to whole clusters of `cluster`.
struct FileRule {
    std::int32_t cluster = 0;
    std::int32_t below = 0;
    // Files count their blocks instead, directories theirs too; files of
    // several links are the scan's to count.
    bool diskUsage = false;
    bool linksOnce = false;
    // Directories on another file system than the root's are not entered.
    bool oneFileSystem = false;
    // The files are also gathered by type and age (base/FileStats.h).
    bool fileStats = true;
    // Directories' own times are looked up too, for a search to show them.
    bool directoryTimes = false;
    bool operator==(const FileRule&) const = default;
};

// What a file of this length and these allocated bytes counts by a rule,
// and what FileThreshold is compared with.
inline std::int64_t Figure(std::int64_t length, std::int64_t diskBytes, const FileRule& rule) {
    return rule.diskUsage ? diskBytes : RoundUp(length, rule.cluster);
}
inline std::int64_t Measure(std::int64_t length, std::int64_t diskBytes, const FileRule& rule) {
    return rule.diskUsage ? diskBytes : length;
}

} // namespace velmora
