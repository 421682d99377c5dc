#pragma once

#include "model/Global.h"
#include "platform/SettingsStore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

// Puts the settings back as they were before the test, also when it fails
// part way.
class SettingsKept : public testing::Test {
protected:
    ~SettingsKept() override {
        Global::RefreshTime = m_refreshTime;
        Global::FileThreshold = m_fileThreshold;
        Global::ClusterSize = m_clusterSize;
        Global::FreeLetter = m_freeLetter;
        Global::DiskUsage = m_diskUsage;
        Global::HardLinksOnce = m_linksOnce;
        Global::OneFileSystem = m_oneFileSystem;
        Global::GatherFileStats = m_gatherFileStats;
        // The store cannot drop a key: one that was not there comes back empty,
        // which loads as its default.
        for (const auto& [key, value] : m_view) {
            if (ReadSetting("Velmora", "View", key) != value)
                (void)WriteSettings("Velmora", "View", { { key, value.value_or("") } });
        }
        if (ReadSetting("Velmora", "Settings", "WatchForChanges") != m_watch)
            (void)WriteSettings("Velmora", "Settings", { { "WatchForChanges", m_watch.value_or("") } });
    }

private:
    float m_refreshTime = Global::RefreshTime;
    std::int32_t m_fileThreshold = Global::FileThreshold;
    std::int32_t m_clusterSize = Global::ClusterSize;
    std::string m_freeLetter = Global::FreeLetter;
    bool m_diskUsage = Global::DiskUsage;
    bool m_linksOnce = Global::HardLinksOnce;
    bool m_oneFileSystem = Global::OneFileSystem;
    bool m_gatherFileStats = Global::GatherFileStats;
    std::optional<std::string> m_watch = ReadSetting("Velmora", "Settings", "WatchForChanges");
    // The view's settings, which windows write as their entries are used.
    std::vector<std::pair<std::string, std::optional<std::string>>> m_view = [] {
        std::vector<std::pair<std::string, std::optional<std::string>>> kept;
        for (const char* key : { "ShareColumn", "ShareColumnWidth", "ColourBy" })
            kept.emplace_back(key, ReadSetting("Velmora", "View", key));
        return kept;
    }();
};

} // namespace velmora
