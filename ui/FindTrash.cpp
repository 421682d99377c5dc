/*
 * Moves a found file to the trash by way of its directory's item, as the file has none of its own.
 */
#include "ui/FindTrash.h"

namespace velmora {

TrashOutcome MoveFoundFileToTrash(const ItemStore& items, ScanHost& host, const Found& file, const TrashMover& mover) {
    const tItem* directory = items.Find(DirectoryOf(file.path));
    // The null test comes before the two that read the directory's item.
    if (file.directory || !directory || directory->sType == TypeFile() || IsEntireSystem(*directory)) {
        host.Ask(Refused { Refused::Kind::TrashNotAnItem, file.path });
        return TrashOutcome::Refused;
    }
    Trashed trashed;
    return CheckAskAndMove(items, host, *directory, file.path, false,
        ConfirmTrash { file.path, static_cast<double>(file.size), 1, false }, mover, trashed);
}

} // namespace velmora
