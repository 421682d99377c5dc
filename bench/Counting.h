#pragma once

#include "cli/Args.h"
#include "model/Global.h"

#include <cstdint>

namespace velmora {

// How the commands that scan count, as their options give it, put in force
// before they read.
struct Counting {
    std::int32_t cluster = Global::kDefaultClusterSize;
    std::int32_t threshold = Global::kDefaultFileThreshold;
    bool diskUsage = false;
    bool linksOnce = false;
    bool oneFileSystem = false;

    // args[at] (and its value) when it is one of the counting's options: true once taken.
    Result<bool> Take(Args args, std::size_t& at) {
        const std::string_view arg = args[at];
        if (arg == "--cluster")
            VELMORA_CHECK(TakeNumber<std::int32_t>(cluster, args, at));
        else if (arg == "--threshold")
            VELMORA_CHECK(TakeNumber<std::int32_t>(threshold, args, at));
        else if (arg == "--disk-usage")
            diskUsage = true;
        else if (arg == "--hard-links-once")
            linksOnce = true;
        else if (arg == "--one-file-system")
            oneFileSystem = true;
        else
            return false;
        return true;
    }
    void PutInForce() const {
        Global::ClusterSize = cluster;
        Global::FileThreshold = threshold;
        Global::DiskUsage = diskUsage;
        Global::HardLinksOnce = linksOnce;
        Global::OneFileSystem = oneFileSystem;
    }
};

} // namespace velmora
