#pragma once

#include <cstdint>
#include <string>

// What a move to the trash did.
struct Trashed {
    bool moved = false;
    // Why not, naming the path and the system's reason; empty when moved.
    std::string error;
    // The trash directory used (holding files/ and info/) and the name the
    // item got in it.
    std::string trash;
    std::string name;
    // What was there: a file of several links may be counted elsewhere now.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t links = 0;
};

// Moves the file or directory at path (absolute) to the desktop's trash, as
// the freedesktop.org Trash standard has it: the home trash
// ($XDG_DATA_HOME/Trash) for an item on its file system, else the trash of
// the item's file system's top directory ($topdir/.Trash/$uid where that is
// a sticky directory and no link, else $topdir/.Trash-$uid). The info file
// is written first, under a name no other trashing takes; then one rename
// moves the item whole. Nothing is ever copied: a move that a rename cannot
// do fails, and a failure leaves the item where it was. isDirectory is what
// the caller found there: an item of another kind now is refused.
Trashed MoveToTrash(const std::string& path, bool isDirectory);
