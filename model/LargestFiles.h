#pragma once

#include "model/ItemStore.h"

#include <cstddef>
#include <vector>

namespace velmora {

// A listed file by its key and size, copied out of the store: it stays
// readable whatever leaves the store afterwards.
struct LargeFile {
    Text path;
    double size = 0;
};

// The top largest files the store lists by themselves (items of type File),
// largest first, equal sizes by path. A store of n items costs O(n log top).
std::vector<LargeFile> LargestFiles(const ItemStore& items, std::size_t top);

// What the whole store holds: "Entire System" or the only root; 0 when empty.
double StoreTotal(const ItemStore& items);

} // namespace velmora
