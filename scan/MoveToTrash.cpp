#include "scan/MoveToTrash.h"

#include "scan/Recalculate.h"

#include <algorithm>
#include <cmath>

namespace {

// A count as the list shows it, with thousands apart.
std::string Grouped(double value) {
    const std::string digits = std::to_string(static_cast<long long>(std::llround(std::max(0.0, value))));
    std::string grouped;
    grouped.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

void Say(ScanHost& host, const std::string& text) {
    MessageBoxRequest message;
    message.text = text;
    message.icon = Icon::Warning;
    host.MessageBox(message);
}

} // namespace

TrashOutcome MoveToTrashCommand(ItemStore& items, ScanHost& host, std::string_view key, const TrashMover& mover) {
    const tItem* item = items.Find(key);
    if (!item) {
        Say(host, std::string(key) + " is not an item of the scan: it cannot be moved to the trash.");
        return TrashOutcome::Refused;
    }
    // Held: the store may change while the question is up.
    const Text path = item->sPath;
    if (IsEntireSystem(*item)) {
        Say(host, "\"Entire System\" cannot be moved to the trash.");
        return TrashOutcome::Refused;
    }
    const tItem* above = items.Parent(*item);
    if (!above || IsEntireSystem(*above)) {
        Say(host, path.str() + " is a root of the scan: it cannot be moved to the trash.");
        return TrashOutcome::Refused;
    }
    const tItem* root = above;
    while (const tItem* up = items.Parent(*root)) {
        if (IsEntireSystem(*up))
            break;
        root = up;
    }
    const bool file = item->sType == TypeFile();
    // Reached from what the scan opened as the root, by the path it had then:
    // a relative root names another directory once the working directory
    // changes. Without a record, the move is refused as changed.
    const auto scanned = items.Roots.find(root->sPath.view());
    const TrashItem target { root->sPath.str(), path.str(), !file,
        scanned == items.Roots.end() ? ScannedRoot() : scanned->second };
    const TrashCheck check = mover.check(target);
    if (!check.error.empty()) {
        Say(host, check.error);
        return check.refused ? TrashOutcome::Refused : TrashOutcome::Failed;
    }
    const std::int32_t files = file ? 1 : item->iFiles;
    MessageBoxRequest ask;
    ask.text = "Move " + path.str() + " to the trash?\r" + Grouped(item->nSize) + " bytes in " + Grouped(files)
        + (files == 1 ? " file." : " files.");
    ask.buttons = Buttons::YesNo;
    ask.icon = Icon::Question;
    ask.defaultButton = DefaultButton::Second;
    if (host.MessageBox(ask) != Answer::Yes)
        return TrashOutcome::Declined;

    const Trashed trashed = mover.move(target, check);
    if (!trashed.moved) {
        Say(host, trashed.error);
        return TrashOutcome::Failed;
    }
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
