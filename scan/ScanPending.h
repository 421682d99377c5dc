#pragma once

#include "model/ItemStore.h"
#include "platform/DirReader.h"
#include "scan/ScanHost.h"

#include <cstdint>
#include <optional>

namespace velmora {

enum class RunEnd { Done, Cancelled };

class FindCollector;

// What a run does otherwise than a Go's: a scan of a store of its own counts
// by a rule of its own, leaving the settings in force to everyone else; a
// search looks at every entry too.
struct RunOptions {
    std::optional<FileRule> rule; // instead of the settings in force
    FindCollector* find = nullptr;
};

// Scans pending items, the one at the highest position first, until none is
// left (Done) or the user stops the run or cancels a prompt (Cancelled). A
// directory interrupted in the middle takes back what its enumeration had
// added, so it stays pending exactly as it was before the run reached it.
RunEnd ScanPending(ItemStore& items, ScanHost& host, DirReader& reader, const RunOptions& options = {});

} // namespace velmora
