#pragma once

#include "base/Counting.h"
#include "base/Result.h"
#include "platform/ScannedRoot.h"

#include <cstdint>
#include <functional>
#include <string>

namespace velmora {

// An item of a scan to move to the trash: the scan's root as the store names
// it, and the item's path, the root's path followed by the names below it.
// The root is opened by the path from "/" the scan had for it (a link there
// is followed, as the scan did) and must still be the directory the scan
// opened; no link below it is ever followed.
struct TrashItem {
    std::string root;
    std::string path;
    bool isDirectory = false;
    ScannedRoot scanned;
};

// The item as it was when the question was asked.
struct TrashCheck {
    // What the move must find there again, and in the directory holding it.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t parentDevice = 0;
    std::uint64_t parentInode = 0;
};

// What a move to the trash did.
struct Trashed {
    // The trash directory used (holding files/ and info/) and the name the
    // item got in it.
    std::string trash;
    std::string name;
    // What was there: a file of several links may be counted elsewhere now.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t links = 0;
};

// Whether item can go to the trash, before the question: reached from its
// root by descriptors, of the kind the scan found, no mount point, not the
// trash nor in it nor holding it. Why not is a whole sentence naming the
// item; refused when a rule forbids it (a mount point, the trash's own
// folders) rather than the system.
Result<TrashCheck> CheckForTrash(const TrashItem& item);

// The files of an item that have links elsewhere too: moving the item, and
// emptying the trash, frees their space only once those other links go.
struct LinksOutside {
    std::int64_t files = 0;
    // Their sizes by the rule given, each file once.
    std::int64_t bytes = 0;
    // A directory in it could not be read: there may be more.
    bool atLeast = false;
    // goOn said to stop: nothing is known.
    bool stopped = false;
};

// For a file, whether it has other links; for a directory, its regular
// files with more links than the directory holds. Reached as the check
// reached it and walked by descriptors, no link followed, nothing on
// another mount entered; one directory is held open at a time, so a tree of
// any depth walks. Only files of several links are remembered. goOn is
// called after every entry; false ends the walk. The item no longer the one
// asked found gives nothing: the move refuses it anyway.
LinksOutside FindLinksOutside(
    const TrashItem& item, const TrashCheck& asked, const FileRule& rule, const std::function<bool()>& goOn);

// Moves the item that asked found to the desktop's trash, as the
// freedesktop.org Trash standard has it: the home trash ($XDG_DATA_HOME/Trash)
// for an item on its file system, else the trash of the item's mount's top
// directory ($topdir/.Trash/$uid where that is a sticky directory and no link,
// else $topdir/.Trash-$uid). The item and the trash are held by descriptors
// from their checks to the rename, so no link swapped in meanwhile steers the
// move; anything else than what asked found is refused as changed since the
// scan. The info file is written first, under a name no other trashing
// takes; then one rename moves the item whole. Nothing is ever copied: a
// move that a rename cannot do fails, and a failure leaves the item where it
// was, and says why in a whole sentence naming it.
Result<Trashed> RenameIntoTrash(const TrashItem& item, const TrashCheck& asked);

} // namespace velmora
