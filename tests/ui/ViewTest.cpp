/*
 * Checks how stored items turn into rows on a real table view and into status panel texts: number
 * formats, the rows of a view, sorting, selection, column widths and elision. Tests on the
 * ViewTest fixture fill the item store with Add, then call Show, which empties the list and fills
 * it again from the store for one key. Results are read back as cell texts, selected rows, widget
 * sizes or painted pixels. The default locale and Global::FreeLetter are process-wide, so a test
 * sets them before the call that depends on them.
 */
#include "model/Global.h"
#include "platform/FreeSpace.h"
#include "tests/support/SettingsKept.h"
#include "ui/NodeView.h"
#include "ui/NumberText.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QStatusBar>
#include <QTableView>
#include <QToolTip>

#include <gtest/gtest.h>

#include <sys/statvfs.h>

namespace velmora {

namespace {

// The value is formatted under the given locale and padded on the left to width characters; text
// is the expected result in UTF-8.
struct NumberRow {
    QLocale::Language language;
    QLocale::Territory territory;
    double value;
    int width;
    const char* text;
};

class NumberTextTest : public testing::TestWithParam<NumberRow> { };

TEST_P(NumberTextTest, GroupsAndPads) {
    const NumberRow& row = GetParam();
    // NumberText takes no locale argument, so the case's locale has to be made the default before
    // the call.
    QLocale::setDefault(QLocale(row.language, row.territory));
    EXPECT_EQ(NumberText(row.value, row.width), QString::fromUtf8(row.text));
    // The check above is an EXPECT, which does not leave the function, so the locale is put back
    // after a mismatch too.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

// A value of 1,000,000 takes nine characters, so width 15 puts six spaces before it. Zero is
// expected as blanks only, or as an empty string at width 0. 9007199254740992 is 2^53, up to which
// a double holds every whole number exactly. The C locale is expected to group with commas too.
INSTANTIATE_TEST_SUITE_P(Locales, NumberTextTest,
    testing::Values(NumberRow { QLocale::English, QLocale::UnitedStates, 1e6, 15, "      1,000,000" },
        NumberRow { QLocale::English, QLocale::UnitedStates, 0, 15, "               " },
        NumberRow { QLocale::English, QLocale::UnitedStates, 0, 7, "       " },
        NumberRow { QLocale::English, QLocale::UnitedStates, 0, 0, "" },
        NumberRow { QLocale::English, QLocale::UnitedStates, 999, 7, "    999" },
        // Wider than the column: no padding.
        NumberRow { QLocale::English, QLocale::UnitedStates, 1e13, 15, "10,000,000,000,000" },
        NumberRow { QLocale::English, QLocale::UnitedStates, 12345678, 7, "12,345,678" },
        NumberRow { QLocale::English, QLocale::UnitedStates, 9007199254740992.0, 0, "9,007,199,254,740,992" },
        NumberRow { QLocale::German, QLocale::Germany, 1234567, 0, "1.234.567" },
        NumberRow { QLocale::C, QLocale::AnyTerritory, 1234567, 0, "1,234,567" }));

// A list on a real view, with the columns of the main window.
class ViewTest : public SettingsKept {
protected:
    ViewTest()
        : list(&view)
        , panels(&bar)
        , tester(&list.Model(), QAbstractItemModelTester::FailureReportingMode::Fatal) {
        SetUpColumns(list);
        view.resize(600, 400);
        view.show();
    }

    // Stores a finished item directly, with the totals just as the caller gives them. The local
    // size and local file count are not set here; tests that need them set them through
    // items.Find.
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
    std::vector<std::string> Paths() const {
        std::vector<std::string> paths;
        for (int r = 0; r < list.Count(); ++r)
            paths.push_back(list.Text(r, 0).toStdString());
        return paths;
    }
    // Clearing first makes the rows those of the last key alone. The store is kept, so items added
    // between two calls can appear in the second.
    void Show(const std::string& key) {
        list.Clear();
        FillNodeView(list, panels, items, key);
    }

    // The view and the bar are declared before the members that take their addresses, and the list
    // before the tester that uses its model. Members are built in this order and destroyed in
    // reverse, so keep it.
    QTableView view;
    QStatusBar bar;
    ReportList list;
    StatusPanels panels;
    // In Fatal mode a breach of the item model's rules ends the whole test program instead of
    // failing one test.
    QAbstractItemModelTester tester;
    ItemStore items;
};

// A view holds the chain from the root down to the key, plus the key's direct children. For "/a"
// that leaves out "/b", a sibling, and "/a/x/y", a grandchild. Rows come largest first: 600, 500,
// 300, 150.
TEST_F(ViewTest, ViewsOfRootSystemAndListedFile) {
    Add(kEntireSystem, "", 600, 6, Text());
    Add("/a", kEntireSystem, 500, 5);
    Add("/a/x", "/a", 300, 3);
    Add("/a/big", "/a", 150, 0, TypeFile());
    Add("/a/x/y", "/a/x", 100, 1);
    Add("/b", kEntireSystem, 100, 1);

    Show("/a");
    EXPECT_EQ(Paths(), (std::vector<std::string> { "Entire System", "/a", "/a/x", "/a/big" }));
    Show(kEntireSystem);
    EXPECT_EQ(Paths(), (std::vector<std::string> { "Entire System", "/a", "/b" }));
    Show("/a/big");
    EXPECT_EQ(Paths(), (std::vector<std::string> { "Entire System", "/a", "/a/big" }));
    Show("/a/x/y");
    EXPECT_EQ(Paths(), (std::vector<std::string> { "Entire System", "/a", "/a/x", "/a/x/y" }));
    // The first row in sort order is selected.
    ASSERT_TRUE(list.SelectedRow());
    EXPECT_EQ(list.SelectedRow()->path, "Entire System");

    // Six items were added, so all of them are listed now, among them "/b", which the view before
    // left out.
    ExpandAll(list, items);
    EXPECT_EQ(list.Count(), 6);
}

TEST_F(ViewTest, RowTexts) {
    Add("/r", "", 1e6, 3);
    items.Find("/r")->nLocalSize = 4096;
    items.Find("/r")->iLocalFiles = 1;
    Add("/r/f", "/r", 0, 0, TypeFile());
    Show("/r");
    // An ASSERT, since the cells of rows 0 and 1 are read below. The directory is row 0 because
    // its size is the larger one.
    ASSERT_EQ(list.Count(), 2);
    const std::vector<QString> texts
        = { list.Text(0, 0), list.Text(0, 1), list.Text(0, 2), list.Text(0, 3), list.Text(0, 4), list.Text(0, 5) };
    EXPECT_EQ(texts,
        (std::vector<QString> { QStringLiteral("/r"), QStringLiteral("Dir"), QStringLiteral("      1,000,000"),
            QStringLiteral("      3"), QStringLiteral("          4,096"), QStringLiteral("      1") }));
    // A size of zero shows as fifteen blanks, the full column width, and not as "0".
    EXPECT_EQ(list.Text(1, 2), QString(15, u' '));
    EXPECT_EQ(
        list.View()->model()->data(list.View()->model()->index(0, 2), Qt::TextAlignmentRole).value<Qt::Alignment>()
            & Qt::AlignRight,
        Qt::AlignRight);
}

// A number wider than its column width shows whole: the column widens for
// it, as far as the widest cell needs, and never narrows again.
TEST_F(ViewTest, NumbersWiderThanTheirColumnShowWhole) {
    QHeaderView* header = view.horizontalHeader();
    // Measured before rows exist, so that later widths can be compared with the one laid out.
    const int designed = header->sectionSize(2);
    Add("/r", "", 1e9, 10);
    Show("/r");
    EXPECT_EQ(header->sectionSize(2), designed); // a gigabyte fits as laid out

    Add("/r/big", "/r", 16788086587392.0, 23456789);
    // These figures overflow the local columns too: -2,147,483,647 takes 14 characters where the
    // count is padded to 7. The size 16,788,086,587,392 takes 18 where 15 are planned.
    items.Find("/r/big")->nLocalSize = 123456789012345678.0;
    items.Find("/r/big")->iLocalFiles = -2147483647;
    Show("/r");
    ASSERT_EQ(list.Text(0, 2), QStringLiteral("16,788,086,587,392"));
    // sizeHintForColumn is public in QAbstractItemView but protected in QTableView, so it is
    // called through the base class.
    const QAbstractItemView& cells = view; // the widest cell, as the view measures it
    for (int column = 2; column <= 5; ++column)
        EXPECT_GE(header->sectionSize(column), cells.sizeHintForColumn(column)) << column;
    const int widened = header->sectionSize(2);
    EXPECT_GT(widened, designed);
    Show("/r/big");
    EXPECT_EQ(header->sectionSize(2), widened);
}

// The sort arrow takes room from the header's text: every column has room
// for both, as the style measures them ("Typ", ".ocal Files" otherwise).
TEST_F(ViewTest, HeadersShowWholeBesideTheSortArrow) {
    QHeaderView* header = view.horizontalHeader();
    ASSERT_TRUE(header->isSortIndicatorShown());
    for (int column = 0; column < 6; ++column) {
        // Each column takes its turn as the sort key, so it is measured while the list is sorted
        // by it.
        list.SetSortKey(column);
        EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column)) << column;
    }
}

// Paths too long for their column keep their ends, so rows that differ only
// there still look different; the whole path is in the row's tooltip.
TEST_F(ViewTest, LongPathsAreElidedInTheMiddle) {
    const std::string stem = "/srv/backup/customers/2024/archive/exports/quarterly/reports/";
    Add(stem, "", 3);
    Add(stem + "region-north", stem, 2);
    Add(stem + "region-south", stem, 1);
    Show(stem);
    view.selectionModel()->clear(); // rows then look alike but for their texts
    // Finds a row by its whole path, since its position depends on the sort order. A missing row
    // is reported with ADD_FAILURE because a fatal assertion can't be used in a function that
    // returns a value.
    auto cell = [&](const std::string& path) {
        for (int r = 0; r < list.Count(); ++r) {
            if (list.Text(r, 0).toStdString() == path)
                return view.visualRect(list.Model().index(r, 0));
        }
        ADD_FAILURE() << "no row " << path;
        return QRect();
    };
    const QRect north = cell(stem + "region-north");
    const QRect south = cell(stem + "region-south");
    // The test means something only if the shared stem alone overflows the cell: cut at the end,
    // both paths would then look the same.
    ASSERT_LT(north.width(), view.fontMetrics().horizontalAdvance(QString::fromStdString(stem)));
    // The cell texts hold the whole paths, as the lookup above relies on, so only the painted
    // pixels can show where the text was cut.
    EXPECT_TRUE(view.viewport()->grab(north).toImage() != view.viewport()->grab(south).toImage());

    // Sending the event directly avoids waiting for the hover delay.
    QHelpEvent help(QEvent::ToolTip, north.center(), view.viewport()->mapToGlobal(north.center()));
    QApplication::sendEvent(view.viewport(), &help);
    EXPECT_EQ(QToolTip::text().toStdString(), stem + "region-north");
    QToolTip::hideText();
}

// The byte 0xFF never occurs in valid UTF-8, so it shows as one U+FFFD, while the row keeps the
// original bytes as its path.
TEST_F(ViewTest, NamesThatAreNotUtf8ShowReplacementCharacters) {
    Add("/bad\xff", "", 1);
    Show("/bad\xff");
    EXPECT_EQ(list.Text(0, 0), QStringLiteral("/bad\uFFFD"));
    EXPECT_EQ(list.SelectedRow()->path, std::string_view("/bad\xff"));
}

// The key is a column index; order 0 is ascending and 1 descending. The name becomes part of the
// test's name, so it must be unique and made of letters, digits or underscores.
struct SortRow {
    const char* name;
    int key;
    int order;
    std::vector<std::string> paths;
};

// ViewTest is already a test class, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class SortTest : public ViewTest, public testing::WithParamInterface<SortRow> { };

// Sizes and counts beyond their columns' widths (10 TB and more, ten million
// files and more) sort by value, as the padded texts do where they fit.
TEST_P(SortTest, OrdersRows) {
    Add("/r", "", 0);
    // Compared as text, "9,000,000,000,000" would rank above "20,000,000,000,000" because 9
    // follows 2. By value it ranks below both larger sizes.
    Add("/r/b", "/r", 9e12, 9999999);
    Add("/r/A", "/r", 1e13, 10000000);
    Add("/r/c", "/r", 2e13, 123);
    Add("/r/d", "/r", 5, 20000000);
    Show("/r");
    list.SetSortKey(GetParam().key);
    list.SetSortOrder(GetParam().order);
    EXPECT_EQ(Paths(), GetParam().paths);
}

INSTANTIATE_TEST_SUITE_P(Columns, SortTest,
    testing::Values(SortRow { "sizeDescending", 2, 1, { "/r/c", "/r/A", "/r/b", "/r/d", "/r" } },
        SortRow { "sizeAscending", 2, 0, { "/r", "/r/d", "/r/b", "/r/A", "/r/c" } },
        SortRow { "filesDescending", 3, 1, { "/r/d", "/r/A", "/r/b", "/r/c", "/r" } },
        SortRow { "pathAscending", 0, 0, { "/r", "/r/A", "/r/b", "/r/c", "/r/d" } },
        SortRow { "pathDescending", 0, 1, { "/r/d", "/r/c", "/r/b", "/r/A", "/r" } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewTest, SelectionFollowsItsRowWhenResorted) {
    Add("/r", "", 30);
    Add("/r/a", "/r", 10);
    Add("/r/b", "/r", 20);
    Show("/r");
    EXPECT_EQ(list.SelectedRow()->path, "/r");
    // Ascending order moves "/r", the largest at 30, from first to last, so a selection kept by
    // row number would now point to "/r/a".
    list.SetSortOrder(0);
    EXPECT_EQ(list.SelectedRow()->path, "/r");
    EXPECT_EQ(Paths().front(), "/r/a");
    list.Clear();
    EXPECT_FALSE(list.SelectedRow());
}

// A path longer than panel 1 keeps its start and its end, and stops short of
// the free-space report.
TEST_F(ViewTest, StatusPathIsElidedInTheMiddle) {
    bar.resize(600, 30);
    bar.show();
    // A twip is 1/1440 inch, so 3000 of them make 200 pixels at 96 dots per inch.
    panels.SetPanel1WidthTwips(3000);
    const QLabel* panel1 = bar.findChild<QLabel*>(QStringLiteral("Panel1"));
    ASSERT_NE(panel1, nullptr);
    const QString done = QStringLiteral("Done");
    panels.SetText(1, done);
    EXPECT_EQ(panels.Shown(1), done);

    const QString path = QStringLiteral("Processing /srv/photos/2023/summer holidays/raw files/day-12");
    panels.SetText(1, path);
    // Text gives back the whole string as set, Shown the one cut to fit.
    EXPECT_EQ(panels.Text(1), path);
    const QString shown = panels.Shown(1);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Processing /"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("day-12"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    // The room left beside the shown text must be at least two spaces wide.
    const int gap = panel1->width() - panel1->fontMetrics().horizontalAdvance(shown);
    EXPECT_GE(gap, panel1->fontMetrics().horizontalAdvance(u' ') * 2);
}

TEST_F(ViewTest, FreeSpacePanel) {
    // A marker text, so that a call that leaves the panel alone can be told from one that writes
    // to it.
    panels.SetText(2, QStringLiteral("before"));
    Global::FreeLetter = "Q";
    // A machine may have a mount point for this letter, so the check runs only where none is
    // found.
    if (!DriveMountPoint("Q")) {
        ShowFreeSpace(panels);
        EXPECT_EQ(panels.Text(2), QStringLiteral("before"));
    }
    Global::FreeLetter = "5";
    ShowFreeSpace(panels);
    EXPECT_EQ(panels.Text(2), QStringLiteral("before"));

    // Every view ends with the report.
    Global::FreeLetter = "C";
    Add("/r", "", 1);
    Show("/r");
    struct statvfs fs { };
    ASSERT_EQ(statvfs("/", &fs), 0);
    const QString text = panels.Text(2);
    EXPECT_TRUE(text.startsWith(QStringLiteral("C: "))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral(" bytes free"))) << text.toStdString();
    // Drops "C: " (3 characters) and " bytes free" (11), then reads the number with the default
    // locale, which accepts its group separators.
    const double shown = QLocale().toDouble(text.mid(3, text.size() - 3 - 11));
    // Other processes may write to the disk between the two readings, hence the tolerance of 64
    // MiB.
    EXPECT_NEAR(shown, static_cast<double>(fs.f_bavail) * static_cast<double>(fs.f_frsize), 64.0 * 1024 * 1024);
}

} // namespace

} // namespace velmora
