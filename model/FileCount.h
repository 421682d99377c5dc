#pragma once

#include "model/Global.h"
#include "model/Item.h"
#include "model/LinkTable.h"
#include "platform/DirReader.h"

#include <cstdint>
#include <string_view>

namespace velmora {

// A file as the reading of its directory meets it, from the disk or from an
// export.
struct FileMet {
    std::int64_t length = 0; // apparent, in bytes
    std::int64_t diskBytes = 0; // allocated
    // One link of a file of several, told apart by device and inode.
    bool severalLinks = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// What one file adds to its directory.
struct FileCounted {
    bool counts = false; // false: another link of it counted already
    bool firstLink = false; // the first met of several links: its directory holds it
    std::int64_t size = 0;
    bool listed = false; // an item of its own
};

// The one rule a scan and an import count a file by: a file of several links
// counts where it is met first, its size is its blocks or its length rounded
// to clusters, and it is listed from the threshold up.
inline FileCounted CountFile(const FileMet& file, const FileRule& rule, LinkTable& links, const Text& directory) {
    FileCounted counted;
    if (rule.linksOnce && file.severalLinks) {
        if (!links.First(file.device, file.inode, directory))
            return counted;
        counted.firstLink = true;
    }
    counted.counts = true;
    counted.size = Figure(file.length, file.diskBytes, rule);
    counted.listed = Measure(file.length, file.diskBytes, rule) >= rule.below;
    return counted;
}

// The settings in force now: a change takes effect at the next file.
inline FileRule RuleInForce() {
    return { .cluster = Global::ClusterSize,
        .below = Global::FileThreshold,
        .diskUsage = Global::DiskUsage,
        .linksOnce = Global::HardLinksOnce,
        .oneFileSystem = Global::OneFileSystem,
        .fileStats = Global::GatherFileStats };
}

// The item of a listed file.
inline ItemPtr FileItem(std::string_view path, const Text& parent, std::int64_t size) {
    auto item = MakeItem();
    item->sPath = Text(path);
    item->sParent = parent;
    item->nSize = static_cast<double>(size);
    item->sType = TypeFile();
    item->bDone = kTrue;
    return item;
}

} // namespace velmora
