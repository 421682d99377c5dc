#include "treemap/Hues.h"
#include "ui/TreemapLabels.h"
#include "ui/TreemapWindow.h"

#include <QColor>

#include <algorithm>
#include <ctime>

namespace velmora {

namespace {

Colour OfHsv(float hue, float saturation, float value) {
    const QColor c = QColor::fromHsvF(hue, saturation, value);
    return { c.redF(), c.greenF(), c.blueF() };
}

Colour OfRgb(std::uint32_t rgb) {
    return { ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0 };
}

// By type or age, directories are neutral: their files tell.
constexpr std::uint32_t kHolder = 0x8a9096;
constexpr std::uint32_t kTooSmall = 0xa7acb1;
// Files of no known type or time.
constexpr std::uint32_t kUnknown = 0xdcdcdc;

// Whether the picture shows any pixel of the tile, its edges rounded as
// the cushions' are (the tiles lie at 0 and beyond: no libm call needed).
bool Shown(const Tile& tile) {
    const auto edge = [](double at) { return static_cast<std::int64_t>(at + 0.5); };
    return edge(tile.x + tile.w) > edge(tile.x) && edge(tile.y + tile.h) > edge(tile.y);
}

// A tile's class not found yet, or none known.
constexpr std::uint8_t kNotYet = 0xfe;
constexpr std::uint8_t kNoClass = 0xff;

} // namespace

Colour TreemapView::AgeColour(AgeStep step) {
    // From a warm yellow-green to a cold dark blue: older darker and colder.
    static constexpr std::uint32_t kSteps[kAgeSteps] = { 0xd4e157, 0x8bc34a, 0x26a69a, 0x246f96, 0x1f3a85, 0x151c66 };
    return OfRgb(kSteps[static_cast<std::size_t>(step)]);
}

void TreemapView::ForgetColours() {
    m_branch.clear();
    m_classes.reset();
    m_tileClasses.clear();
    m_runsDone.clear();
}

void TreemapView::SetColourBy(ColourBy by) {
    if (by == m_by)
        return;
    m_by = by;
    ForgetColours();
    Refresh();
}

void TreemapView::SetCategories(FileCategories categories) {
    m_categories = std::move(categories);
    ForgetColours();
    Refresh();
}

std::uint8_t TreemapView::ClassOf(std::size_t at) {
    if (!m_classes) {
        m_classes = std::make_unique<TileClasses>(m_items, m_categories, m_by, LocalMonth(std::time(nullptr)));
        m_tileClasses.assign(m_tiles.size(), kNotYet);
        for (int c = 0; c < kCategories; ++c)
            m_classColours[static_cast<std::size_t>(c)] = m_by == ColourBy::Type
                ? OfRgb(m_categories.Style(static_cast<Category>(c)).rgb)
                : c < kAgeSteps ? AgeColour(static_cast<AgeStep>(c))
                                : Colour();
    }
    if (m_tileClasses[at] == kNotYet) {
        // Tiles a run at a time, their records read side by side rather than
        // one between every two tiles painted; of a run, those the picture
        // shows (most tiles of a large tree are under a pixel), and the
        // others one by one if asked.
        const std::size_t first = at / TileClasses::kRun;
        if (first >= m_runsDone.size())
            m_runsDone.resize(first + 1, 0);
        std::array<std::uint32_t, TileClasses::kRun> run;
        std::size_t count = 0;
        if (m_runsDone[first]) {
            run[count++] = static_cast<std::uint32_t>(at);
        } else {
            m_runsDone[first] = 1;
            const std::size_t to = std::min(m_tiles.size(), (first + 1) * TileClasses::kRun);
            for (std::size_t i = first * TileClasses::kRun; i < to; ++i)
                if (i == at || (m_tiles[i].kind != Tile::Kind::Dir && Shown(m_tiles[i])))
                    run[count++] = static_cast<std::uint32_t>(i);
        }
        std::array<TileClass, TileClasses::kRun> found;
        m_classes->OfRun(m_tiles, std::span(run.data(), count), found.data());
        for (std::size_t k = 0; k < count; ++k)
            m_tileClasses[run[k]] = !found[k].known ? kNoClass
                : m_by == ColourBy::Type            ? static_cast<std::uint8_t>(found[k].category)
                                                    : static_cast<std::uint8_t>(m_classes->StepOf(found[k].month));
    }
    return m_tileClasses[at];
}

Colour TreemapView::ClassColour(std::size_t at) {
    const Tile& tile = m_tiles[at];
    if (tile.kind == Tile::Kind::Dir)
        return OfRgb(tile.count > 0 ? kHolder : kTooSmall);
    const std::uint8_t found = ClassOf(at);
    return found == kNoClass ? OfRgb(kUnknown) : m_classColours[found];
}

void TreemapView::MakeLegend() {
    std::vector<LegendEntry> legend;
    if (m_by != ColourBy::Folder && !m_tileClasses.empty()) {
        // What the picture shows of each class, by area.
        std::vector<double> areas(m_by == ColourBy::Type ? kCategories : kAgeSteps, 0);
        double unknown = 0;
        for (std::size_t i = 0; i < m_tiles.size(); ++i) {
            const std::uint8_t found = m_tileClasses[i];
            if (found == kNotYet)
                continue;
            const double area = m_tiles[i].w * m_tiles[i].h;
            if (found == kNoClass)
                unknown += area;
            else
                areas[found] += area;
        }
        if (m_by == ColourBy::Type) {
            std::vector<std::size_t> order;
            for (std::size_t c = 0; c < areas.size(); ++c)
                if (areas[c] > 0)
                    order.push_back(c);
            std::stable_sort(
                order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return areas[a] > areas[b]; });
            for (const std::size_t c : order)
                legend.push_back(
                    { QString::fromStdString(m_categories.Style(static_cast<Category>(c)).name), m_classColours[c] });
        } else {
            // The whole scale, so a picture of recent files still tells what old looks like.
            for (int s = 0; s < kAgeSteps; ++s)
                legend.push_back(
                    { QString::fromUtf8(AgeStepName(static_cast<AgeStep>(s))), AgeColour(static_cast<AgeStep>(s)) });
        }
        if (unknown > 0)
            legend.push_back({ m_by == ColourBy::Type ? QStringLiteral("Unknown type") : QStringLiteral("Unknown time"),
                OfRgb(kUnknown) });
    }
    if (legend == m_legend)
        return;
    m_legend = std::move(legend);
    if (onLegend)
        onLegend();
}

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
    if (m_by != ColourBy::Folder)
        return ClassColour(at);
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
