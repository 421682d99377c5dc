#pragma once

#include "model/Text.h"

#include <cstdint>
#include <memory>

namespace velmora {

// Booleans kept in records are -1 for true and 0 for false.
constexpr std::int16_t kTrue = -1;
constexpr std::int16_t kFalse = 0;

// One directory found, one file large enough to be listed by itself, or the
// synthetic root of a multi-path run. sPath is also the item's key; sParent is
// the key of its parent (empty for a root), so the tree lives in the store and
// not in pointers. Sums of sizes are doubles, counts 32-bit, as shown.
struct tItem {
    Text sPath;
    Text sType;
    double nSize = 0;
    double nLocalSize = 0;
    std::int32_t iFiles = 0;
    std::int32_t iLocalFiles = 0;
    Text sParent;
    std::int16_t bDone = kFalse;
    // Its own files by type and age in the store's Stats; 0: none. In the
    // padding after bDone, so an item grows by nothing.
    std::uint32_t iStats = 0;
};

using ItemPtr = std::shared_ptr<tItem>;

// A new item, side by side in memory with the others: a directory's figures
// go to every ancestor when it completes, and items spread among their long
// paths in the heap would cost a cache and TLB miss each.
ItemPtr MakeItem();

// The texts the program gives sType, shared by every item that carries them.
const Text& TypeDir();
const Text& TypeFile();
// A directory on another file system than its root's, not entered.
const Text& TypeMount();

// Key and path of the synthetic root that holds the roots of a multi-path run.
inline constexpr const char* kEntireSystem = "Entire System";

// The synthetic root is never scanned, so it never gets a type; a directory
// given by that name has one once it holds anything.
inline bool IsEntireSystem(const tItem& item) {
    return item.sParent.empty() && item.sType.empty() && item.sPath == kEntireSystem;
}

} // namespace velmora
