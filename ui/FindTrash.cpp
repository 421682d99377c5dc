#include "ui/FindTrash.h"

#include "model/FileCount.h"

namespace velmora {

std::string DirectoryOf(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string_view::npos)
        return {};
    return std::string(path.substr(0, slash == 0 ? 1 : slash));
}

TrashOutcome MoveFoundFileToTrash(const ItemStore& items, ScanHost& host, const Found& file, const TrashMover& mover) {
    const tItem* directory = items.Find(DirectoryOf(file.path));
    if (file.directory || !directory || directory->sType == TypeFile() || IsEntireSystem(*directory)) {
        host.Ask(Refused { Refused::Kind::TrashNotAnItem, file.path });
        return TrashOutcome::Refused;
    }
    const tItem* root = directory;
    while (const tItem* up = items.Parent(*root)) {
        if (IsEntireSystem(*up))
            break;
        root = up;
    }
    const auto scanned = items.Roots.find(root->sPath.view());
    const TrashItem target { root->sPath.str(), file.path, false,
        scanned == items.Roots.end() ? ScannedRoot() : scanned->second };
    Result<TrashCheck> check = mover.check(target);
    if (!check) {
        const bool refused = check.Error().refused;
        host.Ask(TrashFailed { std::move(check).Error() });
        return refused ? TrashOutcome::Refused : TrashOutcome::Failed;
    }
    ConfirmTrash ask { file.path, static_cast<double>(file.size), 1, false };
    // The walk pumps: nothing of the store is read after it.
    host.ClearStop();
    const LinksOutside links = mover.links(target, *check, RuleInForce(), [&host] {
        host.Pump();
        return !host.StopRequested();
    });
    if (links.stopped)
        return TrashOutcome::Stopped;
    ask.linked = links.files;
    ask.linkedSize = static_cast<double>(links.bytes);
    if (host.Ask(ask) != Answer::Yes)
        return TrashOutcome::Declined;
    if (Result<Trashed> moved = mover.move(target, *check); !moved) {
        host.Ask(TrashFailed { std::move(moved).Error() });
        return TrashOutcome::Failed;
    }
    return TrashOutcome::Moved;
}

} // namespace velmora
