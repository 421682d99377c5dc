#include "treemap/Layout.h"

#include <algorithm>
#include <unordered_map>

namespace {

struct Child {
    double size;
    Tile::Kind kind;
    const tItem* item;
};

double SizeOf(const tItem& item) {
    return std::max(0.0, item.nSize);
}

// A directory's files that have no item of their own.
double RestOf(const tItem& directory, const std::vector<const tItem*>& children) {
    double listed = 0;
    for (const tItem* child : children)
        if (child->sType == TypeFile())
            listed += SizeOf(*child);
    return std::max(0.0, directory.nLocalSize - listed);
}

// The worst aspect ratio of a row of the given total area and extremes laid
// along a side of the given length.
double Worst(double sum, double smallest, double largest, double side) {
    const double s2 = sum * sum;
    const double w2 = side * side;
    return std::max(w2 * largest / s2, s2 / (w2 * smallest));
}

// Squarified: rows along the shorter side, each taking children while that
// makes its worst aspect ratio no worse.
void Squarify(const std::vector<Child>& children, double total, double x, double y, double w, double h,
    std::int32_t parent, std::vector<Tile>& tiles) {
    const double scale = total > 0 ? (w * h) / total : 0;
    std::size_t i = 0;
    while (i < children.size()) {
        const bool wide = w >= h;
        const double side = wide ? h : w;
        if (side <= 0)
            break;
        std::size_t end = i;
        double sum = 0;
        double worst = 0;
        while (end < children.size()) {
            const double area = children[end].size * scale;
            const double next = sum + area;
            // Sorted largest first: the row's largest is its first.
            const double candidate = Worst(next, area, children[i].size * scale, side);
            if (end > i && candidate > worst)
                break;
            sum = next;
            worst = candidate;
            ++end;
        }
        const double thickness = sum / side;
        double at = 0;
        for (std::size_t k = i; k < end; ++k) {
            const double length = thickness > 0 ? children[k].size * scale / thickness : 0;
            Tile tile;
            tile.kind = children[k].kind;
            tile.item = children[k].item;
            tile.parent = parent;
            if (wide) {
                tile.x = x;
                tile.y = y + at;
                tile.w = thickness;
                tile.h = length;
            } else {
                tile.x = x + at;
                tile.y = y;
                tile.w = length;
                tile.h = thickness;
            }
            at += length;
            tiles.push_back(tile);
        }
        if (wide) {
            x += thickness;
            w -= thickness;
        } else {
            y += thickness;
            h -= thickness;
        }
        i = end;
    }
}

} // namespace

std::vector<Tile> LayOut(
    const ItemStore& items, const tItem& top, double width, double height, const LayoutOptions& options) {
    // Each directory's children, in one pass over the store.
    std::unordered_map<const tItem*, std::vector<const tItem*>> children;
    for (const ItemPtr& item : items)
        if (const tItem* parent = items.Parent(*item))
            children[parent].push_back(item.get());

    std::vector<Tile> tiles;
    if (SizeOf(top) <= 0 || width <= 0 || height <= 0)
        return tiles;
    Tile first;
    first.w = width;
    first.h = height;
    first.item = &top;
    first.kind = top.sType == TypeFile() ? Tile::Kind::File : Tile::Kind::Dir;
    tiles.push_back(first);

    // Tiles are laid out in the order they were made: parents first.
    std::vector<Child> row;
    static const std::vector<const tItem*> kNone;
    for (std::size_t at = 0; at < tiles.size(); ++at) {
        const Tile tile = tiles[at];
        if (tile.kind != Tile::Kind::Dir)
            continue;
        auto found = children.find(tile.item);
        const std::vector<const tItem*>& below = found == children.end() ? kNone : found->second;
        row.clear();
        for (const tItem* child : below) {
            const double size = SizeOf(*child);
            if (size > 0)
                row.push_back({ size, child->sType == TypeFile() ? Tile::Kind::File : Tile::Kind::Dir, child });
        }
        if (const double rest = RestOf(*tile.item, below); rest > 0)
            row.push_back({ rest, Tile::Kind::Rest, tile.item });
        if (row.empty())
            continue;
        std::sort(row.begin(), row.end(), [](const Child& a, const Child& b) { return a.size > b.size; });
        double total = 0;
        for (const Child& child : row)
            total += child.size;
        double y = tile.y;
        double h = tile.h;
        if (options.header > 0 && tile.h >= 3 * options.header && tile.w >= 3 * options.header) {
            y += options.header;
            h -= options.header;
        }
        Squarify(row, total, tile.x, y, tile.w, h, static_cast<std::int32_t>(at), tiles);
    }
    return tiles;
}
