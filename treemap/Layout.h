#pragma once

#include "model/GenerationGuard.h"
#include "model/ItemStore.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace velmora {

// One rectangle of a treemap, in pixels.
struct Tile {
    enum class Kind : std::uint8_t { Dir, File, Rest };
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    Kind kind = Kind::Dir;
    // Its directory, or one under it, is still to be read: the figures are
    // those so far.
    bool unfinished = false;
    // The item's file statistics as laid out (tItem::iStats): what colours
    // it by type or age, read without its item.
    std::uint32_t stats = 0;
    const tItem* item = nullptr; // a rest tile's is its directory
    std::int32_t parent = -1; // index of the tile holding it; -1 for the top
    // The tiles it holds, side by side from first; none when count is 0.
    std::int32_t first = 0;
    std::int32_t count = 0;
};

struct LayoutOptions {
    // A directory tile at least this high and three times as wide keeps a
    // strip of this height at its top for its name; its children fill the rest.
    double header = 0;
    // A tile narrower or lower than this holds no tiles: its own are too
    // small to tell apart. 0 lays out everything.
    double smallest = 0;
};

// The tiles of everything under top in the store, in a width x height
// rectangle: a directory holds its children's tiles, a listed file is a tile
// and a directory's files not listed by themselves form one rest tile.
// Siblings' areas are proportional to their sizes, laid out squarified (rows
// as close to square as the sizes allow); empty items get no tile. Parents
// come before their children, and a tile's children follow one another.
// Depth costs no stack.
std::vector<Tile> LayOut(
    const ItemStore& items, const tItem& top, double width, double height, const LayoutOptions& options = {});

// LayOut in steps, for a layout made between other work: each Run goes on
// where the last stopped until timeUp says so (asked every few thousand
// turns), and is true once the tiles are ready to Take. Items may be added
// to the store meanwhile (the layout takes those there at the start); once
// any leaves it, the layout holds nothing it can read: Run ends it with no
// tiles, and its holder lays out anew.
class LayoutSteps {
public:
    LayoutSteps(const ItemStore& items, const tItem& top, double width, double height, const LayoutOptions& options);
    bool Run(const std::function<bool()>& timeUp);
    std::vector<Tile> Take() { return std::move(m_tiles); }
    // No item left the store since the layout began: its tiles' items are there.
    bool Holds() const { return m_guard.Holds(); }
    const GenerationGuard& Guard() const { return m_guard; }

    struct Child {
        double size;
        std::int32_t position; // among the items taken; -1 for a rest tile
        Tile::Kind kind;
    };

private:
    class Turns;
    bool Collect(Turns& turns);
    bool FindParents(Turns& turns);
    bool RiseUnfinished(Turns& turns);
    bool SumChildren(Turns& turns);
    bool FillChildren(Turns& turns);
    bool MakeTiles(Turns& turns);
    void LayOutDirectory(std::size_t at);
    std::size_t Hash(const char* key) const;
    void Insert(const char* key, std::int32_t at);
    std::int32_t Lookup(const char* key) const;

    enum class Phase { Collect, Parents, Rising, Sums, Fill, Tiles, Done };
    const ItemStore& m_store;
    GenerationGuard m_guard;
    const tItem& m_top;
    LayoutOptions m_options;
    std::size_t m_count;
    Phase m_phase = Phase::Collect;
    std::size_t m_at = 0;
    std::vector<Tile> m_tiles;
    // The store's items from top on, and for each: its parent among them
    // (then its tile), whether it is unfinished, and where its children's
    // positions start in m_list.
    std::vector<const tItem*> m_items;
    std::vector<std::int32_t> m_parent;
    std::vector<std::uint8_t> m_unfinished;
    std::vector<std::int32_t> m_ends;
    std::vector<std::int32_t> m_list;
    std::size_t m_holders = 0;
    std::int32_t m_sum = 0;
    std::size_t m_below = 0;
    const tItem* m_previous = nullptr;
    std::int32_t m_previousParent = -1;
    // Items that may hold others by the address of their key's text.
    struct Slot {
        const char* key = nullptr;
        std::int32_t at = -1;
    };
    std::vector<Slot> m_slots;
    int m_shift = 64;
    std::vector<Child> m_row;
    std::vector<long double> m_after;
};

} // namespace velmora
