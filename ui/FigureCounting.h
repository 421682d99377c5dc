#pragma once

#include "model/Global.h"
#include "snapshot/Import.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

// The countings in force a snapshot could not be counted by, as the title and
// the status bar name them ("not counted by disk usage, one file system");
// empty when there are none.
std::string NotCounted(const CountingsLacked& lacked);

// How the figures shown were counted: the settings in force at the Go or the
// snapshot that made them, and whether a Recalculate counted some by other
// countings since. A comparison with an export, counted by the settings in
// force, is fair only while every figure shown was counted by them too.
class FigureCounting {
public:
    struct Settings {
        bool diskUsage = false;
        bool linksOnce = false;
        bool oneFileSystem = false;
        std::int32_t clusterSize = Global::kDefaultClusterSize;
        std::int32_t fileThreshold = Global::kDefaultFileThreshold;
        bool operator==(const Settings&) const = default;
    };
    // The settings in force now.
    static Settings Now();

    // A Go or a snapshot made every figure.
    void Made(const Settings& by);
    // A Recalculate counted some figures anew. Only the countings mix the
    // figures in the title's eyes: the rounding is the Options' business.
    void Recounted(const Settings& by);
    bool Mixed() const { return m_mixed; }
    // True when every figure shown was counted by these settings.
    bool AllBy(const Settings& now) const { return !m_mixed && now == m_by; }
    // The title's note on the figures: empty when counted by length at every
    // link into every mount; what the snapshots shown lack is named apart,
    // since they were not counted so.
    std::string Note(const std::vector<SnapshotInfo>& snapshots) const;

private:
    Settings m_by;
    bool m_mixed = false;
};

} // namespace velmora
