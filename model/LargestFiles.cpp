#include "model/LargestFiles.h"

#include <algorithm>

namespace velmora {

namespace {

// Larger first, then by path: a strict order, so the heap keeps the same files
// whatever order the store holds them in.
bool Ahead(double aSize, std::string_view aPath, double bSize, std::string_view bPath) {
    if (aSize != bSize)
        return aSize > bSize;
    return aPath < bPath;
}

bool Before(const LargeFile& a, const LargeFile& b) {
    return Ahead(a.size, a.path.view(), b.size, b.path.view());
}

} // namespace

std::vector<LargeFile> LargestFiles(const ItemStore& items, std::size_t top) {
    std::vector<LargeFile> kept;
    if (top == 0)
        return kept;
    kept.reserve(std::min(top, items.Count()));
    // A heap whose front is the last of those kept: a file is copied only
    // when it beats that one.
    for (const ItemPtr& item : items) {
        if (!(item->sType == TypeFile()))
            continue;
        if (kept.size() < top) {
            kept.push_back({ item->sPath, item->nSize });
            std::push_heap(kept.begin(), kept.end(), Before);
        } else if (Ahead(item->nSize, item->sPath.view(), kept.front().size, kept.front().path.view())) {
            std::pop_heap(kept.begin(), kept.end(), Before);
            kept.back() = { item->sPath, item->nSize };
            std::push_heap(kept.begin(), kept.end(), Before);
        }
    }
    std::sort_heap(kept.begin(), kept.end(), Before);
    return kept;
}

double StoreTotal(const ItemStore& items) {
    return items.Count() ? items.Item(1)->nSize : 0;
}

} // namespace velmora
