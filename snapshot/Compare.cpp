/*
 * Compares two item stores of the same roots and lists what grew, shrank, appeared or went. Root
 * lists are checked first, since the totals rely on both stores holding the same roots. One pass
 * over the newer store finds new and changed items, a second over the older one finds those gone,
 * and a climb through the parents adds directories whose own figures stayed equal. Sorting comes
 * last, once the list is complete.
 */
#include "snapshot/Compare.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace velmora {

namespace {

std::int32_t FilesOf(const tItem& item) {
    // A listed file is one file; a directory counts what is below it.
    return item.sType == TypeFile() ? 1 : item.iFiles;
}

} // namespace

std::string RootsText(const std::vector<std::string>& roots) {
    std::string text;
    for (const std::string& root : roots)
        text.append(text.empty() ? "" : ";").append(root);
    return text.empty() ? "nothing" : text;
}

std::vector<std::string> RootsOf(const ItemStore& items) {
    std::vector<std::string> roots;
    for (const ItemPtr& item : items) {
        if (IsEntireSystem(*item))
            continue;
        // A root's parent is none or "Entire System": its key says so without
        // a lookup of every item's parent.
        if (item->sParent.empty() || item->sParent == kEntireSystem)
            roots.push_back(item->sPath.str());
    }
    return roots;
}

Result<Comparison> Compare(const ItemStore& then, const ItemStore& now) {
    std::vector<std::string> thenRoots = RootsOf(then);
    std::vector<std::string> nowRoots = RootsOf(now);
    // Store order may differ between the two, and the vectors compare position by position.
    std::sort(thenRoots.begin(), thenRoots.end());
    std::sort(nowRoots.begin(), nowRoots.end());
    if (thenRoots != nowRoots)
        return Failure::Said("The snapshot is of " + RootsText(thenRoots) + ", the figures shown are of "
            + RootsText(nowRoots) + ": only the same roots can be compared.");
    Comparison result;
    // Equal lists mean each root is in both stores, so the lookups are used without a null test.
    for (const std::string& root : nowRoots) {
        result.sizeThen += then.Find(root)->nSize;
        result.filesThen += then.Find(root)->iFiles;
        result.sizeNow += now.Find(root)->nSize;
        result.filesNow += now.Find(root)->iFiles;
    }
    for (const ItemPtr& item : now) {
        if (IsEntireSystem(*item))
            continue;
        Change change;
        change.path = item->sPath;
        change.sizeNow = item->nSize;
        change.filesNow = FilesOf(*item);
        if (const tItem* before = then.Find(item->sPath)) {
            change.sizeThen = before->nSize;
            change.filesThen = FilesOf(*before);
            // Either figure is enough: an empty file added leaves the size equal but takes the
            // files from 3 to 4, and the directory is listed.
            if (change.sizeThen == change.sizeNow && change.filesThen == change.filesNow)
                continue;
        } else {
            change.state = Change::State::New;
        }
        result.changes.push_back(std::move(change));
    }
    for (const ItemPtr& item : then) {
        if (IsEntireSystem(*item) || now.Find(item->sPath))
            continue;
        Change change;
        change.path = item->sPath;
        change.sizeThen = item->nSize;
        change.filesThen = FilesOf(*item);
        change.state = Change::State::Gone;
        result.changes.push_back(std::move(change));
    }
    // Changes that cancel out (a file renamed, moved between directories, one
    // grown by what another shrank) leave directories above them of equal
    // figures: listed too, so the list leads down to every change.
    std::unordered_set<std::string_view> listed;
    for (const Change& change : result.changes)
        listed.insert(change.path.view());
    // Fixed before the loop appends: added directories need no climb of their own, as the one that
    // added them goes on upward.
    const std::size_t found = result.changes.size();
    for (std::size_t i = 0; i < found; ++i) {
        // A gone item is only in the older store, so its parents are climbed there.
        const ItemStore& store = result.changes[i].state == Change::State::Gone ? then : now;
        const tItem* item = store.Find(result.changes[i].path);
        for (const tItem* above = item ? store.Parent(*item) : nullptr; above && !IsEntireSystem(*above);
             above = store.Parent(*above)) {
            // Whatever is above a listed directory is reached by its own turn or by the climb that
            // added it. With /a/b/x of 5 bytes gone and /a/c/y of 5 new, /a is added once, with
            // growth 0.
            if (!listed.insert(above->sPath.view()).second)
                break;
            const tItem* before = then.Find(above->sPath);
            const tItem* after = now.Find(above->sPath);
            if (!before || !after)
                continue;
            Change change;
            change.path = above->sPath;
            change.sizeThen = before->nSize;
            change.sizeNow = after->nSize;
            change.filesThen = FilesOf(*before);
            change.filesNow = FilesOf(*after);
            result.changes.push_back(std::move(change));
        }
    }
    // A gone item of 5 bytes has growth -5 and sorts below the unchanged; ties keep the order in
    // which they were found.
    std::stable_sort(result.changes.begin(), result.changes.end(),
        [](const Change& a, const Change& b) { return a.Growth() > b.Growth(); });
    return result;
}

const char* StateName(Change::State state) {
    switch (state) {
    case Change::State::New:
        return "new";
    case Change::State::Gone:
        return "gone";
    case Change::State::Changed:
        break;
    }
    return "changed";
}

} // namespace velmora
