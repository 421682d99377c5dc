#pragma once

#include "model/ItemStore.h"
#include "platform/DirReader.h"
#include "scan/ScanHost.h"

#include <cstdint>

namespace velmora {

enum class RunEnd { Done, Cancelled };

// Scans pending items, the one at the highest position first, until none is
// left (Done) or the user stops the run or cancels a prompt (Cancelled). A
// directory interrupted in the middle takes back what its enumeration had
// added, so it stays pending exactly as it was before the run reached it.
RunEnd ScanPending(ItemStore& items, ScanHost& host, DirReader& reader);

} // namespace velmora
