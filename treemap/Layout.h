#pragma once

#include "model/ItemStore.h"

#include <cstdint>
#include <vector>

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
