#include "treemap/Layout.h"

#include <algorithm>
#include <bit>

namespace {

struct Child {
    double size;
    std::int32_t position; // in the store; -1 for a rest tile
    Tile::Kind kind;
};

double SizeOf(const tItem& item) {
    return std::max(0.0, item.nSize);
}

// The store's items from top on, with each item's children under top. Items
// that may hold others are found by the address of their key's text, which
// their children's sParent shares; the store keeps parents before children
// and a directory's children mostly side by side, so most items take their
// parent from the item before them, and a walk in store order reads the
// store's memory nearly in order.
class Children {
public:
    Children(const ItemStore& items, const tItem& top) {
        m_items.reserve(items.Count());
        std::size_t holders = 0;
        for (const ItemPtr& item : items)
            if (!m_items.empty() || item.get() == &top) {
                m_items.push_back(item.get());
                holders += item->sType != TypeFile();
            }
        // Sized once: growing it took a sixth of the time.
        m_slots.resize(std::bit_ceil(std::max<std::size_t>(1024, 2 * holders + 2)));
        m_shift = 64 - std::countr_zero(m_slots.size());
        const std::size_t n = m_items.size();
        m_ends.assign(n + 1, 0);
        // Each item's parent under top, or -1.
        std::vector<std::int32_t> parent(n, -1);
        const tItem* previous = nullptr;
        std::int32_t previousParent = -1;
        for (std::size_t i = 0; i < n; ++i) {
            const tItem& item = *m_items[i];
            if (i > 0 && !item.sParent.empty()) {
                std::int32_t at;
                if (previous && item.sParent.sharesWith(previous->sParent)) {
                    at = previousParent;
                } else {
                    at = Lookup(item.sParent.c_str());
                    if (at < 0)
                        if (const tItem* found = items.Find(item.sParent))
                            at = Lookup(found->sPath.c_str());
                }
                previous = &item;
                previousParent = at;
                if (at == 0 || (at > 0 && parent[static_cast<std::size_t>(at)] >= 0)) {
                    parent[i] = at;
                    ++m_ends[static_cast<std::size_t>(at)];
                }
            }
            if (item.sType != TypeFile()) {
                Insert(item.sPath.c_str(), static_cast<std::int32_t>(i));
                m_holders += i == 0 || parent[i] >= 0;
            }
        }
        // Unfinished: pending itself or above a pending one.
        m_unfinished.assign(n, 0);
        for (std::size_t i = n; i-- > 0;) {
            const tItem& item = *m_items[i];
            if (item.bDone == kFalse && item.sType != TypeFile() && !IsEntireSystem(item))
                m_unfinished[i] = 1;
            if (m_unfinished[i] && parent[i] >= 0)
                m_unfinished[static_cast<std::size_t>(parent[i])] = 1;
        }
        // Positions of every item's children side by side: m_ends[p] ends p's.
        std::int32_t sum = 0;
        for (std::size_t i = 0; i < n; ++i)
            m_ends[i] = sum += m_ends[i];
        m_list.resize(static_cast<std::size_t>(sum));
        m_ends[n] = sum;
        for (std::size_t i = n; i-- > 0;)
            if (parent[i] >= 0)
                m_list[static_cast<std::size_t>(--m_ends[static_cast<std::size_t>(parent[i])])]
                    = static_cast<std::int32_t>(i);
        // Now m_ends[p] starts p's children, which end where p + 1's start;
        // filled back to front, each list is in store order.
    }

    std::size_t Count() const { return m_items.size(); }
    std::size_t Below() const { return m_list.size(); }
    // Directories under top, each of which may have a rest tile.
    std::size_t Holders() const { return m_holders; }
    const tItem& Item(std::int32_t at) const { return *m_items[static_cast<std::size_t>(at)]; }
    bool Unfinished(std::size_t at) const { return m_unfinished[at] != 0; }
    // Positions of the children of the item at that position.
    std::pair<const std::int32_t*, const std::int32_t*> Of(std::size_t at) const {
        return { m_list.data() + m_ends[at], m_list.data() + m_ends[at + 1] };
    }

private:
    struct Slot {
        const char* key = nullptr;
        std::int32_t at = -1;
    };
    std::size_t Hash(const char* key) const {
        return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(key) * 0x9E3779B97F4A7C15ull) >> m_shift);
    }
    void Insert(const char* key, std::int32_t at) {
        if (2 * (m_used + 1) > m_slots.size())
            Grow();
        ++m_used;
        Place(key, at);
    }
    void Place(const char* key, std::int32_t at) {
        for (std::size_t slot = Hash(key);; slot = (slot + 1) & (m_slots.size() - 1))
            if (!m_slots[slot].key) {
                m_slots[slot] = { key, at };
                return;
            }
    }
    void Grow() {
        std::vector<Slot> old(std::max<std::size_t>(1024, m_slots.size() * 2));
        old.swap(m_slots);
        m_shift = 64 - std::countr_zero(m_slots.size());
        for (const Slot& slot : old)
            if (slot.key)
                Place(slot.key, slot.at);
    }
    std::int32_t Lookup(const char* key) const {
        if (m_slots.empty())
            return -1;
        for (std::size_t slot = Hash(key);; slot = (slot + 1) & (m_slots.size() - 1)) {
            if (m_slots[slot].key == key)
                return m_slots[slot].at;
            if (!m_slots[slot].key)
                return -1;
        }
    }

    std::vector<const tItem*> m_items;
    std::vector<std::int32_t> m_ends; // see the constructor
    std::vector<std::int32_t> m_list;
    std::vector<std::uint8_t> m_unfinished;
    std::vector<Slot> m_slots;
    std::size_t m_used = 0;
    int m_shift = 64;
    std::size_t m_holders = 0;
};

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
        // Sorted largest first: the row's largest is its first.
        const double largest = children[i].size * scale;
        while (end < children.size()) {
            const double area = children[end].size * scale;
            const double next = sum + area;
            const double candidate = Worst(next, area, largest, side);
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
            Tile& tile = tiles.emplace_back();
            tile.kind = children[k].kind;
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

Tile::Kind KindOf(const tItem& item) {
    return item.sType == TypeFile() ? Tile::Kind::File : Tile::Kind::Dir;
}

} // namespace

std::vector<Tile> LayOut(
    const ItemStore& items, const tItem& top, double width, double height, const LayoutOptions& options) {
    std::vector<Tile> tiles;
    if (SizeOf(top) <= 0 || width <= 0 || height <= 0)
        return tiles;
    const Children children(items, top);
    tiles.reserve(children.Below() + children.Holders() + 1);
    Tile& first = tiles.emplace_back();
    first.w = width;
    first.h = height;
    first.item = &top;
    first.kind = KindOf(top);
    if (children.Count() == 0)
        return tiles;
    first.unfinished = children.Unfinished(0);

    // Directories are laid out in store order, each in the tile its parent
    // gave it: parents come first there too.
    std::vector<std::int32_t> tileOf(children.Count(), -1);
    tileOf[0] = 0;
    std::vector<Child> row;
    for (std::size_t at = 0; at < children.Count(); ++at) {
        if (tileOf[at] < 0)
            continue;
        const auto index = static_cast<std::size_t>(tileOf[at]);
        const Tile tile = tiles[index];
        if (tile.kind != Tile::Kind::Dir || tile.w < options.smallest || tile.h < options.smallest)
            continue;
        row.clear();
        double listed = 0;
        const auto [begin, end] = children.Of(at);
        for (const std::int32_t* child = begin; child != end; ++child) {
            const tItem& item = children.Item(*child);
            const double size = SizeOf(item);
            const Tile::Kind kind = KindOf(item);
            if (kind == Tile::Kind::File)
                listed += size;
            if (size > 0)
                row.push_back({ size, *child, kind });
        }
        // A directory's files that have no item of their own.
        if (const double rest = std::max(0.0, tile.item->nLocalSize - listed); rest > 0)
            row.push_back({ rest, -1, Tile::Kind::Rest });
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
        const std::size_t made = tiles.size();
        Squarify(row, total, tile.x, y, tile.w, h, static_cast<std::int32_t>(index), tiles);
        tiles[index].first = static_cast<std::int32_t>(made);
        tiles[index].count = static_cast<std::int32_t>(tiles.size() - made);
        for (std::size_t k = made; k < tiles.size(); ++k) {
            const std::int32_t position = row[k - made].position;
            if (position < 0) {
                tiles[k].item = tile.item;
                tiles[k].unfinished = tile.item->bDone == kFalse;
                continue;
            }
            tiles[k].item = &children.Item(position);
            tiles[k].unfinished = children.Unfinished(static_cast<std::size_t>(position));
            tileOf[static_cast<std::size_t>(position)] = static_cast<std::int32_t>(k);
        }
    }
    return tiles;
}
