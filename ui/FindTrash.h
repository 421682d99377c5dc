#pragma once

#include "model/ItemStore.h"
#include "scan/Find.h"
#include "scan/MoveToTrash.h"

#include <string>

namespace velmora {

// Move to Trash of a file a search found that the store lists no item for:
// the question a listed file gets (No the default), the move to the
// platform's trash as for an item of the scan (reached from its root), and
// Moved; the caller then recalculates the directory, so every figure is
// exact. A file whose directory is no item of the store is refused as a
// path not in the scan; a refusal or failure of the trash says why.
TrashOutcome MoveFoundFileToTrash(const ItemStore& items, ScanHost& host, const Found& file, const TrashMover& mover);

} // namespace velmora
