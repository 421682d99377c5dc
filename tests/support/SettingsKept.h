#pragma once

#include "model/Global.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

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
    }

private:
    float m_refreshTime = Global::RefreshTime;
    std::int32_t m_fileThreshold = Global::FileThreshold;
    std::int32_t m_clusterSize = Global::ClusterSize;
    std::string m_freeLetter = Global::FreeLetter;
    bool m_diskUsage = Global::DiskUsage;
    bool m_linksOnce = Global::HardLinksOnce;
    bool m_oneFileSystem = Global::OneFileSystem;
};

} // namespace velmora
