/*
 * Prepares scans that never touch the disk: fixed settings, a set clock, root items to start from,
 * and one call that runs ScanPending over the store, host and reader held here.
 */
#pragma once

#include "model/Global.h"
#include "model/ItemStore.h"
#include "scan/ScanPending.h"
#include "tests/support/ScriptedReader.h"
#include "tests/support/SettingsKept.h"
#include "tests/support/TestHost.h"

#include <gtest/gtest.h>

namespace velmora {

// A store, a scripted tree and a recording host, with the settings put back
// after every test.
class ScanFixture : public SettingsKept {
protected:
    // Cluster size 0 turns rounding off, so figures equal the scripted lengths unless a test sets
    // another.
    ScanFixture() {
        Global::ClusterSize = 0;
        Global::FileThreshold = Global::kDefaultFileThreshold;
        Global::RefreshTime = Global::kDefaultRefreshTime;
        host.now = 1000;
    }

    // The store shares the returned item, so a test can still change it, as by setting bDone to
    // keep it from being scanned.
    ItemPtr AddRoot(const std::string& path, const std::string& parent = {}) {
        auto item = std::make_shared<tItem>();
        item->sPath = Text(path);
        item->sParent = Text(parent);
        items.Add(item);
        return item;
    }
    RunEnd Scan() { return ScanPending(items, host, reader); }
    const tItem& At(const std::string& key) {
        const tItem* item = items.Find(key);
        if (!item)
            throw std::runtime_error("no item " + key);
        return *item;
    }

    ItemStore items;
    ScriptedReader reader;
    TestHost host;
};

} // namespace velmora
