#pragma once

#include "model/ItemStore.h"
#include "platform/Trash.h"
#include "scan/ScanHost.h"

#include <functional>
#include <string>
#include <string_view>

// How a move reaches the disk: MoveToTrash, or a test's stand-in.
using TrashMover = std::function<Trashed(const std::string& path, bool isDirectory)>;

enum class TrashOutcome { Refused, Declined, Moved, Failed };

// Move to Trash on the item under key, a directory or a listed file: asks
// first (No the default), then moves it and takes it out of the store and
// its figures out of every ancestor, and shows its parent's view. "Entire
// System" and a root are refused with a message; a failed move says why and
// leaves the store as it was.
TrashOutcome MoveToTrashCommand(ItemStore& items, ScanHost& host, std::string_view key, const TrashMover& mover);
