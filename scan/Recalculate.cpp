#include "scan/Recalculate.h"

#include "scan/ScanPending.h"

#include <unordered_set>

namespace velmora {

namespace {

// Every item strictly below key goes, in one pass: parents come before their
// children in the store, so one look at each item's parent decides.
void RemoveSubtree(ItemStore& items, const tItem& top) {
    std::unordered_set<const tItem*> below;
    for (const ItemPtr& item : items) {
        const tItem* parent = items.Parent(*item);
        if (parent && (parent == &top || below.count(parent)))
            below.insert(item.get());
    }
    if (!below.empty())
        items.RemoveIf([&](const tItem& item) { return below.count(&item) != 0; });
}

} // namespace

void TakeOut(ItemStore& items, std::string_view key) {
    const ItemPtr item = [&] {
        const std::size_t position = items.PositionOf(key);
        return position ? items.Item(position) : ItemPtr();
    }();
    if (!item)
        return;
    const bool file = item->sType == TypeFile();
    // What it gave its ancestors: a listed file its length, through its
    // directory's own files; a directory what it had when scanned to its end.
    const bool added = file || item->sType == TypeDir();
    const double size = added ? item->nSize : 0;
    const std::int32_t files = added ? (file ? 1 : item->iFiles) : 0;
    tItem* parent = items.Parent(*item);
    if (file && parent) {
        parent->nLocalSize -= size;
        parent->iLocalFiles -= files;
        items.Stats.Subtract(parent->iStats, item->iStats);
    }
    for (tItem* ancestor = parent; ancestor; ancestor = items.Parent(*ancestor)) {
        ancestor->nSize -= size;
        ancestor->iFiles -= files;
    }
    RemoveSubtree(items, *item);
    items.Links.ForgetBelow(key);
    items.RemoveIf([&](const tItem& one) { return &one == item.get(); });
}

void Recalculate(ItemStore& items, ScanHost& host, DirReader& reader, std::string_view key, AfterRecalculate after) {
    const std::size_t position = items.PositionOf(key);
    if (position == 0)
        return;
    const ItemPtr item = items.Item(position);
    // A listed file is no directory to rescan; the command offers its directory.
    if (item->sType == TypeFile())
        return;
    RemoveSubtree(items, *item);
    items.Links.ForgetBelow(key);

    // Only a directory scanned to its end has given its figures to its ancestors.
    const bool added = item->sType == TypeDir();
    const double size = added ? item->nSize : 0;
    const std::int32_t files = added ? item->iFiles : 0;
    for (tItem* ancestor = items.Parent(*item); ancestor; ancestor = items.Parent(*ancestor)) {
        ancestor->nSize -= size;
        ancestor->iFiles -= files;
    }

    items.FreeStats(*item);
    item->iFiles = 0;
    item->iLocalFiles = 0;
    item->nSize = 0;
    item->nLocalSize = 0;
    // Everything removed stood below it, so after it: its position holds.
    items.MarkPending(position);
    ScanPending(items, host, reader);

    if (after == AfterRecalculate::LeaveView)
        return;
    host.ClearList();
    host.ShowNode(item->sPath);
}

void RecalculateCommand(
    ItemStore& items, ScanHost& host, DirReader& reader, std::optional<std::string_view> path, std::string_view type) {
    if (!path)
        return;
    if (type == TypeFile().view()) {
        const tItem* file = items.Find(*path);
        const tItem* directory = file ? items.Parent(*file) : nullptr;
        if (!directory)
            return;
        const Text directoryPath = directory->sPath;
        if (host.Ask(ConfirmRecalculateDirectory { directoryPath.str() }) == Answer::Yes)
            Recalculate(items, host, reader, directoryPath);
        return;
    }
    if (*path == kEntireSystem) {
        host.Ask(Refused { Refused::Kind::RecalculateEntireSystem, {} });
        return;
    }
    Recalculate(items, host, reader, *path);
}

} // namespace velmora
