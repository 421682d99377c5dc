// The "% of Parent" column against the store, ties sorting parents first, and
// View > Share Column in the window.
#include "platform/SettingsStore.h"
#include "tests/support/SettingsKept.h"
#include "tests/ui/MainWindowFixture.h"
#include "ui/NodeView.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QImage>
#include <QLocale>
#include <QStatusBar>
#include <QTableView>
#include <QTest>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velmora {

namespace {

// Builds a small tree of items by hand and shows it in a real list, without any scan. Tests set
// sizes through Add(), fill the rows with Show() or ExpandAll(), and read them back as text.
class ShareTest : public SettingsKept {
protected:
    // In Fatal mode the tester ends the process as soon as the model breaks the rules of
    // QAbstractItemModel, so each fill, clear and sort in these tests checks the model's signals
    // as well.
    ShareTest()
        : list(&view)
        , panels(&bar)
        , tester(&list.Model(), QAbstractItemModelTester::FailureReportingMode::Fatal) {
        SetUpColumns(list);
        view.resize(800, 400);
        view.show();
    }
    ~ShareTest() override { QLocale::setDefault(m_locale); }

    // Nothing here adds a child's size to its parent, so callers must give each parent a total
    // that already covers its children. The item counts as done, and its local figures are not
    // set.
    void Add(
        const std::string& path, const std::string& parent, double size, int files = 0, const Text& type = TypeDir()) {
        auto item = std::make_shared<tItem>();
        item->sPath = Text(path);
        item->sParent = Text(parent);
        item->sType = type;
        item->nSize = size;
        item->iFiles = files;
        item->bDone = kTrue;
        items.Add(item);
    }
    // Can be called again and again on the same list. The sort key and order outlast the refill,
    // which SortsByShare relies on.
    void Show(const std::string& key) {
        list.Clear();
        FillNodeView(list, panels, items, key);
    }
    // Each row's path and the column's text, in the order shown.
    std::vector<std::string> Paths() const {
        std::vector<std::string> paths;
        for (int r = 0; r < list.Count(); ++r)
            paths.push_back(list.Text(r, RowModel::PathColumn).toStdString());
        return paths;
    }
    // Keyed by path, so a comparison ignores the order of the rows but still notices a missing or
    // extra path.
    std::map<std::string, std::string> Shares() const {
        std::map<std::string, std::string> shares;
        for (int r = 0; r < list.Count(); ++r)
            shares[list.Text(r, RowModel::PathColumn).toStdString()]
                = list.Text(r, RowModel::ShareColumn).toStdString();
        return shares;
    }

    // The order of declaration matters: list and panels hold the addresses of view and bar, and
    // tester watches the list's model. Each is built after what it points to and destroyed before
    // it.
    QTableView view;
    QStatusBar bar;
    ReportList list;
    StatusPanels panels;
    QAbstractItemModelTester tester;
    ItemStore items;

private:
    // A default-constructed QLocale is a copy of the default at that moment, taken before a test
    // body can change it.
    QLocale m_locale;
};

// Each item's share of its parent in the store, whichever view shows it; a
// root's of "Entire System", which is whole; nothing of a parent of nothing.
TEST_F(ShareTest, SharesOfTheParentInTheStore) {
    Add(kEntireSystem, "", 600, 6, Text());
    Add("/a", kEntireSystem, 500, 5);
    Add("/a/x", "/a", 300, 3);
    Add("/a/big", "/a", 150, 0, TypeFile());
    Add("/a/x/y", "/a/x", 200, 1);
    Add("/a/x/y/empty", "/a/x/y", 0);
    Add("/a/x/y/empty/none", "/a/x/y/empty", 0);
    Add("/b", kEntireSystem, 100, 1);
    // Each figure is the item's size over its parent's: /a is 500 / 600, or 83.3 %, and /a/x/y is
    // 200 / 300, or 66.7 %. The item "none" has a parent of size zero and must show 0.0 %, not the
    // outcome of a division by zero.
    const std::map<std::string, std::string> expected = { { "Entire System", "100.0 %" }, { "/a", "83.3 %" },
        { "/a/x", "60.0 %" }, { "/a/big", "30.0 %" }, { "/a/x/y", "66.7 %" }, { "/a/x/y/empty", "0.0 %" },
        { "/a/x/y/empty/none", "0.0 %" }, { "/b", "16.7 %" } };
    // Picks the expected shares of the rows on show. at() throws on a path missing from the table,
    // so a mistyped path cannot pass unnoticed.
    auto expectedOf = [&](const std::vector<std::string>& paths) {
        std::map<std::string, std::string> some;
        for (const std::string& path : paths)
            some[path] = expected.at(path);
        return some;
    };

    // A view holds the ancestors of its key, the key itself and its direct children, so /b and
    // /a/big are absent here.
    Show("/a/x/y/empty");
    EXPECT_EQ(Shares(), expectedOf({ "Entire System", "/a", "/a/x", "/a/x/y", "/a/x/y/empty", "/a/x/y/empty/none" }));
    Show("/a/big");
    EXPECT_EQ(Shares(), expectedOf({ "Entire System", "/a", "/a/big" }));
    Show(kEntireSystem);
    EXPECT_EQ(Shares(), expectedOf({ "Entire System", "/a", "/b" }));
    ExpandAll(list, items);
    EXPECT_EQ(Shares(), expected);
    list.Clear();
    // The list now holds this row alone. Its share is still 60.0 %, which shows that the parent's
    // size comes from the store and not from another row.
    AddRow(list, items, "/a/x");
    EXPECT_EQ(Shares(), expectedOf({ "/a/x" }));

    // The row is already in the list when the locale changes, so its text has to be formatted when
    // asked for, not when the row is added.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(list.Text(0, RowModel::ShareColumn), QStringLiteral("60,0 %"));
}

TEST_F(ShareTest, TheOnlyRootIsWhole) {
    Add("/r", "", 0);
    Add("/r/a", "/r", 0);
    Show("/r");
    // Root and child are both of size zero, yet the root is whole by definition, while the child
    // has no share of nothing.
    EXPECT_EQ(Shares(), (std::map<std::string, std::string> { { "/r", "100.0 %" }, { "/r/a", "0.0 %" } }));
    // A size not yet in its parent (a directory found, not read) shows as
    // all of it, never more.
    items.Find("/r")->nSize = 100;
    // Plain division would give 4096 / 100, or 4096.0 %.
    items.Find("/r/a")->nSize = 4096;
    Show("/r");
    EXPECT_EQ(Shares().at("/r/a"), "100.0 %");
}

// The bar is as long as the share; on a row not selected, in the highlight colour.
TEST_F(ShareTest, BarsAsLongAsTheShares) {
    Add("/r", "", 400);
    Add("/r/quarter", "/r", 100);
    Add("/r/none", "/r", 0);
    Show("/r");
    view.horizontalHeader()->setSectionHidden(RowModel::ShareColumn, false);
    // A selected row would be painted in the highlight colour itself, and its bar could not be
    // told from the background.
    view.selectionModel()->clear();
    const QImage shot = view.viewport()->grab().toImage();
    const QColor highlight = view.palette().color(QPalette::Active, QPalette::Highlight);
    auto barOf = [&](const std::string& path) {
        for (int r = 0; r < list.Count(); ++r) {
            if (list.Text(r, RowModel::PathColumn).toStdString() != path)
                continue;
            const QRect cell = view.visualRect(list.Model().index(r, RowModel::ShareColumn));
            // Counts the highlighted pixels along the middle line of the cell, which gives the
            // length of the bar.
            int lit = 0;
            for (int x = cell.left(); x <= cell.right(); ++x)
                lit += shot.pixelColor(x, cell.center().y()) == highlight;
            return lit;
        }
        // The 0 returned below would satisfy the check on "/r/none", so a missing row has to be
        // reported here.
        ADD_FAILURE() << "no row " << path;
        return 0;
    };
    // The root's bar is the scale for the others, so the test needs no knowledge of the cell's
    // margins. If it is 80 pixels long, the quarter may measure 19 to 21. The minimum keeps that
    // tolerance of one pixel from hiding a missing bar.
    const int whole = barOf("/r");
    EXPECT_GT(whole, 8);
    EXPECT_NEAR(barOf("/r/quarter"), whole / 4.0, 1.0);
    EXPECT_EQ(barOf("/r/none"), 0);
}

// One sort of the same tree: order 1 is descending, 0 ascending, and paths lists the rows expected
// from top to bottom.
struct TieRow {
    const char* name;
    int column;
    int order;
    const char* shown; // the view's key; empty for Expand All
    std::vector<std::string> paths;
};

class TieTest : public ShareTest, public testing::WithParamInterface<TieRow> { };

// Equal figures put an item below its ancestors in either order; siblings
// keep the order in which they were added.
TEST_P(TieTest, ParentsFirst) {
    // The chain from "Entire System" down to /usr/lib ties at 10, and the remaining items tie at
    // 0, so both kinds of tie appear in each sort by size.
    Add(kEntireSystem, "", 10, 2, Text());
    Add("/", kEntireSystem, 10, 2);
    Add("/usr", "/", 10, 2);
    Add("/usr/lib", "/usr", 10, 2);
    Add("/usr/empty", "/usr", 0);
    Add("/usr/void", "/usr", 0);
    Add("/usr/lib/zero", "/usr/lib", 0);
    if (*GetParam().shown)
        Show(GetParam().shown);
    else
        ExpandAll(list, items);
    list.SetSortKey(GetParam().column);
    list.SetSortOrder(GetParam().order);
    EXPECT_EQ(Paths(), GetParam().paths);
}

const std::vector<std::string> kDown = { "Entire System", "/", "/usr", "/usr/lib", "/usr/empty", "/usr/void" };
// Not kDown reversed: the two groups change places, but the order within each stays the same.
const std::vector<std::string> kUp = { "/usr/empty", "/usr/void", "Entire System", "/", "/usr", "/usr/lib" };

// Add() sets no local figures, so in the two local columns all rows tie and kDown is expected even
// when ascending. Expand All brings in /usr/lib/zero, which joins the other zeros in the order
// they were added.
INSTANTIATE_TEST_SUITE_P(Columns, TieTest,
    testing::Values(TieRow { "sizeDescending", RowModel::SizeColumn, 1, "/usr", kDown },
        TieRow { "sizeAscending", RowModel::SizeColumn, 0, "/usr", kUp },
        TieRow { "filesDescending", RowModel::FilesColumn, 1, "/usr", kDown },
        TieRow { "filesAscending", RowModel::FilesColumn, 0, "/usr", kUp },
        TieRow { "localSizeDescending", RowModel::LocalSizeColumn, 1, "/usr", kDown },
        TieRow { "localFilesAscending", RowModel::LocalFilesColumn, 0, "/usr", kDown },
        TieRow { "shareDescending", RowModel::ShareColumn, 1, "/usr", kDown },
        TieRow { "shareAscending", RowModel::ShareColumn, 0, "/usr", kUp },
        TieRow { "expandAllAscending", RowModel::SizeColumn, 0, "",
            { "/usr/empty", "/usr/void", "/usr/lib/zero", "Entire System", "/", "/usr", "/usr/lib" } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShareTest, SortsByShare) {
    Add("/r", "", 100);
    Add("/r/a", "/r", 20);
    Add("/r/b", "/r", 50);
    Add("/r/c", "/r", 30);
    Add("/r/b/all", "/r/b", 50);
    Show("/r/b");
    list.SetSortKey(RowModel::ShareColumn);
    list.SetSortOrder(1);
    // /r and /r/b/all are both at 100.0 %, so the ancestor comes first. /r/b has only 50.0 % and
    // falls below its own child: parents lead in ties, not in general.
    EXPECT_EQ(Paths(), (std::vector<std::string> { "/r", "/r/b/all", "/r/b" }));
    Show("/r");
    EXPECT_EQ(Paths(), (std::vector<std::string> { "/r", "/r/b", "/r/c", "/r/a" }));
    list.SetSortOrder(0);
    EXPECT_EQ(Paths(), (std::vector<std::string> { "/r/a", "/r/c", "/r/b", "/r" }));
}

using ShareWindowTest = MainWindowTest;

// The entry shows the column after Size, as the header places it, and
// keeps its state; the other columns keep their numbers and widths.
TEST_F(ShareWindowTest, TheEntryShowsTheColumnAndKeepsIt) {
    QHeaderView* header = View()->horizontalHeader();
    std::vector<int> widths;
    for (int c = 0; c < RowModel::ShareColumn; ++c)
        widths.push_back(header->sectionSize(c));
    auto* entry = Control<QAction>("mnuShareColumn");
    ASSERT_TRUE(entry->isCheckable());
    EXPECT_FALSE(entry->isChecked());
    ClickGo();
    // Narrows the list to /r, /r/a and /r/a/deep, the three rows whose shares are compared below.
    ClickRow("/r/a");

    Trigger("mnuShareColumn");
    EXPECT_TRUE(entry->isChecked());
    EXPECT_FALSE(header->isSectionHidden(RowModel::ShareColumn));
    // The visual index is the place on screen, the logical index the column's number. The column
    // is moved on screen alone, so the numbers of the others still hold.
    EXPECT_EQ(header->visualIndex(RowModel::ShareColumn), header->visualIndex(RowModel::SizeColumn) + 1);
    EXPECT_EQ(header->sectionViewportPosition(RowModel::ShareColumn),
        header->sectionViewportPosition(RowModel::SizeColumn) + header->sectionSize(RowModel::SizeColumn));
    EXPECT_EQ(
        View()->model()->headerData(RowModel::ShareColumn, Qt::Horizontal).toString(), QStringLiteral("% of Parent"));
    // Stored as soon as the entry is clicked, while the window is still open.
    EXPECT_EQ(ReadSetting("Velmora", "View", "ShareColumn"), "1");
    // /r 1111, /r/a 101, /r/a/deep 1.
    std::vector<std::string> shares;
    for (int r = 0; r < window.List1().Count(); ++r)
        shares.push_back(window.List1().Text(r, RowModel::ShareColumn).toStdString());
    EXPECT_EQ(Paths(), (std::vector<std::string> { "/r", "/r/a", "/r/a/deep" }));
    // 101 / 1111 is 9.09 %, shown as 9.1, and 1 / 101 is 0.99 %, shown as 1.0.
    EXPECT_EQ(shares, (std::vector<std::string> { "100.0 %", "9.1 %", "1.0 %" }));
    for (int c = 0; c < RowModel::ShareColumn; ++c)
        EXPECT_EQ(header->sectionSize(c), widths[static_cast<std::size_t>(c)]) << c;

    // Clicks on its header sort by it, as on any other.
    ClickHeader(RowModel::ShareColumn);
    EXPECT_EQ(window.List1().SortKey(), RowModel::ShareColumn);
    ClickHeader(RowModel::ShareColumn);
    // The second click leaves the order ascending: 1.0 %, 9.1 %, 100.0 %.
    EXPECT_EQ(Paths(), (std::vector<std::string> { "/r/a/deep", "/r/a", "/r" }));

    Trigger("mnuShareColumn");
    EXPECT_TRUE(header->isSectionHidden(RowModel::ShareColumn));
    EXPECT_EQ(ReadSetting("Velmora", "View", "ShareColumn"), "0");
}

// A width dragged with the mouse comes back in the next window, with the
// column shown; one no one could have dragged to loads as the default.
TEST_F(ShareWindowTest, StateAndWidthKeptForTheNextWindow) {
    int defaultWidth = 0;
    {
        TestSession other;
        MainWindow first(QString(), other.session);
        first.show();
        QHeaderView* header = first.List1().View()->horizontalHeader();
        first.findChild<QAction*>(QStringLiteral("mnuShareColumn"))->trigger();
        // Read after the column is shown, because QHeaderView gives a hidden section a size of 0.
        defaultWidth = header->sectionSize(RowModel::ShareColumn);
        // The last pixel of the section, where the header takes a press as the start of a resize.
        // A section at 300 that is 100 wide gives 399.
        const int edge = header->sectionViewportPosition(RowModel::ShareColumn) + defaultWidth - 1;
        const int y = header->height() / 2;
        QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(edge, y));
        QTest::mouseMove(header->viewport(), QPoint(edge + 20, y));
        QTest::mouseMove(header->viewport(), QPoint(edge + 40, y));
        QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(edge + 40, y));
        ASSERT_EQ(header->sectionSize(RowModel::ShareColumn), defaultWidth + 40);
    }
    // Read after the block, when the first window is gone and anything it saves on closing has
    // been saved.
    EXPECT_EQ(ReadSetting("Velmora", "View", "ShareColumnWidth"), std::to_string(defaultWidth + 40));
    // Opens a fresh window with a session of its own, so what it shows can only come from the
    // stored settings. Each call also checks that the column is still ticked and visible.
    auto widthInNext = [] {
        TestSession other;
        MainWindow next(QString(), other.session);
        QHeaderView* header = next.List1().View()->horizontalHeader();
        EXPECT_TRUE(next.findChild<QAction*>(QStringLiteral("mnuShareColumn"))->isChecked());
        EXPECT_FALSE(header->isSectionHidden(RowModel::ShareColumn));
        return header->sectionSize(RowModel::ShareColumn);
    };
    EXPECT_EQ(widthInNext(), defaultWidth + 40);
    // Each value overwrites the last, and a bad width must not hide the column either. "120px"
    // starts with a usable number but must be refused as a whole.
    for (const char* width : { "", "wide", "-5", "0", "99999", "120px" }) {
        ASSERT_TRUE(WriteSettings("Velmora", "View", { { "ShareColumnWidth", width } }));
        EXPECT_EQ(widthInNext(), defaultWidth) << width;
    }
    // The fixture's window, made before, stays as it was.
    EXPECT_TRUE(View()->horizontalHeader()->isSectionHidden(RowModel::ShareColumn));
}

} // namespace

} // namespace velmora
