#pragma once

#include "base/Counting.h"
#include "base/Result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// The process-wide settings. Read directly wherever they are needed, so
// a change takes effect at once, also in the middle of a scan.
namespace Global {

inline constexpr float kDefaultRefreshTime = 5;
inline constexpr std::int32_t kDefaultFileThreshold = 1000000;
inline constexpr std::int32_t kDefaultClusterSize = 4096;
inline constexpr const char* kDefaultFreeLetter = "C";

// Seconds between refreshes of the list while a scan runs.
inline float RefreshTime = kDefaultRefreshTime;
// Bytes; a file at least this long gets an item of its own.
inline std::int32_t FileThreshold = kDefaultFileThreshold;
// Bytes; file lengths are rounded up to whole clusters, 0 or less turns that off.
inline std::int32_t ClusterSize = kDefaultClusterSize;
// Letter of the drive whose free space the status bar reports.
inline std::string FreeLetter = kDefaultFreeLetter;

// How a scan counts; the defaults are the rule above. By disk usage a file
// counts the bytes its blocks take and a directory its own blocks too; a
// file of several hard links may count once, where a scan meets it first;
// a scan may stay on each root's file system.
inline bool DiskUsage = false;
inline bool HardLinksOnce = false;
inline bool OneFileSystem = false;
// Files are gathered by type and age as they are counted; only a benchmark
// measuring what that costs turns it off.
inline bool GatherFileStats = true;

} // namespace Global

// A file length rounded up to whole clusters of Global::ClusterSize; the
// length itself when that is 0 or less. 64-bit, so lengths past 2 GiB round right.
inline std::int64_t RoundToCluster(std::int64_t length) {
    return RoundUp(length, Global::ClusterSize);
}

// Texts in the locale's number form to the settings' types: an integer text
// with a fraction rounds to the nearest, ties to the even one. nullopt when
// the text is not a number or lies outside the type's range.
std::optional<std::int32_t> TextToInt32(std::string_view text);
std::optional<float> TextToSingle(std::string_view text);

// Reads the settings from the per-user store; an absent key, or a text
// that cannot be converted, gives that key's default.
void LoadSettings();
// Writes the settings; a failure names the store's file and the system's
// reason.
Result<void> SaveSettings();
// Writes only how a scan counts, not what Options holds for the session.
Result<void> SaveCounting();

} // namespace velmora
