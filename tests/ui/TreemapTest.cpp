#include "platform/SettingsStore.h"
#include "tests/support/TempDir.h"
#include "tests/ui/MainWindowFixture.h"
#include "tests/ui/SizesKept.h"
#include "ui/TreemapLabels.h"
#include "ui/TreemapWindow.h"
#include "ui/WindowPlace.h"

#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QStatusBar>
#include <QToolTip>

namespace velmora {

namespace {

// Paint events reach a widget only from the test's own repaints: the scan's
// pumps would add steps at times the clock picks.
class OwnPaintsOnly : public QObject {
public:
    bool ours = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::Paint && !ours; }
};

// The scripted tree with /r/b/z listed by itself: tiles of every kind.
class TreemapTest : public MainWindowTest {
protected:
    TreemapTest() { Global::FileThreshold = 500; }

    TreemapView& Map() { return window.Treemap()->View(); }
    void OpenTreemap() {
        Trigger("mnuTreemap");
        ASSERT_NE(window.Treemap(), nullptr);
        ASSERT_TRUE(window.Treemap()->isVisible());
    }
    std::int32_t TileOf(const std::string& path, Tile::Kind kind = Tile::Kind::Dir) {
        const std::vector<Tile>& tiles = Map().Tiles();
        for (std::size_t i = 0; i < tiles.size(); ++i)
            if (tiles[i].item->sPath == path && tiles[i].kind == kind)
                return static_cast<std::int32_t>(i);
        return -1;
    }
    double Area(const std::string& path) {
        const std::int32_t at = TileOf(path);
        return at < 0 ? 0
                      : Map().Tiles()[static_cast<std::size_t>(at)].w * Map().Tiles()[static_cast<std::size_t>(at)].h;
    }
    // A point inside the tile and inside none it holds.
    QPoint Inside(std::int32_t at) {
        EXPECT_GE(at, 0);
        if (at < 0)
            return {};
        const Tile& tile = Map().Tiles()[static_cast<std::size_t>(at)];
        // Its header strip, when it holds others.
        const QPoint point = tile.count > 0 && HasHeader(tile, Map().Layout())
            ? QPoint(static_cast<int>(tile.x + tile.w / 2), static_cast<int>(tile.y + Map().Layout().header / 2))
            : QPoint(static_cast<int>(tile.x + tile.w - 3), static_cast<int>(tile.y + tile.h - 3));
        EXPECT_EQ(TileAt(Map().Tiles(), point.x() + 0.5, point.y() + 0.5), at);
        return point;
    }
    void ClickTile(std::int32_t at, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(&Map(), button, {}, Inside(at));
    }
    // After a scan's refresh or end the treemap is made a step at each
    // paint event, as the event loop delivers them.
    void Settle() {
        for (int steps = 0; !Map().Settled() && steps < 100; ++steps)
            Map().repaint();
        EXPECT_TRUE(Map().Settled());
    }
    void ScanWithTreemap() {
        OpenTreemap();
        ClickGo();
        Settle();
    }
    // Appended, not joined with +: g++ 12 at -O3 warns of a false overlap.
    static std::string Numbered(const char* prefix, int n) { return std::string(prefix).append(std::to_string(n)); }
    // /r holding dirs directories of 100 files each: a picture of many steps.
    void AddWideTree(int dirs) {
        std::vector<ScriptedReader::Entry> top;
        for (int d = 0; d < dirs; ++d) {
            top.push_back(Sub(Numbered("d", d)));
            std::vector<ScriptedReader::Entry> files;
            for (int f = 0; f < 100; ++f)
                files.push_back(File(Numbered("f", f), 1000));
            reader->AddDir(Numbered("/r/d", d), files);
        }
        reader->AddDir("/r", top);
    }
};

TEST_F(TreemapTest, ViewMenuTogglesAWindowOfItsOwnThatKeepsItsPlace) {
    EXPECT_EQ(window.Treemap(), nullptr) << "made when first shown";
    const QRect list = View()->geometry();
    QAction* entry = Control<QAction>("mnuTreemap");
    EXPECT_EQ(entry->shortcut(), QKeySequence(Qt::Key_F9));
    OpenTreemap();
    TreemapWindow* treemap = window.Treemap();
    EXPECT_TRUE(treemap->isWindow());
    EXPECT_TRUE(entry->isChecked());
    EXPECT_EQ(View()->geometry(), list) << "the main window keeps its layout";
    Trigger("mnuTreemap");
    EXPECT_FALSE(treemap->isVisible());
    EXPECT_FALSE(entry->isChecked());
    Trigger("mnuTreemap");
    EXPECT_TRUE(treemap->isVisible());

    // Closed by its own frame: the entry follows, and the place is kept.
    treemap->setGeometry(QRect(70, 80, 640, 410));
    const QRect placed = treemap->geometry();
    treemap->close();
    EXPECT_FALSE(entry->isChecked());
    TestSession other;
    MainWindow second(QStringLiteral("/r"), other.session);
    second.ShowTreemap(true);
    ASSERT_NE(second.Treemap(), nullptr);
    EXPECT_EQ(second.Treemap()->geometry(), placed);
}

TEST_F(TreemapTest, TilesAndRowsSelectEachOther) {
    ScanWithTreemap();
    // A tile's click shows what its row's click shows, and marks the tile.
    ClickRow("/r/a");
    const std::vector<std::string> rowView = Paths();
    window.ShowNode("/r");
    ClickTile(TileOf("/r/a"));
    EXPECT_EQ(Paths(), rowView);
    EXPECT_EQ(Map().Marked(), TileOf("/r/a"));

    ClickRow("/r/a/deep");
    EXPECT_EQ(Map().Marked(), TileOf("/r/a/deep")) << "a row's click marks its tile";
    View()->selectionModel()->setCurrentIndex(
        View()->indexAt(RowPoint("/r/a")), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(Map().Marked(), TileOf("/r/a")) << "so does a row the keys move to";

    // A directory's other files: its view, the rest tile marked.
    ClickTile(TileOf("/r", Tile::Kind::Rest));
    EXPECT_EQ(Paths(), (std::vector<std::string> { "/r", "/r/b", "/r/a" }));
    EXPECT_EQ(Map().Marked(), TileOf("/r", Tile::Kind::Rest));
    ClickTile(TileOf("/r/b/z", Tile::Kind::File));
    EXPECT_EQ(Map().Marked(), TileOf("/r/b/z", Tile::Kind::File));
    ASSERT_TRUE(window.List1().Count() > 0);
    EXPECT_NE(std::find(Paths().begin(), Paths().end(), "/r/b/z"), Paths().end());
}

TEST_F(TreemapTest, DoubleClickGoesDownBackspaceAndTheTopHeaderGoUp) {
    ScanWithTreemap();
    QTest::mouseDClick(&Map(), Qt::LeftButton, {}, Inside(TileOf("/r/a")));
    ASSERT_NE(Map().Top(), nullptr);
    EXPECT_EQ(Map().Top()->sPath, "/r/a");
    EXPECT_EQ(Map().Tiles().front().item->sPath, "/r/a");
    EXPECT_GE(TileOf("/r/a/deep"), 0);
    EXPECT_LT(TileOf("/r/b"), 0);
    QTest::keyClick(&Map(), Qt::Key_Backspace);
    EXPECT_EQ(Map().Top()->sPath, "/r");
    QTest::keyClick(&Map(), Qt::Key_Backspace);
    EXPECT_EQ(Map().Top()->sPath, "/r") << "a root has no parent";

    QTest::mouseDClick(&Map(), Qt::LeftButton, {}, Inside(TileOf("/r/b")));
    EXPECT_EQ(Map().Top()->sPath, "/r/b");
    QTest::mouseDClick(&Map(), Qt::LeftButton, {}, Inside(TileOf("/r/b/z", Tile::Kind::File)));
    EXPECT_EQ(Map().Top()->sPath, "/r/b") << "a file holds no treemap";
    QTest::mouseClick(&Map(), Qt::LeftButton, {}, QPoint(Map().width() / 2, 4));
    EXPECT_EQ(Map().Top()->sPath, "/r");
}

TEST_F(TreemapTest, RightClickOpensTheItemMenuForTheTile) {
    ScanWithTreemap();
    for (const auto& [path, kind, opened] : { std::tuple { "/r/a", Tile::Kind::Dir, "xdg-open file:///r/a" },
             std::tuple { "/r", Tile::Kind::Rest, "xdg-open file:///r" } }) {
        started.clear();
        ClickTile(TileOf(path, kind), Qt::RightButton);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr) << path;
        EXPECT_EQ(menu->objectName(), QStringLiteral("mnuItem"));
        menu->close();
        Trigger("mnuOpen");
        EXPECT_EQ(started, std::vector<std::string> { opened }) << path;
        QApplication::processEvents(); // the right-clicked item is let go
    }
}

TEST_F(TreemapTest, PointerShowsPathSizeAndFiles) {
    ScanWithTreemap();
    window.Treemap()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.Treemap()));
    const std::vector<std::pair<std::int32_t, QString>> cases = {
        { TileOf("/r/a"), QStringLiteral("/r/a\nSize: 101 bytes\nFiles: 2") },
        { TileOf("/r/b/z", Tile::Kind::File), QStringLiteral("/r/b/z\nSize: 1,000 bytes") },
        { TileOf("/r", Tile::Kind::Rest),
            QStringLiteral("Files of /r not listed by themselves\nSize: 10 bytes\nFiles: 1") },
    };
    for (const auto& [tile, text] : cases) {
        EXPECT_EQ(Map().Describe(tile), text);
        const QPoint at = Inside(tile);
        QMouseEvent move(QEvent::MouseMove, at, Map().mapToGlobal(at), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(&Map(), &move);
        QString line = text;
        EXPECT_EQ(window.Treemap()->statusBar()->currentMessage(), line.replace(u'\n', QStringLiteral("   ")));
        QHelpEvent help(QEvent::ToolTip, at, Map().mapToGlobal(at));
        QApplication::sendEvent(&Map(), &help);
        EXPECT_EQ(QToolTip::text(), text);
    }
    QToolTip::hideText();
}

// View > Sizes reaches the tooltips and the status bar, under the pointer at once.
TEST_F(TreemapTest, SizesShowAsViewSizesHasThem) {
    const SizesKept kept;
    reader->AddDir("/r/b", { File("z", 1536) });
    ScanWithTreemap();
    const std::int32_t file = TileOf("/r/b/z", Tile::Kind::File);
    const QPoint at = Inside(file);
    QMouseEvent move(QEvent::MouseMove, at, Map().mapToGlobal(at), Qt::NoButton, Qt::NoButton, {});
    QApplication::sendEvent(&Map(), &move);
    EXPECT_EQ(window.Treemap()->statusBar()->currentMessage(), QStringLiteral("/r/b/z   Size: 1,536 bytes"));

    Trigger("mnuSizesReadable");
    EXPECT_EQ(window.Treemap()->statusBar()->currentMessage(), QStringLiteral("/r/b/z   Size: 1.50 KiB"));
    EXPECT_EQ(Map().Describe(TileOf("/r/a")), QStringLiteral("/r/a\nSize: 101 B\nFiles: 2"));
    EXPECT_EQ(Map().Describe(TileOf("/r", Tile::Kind::Rest)),
        QStringLiteral("Files of /r not listed by themselves\nSize: 10 B\nFiles: 1"));
    QHelpEvent help(QEvent::ToolTip, at, Map().mapToGlobal(at));
    QApplication::sendEvent(&Map(), &help);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("/r/b/z\nSize: 1.50 KiB"));
    QToolTip::hideText();

    Trigger("mnuSizesBytes");
    EXPECT_EQ(window.Treemap()->statusBar()->currentMessage(), QStringLiteral("/r/b/z   Size: 1,536 bytes"));
}

TEST_F(TreemapTest, FollowsTheScanRecalculateAndANewGo) {
    OpenTreemap();
    // A refresh in the middle of the scan: /r/b done, /r/a not yet read.
    bool refreshed = false;
    reader->onOpen = [&](const std::string& path) {
        if (path != "/r/a" || refreshed)
            return;
        refreshed = true;
        scripted.session.Refresh();
        Settle();
        EXPECT_GT(Area("/r/b"), 0);
        EXPECT_EQ(TileOf("/r/a"), -1) << "nothing counted there yet";
        EXPECT_NE(Map().Describe(0).indexOf(QStringLiteral("Still being scanned")), -1);
        EXPECT_TRUE(Map().Tiles().front().unfinished);
        EXPECT_FALSE(Map().Tiles()[static_cast<std::size_t>(TileOf("/r/b"))].unfinished);
    };
    ClickGo();
    Settle();
    EXPECT_TRUE(refreshed);
    EXPECT_EQ(Map().Describe(0).indexOf(QStringLiteral("Still being scanned")), -1);
    EXPECT_NEAR(Area("/r/b") / Area("/r/a"), 1000.0 / 101, 1e-6);

    reader->AddDir("/r/b", { File("z", 3000) });
    ClickRow("/r/b");
    Trigger("mnuRecalculate");
    Settle();
    EXPECT_NEAR(Area("/r/b") / Area("/r/a"), 3000.0 / 101, 1e-6);

    // A new Go empties the store: the tiles of the old items answer nothing.
    const QPoint old = Inside(TileOf("/r/b"));
    bool clicked = false;
    reader->onOpen = [&](const std::string& path) {
        if (path != "/r" || clicked)
            return;
        clicked = true;
        const std::vector<std::string> before = Paths();
        QTest::mouseClick(&Map(), Qt::LeftButton, {}, old);
        EXPECT_TRUE(Map().Tiles().empty());
        EXPECT_EQ(Paths(), before);
        EXPECT_EQ(Map().Describe(0), QString());
    };
    ClickGo();
    Settle();
    EXPECT_TRUE(clicked);
    EXPECT_GT(Area("/r/a"), 0);
}

// A Go on another start directory shows its root, also where the treemap
// had gone down into a directory the new scan holds too; the old picture
// goes with the Go, and the new one comes at the first pump after the root
// has a size, before any refresh.
TEST_F(TreemapTest, AGoShowsItsNewRootFromTheFirstPicture) {
    Control<QLineEdit>("StartDir")->setText(QStringLiteral("/r/a"));
    ScanWithTreemap();
    // As a double click on its tile does.
    Map().ShowTop("/r/a/deep");
    ASSERT_EQ(Map().Tiles().front().item->sPath, "/r/a/deep");

    Control<QLineEdit>("StartDir")->setText(QStringLiteral("/r"));
    std::vector<std::string> seen;
    reader->onOpen = [&](const std::string& path) {
        if (path == "/r") {
            // Only the new root is there, with no size yet.
            EXPECT_TRUE(Map().Tiles().empty());
        } else if (path == "/r/b" && seen.empty()) {
            // /r is read: its own file counts.
            window.HandleEvents();
            Settle();
            for (const Tile& tile : Map().Tiles())
                seen.push_back(tile.item->sPath.str() + (tile.kind == Tile::Kind::Rest ? " rest" : ""));
        }
    };
    ClickGo();
    EXPECT_EQ(seen, std::vector<std::string>({ "/r", "/r rest" }));
    Settle();
    EXPECT_EQ(Map().Top()->sPath, "/r");
    EXPECT_EQ(Map().Tiles().front().item->sPath, "/r");
    EXPECT_GT(Area("/r/a"), 0);

    // So do snapshots opened in its place.
    Map().ShowTop("/r/a");
    TempDir tmp;
    Write(tmp / "up.json", R"([1,2,{},[{"name":"/"},[{"name":"r"},[{"name":"a"},{"name":"x","asize":5}]]]])");
    ASSERT_TRUE(window.OpenSnapshotFiles({ QString::fromStdString(tmp / "up.json") }));
    Settle();
    EXPECT_EQ(Map().Tiles().front().item->sPath, "/");
}

// Refreshes that come faster than a picture is made (RefreshTime 1 on a
// large tree): the layout and picture under way end and are shown before
// the next begin, so the picture follows the scan a refresh behind, never
// the whole scan. Each step here does the least it can, and a refresh
// comes after every few steps.
TEST_F(TreemapTest, KeepsUpWithRefreshesFasterThanItsPictures) {
    constexpr int kDirs = 60;
    AddWideTree(kDirs);
    OpenTreemap();
    Map().stepDone = [] { return true; };
    OwnPaintsOnly paints;
    Map().installEventFilter(&paints);
    std::vector<int> pictures;
    std::vector<int> shown; // directories read that the tiles hold
    reader->onOpen = [&](const std::string& path) {
        if (path == "/r")
            return;
        scripted.session.Refresh();
        paints.ours = true;
        for (int step = 0; step < 4; ++step)
            Map().repaint();
        paints.ours = false;
        pictures.push_back(Map().pictures);
        shown.push_back(static_cast<int>(std::count_if(Map().Tiles().begin(), Map().Tiles().end(),
            [](const Tile& tile) { return tile.kind == Tile::Kind::Dir && tile.item->sParent == "/r"; })));
    };
    ClickGo();
    ASSERT_EQ(pictures.size(), static_cast<std::size_t>(kDirs));
    EXPECT_GT(pictures.back(), pictures[kDirs / 2]) << "pictures come all through the scan";
    EXPECT_GE(shown.back(), kDirs * 3 / 4) << "the tiles lag the scan by the making of one picture";
    Map().removeEventFilter(&paints);
    Map().stepDone = nullptr;
    Settle();
    EXPECT_GT(Area("/r/d0"), 0) << "read last";
}

// Items leave the store while a layout or a picture is made in steps, at
// each step in turn: what the view held is dropped, never read (ASan), and
// the next refresh shows the store as it is.
TEST_F(TreemapTest, ItemsLeavingMidPictureAreNeverRead) {
    AddWideTree(60);
    ScanWithTreemap();
    Map().stepDone = [] { return true; };
    for (int steps = 1; steps <= 8; ++steps) {
        SCOPED_TRACE(steps);
        Map().Refresh(true);
        for (int step = 0; step < steps; ++step)
            Map().repaint();
        const std::string gone = Numbered("/r/d", steps);
        ASSERT_TRUE(scripted.session.Items.Remove(gone));
        Settle();
        EXPECT_EQ(Map().Describe(0), QString()) << "nothing held is described";
        Map().Refresh();
        EXPECT_EQ(TileOf(gone), -1);
        EXPECT_GT(Area(Numbered("/r/d", steps + 1)), 0);
    }
    Map().stepDone = nullptr;
}

// Names cut at the end, paths at the start, and left out where too little
// of them would show.
TEST_F(TreemapTest, LabelsAreCutAtTheEndOrLeftOut) {
    OpenTreemap();
    const QFontMetrics metrics = Map().fontMetrics();
    const QString name = QStringLiteral("libcublasLt.so.13");
    const QString path = QStringLiteral("/usr/lib/x86_64-linux-gnu/libcublasLt.so.13");
    const auto width = [&](const char* text) { return metrics.horizontalAdvance(QString::fromUtf8(text)); };
    struct Case {
        QString text;
        int width;
        QString shown; // empty: left out
        bool isPath;
    };
    const std::vector<Case> cases = {
        { name, width("libcublasLt.so.13"), name, false },
        { name, width("libcublasLt.s…"), QStringLiteral("libcublasLt.s…"), false },
        { name, width("lib…"), QStringLiteral("lib…"), false },
        { name, width("li…"), QString(), false },
        { name, 0, QString(), false },
        { path, width("/usr/lib/x86_64-linux-gnu/libcublasLt.so.13"), path, true },
        { path, width("…/x86_64-linux-gnu/libcublasLt.so.13"), QStringLiteral("…/x86_64-linux-gnu/libcublasLt.so.13"),
            true },
        { path, width("…/libcublasLt.so.13") + 2, QStringLiteral("…/libcublasLt.so.13"), true },
        { path, width("libcublasLt.s…"), QStringLiteral("libcublasLt.s…"), true },
        { path, width("li…"), QString(), true },
    };
    for (const Case& c : cases) {
        const QString shown = c.isPath ? ElidePath(metrics, c.text, c.width) : ElideName(metrics, c.text, c.width);
        EXPECT_EQ(shown, c.shown) << c.text.toStdString() << " in " << c.width;
        EXPECT_LE(metrics.horizontalAdvance(shown), c.width);
    }
}

// The hues go to the children of "Entire System"'s one root, each its own,
// and by name: a sibling leaving the store repaints none of the others.
TEST_F(TreemapTest, HuesGoByNameToTheChildrenOfTheDirectoryShown) {
    reader->AddDir("/r", { Sub("a"), Sub("b"), Sub("c"), File("f", 10) });
    reader->AddDir("/r/c", { File("w", 500) });
    Control<QLineEdit>("StartDir")->setText(QStringLiteral("/r;"));
    ScanWithTreemap();
    ASSERT_EQ(Map().Top()->sPath, kEntireSystem);
    const auto hue = [&](std::int32_t tile) {
        const Colour c = Map().TileColour(tile);
        return QColor::fromRgbF(static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b)).hsvHue();
    };
    const std::vector<std::pair<std::string, Tile::Kind>> children = { { "/r/a", Tile::Kind::Dir },
        { "/r/b", Tile::Kind::Dir }, { "/r/c", Tile::Kind::Dir }, { "/r", Tile::Kind::Rest } };
    std::map<std::string, int> before;
    for (const auto& [path, kind] : children) {
        ASSERT_GE(TileOf(path, kind), 0) << path;
        before[path] = hue(TileOf(path, kind));
    }
    EXPECT_EQ(std::set<int>({ before["/r/a"], before["/r/b"], before["/r/c"], before["/r"] }).size(), 4u);
    // What lies in a child takes its hue.
    EXPECT_EQ(hue(TileOf("/r/b/z", Tile::Kind::File)), before["/r/b"]);
    EXPECT_EQ(hue(TileOf("/r/a/deep")), before["/r/a"]);

    // As Move to Trash leaves it.
    ASSERT_TRUE(scripted.session.Items.Remove("/r/b"));
    Map().Refresh();
    Settle();
    EXPECT_LT(TileOf("/r/b"), 0);
    for (const auto& [path, kind] : children) {
        if (path != "/r/b") {
            EXPECT_EQ(hue(TileOf(path, kind)), before[path]) << path;
        }
    }
}

// Beside the main window within the screen: on the right where it fits,
// else the left, else the side with more room, never over the screen's edge.
TEST_F(TreemapTest, OpensBesideTheMainWindowWithinTheScreen) {
    const QRect screen(0, 0, 1000, 700);
    struct Case {
        const char* name;
        QRect main;
        QSize wanted;
        QRect placed;
    };
    const std::vector<Case> cases = {
        { "room on the right", QRect(0, 50, 400, 500), QSize(500, 400), QRect(408, 50, 500, 400) },
        { "room on the left only", QRect(520, 50, 400, 500), QSize(500, 400), QRect(12, 50, 500, 400) },
        { "neither: narrowed to the larger room", QRect(300, 50, 400, 500), QSize(500, 400), QRect(708, 50, 292, 400) },
        { "neither, too little room: kept within the screen", QRect(50, 50, 850, 500), QSize(500, 400),
            QRect(500, 50, 500, 400) },
        { "larger than the screen, its top raised", QRect(0, 500, 200, 150), QSize(1200, 800),
            QRect(208, 0, 792, 700) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlaceBeside(c.main, screen, c.wanted), c.placed) << c.name;
}

// Through the windows, on every screen there is: ctest runs this once more
// on two offscreen screens of desktop sizes (tests/ui/offscreen-screens.json),
// where there is room beside the main window; on the default 800 x 600 one
// there is none, and the treemap still keeps within the screen.
TEST_F(TreemapTest, OpensBesideTheMainWindowOnTheScreensThere) {
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect available = screen->availableGeometry();
        SCOPED_TRACE(screen->name().toStdString());
        for (const bool onTheLeft : { true, false }) {
            SCOPED_TRACE(onTheLeft ? "main on the left" : "main on the right");
            ASSERT_TRUE(WriteSettings("Velmora", "Treemap", { { "Geometry", "" } }));
            TestSession other;
            MainWindow main(QStringLiteral("/r"), other.session);
            main.show();
            const QSize size(main.minimumSizeHint().expandedTo(QSize(500, 400)));
            const QPoint at = onTheLeft ? available.topLeft() : available.topRight() - QPoint(size.width() + 20, 0);
            main.setGeometry(QRect(at + QPoint(10, 30), size));
            main.ShowTreemap(true);
            ASSERT_NE(main.Treemap(), nullptr);
            const QRect placed = main.Treemap()->frameGeometry();
            EXPECT_TRUE(available.contains(placed))
                << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height();
            const bool room = available.width() >= main.frameGeometry().width() + 2 * 400;
            if (room) {
                EXPECT_FALSE(placed.intersects(main.frameGeometry()));
                EXPECT_EQ(placed.left() > main.frameGeometry().left(), onTheLeft);
            }
            main.Treemap()->close();
        }
    }
    // A place kept off every screen is not restored.
    OpenTreemap();
    QRect everything;
    for (QScreen* screen : QGuiApplication::screens())
        everything |= screen->geometry();
    window.Treemap()->setGeometry(QRect(everything.bottomRight() + QPoint(4000, 4000), QSize(300, 200)));
    window.Treemap()->close();
    TestSession other;
    MainWindow second(QStringLiteral("/r"), other.session);
    second.show();
    second.ShowTreemap(true);
    ASSERT_NE(second.Treemap(), nullptr);
    EXPECT_TRUE(second.screen()->availableGeometry().contains(second.Treemap()->frameGeometry()));
}

} // namespace

} // namespace velmora
