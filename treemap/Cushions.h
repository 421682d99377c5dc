#pragma once

#include "treemap/Layout.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace velmora {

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

// The surface's height above a tile is a sum of parabolas, one across and
// one down per level: x1 x + x2 x^2 and the same in y.
struct Surface {
    double x1 = 0;
    double x2 = 0;
    double y1 = 0;
    double y2 = 0;
};

// Draws the tiles as cushions: each level of nesting adds a ridge to the
// surface, lit from the top left, so nested tiles show as bumps in their
// parent's. A tile holding others is drawn only in its header strip (the
// layout's header, flat), the others whole; colour gives each tile's base.
// Tiles under half a pixel wide or high cost nothing. Pixels no tile
// covers keep what they held.
void PaintCushions(const std::vector<Tile>& tiles, const LayoutOptions& layout, PixelBuffer buffer,
    const std::function<Colour(std::size_t tile)>& colour);

// PaintCushions in steps, for a picture made between other work: each
// Paint goes on where the last stopped, until timeUp says so (asked every
// few tiles), and is true once every tile is drawn. The tiles and pixels
// must stay as they are meanwhile.
class CushionPainter {
public:
    CushionPainter(const std::vector<Tile>& tiles, const LayoutOptions& layout, PixelBuffer buffer);
    bool Paint(const std::function<Colour(std::size_t tile)>& colour, const std::function<bool()>& timeUp);

private:
    const std::vector<Tile>& m_tiles;
    LayoutOptions m_layout;
    PixelBuffer m_buffer;
    std::vector<Surface> m_surfaces;
    std::vector<double> m_heights;
    std::vector<float> m_slopes;
    std::size_t m_next = 0;
    int m_sinceClock = 0;
};

// The tile's header strip as the layout left it, if it has one.
bool HasHeader(const Tile& tile, const LayoutOptions& layout);

// The topmost tile under the point, -1 when none is.
std::int32_t TileAt(const std::vector<Tile>& tiles, double x, double y);

} // namespace velmora
