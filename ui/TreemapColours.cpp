#include "treemap/Hues.h"
#include "ui/TreemapLabels.h"
#include "ui/TreemapWindow.h"

#include <QColor>

namespace velmora {

namespace {

Colour OfHsv(float hue, float saturation, float value) {
    const QColor c = QColor::fromHsvF(hue, saturation, value);
    return { c.redF(), c.greenF(), c.blueF() };
}

} // namespace

void TreemapView::AssignHues() {
    // The hues go to the children of the directory shown, or below a chain
    // of directories that each hold one ("Entire System" of one root).
    std::size_t level = 0;
    while (m_tiles[level].count == 1 && m_tiles[static_cast<std::size_t>(m_tiles[level].first)].kind == Tile::Kind::Dir)
        level = static_cast<std::size_t>(m_tiles[level].first);
    const Tile& holder = m_tiles[level];
    const auto children = static_cast<std::size_t>(holder.count);
    std::vector<std::string_view> names;
    names.reserve(children);
    for (std::size_t k = 0; k < children; ++k) {
        const Tile& child = m_tiles[static_cast<std::size_t>(holder.first) + k];
        // A directory's other files by a name no child has.
        names.push_back(child.kind == Tile::Kind::Rest ? std::string_view() : TileName(*child.item));
    }
    std::vector<std::uint32_t> places = SiblingHuePlaces(names);
    // The chain above takes its last directory's own first choice.
    places.push_back(FirstHuePlace(TileName(*holder.item)));
    m_colours.assign(places.size(), {});
    for (std::size_t k = 0; k < places.size(); ++k)
        m_colours[k].hue = HueAt(places[k]);
    m_branch.assign(m_tiles.size(), static_cast<std::int32_t>(children));
    for (std::size_t i = level + 1; i < m_tiles.size(); ++i) {
        const auto parent = static_cast<std::size_t>(m_tiles[i].parent);
        m_branch[i] = parent == level ? static_cast<std::int32_t>(i) - holder.first : m_branch[parent];
    }
}

Colour TreemapView::ColourOf(std::size_t at) {
    const Tile& tile = m_tiles[at];
    if (m_branch.empty())
        AssignHues();
    // A file, a directory's other files, a directory holding tiles, one too
    // small to: each a shade of its branch's hue.
    const int shade = tile.kind == Tile::Kind::File ? 0 : tile.kind == Tile::Kind::Rest ? 1 : tile.count > 0 ? 2 : 3;
    Shades& shades = m_colours[static_cast<std::size_t>(m_branch[at])];
    if (!shades.made) {
        const auto hue = static_cast<float>(shades.hue);
        shades.colours[0] = OfHsv(hue, 0.80f, 0.95f);
        shades.colours[1] = OfHsv(hue, 0.22f, 0.80f);
        shades.colours[2] = OfHsv(hue, 0.50f, 0.70f);
        shades.colours[3] = OfHsv(hue, 0.50f, 0.85f);
        shades.made = true;
    }
    return shades.colours[shade];
}

Colour TreemapView::TileColour(std::int32_t at) {
    if (at < 0 || !Current() || static_cast<std::size_t>(at) >= m_tiles.size())
        return {};
    return ColourOf(static_cast<std::size_t>(at));
}

} // namespace velmora
