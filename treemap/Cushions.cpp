/*
 * Paints a laid-out treemap as cushions lit from the upper left, and finds the tile under a point.
 * Paint goes through the tiles by index: each takes over its parent's surface and adds a ridge of
 * its own, then a leaf is shaded pixel by pixel while a tile with children gets at most a flat
 * header. Parents must therefore come before their children in the vector. The painter keeps its
 * place between calls, so painting can stop when time is up and go on later.
 */
#include "treemap/Cushions.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// The first level's ridge height and how much lower each next one is.
constexpr double kHeight = 0.5;
constexpr double kFalloff = 0.75;
// Light of the room and of the lamp up left of the screen.
constexpr float kAmbient = 0.4f;
// Together with the ambient part this makes 1, so a lit channel can't exceed 255 and spill into
// the next one.
constexpr float kDiffuse = 0.6f;

// Adds the parabola 4 * height * (x - from) * (to - x) / span as its linear and square
// coefficients. The constant term is left out because only slopes are used. From 0 to 100 at
// height 0.5, s1 grows by 2 and s2 falls by 0.02: slope 2 at the left edge, 0 in the middle, -2 at
// the right.
void AddRidge(double from, double to, double height, double& s1, double& s2) {
    const double span = to - from;
    if (span <= 0)
        return;
    s1 += 4 * height * (to + from) / span;
    s2 -= 4 * height / span;
}

// A colour's channels scaled to 0..255, to be lit by a factor of 0..1.
struct Channels {
    float r;
    float g;
    float b;
    explicit Channels(const Colour& c)
        : r(static_cast<float>(std::clamp(c.r, 0.0, 1.0) * 255))
        , g(static_cast<float>(std::clamp(c.g, 0.0, 1.0) * 255))
        , b(static_cast<float>(std::clamp(c.b, 0.0, 1.0) * 255)) { }
    // Packs an opaque pixel as 0xAARRGGBB; adding 0.5 rounds each channel to the nearest value.
    std::uint32_t Lit(float light) const {
        return 0xFF000000u | static_cast<std::uint32_t>(r * light + 0.5f) << 16
            | static_cast<std::uint32_t>(g * light + 0.5f) << 8 | static_cast<std::uint32_t>(b * light + 0.5f);
    }
};

// Pixel edges of a span: neighbours share theirs, so tiles meet without gaps.
int Edge(double at, int limit) {
    // Rounds to the nearest pixel and keeps it within the buffer. A span from 10.1 to 10.4 gives
    // 10 twice and so covers no pixel.
    return static_cast<int>(std::clamp(std::lround(at), 0L, static_cast<long>(limit)));
}

} // namespace

bool HasHeader(const Tile& tile, const LayoutOptions& layout) {
    return tile.kind == Tile::Kind::Dir && layout.header > 0 && tile.h >= 3 * layout.header
        && tile.w >= 3 * layout.header;
}

void PaintCushions(const std::vector<Tile>& tiles, const LayoutOptions& layout, PixelBuffer buffer,
    const std::function<Colour(std::size_t tile)>& colour) {
    // The clock callback never reports time up, so one call paints every tile and its result needs
    // no check.
    CushionPainter painter(tiles, layout, buffer);
    painter.Paint(colour, [] { return false; });
}

CushionPainter::CushionPainter(const std::vector<Tile>& tiles, const LayoutOptions& layout, PixelBuffer buffer)
    : m_tiles(tiles)
    , m_layout(layout)
    , m_buffer(buffer)
    , m_surfaces(tiles.size())
    , m_heights(tiles.size(), kHeight) { }

// Returns true when no tiles are left or there is no buffer, and false when time ran out; the next
// call then resumes at the same tile.
bool CushionPainter::Paint(const std::function<Colour(std::size_t tile)>& colour, const std::function<bool()>& timeUp) {
    if (!m_buffer.pixels)
        return true;
    const std::vector<Tile>& tiles = m_tiles;
    const LayoutOptions& layout = m_layout;
    const PixelBuffer& buffer = m_buffer;
    std::vector<Surface>& surfaces = m_surfaces;
    std::vector<double>& heights = m_heights;
    std::vector<float>& slopes = m_slopes;
    // Toward the lamp, in pixels whose y grows downwards.
    const float lx = -1;
    const float ly = -2;
    const float lz = 10;
    const float norm = std::sqrt(lx * lx + ly * ly + lz * lz);
    // The index is a reference to m_next, so the place survives the return. Time is checked before
    // the tile is touched, so no ridge is added twice.
    for (std::size_t& i = m_next; i < tiles.size(); ++i) {
        // The clock is read only every so many tiles painted.
        if (++m_sinceClock == 64) {
            // Starting again from 0 lets the next call handle 63 tiles before it asks the clock,
            // so every call makes progress.
            m_sinceClock = 0;
            if (timeUp())
                return false;
        }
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
        // Ridges use the exact edges and not the rounded ones.
        AddRidge(tile.x, tile.x + tile.w, heights[i], surface.x1, surface.x2);
        AddRidge(tile.y, tile.y + tile.h, heights[i], surface.y1, surface.y2);
        const Channels base(colour(i));
        if (tile.count > 0) {
            // Its children cover all but the header; that is drawn flat.
            if (!HasHeader(tile, layout))
                continue;
            y1 = std::min(y1, Edge(tile.y + layout.header, buffer.height));
            // The factor is 0.4 + 0.6 * 0.8 = 0.88, so a channel of 200 becomes 176.
            const std::uint32_t flat = base.Lit(kAmbient + kDiffuse * 0.8f);
            for (int y = y0; y < y1; ++y)
                std::fill_n(buffer.pixels + static_cast<std::ptrdiff_t>(y) * buffer.stride + x0, x1 - x0, flat);
            continue;
        }
        // The surface's slope across each column, the same on every row.
        slopes.resize(static_cast<std::size_t>(x1 - x0));
        for (int x = x0; x < x1; ++x)
            slopes[static_cast<std::size_t>(x - x0)] = static_cast<float>(-(2 * surface.x2 * (x + 0.5) + surface.x1));
        for (int y = y0; y < y1; ++y) {
            // The row's share of the normal (nx, ny, 1), taken at the pixel's centre; what depends
            // on y alone is worked out once per row.
            const auto ny = static_cast<float>(-(2 * surface.y2 * (y + 0.5) + surface.y1));
            const float lit = ny * ly + lz;
            const float ny2 = ny * ny + 1;
            std::uint32_t* row = buffer.pixels + static_cast<std::ptrdiff_t>(y) * buffer.stride + x0;
            for (std::size_t x = 0; x < slopes.size(); ++x) {
                const float nx = slopes[x];
                // The cosine between normal and lamp. Level ground gives 10 / sqrt(105), about
                // 0.98; slopes facing away go negative and keep only the ambient light.
                const float cosine = (nx * lx + lit) / (norm * std::sqrt(nx * nx + ny2));
                row[x] = base.Lit(kAmbient + kDiffuse * std::max(0.0f, cosine));
            }
        }
    }
    return true;
}

// Goes down from tile 0 to the deepest tile holding the point and returns its index, or -1 if the
// point is outside or there are no tiles.
std::int32_t TileAt(const std::vector<Tile>& tiles, double x, double y) {
    // Left and top edges belong to the tile, right and bottom ones don't, so a point on a shared
    // edge falls in the right or lower neighbour.
    const auto inside = [x, y](const Tile& t) { return x >= t.x && x < t.x + t.w && y >= t.y && y < t.y + t.h; };
    if (tiles.empty() || !inside(tiles[0]))
        return -1;
    std::int32_t at = 0;
    for (;;) {
        const Tile& tile = tiles[static_cast<std::size_t>(at)];
        std::int32_t next = -1;
        // Children lie side by side in the vector, from first on. If none holds the point, as over
        // a header, the tile itself is the answer.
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

} // namespace velmora
