#include "scan/MoveToTrash.h"

#include "model/FileCount.h"
#include "scan/Recalculate.h"

namespace velmora {

namespace {

void Refuse(ScanHost& host, Refused::Kind kind, std::string path = {}) {
    host.Ask(Refused { kind, std::move(path) });
}

void Fail(ScanHost& host, Failure failure) {
    host.Ask(TrashFailed { std::move(failure) });
}

} // namespace

TrashOutcome CheckAskAndMove(const ItemStore& items, ScanHost& host, const tItem& above, std::string path,
    bool directory, ConfirmTrash ask, const TrashMover& mover, Trashed& trashed) {
    const tItem* root = &above;
    while (const tItem* up = items.Parent(*root)) {
        if (IsEntireSystem(*up))
            break;
        root = up;
    }
    // Reached from what the scan opened as the root, by the path it had then:
    // a relative root names another directory once the working directory
    // changes. Without a record, the move is refused as changed.
    const auto scanned = items.Roots.find(root->sPath.view());
    const TrashItem target { root->sPath.str(), std::move(path), directory,
        scanned == items.Roots.end() ? ScannedRoot() : scanned->second };
    Result<TrashCheck> check = mover.check(target);
    if (!check) {
        const bool refused = check.Error().refused;
        Fail(host, std::move(check).Error());
        return refused ? TrashOutcome::Refused : TrashOutcome::Failed;
    }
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
    ask.linkedAtLeast = links.atLeast;
    if (host.Ask(ask) != Answer::Yes)
        return TrashOutcome::Declined;
    Result<Trashed> moved = mover.move(target, *check);
    if (!moved) {
        Fail(host, std::move(moved).Error());
        return TrashOutcome::Failed;
    }
    trashed = *moved;
    return TrashOutcome::Moved;
}

TrashOutcome MoveToTrashCommand(ItemStore& items, ScanHost& host, std::string_view key, const TrashMover& mover) {
    const tItem* item = items.Find(key);
    if (!item) {
        Refuse(host, Refused::Kind::TrashNotAnItem, std::string(key));
        return TrashOutcome::Refused;
    }
    // Held: the store may change while the question is up.
    const Text path = item->sPath;
    if (IsEntireSystem(*item)) {
        Refuse(host, Refused::Kind::TrashEntireSystem);
        return TrashOutcome::Refused;
    }
    const tItem* above = items.Parent(*item);
    if (!above || IsEntireSystem(*above)) {
        Refuse(host, Refused::Kind::TrashRoot, path.str());
        return TrashOutcome::Refused;
    }
    const bool file = item->sType == TypeFile();
    ConfirmTrash ask { path.str(), item->nSize, file ? 1 : item->iFiles, !file };
    Trashed trashed;
    // Pumped meanwhile: the store may change under it, and item is not read after.
    if (const TrashOutcome outcome = CheckAskAndMove(items, host, *above, path.str(), !file, ask, mover, trashed);
        outcome != TrashOutcome::Moved)
        return outcome;
    const tItem* still = items.Find(path);
    const Text parent = still ? still->sParent : Text();
    TakeOut(items, path);
    if (file && trashed.links > 1)
        items.Links.Forget(trashed.device, trashed.inode);
    host.ClearList();
    if (!parent.empty())
        host.ShowNode(parent);
    return TrashOutcome::Moved;
}

} // namespace velmora
