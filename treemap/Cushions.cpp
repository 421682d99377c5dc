#include "treemap/Cushions.h"

#include <algorithm>
#include <cmath>

namespace {

// The surface's height above a tile is a sum of parabolas, one across and
// one down per level: s1 x + s2 x^2 and the same in y.
struct Surface {
    double x1 = 0;
    double x2 = 0;
    double y1 = 0;
    double y2 = 0;
};

// The first level's ridge height and how much lower each next one is.
constexpr double kHeight = 0.5;
constexpr double kFalloff = 0.75;
// Light of the room and of the lamp up left of the screen.
constexpr double kAmbient = 0.4;
constexpr double kDiffuse = 0.65;

void AddRidge(double from, double to, double height, double& s1, double& s2) {
    const double span = to - from;
    if (span <= 0)
        return;
    s1 += 4 * height * (to + from) / span;
    s2 -= 4 * height / span;
}

std::uint32_t Pixel(const Colour& c, double light) {
    const auto channel
        = [light](double v) { return static_cast<std::uint32_t>(std::clamp(v * light, 0.0, 1.0) * 255.0 + 0.5); };
    return 0xFF000000u | channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
}

// Pixel edges of a span: neighbours share theirs, so tiles meet without gaps.
int Edge(double at, int limit) {
    return static_cast<int>(std::clamp(std::lround(at), 0L, static_cast<long>(limit)));
}

} // namespace

bool HasHeader(const Tile& tile, const LayoutOptions& layout) {
    return tile.kind == Tile::Kind::Dir && layout.header > 0 && tile.h >= 3 * layout.header
        && tile.w >= 3 * layout.header;
}

void PaintCushions(const std::vector<Tile>& tiles, const LayoutOptions& layout, PixelBuffer buffer,
    const std::function<Colour(std::size_t tile)>& colour) {
    if (tiles.empty() || !buffer.pixels)
        return;
    const double lx = 1;
    const double ly = 2;
    const double lz = 10;
    const double norm = std::sqrt(lx * lx + ly * ly + lz * lz);
    std::vector<Surface> surfaces(tiles.size());
    std::vector<double> heights(tiles.size(), kHeight);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const Tile& tile = tiles[i];
        Surface& surface = surfaces[i];
        if (tile.parent >= 0) {
            const auto parent = static_cast<std::size_t>(tile.parent);
            surface = surfaces[parent];
            heights[i] = heights[parent] * kFalloff;
        }
        const int x0 = Edge(tile.x, buffer.width);
        const int x1 = Edge(tile.x + tile.w, buffer.width);
        const int y0 = Edge(tile.y, buffer.height);
        int y1 = Edge(tile.y + tile.h, buffer.height);
        if (x1 <= x0 || y1 <= y0)
            continue;
        AddRidge(tile.x, tile.x + tile.w, heights[i], surface.x1, surface.x2);
        AddRidge(tile.y, tile.y + tile.h, heights[i], surface.y1, surface.y2);
        const Colour base = colour(i);
        if (tile.count > 0) {
            // Its children cover all but the header; that is drawn flat.
            if (!HasHeader(tile, layout))
                continue;
            y1 = std::min(y1, Edge(tile.y + layout.header, buffer.height));
            const std::uint32_t flat = Pixel(base, kAmbient + kDiffuse * 0.8);
            for (int y = y0; y < y1; ++y)
                std::fill_n(buffer.pixels + static_cast<std::ptrdiff_t>(y) * buffer.stride + x0, x1 - x0, flat);
            continue;
        }
        for (int y = y0; y < y1; ++y) {
            const double ny = -(2 * surface.y2 * (y + 0.5) + surface.y1);
            std::uint32_t* row = buffer.pixels + static_cast<std::ptrdiff_t>(y) * buffer.stride;
            for (int x = x0; x < x1; ++x) {
                const double nx = -(2 * surface.x2 * (x + 0.5) + surface.x1);
                const double cosine = (nx * lx + ny * ly + lz) / (norm * std::sqrt(nx * nx + ny * ny + 1));
                row[x] = Pixel(base, kAmbient + kDiffuse * std::max(0.0, cosine));
            }
        }
    }
}

std::int32_t TileAt(const std::vector<Tile>& tiles, double x, double y) {
    const auto inside = [x, y](const Tile& t) { return x >= t.x && x < t.x + t.w && y >= t.y && y < t.y + t.h; };
    if (tiles.empty() || !inside(tiles[0]))
        return -1;
    std::int32_t at = 0;
    for (;;) {
        const Tile& tile = tiles[static_cast<std::size_t>(at)];
        std::int32_t next = -1;
        for (std::int32_t k = tile.first; k < tile.first + tile.count; ++k)
            if (inside(tiles[static_cast<std::size_t>(k)])) {
                next = k;
                break;
            }
        if (next < 0)
            return at;
        at = next;
    }
}
