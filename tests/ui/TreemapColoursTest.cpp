/*
 * Checks the colours of treemap tiles by folder, type and age, the menu and stored setting that
 * choose between them, and the legend that names them. The fixture scripts a tree whose sizes,
 * modes and times decide each tile's colour, and gives the view the same categories the expected
 * colours are read from. Tests that compare tiles open the treemap, scan, and repaint until the
 * view has settled, as the picture is made in steps. The age colours are also tested alone,
 * without a window.
 */
#include "platform/SettingsStore.h"
#include "tests/ui/MainWindowFixture.h"
#include "ui/TreemapWindow.h"

#include <QMenu>
#include <QMouseEvent>
#include <QStatusBar>

#include <ctime>

namespace velmora {

namespace {

// POSIX st_mode values: the leading octal digits give the file type, the last three the
// permissions, so an executable is a regular file with x bits.
constexpr std::uint32_t kRegular = 0100644, kExecutable = 0100755, kLink = 0120777;
// In seconds, at the longest a month or year can be: going back kMonth always lands in an earlier
// calendar month, and 3 * kYear is at least three full years.
constexpr std::int64_t kMonth = 31 * 24 * 3600;
constexpr std::int64_t kYear = 366 * 24 * 3600;

ScriptedReader::Entry Typed(std::string name, std::int64_t length, std::uint32_t mode, std::int64_t mtime) {
    ScriptedReader::Entry entry = File(std::move(name), length);
    entry.mode = mode;
    entry.mtime = mtime;
    return entry;
}

std::uint32_t Rgb(const Colour& c) {
    // Rounded, not truncated: 48 / 255 multiplied back by 255 may come out just under 48.
    const auto part = [](double v) { return static_cast<std::uint32_t>(std::lround(v * 255)); };
    return part(c.r) << 16 | part(c.g) << 8 | part(c.b);
}

QColor ToQColor(const Colour& c) {
    return QColor::fromRgbF(static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b));
}

// Categories whose colours tell every category apart, and "*.jpg" an image
// by the user's pattern.
FileCategories Distinct() {
    FileCategories categories;
    for (int c = 0; c < kCategories; ++c) {
        CategoryStyle style = categories.Style(static_cast<Category>(c));
        // Category 0 gets 0x102030, category 1 0x1a2b3c, and so on; the value rises at each step,
        // so no two are equal.
        style.rgb = 0x102030u + static_cast<std::uint32_t>(c) * 0x0a0b0c;
        if (static_cast<Category>(c) == Category::Images)
            style.patterns = { "*.jpg" };
        categories.SetStyle(static_cast<Category>(c), style);
    }
    return categories;
}

// Below /r: listed files of known kinds and times beside files that are not
// listed, whose most bytes by category (or age) differ from their most by
// type (or month), and from what the listed ones would make of them.
class TreemapColoursTest : public MainWindowTest {
protected:
    TreemapColoursTest() {
        // Files of 4,000 bytes and more below get tiles of their own; those of 500 and less are
        // counted in their directory's rest tile.
        Global::FileThreshold = 1000;
        const std::int64_t now = std::time(nullptr);
        reader->AddDir("/r", { Sub("bin"), Sub("old"), Typed("photo.jpg", 4000, kRegular, now - 11 * kYear) });
        // The rest of /r/bin is one executable of 500 bytes and two links of 300. By single type
        // the executable leads, by category the links do with 600; counting in the 5,000 of run
        // would turn that round.
        reader->AddDir("/r/bin",
            { Typed("run", 5000, kExecutable, now), Typed("big", 500, kExecutable, now), Typed("l1.a", 300, kLink, now),
                Typed("l2.b", 300, kLink, now) });
        // The rest of /r/old is 800 bytes: 200 + 200 from two different months, 300 of now and 100
        // without a time. By single month the 300 lead, by age step the 400.
        reader->AddDir("/r/old",
            { Typed("huge", 6000, kRegular, now), Typed("r1", 200, kRegular, now - 3 * kYear),
                Typed("r2", 200, kRegular, now - 3 * kYear - kMonth), Typed("r3", 300, kRegular, now),
                Typed("when", 100, kRegular, kNoTime) });
    }

    // Needs the treemap window, which is null until first shown.
    TreemapView& Map() { return window.Treemap()->View(); }
    void Settle() {
        // Each repaint delivers a paint event at once, and with it a step of the picture. The
        // limit makes a view that never settles a failure, not a hang.
        for (int steps = 0; !Map().Settled() && steps < 100; ++steps)
            Map().repaint();
        ASSERT_TRUE(Map().Settled());
    }
    // The window must exist before it can take the categories, and takes them before the scan. A
    // failed ASSERT leaves only this helper, not the calling test.
    void ScanWithTreemap() {
        Trigger("mnuTreemap");
        ASSERT_NE(window.Treemap(), nullptr);
        Map().SetCategories(categories);
        ClickGo();
        Settle();
    }
    // Shares its name with a type; ColourBy::Type in the tests still means the type, as C++
    // ignores functions when looking up a name before "::".
    void ColourBy(const char* entry) {
        Trigger(entry);
        Settle();
    }
    // The kind is needed because a directory's own tile and its rest tile have the same path. The
    // index holds only for the present tiles.
    std::int32_t TileOf(const std::string& path, Tile::Kind kind) {
        const std::vector<Tile>& tiles = Map().Tiles();
        for (std::size_t i = 0; i < tiles.size(); ++i)
            if (tiles[i].item->sPath == path && tiles[i].kind == kind)
                return static_cast<std::int32_t>(i);
        ADD_FAILURE() << "no tile " << path;
        return -1;
    }
    std::uint32_t ColourOf(const std::string& path, Tile::Kind kind) {
        return Rgb(Map().TileColour(TileOf(path, kind)));
    }
    std::uint32_t CategoryRgb(Category category) { return categories.Style(category).rgb; }
    static std::uint32_t AgeRgb(AgeStep step) { return Rgb(TreemapView::AgeColour(step)); }
    std::vector<std::string> LegendNames() {
        std::vector<std::string> names;
        for (const LegendEntry& entry : window.Treemap()->Legend().Entries())
            names.push_back(entry.name.toStdString());
        return names;
    }

    FileCategories categories = Distinct();
};

TEST_F(TreemapColoursTest, TilesTakeTheColourOfTheirTypeOrAgeUnderEachMode) {
    ScanWithTreemap();
    struct Case {
        const char* path;
        Tile::Kind kind;
        std::uint32_t folder; // filled from the first picture
        std::uint32_t type;
        std::uint32_t age;
    };
    const Tile::Kind file = Tile::Kind::File, rest = Tile::Kind::Rest;
    std::vector<Case> cases = {
        { "/r/bin/run", file, 0, CategoryRgb(Category::Executables), AgeRgb(AgeStep::ThisMonth) },
        // Links 600 bytes in two types against one type of executables of 500.
        { "/r/bin", rest, 0, CategoryRgb(Category::Links), AgeRgb(AgeStep::ThisMonth) },
        { "/r/old/huge", file, 0, CategoryRgb(categories.Of("", FileKind::Regular)), AgeRgb(AgeStep::ThisMonth) },
        // 400 bytes three years old in two months against 300 of this month,
        // once the listed file of this month is taken out.
        { "/r/old", rest, 0, CategoryRgb(categories.Of("", FileKind::Regular)), AgeRgb(AgeStep::TwoYears) },
        // The user's pattern where the categories follow it.
        { "/r/photo.jpg", file, 0, CategoryRgb(categories.Of("jpg", FileKind::Regular)), AgeRgb(AgeStep::TenYears) },
    };
    // The hues by folder are not known beforehand: the first picture's are stored, then compared
    // after going through type and age and back.
    for (Case& c : cases)
        c.folder = ColourOf(c.path, c.kind);
    const std::uint32_t directory = ColourOf("/r/bin", Tile::Kind::Dir);

    ColourBy("mnuColourByType");
    EXPECT_EQ(Map().ColouredBy(), ColourBy::Type);
    for (const Case& c : cases)
        EXPECT_EQ(ColourOf(c.path, c.kind), c.type) << c.path;
    const std::uint32_t neutral = ColourOf("/r/bin", Tile::Kind::Dir);
    EXPECT_EQ(ColourOf("/r/old", Tile::Kind::Dir), neutral) << "directories are neutral";

    ColourBy("mnuColourByAge");
    for (const Case& c : cases)
        EXPECT_EQ(ColourOf(c.path, c.kind), c.age) << c.path;
    EXPECT_EQ(ColourOf("/r/bin", Tile::Kind::Dir), neutral);

    ColourBy("mnuColourByFolder");
    for (const Case& c : cases)
        EXPECT_EQ(ColourOf(c.path, c.kind), c.folder) << c.path;
    EXPECT_EQ(ColourOf("/r/bin", Tile::Kind::Dir), directory);
}

TEST_F(TreemapColoursTest, TheChoiceIsKeptAcrossANewMainWindow) {
    // Joins the names of all checked entries, so none or two checked at once fails the comparison
    // too.
    const auto checked = [](MainWindow& w) {
        std::string on;
        for (const char* name : { "mnuColourByFolder", "mnuColourByType", "mnuColourByAge" })
            if (w.findChild<QAction*>(QString::fromLatin1(name))->isChecked())
                on += name;
        return on;
    };
    (void)WriteSettings("Velmora", "View", { { "ColourBy", "Sideways" } });
    // The fixture's window was built before this value was written, so a new one has to read it.
    // The session is declared first to outlive its window.
    TestSession first;
    MainWindow unread(QStringLiteral("/r"), first.session);
    EXPECT_EQ(checked(unread), "mnuColourByFolder") << "a value not understood loads as Folder";
    auto* menu = window.findChild<QMenu*>(QStringLiteral("mnuColourBy"));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions().size(), 3);

    for (const auto& [entry, stored, by] : { std::tuple { "mnuColourByAge", "Age", ColourBy::Age },
             std::tuple { "mnuColourByType", "Type", ColourBy::Type } }) {
        Trigger(entry);
        EXPECT_EQ(checked(window), entry);
        EXPECT_EQ(ReadSetting("Velmora", "View", "ColourBy"), stored);
        TestSession other;
        MainWindow second(QStringLiteral("/r"), other.session);
        EXPECT_EQ(checked(second), entry);
        second.ShowTreemap(true);
        EXPECT_EQ(second.Treemap()->View().ColouredBy(), by) << "a treemap opened later is coloured so";
    }
    // An open treemap follows the menu.
    Trigger("mnuTreemap");
    EXPECT_EQ(Map().ColouredBy(), ColourBy::Type);
    Trigger("mnuColourByFolder");
    EXPECT_EQ(Map().ColouredBy(), ColourBy::Folder);
}

TEST_F(TreemapColoursTest, TheLegendNamesTheColoursBesideTheTileText) {
    ScanWithTreemap();
    TreemapLegend& legend = window.Treemap()->Legend();
    EXPECT_TRUE(legend.isHidden()) << "no legend for the folders' hues";

    ColourBy("mnuColourByType");
    // The categories seen, most area first: what is not an executable nor a
    // link (6,500 bytes of /r/old, 4,000 of /r/photo.jpg), then 5,000 of executables,
    // 600 of links.
    const std::string other = categories.Style(categories.Of("", FileKind::Regular)).name;
    const std::string photo = categories.Style(categories.Of("jpg", FileKind::Regular)).name;
    // If both kinds share a category, it leads with 6,800 + 4,000 bytes; if not, the photo's 4,000
    // come between the executables' 5,000 and the links. Executables are second either way, which
    // the index 1 below relies on.
    const std::vector<std::string> types = other == photo
        ? std::vector<std::string> { other, "Executables", "Symbolic links" }
        : std::vector<std::string> { other, "Executables", photo, "Symbolic links" };
    EXPECT_EQ(LegendNames(), types);
    EXPECT_FALSE(legend.isHidden());
    for (const LegendEntry& entry : legend.Entries())
        EXPECT_NE(ToQColor(entry.colour), QColor()) << entry.name.toStdString();
    EXPECT_EQ(Rgb(legend.Entries()[1].colour), CategoryRgb(Category::Executables));

    // The tile's text stays beside it.
    const QPoint at(Map().width() / 2, Map().height() / 2);
    QMouseEvent move(QEvent::MouseMove, at, Map().mapToGlobal(at), Qt::NoButton, Qt::NoButton, {});
    QApplication::sendEvent(&Map(), &move);
    EXPECT_EQ(window.Treemap()->statusBar()->currentMessage(),
        Map().Describe(TileAt(Map().Tiles(), at.x(), at.y())).replace(u'\n', QStringLiteral("   ")));
    // The comparison above would also hold with both texts empty.
    EXPECT_FALSE(window.Treemap()->statusBar()->currentMessage().isEmpty());
    EXPECT_FALSE(legend.isHidden());
    // As many as fit.
    legend.resize(legend.sizeHint());
    EXPECT_EQ(legend.Shown(), static_cast<int>(types.size()));
    legend.resize(legend.minimumSizeHint());
    EXPECT_EQ(legend.Shown(), 1);

    ColourBy("mnuColourByAge");
    // All six steps are named, though the tree has files of only three; by type, only the
    // categories present are.
    EXPECT_EQ(LegendNames(),
        (std::vector<std::string> { "This month", "Under a year", "1\u20132 years", "2\u20135 years", "5\u201310 years",
            "10 years and more" }));
    ColourBy("mnuColourByFolder");
    EXPECT_TRUE(legend.isHidden());
}

// From a warm yellow-green to a cold dark blue: each step older is darker
// and its hue further round towards blue.
TEST(TreemapAgeColours, OlderAreDarkerAndColder) {
    for (int s = 1; s < kAgeSteps; ++s) {
        const QColor newer = ToQColor(TreemapView::AgeColour(static_cast<AgeStep>(s - 1)));
        const QColor older = ToQColor(TreemapView::AgeColour(static_cast<AgeStep>(s)));
        EXPECT_LT(older.lightnessF(), newer.lightnessF()) << s;
        EXPECT_GT(older.hslHueF(), newer.hslHueF()) << s;
    }
    // The loop checks only the order; these two pin the ends, in degrees, or a ramp between other
    // hues would pass.
    EXPECT_LT(ToQColor(TreemapView::AgeColour(AgeStep::ThisMonth)).hslHue(), 90) << "yellow-green";
    EXPECT_GT(ToQColor(TreemapView::AgeColour(AgeStep::TenYears)).hslHue(), 220) << "blue";
}

} // namespace

} // namespace velmora
