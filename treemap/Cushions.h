#pragma once

#include "treemap/Layout.h"

#include <cstdint>
#include <functional>
#include <vector>

// A colour as red, green and blue from 0 to 1.
struct Colour {
    double r = 0;
    double g = 0;
    double b = 0;
};

// Where the tiles go: pixels of 0xAARRGGBB, row after row.
struct PixelBuffer {
    std::uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0; // pixels from one row to the next
};

// Draws the tiles as cushions: each level of nesting adds a ridge to the
// surface, lit from the top left, so nested tiles show as bumps in their
// parent's. A tile holding others is drawn only in its header strip (the
// layout's header, flat), the others whole; colour gives each tile's base.
// Tiles under half a pixel wide or high cost nothing. Pixels no tile
// covers keep what they held.
void PaintCushions(const std::vector<Tile>& tiles, const LayoutOptions& layout, PixelBuffer buffer,
    const std::function<Colour(std::size_t tile)>& colour);

// The tile's header strip as the layout left it, if it has one.
bool HasHeader(const Tile& tile, const LayoutOptions& layout);

// The topmost tile under the point, -1 when none is.
std::int32_t TileAt(const std::vector<Tile>& tiles, double x, double y);
