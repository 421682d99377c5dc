#include "treemap/Layout.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace velmora {

namespace {

using Child = LayoutSteps::Child;

// NaN counts as empty and an infinite size as the largest there is.
double SizeOf(const tItem& item) {
    return item.nSize > 0 ? std::min(item.nSize, std::numeric_limits<double>::max()) : 0.0;
}

// The worst aspect ratio of a row of the given total area and extremes laid
// along a side of the given length.
double Worst(double sum, double smallest, double largest, double side) {
    const double s2 = sum * sum;
    const double w2 = side * side;
    return std::max(w2 * largest / s2, s2 / (w2 * smallest));
}

// Squarified: rows along the shorter side, each taking children while that
// makes its worst aspect ratio no worse. Rows and tiles are cut by shares of
// the sizes still to place, summed in long double from the smallest: sizes
// near 2^63 among small ones leave a remainder no area rounding could, and
// the last row and the last tile of each row end exactly at the edge.
void Squarify(const std::vector<Child>& children, double x, double y, double w, double h, std::int32_t parent,
    std::vector<Tile>& tiles, std::vector<long double>& after) {
    after.assign(children.size() + 1, 0);
    for (std::size_t k = children.size(); k-- > 0;)
        after[k] = after[k + 1] + children[k].size;
    std::size_t i = 0;
    while (i < children.size()) {
        const bool wide = w >= h;
        const double side = wide ? h : w;
        const double extent = wide ? w : h;
        if (side <= 0 || extent <= 0 || after[i] <= 0)
            break;
        const auto scale = static_cast<double>(static_cast<long double>(w) * h / after[i]);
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
        const long double row = after[i] - after[end];
        const double thickness
            = end == children.size() ? extent : std::min(extent, static_cast<double>(extent * row / after[i]));
        double at = 0;
        for (std::size_t k = i; k < end; ++k) {
            const double length = k + 1 == end || row <= 0
                ? side - at
                : std::min(side - at, static_cast<double>(side * (children[k].size / row)));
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
    LayoutSteps steps(items, top, width, height, options);
    steps.Run([] { return false; });
    return steps.Take();
}

LayoutSteps::LayoutSteps(
    const ItemStore& items, const tItem& top, double width, double height, const LayoutOptions& options)
    : m_store(items)
    , m_guard(items)
    , m_top(top)
    , m_options(options)
    , m_count(items.Count()) {
    if (SizeOf(top) <= 0 || width <= 0 || height <= 0) {
        m_phase = Phase::Done;
        return;
    }
    Tile& first = m_tiles.emplace_back();
    first.w = width;
    first.h = height;
    first.item = &top;
    first.stats = top.iStats;
    first.kind = KindOf(top);
    m_items.reserve(m_count);
}

// A turn is an item, or a child of a directory laid out; the clock is read
// every so many turns.
class LayoutSteps::Turns {
public:
    explicit Turns(const std::function<bool()>& timeUp)
        : m_timeUp(timeUp) { }
    bool Due() {
        if (++m_turns < kTurns)
            return false;
        m_turns = 0;
        return m_timeUp();
    }
    void Add(std::size_t turns) { m_turns += turns; }

private:
    static constexpr std::size_t kTurns = 4096;
    const std::function<bool()>& m_timeUp;
    std::size_t m_turns = 0;
};

// Each phase is a loop over positions that stops, where it stands, when the
// time is up, and is true once it has passed on to the next.
bool LayoutSteps::Run(const std::function<bool()>& timeUp) {
    if (!m_guard.Holds()) {
        m_tiles.clear();
        m_phase = Phase::Done;
    }
    Turns turns(timeUp);
    while (m_phase != Phase::Done) {
        bool passed = true;
        switch (m_phase) {
        case Phase::Collect:
            passed = Collect(turns);
            break;
        case Phase::Parents:
            passed = FindParents(turns);
            break;
        case Phase::Rising:
            passed = RiseUnfinished(turns);
            break;
        case Phase::Sums:
            passed = SumChildren(turns);
            break;
        case Phase::Fill:
            passed = FillChildren(turns);
            break;
        case Phase::Tiles:
            passed = MakeTiles(turns);
            break;
        case Phase::Done:
            break;
        }
        if (!passed)
            return false;
    }
    return true;
}

// The store's items from top on (parents come before children).
bool LayoutSteps::Collect(Turns& turns) {
    for (; m_at < m_count; ++m_at) {
        if (turns.Due())
            return false;
        const tItem* item = m_store.Item(m_at + 1).get();
        if (m_items.empty() && item != &m_top)
            continue;
        m_items.push_back(item);
        m_holders += item->sType != TypeFile();
    }
    if (m_items.empty()) {
        m_phase = Phase::Done;
        return true;
    }
    // Sized once: growing it took a sixth of the time.
    m_slots.resize(std::bit_ceil(std::max<std::size_t>(1024, 2 * m_holders + 2)));
    m_shift = 64 - std::countr_zero(m_slots.size());
    m_parent.assign(m_items.size(), -1);
    m_ends.assign(m_items.size() + 1, 0);
    m_unfinished.assign(m_items.size(), 0);
    m_at = 0;
    m_phase = Phase::Parents;
    return true;
}

// Items that may hold others are found by the address of their key's text,
// which their children's sParent shares; a directory's children mostly
// stand side by side, so most items take their parent from the item before
// them.
bool LayoutSteps::FindParents(Turns& turns) {
    for (; m_at < m_items.size(); ++m_at) {
        if (turns.Due())
            return false;
        const std::size_t i = m_at;
        const tItem& item = *m_items[i];
        if (i > 0 && !item.sParent.empty()) {
            std::int32_t at;
            if (m_previous && item.sParent.sharesWith(m_previous->sParent)) {
                at = m_previousParent;
            } else {
                at = Lookup(item.sParent.c_str());
                if (at < 0)
                    if (const tItem* found = m_store.Find(item.sParent))
                        at = Lookup(found->sPath.c_str());
            }
            m_previous = &item;
            m_previousParent = at;
            if (at == 0 || (at > 0 && m_parent[static_cast<std::size_t>(at)] >= 0)) {
                m_parent[i] = at;
                ++m_ends[static_cast<std::size_t>(at)];
            }
        }
        if (item.sType != TypeFile()) {
            Insert(item.sPath.c_str(), static_cast<std::int32_t>(i));
            m_below += i == 0 || m_parent[i] >= 0;
            // Pending itself; what is above it learns below.
            m_unfinished[i] = item.bDone == kFalse && !IsEntireSystem(item);
        }
    }
    m_at = m_items.size();
    m_phase = Phase::Rising;
    return true;
}

// Unfinished: pending itself or above a pending one.
bool LayoutSteps::RiseUnfinished(Turns& turns) {
    for (; m_at > 1; --m_at) {
        if (turns.Due())
            return false;
        const std::size_t i = m_at - 1;
        if (m_unfinished[i] && m_parent[i] >= 0)
            m_unfinished[static_cast<std::size_t>(m_parent[i])] = 1;
    }
    m_at = 0;
    m_phase = Phase::Sums;
    return true;
}

// Every item's children side by side, in store order: m_ends[p] starts
// p's, which end where p + 1's start.
bool LayoutSteps::SumChildren(Turns& turns) {
    for (; m_at < m_items.size(); ++m_at) {
        if (turns.Due())
            return false;
        m_ends[m_at] = m_sum += m_ends[m_at];
    }
    m_list.resize(static_cast<std::size_t>(m_sum));
    m_ends[m_items.size()] = m_sum;
    m_phase = Phase::Fill;
    return true;
}

bool LayoutSteps::FillChildren(Turns& turns) {
    for (; m_at > 0; --m_at) {
        if (turns.Due())
            return false;
        const std::size_t i = m_at - 1;
        if (m_parent[i] >= 0)
            m_list[static_cast<std::size_t>(--m_ends[static_cast<std::size_t>(m_parent[i])])]
                = static_cast<std::int32_t>(i);
    }
    m_slots = {};
    // The parents serve again: each directory's tile, -1 for none.
    m_parent.assign(m_items.size(), -1);
    m_parent[0] = 0;
    m_tiles[0].unfinished = m_unfinished[0] != 0;
    m_tiles.reserve(m_list.size() + m_below + 1);
    m_at = 0;
    m_phase = Phase::Tiles;
    return true;
}

// Directories in store order, each in the tile its parent gave it.
bool LayoutSteps::MakeTiles(Turns& turns) {
    for (; m_at < m_items.size(); ++m_at) {
        if (m_parent[m_at] < 0)
            continue;
        if (turns.Due())
            return false;
        LayOutDirectory(m_at);
        turns.Add(static_cast<std::size_t>(m_ends[m_at + 1] - m_ends[m_at]));
    }
    m_phase = Phase::Done;
    return true;
}

void LayoutSteps::LayOutDirectory(std::size_t at) {
    const auto index = static_cast<std::size_t>(m_parent[at]);
    const Tile tile = m_tiles[index];
    if (tile.kind != Tile::Kind::Dir || tile.w < m_options.smallest || tile.h < m_options.smallest)
        return;
    m_row.clear();
    long double listed = 0;
    const std::int32_t* begin = m_list.data() + m_ends[at];
    const std::int32_t* end = m_list.data() + m_ends[at + 1];
    for (const std::int32_t* child = begin; child != end; ++child) {
        const tItem& item = *m_items[static_cast<std::size_t>(*child)];
        const double size = SizeOf(item);
        const Tile::Kind kind = KindOf(item);
        if (kind == Tile::Kind::File)
            listed += size;
        if (size > 0)
            m_row.push_back({ size, *child, kind });
    }
    // A directory's files that have no item of their own.
    if (const auto rest = static_cast<double>(std::min<long double>(
            std::numeric_limits<double>::max(), std::max<long double>(0, tile.item->nLocalSize - listed)));
        rest > 0)
        m_row.push_back({ rest, -1, Tile::Kind::Rest });
    if (m_row.empty())
        return;
    std::sort(m_row.begin(), m_row.end(), [](const Child& a, const Child& b) { return a.size > b.size; });
    double y = tile.y;
    double h = tile.h;
    if (m_options.header > 0 && tile.h >= 3 * m_options.header && tile.w >= 3 * m_options.header) {
        y += m_options.header;
        h -= m_options.header;
    }
    const std::size_t made = m_tiles.size();
    Squarify(m_row, tile.x, y, tile.w, h, static_cast<std::int32_t>(index), m_tiles, m_after);
    m_tiles[index].first = static_cast<std::int32_t>(made);
    m_tiles[index].count = static_cast<std::int32_t>(m_tiles.size() - made);
    for (std::size_t k = made; k < m_tiles.size(); ++k) {
        const std::int32_t position = m_row[k - made].position;
        if (position < 0) {
            m_tiles[k].item = tile.item;
            m_tiles[k].stats = tile.stats;
            m_tiles[k].unfinished = tile.item->bDone == kFalse;
            continue;
        }
        const auto child = static_cast<std::size_t>(position);
        m_tiles[k].item = m_items[child];
        m_tiles[k].stats = m_items[child]->iStats;
        m_tiles[k].unfinished = m_unfinished[child] != 0;
        m_parent[child] = static_cast<std::int32_t>(k);
    }
}

std::size_t LayoutSteps::Hash(const char* key) const {
    return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(key) * 0x9E3779B97F4A7C15ull) >> m_shift);
}

void LayoutSteps::Insert(const char* key, std::int32_t at) {
    for (std::size_t slot = Hash(key);; slot = (slot + 1) & (m_slots.size() - 1))
        if (!m_slots[slot].key) {
            m_slots[slot] = { key, at };
            return;
        }
}

std::int32_t LayoutSteps::Lookup(const char* key) const {
    for (std::size_t slot = Hash(key);; slot = (slot + 1) & (m_slots.size() - 1)) {
        if (m_slots[slot].key == key)
            return m_slots[slot].at;
        if (!m_slots[slot].key)
            return -1;
    }
}

} // namespace velmora
