#pragma once

#include "model/GenerationGuard.h"
#include "model/ItemStore.h"
#include "treemap/Cushions.h"
#include "treemap/Layout.h"
#include "treemap/TileClass.h"
#include "types/Categories.h"
#include "ui/FileTypesDialog.h"
#include "ui/ToolWindow.h"
#include "ui/TreemapLegend.h"

#include <QImage>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

namespace velmora {

// The store's tree as a picture: nested tiles of the items under one
// directory (the top), areas as their sizes. It holds addresses of the
// store's items only while the store's generation says none left; until the
// next Refresh after that, it shows the last picture and answers no clicks.
class TreemapView final : public QWidget {
    Q_OBJECT

public:
    TreemapView(const ItemStore& items, QWidget* parent, FileCategories categories = CategoriesInForce());

    // What a click and a right click on a tile do with its item (a rest
    // tile's is its directory).
    std::function<void(const tItem& item)> onClick;
    std::function<void(const tItem& item, const QPoint& globalAt)> onMenu;
    // The tile under the pointer, described; empty when none is.
    std::function<void(const QString& text)> onHover;

    // Lays the tiles out again from the store's figures. In steps, the
    // layout and the picture are made a few milliseconds at each paint
    // event, the last ones shown and answering meanwhile; a layout or
    // picture under way then ends and is shown before the next begins, so
    // refreshes that come faster than a picture is made never keep it from
    // being shown.
    void Refresh(bool inSteps = false);
    // A scan's pump: the first picture of what it counted comes as soon as
    // the top has a size, not at the first refresh after that.
    void Pumped();
    // A new store is on its way (a Go): the old picture goes, and the new
    // store's first item is shown from its first picture on.
    void ShowFirstItem();
    // The treemap of the item under key; the store's first item when there is none.
    void ShowTop(std::string_view key);
    // The treemap of the top's parent, if it has one.
    void Up();
    // Marks the tile of the item under key (its rest tile when rest).
    void Mark(std::string_view key, bool rest = false);

    const std::vector<Tile>& Tiles() const { return m_tiles; }
    // No layout or painting left to do in steps.
    bool Settled() const { return !m_laying && !m_painting && !m_again; }
    const LayoutOptions& Layout() const { return m_layout; }
    // The marked tile, -1 when none is.
    std::int32_t Marked() const { return m_marked; }
    const tItem* Top() const;
    // Path, size and files of a tile, as the tooltip shows them.
    QString Describe(std::int32_t tile);
    // Tells onHover of the tile under the pointer again (the sizes are shown otherwise).
    void DescribeAgain();
    // The colour a tile is painted in before its cushion's shading.
    Colour TileColour(std::int32_t tile);
    // What the tiles are coloured by; a change paints them anew.
    void SetColourBy(ColourBy by);
    ColourBy ColouredBy() const { return m_by; }
    void SetCategories(FileCategories categories);
    // The colours of the last picture when coloured by type (the categories
    // seen, most area first) or by age (its steps, recent first).
    const std::vector<LegendEntry>& Legend() const { return m_legend; }
    std::function<void()> onLegend;
    static Colour AgeColour(AgeStep step);
    // Milliseconds the last Refresh took to lay out, and its picture to paint
    // (summed over the steps).
    double layoutMs = 0;
    double paintMs = 0;
    // Pictures finished and shown since the view was made.
    int pictures = 0;
    // When set, says when a step has had its share instead of the clock's
    // few milliseconds: tests make steps of a known size with it.
    std::function<bool()> stepDone;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    // False, with the tiles dropped, when items may have left the store.
    bool Current();
    void Start(bool inSteps);
    std::function<bool()> StepDone() const;
    std::int32_t TileUnder(const QPointF& at);
    bool OnTopHeader(const QPointF& at) const;
    void GoOnLayingOut();
    void StartPainting();
    void GoOnPainting();
    void PaintLabels(QImage& image);
    void AssignHues();
    Colour ColourOf(std::size_t tile);
    Colour ClassColour(std::size_t tile);
    std::uint8_t ClassOf(std::size_t tile);
    void ForgetColours();
    void MakeLegend();
    void FindMark();

    const ItemStore& m_items;
    LayoutOptions m_layout;
    std::vector<Tile> m_tiles;
    // The store as the tiles were laid out from.
    GenerationGuard m_shown;
    QImage m_image;
    Text m_top;
    Text m_markKey;
    bool m_markRest = false;
    std::int32_t m_marked = -1;
    // The child of the hued directory each tile lies in, by its place among
    // them; the directories above them after the last.
    std::vector<std::int32_t> m_branch;
    struct Shades {
        double hue = 0;
        std::array<Colour, 4> colours {};
        bool made = false;
    };
    std::vector<Shades> m_colours;
    FileCategories m_categories;
    ColourBy m_by = ColourBy::Folder;
    // By type or age: each tile's category or age step, found once a
    // layout, and their colours.
    std::unique_ptr<TileClasses> m_classes;
    std::vector<std::uint8_t> m_tileClasses;
    std::vector<std::uint8_t> m_runsDone;
    std::array<Colour, std::max(kCategories, kAgeSteps)> m_classColours {};
    std::vector<LegendEntry> m_legend;
    // Files of a directory listed by themselves, for its rest tile.
    struct Listed {
        std::int32_t files = 0;
        double size = 0;
    };
    std::unordered_map<const tItem*, Listed> m_listedFiles;
    bool m_stale = true;
    struct Painting {
        QImage image;
        std::vector<Tile> scaled;
        std::unique_ptr<CushionPainter> cushions;
    };
    std::unique_ptr<Painting> m_painting;
    std::unique_ptr<LayoutSteps> m_laying;
    bool m_paintInSteps = false;
    bool m_waitAPump = false;
    // A refresh came while a layout or picture was under way.
    bool m_again = false;
    // Where the pointer was last over the view; none once it left.
    std::optional<QPointF> m_pointer;
};

// The treemap's own top-level window: the picture and a status bar telling
// of the tile under the pointer, and when coloured by type or age, what the
// colours stand for. It keeps its size and place in the settings.
class TreemapWindow final : public ToolWindow {
    Q_OBJECT

public:
    TreemapWindow(const ItemStore& items, QWidget* parent, FileCategories categories = CategoriesInForce());
    TreemapView& View() { return *m_view; }
    TreemapLegend& Legend() { return *m_legend; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    TreemapView* m_view;
    TreemapLegend* m_legend;
};

} // namespace velmora
