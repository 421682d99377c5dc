#pragma once

#include "model/ItemStore.h"
#include "platform/Trash.h"
#include "scan/ScanHost.h"

#include <functional>
#include <string>
#include <string_view>

namespace velmora {

// How a move reaches the disk: the check before the question, the walk for
// files linked outside it, and the move after it, or a test's stand-ins.
struct TrashMover {
    std::function<Result<TrashCheck>(const TrashItem&)> check = CheckForTrash;
    std::function<LinksOutside(const TrashItem&, const TrashCheck&, const FileRule&, const std::function<bool()>&)>
        links = FindLinksOutside;
    std::function<Result<Trashed>(const TrashItem&, const TrashCheck&)> move = RenameIntoTrash;
};

// Stopped: Stop (or closing) during the walk before the question.
enum class TrashOutcome { Refused, Declined, Moved, Failed, Stopped };

// Move to Trash on the item under key, a directory or a listed file: asks
// first (No the default), then moves it and takes it out of the store and
// its figures out of every ancestor, and shows its parent's view. A key not
// in the store, "Entire System", a root, and what the check refuses (a mount
// point, the trash's own folders) are refused with a message before the
// question, which also tells of files linked outside it; the walk that finds
// them pumps the host and ends at Stop, asking nothing; a failed move says why and leaves the store as it was. Only
// what the check found when the question was asked is moved.
TrashOutcome MoveToTrashCommand(ItemStore& items, ScanHost& host, std::string_view key, const TrashMover& mover);

// The steps every move to the trash takes, for an item of the store or a file
// a search found below the directory `above` holds: the check (reached from
// the root holding above, by the path the scan opened it by), the walk for
// links outside, the question ask (its links filled in here) and the move.
// The store is not read after the walk, which pumps. trashed is set on Moved.
TrashOutcome CheckAskAndMove(const ItemStore& items, ScanHost& host, const tItem& above, std::string path,
    bool directory, ConfirmTrash ask, const TrashMover& mover, Trashed& trashed);

} // namespace velmora
