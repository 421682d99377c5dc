#pragma once

#include "model/ItemStore.h"
#include "scan/ScanHost.h"
#include "snapshot/Import.h"

#include <string>
#include <vector>

namespace velmora {

struct OpenedSnapshots {
    bool stopped = false; // by the host's Stop, with items left empty
    std::vector<SnapshotInfo> read; // those shown, in the order given
};

// Reads the exports into items, which must be empty, as Go makes a store of
// its start paths: one file's tree is the root, several trees are roots
// under "Entire System". A root given twice, or inside another's, is skipped
// with Go's warning before any tree is read, so the order the files are
// given in changes nothing. On a failure, the first file's that could not be
// read, items is left empty. The host is pumped meanwhile. A search (find)
// looks at every entry read.
Result<OpenedSnapshots> ReadSnapshots(
    ItemStore& items, ScanHost& host, const std::vector<std::string>& files, FindCollector* find = nullptr);

} // namespace velmora
