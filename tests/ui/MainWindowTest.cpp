/*
 * Drives a real MainWindow by mouse, keys and menu actions and checks what a user would see: rows,
 * sizes, titles, status text, menus and prompts. The fixture's ScriptedReader supplies the
 * directories, Go scans them into window.Items, and the list shows a view of that store. Prompts
 * land in boxes and take their replies from answers, while programs the item commands would start
 * are noted in started. Hooks set on reader->onOpen run inside the scan, which is how a test
 * clicks, closes or triggers something in the middle of one. Counting flags and cluster size live
 * in Global and outlast a window, so tests that switch the counting on switch it off again at
 * their end.
 */
#include "ui/MainWindow.h"
#include "model/Global.h"
#include "tests/support/ScriptedReader.h"
#include "tests/support/SettingsKept.h"
#include "tests/support/TempDir.h"
#include "tests/ui/MainWindowFixture.h"
#include "ui/MessageBox.h"
#include "ui/OptionsDialog.h"
#include "ui/Twips.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace velmora {

namespace {

// The expected value branches on the text's first character: an empty start text is shown as /,
// while a list of paths joined by a semicolon is shown unchanged.
TEST(MainWindowStart, StartTextFromTheCommandLine) {
    for (const char* text : { "", "/data;/srv/shared" }) {
        TestSession scripted;
        // Declared after the session it refers to, so it is destroyed before it at the end of the
        // pass.
        MainWindow window(QString::fromUtf8(text), scripted.session);
        EXPECT_EQ(window.findChild<QLineEdit*>(QStringLiteral("StartDir"))->text(),
            *text ? QString::fromUtf8(text) : QStringLiteral("/"));
        // The store is looked at straight after construction, before any Go, so a single item here
        // would mean the constructor had begun a scan.
        EXPECT_TRUE(window.Items.Count() == 0); // no scan starts by itself
    }
}

TEST_F(MainWindowTest, LoadsControlsColumnsAndMenus) {
    EXPECT_EQ(window.windowTitle(), QString::fromUtf8(kCaption));
    QHeaderView* header = View()->horizontalHeader();
    // Header text, designed width in twips and alignment, in column order. The loop below indexes
    // this by section number, so the order here has to match the model's.
    const std::vector<std::tuple<const char*, int, Qt::Alignment>> columns = { { "Path", 3000, Qt::AlignLeft },
        { "Type", 600, Qt::AlignLeft }, { "Size", 1400, Qt::AlignRight }, { "Files", 1000, Qt::AlignRight },
        { "Local Size", 1400, Qt::AlignRight }, { "Local Files", 1000, Qt::AlignRight } };
    // The six, then "% of Parent", hidden until View > Share Column shows it.
    ASSERT_EQ(View()->model()->columnCount(), 7);
    EXPECT_TRUE(header->isSectionHidden(RowModel::ShareColumn));
    for (int c = 0; c < 6; ++c) {
        const auto& [text, width, align] = columns[static_cast<std::size_t>(c)];
        EXPECT_EQ(View()->model()->headerData(c, Qt::Horizontal).toString(), QString::fromLatin1(text));
        // At least the designed width; number columns widen to show a terabyte
        // whole, and a header as much as its text and the sort arrow need.
        EXPECT_GE(header->sectionSize(c), TwipsToPixels(width));
        // Path is the one column that must have exactly its designed width; the other five are
        // held to a minimum, since fonts decide how far they widen.
        if (c == 0) {
            EXPECT_EQ(header->sectionSize(c), TwipsToPixels(width));
        }
        // The alignment role may carry vertical flags too, so these are masked off before
        // comparing with a horizontal value.
        EXPECT_EQ(View()->model()->headerData(c, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>()
                & Qt::AlignHorizontal_Mask,
            align);
    }
    EXPECT_TRUE(window.List1().Sorted());
    // Columns count from 0, so key 2 is Size. Order 1 is descending: it puts the largest row first
    // after a Go, and a click on the Size header turns it to 0.
    EXPECT_EQ(window.List1().SortKey(), 2);
    EXPECT_EQ(window.List1().SortOrder(), 1);
    EXPECT_EQ(View()->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(View()->selectionBehavior(), QAbstractItemView::SelectRows);

    // Names for tests and assistive tools; what a screen reader says is what a person sees.
    // Designed places, moved right together if the label's font needs more room.
    const int shift = Control<QWidget>("StartDir")->x() - 96;
    // The shift is how far the start box lies to the right of its designed x of 96. With the box
    // at 104 the shift is 8, and GoButton is then expected at 328 + 8 = 336. A negative value
    // would mean the row had moved left of the design.
    EXPECT_GE(shift, 0);
    // QRect::right() is the last pixel inside the label, so being less than the box's x means the
    // two do not overlap.
    EXPECT_LT(Control<QLabel>("Start")->geometry().right(), Control<QWidget>("StartDir")->x());
    const std::vector<std::tuple<const char*, const char*, QRect>> controls = {
        { "StartDir", "Start Directory:", { 96, 8, 225, 19 } },
        { "GoButton", "Go", { 328, 8, 73, 25 } },
        { "StopButton", "Stop", { 416, 8, 73, 25 } },
        { "ExpandAll", "Expand All", { 568, 8, 113, 25 } },
    };
    for (const auto& [name, spoken, geometry] : controls) {
        auto* widget = Control<QWidget>(name);
        EXPECT_EQ(widget->accessibleDescription(), QString::fromLatin1(name));
        EXPECT_EQ(widget->accessibleName(), QString::fromLatin1(spoken));
        // Position follows the shift, but width and height must stay as designed, since
        // translated() leaves the size alone.
        EXPECT_EQ(widget->geometry(), geometry.translated(shift, 0)) << name;
    }
    EXPECT_EQ(Control<QLabel>("Start")->pos(), QPoint(24, 8));
    // The buddy is what lets the label's access key, Alt+D from "&Directory", put the focus in the
    // start box. AccessKeyOfADisabledControlTypesNothing relies on it.
    EXPECT_EQ(Control<QLabel>("Start")->buddy(), Control<QWidget>("StartDir"));
    EXPECT_EQ(Control<QLabel>("Start")->text(), QStringLiteral("Start &Directory:"));
    // The list ends flush with ExpandAll: 568 + 113 = 681. Both move by the same shift, so the
    // list's width grows by it while its left edge stays at 0.
    EXPECT_EQ(View()->geometry(), QRect(0, 40, 681 + shift, 425));
    EXPECT_FALSE(Control<QPushButton>("GoButton")->isDefault());
    EXPECT_FALSE(Control<QPushButton>("GoButton")->autoDefault());

    // Focus order from the start box.
    std::vector<QString> order;
    // The focus chain also runs through widgets that take no focus, such as labels, so the inner
    // loop steps over these. Without it the order would hold names a user cannot reach with Tab.
    QWidget* w = Control<QWidget>("StartDir");
    for (int i = 0; i < 4; ++i) {
        w = w->nextInFocusChain();
        while (w->focusPolicy() == Qt::NoFocus)
            w = w->nextInFocusChain();
        order.push_back(w->objectName());
    }
    EXPECT_EQ(order,
        (std::vector<QString> { QStringLiteral("GoButton"), QStringLiteral("StopButton"), QStringLiteral("List1"),
            QStringLiteral("ExpandAll") }));

    // Flattens the menu bar into one list: a menu's text, then its entries indented by two spaces
    // and followed by their object names. A separator has neither text nor name and so reads as
    // three spaces. Submenus are not descended into, so Sizes, Colour by and Counting stand as
    // single lines.
    std::vector<QString> menus;
    for (QAction* action : window.menuBar()->actions()) {
        menus.push_back(action->text());
        for (QAction* entry : action->menu()->actions())
            menus.push_back(QStringLiteral("  ") + entry->text() + u' ' + entry->objectName());
    }
    EXPECT_EQ(menus,
        (std::vector<QString> { QStringLiteral("&File"), QStringLiteral("  &Open Snapshot... mnuOpenSnapshot"),
            QStringLiteral("  &Compare with Snapshot... mnuCompare"), QStringLiteral("  &History... mnuHistory"),
            QStringLiteral("   "), QStringLiteral("  E&xit mnuExit"), QStringLiteral("&Item"),
            QStringLiteral("  &Open mnuOpen"), QStringLiteral("  &Explore mnuExplore"),
            QStringLiteral("  &Recalculate mnuRecalculate"), QStringLiteral("  &Command Prompt mnuPrompt"),
            QStringLiteral("   "), QStringLiteral("  Move to &Trash mnuTrash"), QStringLiteral("&View"),
            QStringLiteral("  &Treemap mnuTreemap"), QStringLiteral("  &Sizes mnuSizes"),
            QStringLiteral("  &Colour by mnuColourBy"), QStringLiteral("  S&hare Column mnuShareColumn"),
            QStringLiteral("&Tools"), QStringLiteral("  &Options... mnuOptions"), QStringLiteral("  &Hints mnuHints"),
            QStringLiteral("  File Type Cate&gories... mnuFileTypeCategories"),
            QStringLiteral("  &Counting mnuCounting"), QStringLiteral("  &Watch for Changes mnuWatch"),
            QStringLiteral("   "), QStringLiteral("  &Largest Files mnuLargestFiles"),
            QStringLiteral("  File &Types mnuFileTypes"), QStringLiteral("  File &Ages mnuFileAges"),
            QStringLiteral("  &Find Files... mnuFindFiles") }));
}

// A view holds the shown directory, its ancestors and its child directories; the plain files of
// this tree count in the sizes but get no rows. The sizes come from the fixture: /r/a is 100 + 1 =
// 101, and /r is 10 + 101 + 1000 = 1111.
TEST_F(MainWindowTest, GoFillsTheRowsAndClicksWalkTheTree) {
    ClickGo();
    EXPECT_EQ(window.StatusBar1().Text(1), QStringLiteral("Done"));
    // Sorted by size, largest first: /r (1111), /r/b (1000), /r/a (101).
    EXPECT_EQ(Paths(), (std::vector<std::string> { "/r", "/r/b", "/r/a" }));
    // A new view selects its first row, which is the root here. Other tests depend on this when
    // they trigger a command straight after a Go.
    EXPECT_EQ(window.List1().SelectedRow()->path, "/r");

    ClickRow("/r/a");
    EXPECT_EQ(Paths(), (std::vector<std::string> { "/r", "/r/a", "/r/a/deep" }));
    ClickRow("/r/a/deep");
    // /r/a/deep has no directories below it, so its own view lists the same three rows as its
    // parent's.
    EXPECT_EQ(Paths(), (std::vector<std::string> { "/r", "/r/a", "/r/a/deep" }));
    ClickRow("/r");
    EXPECT_EQ(Paths(), (std::vector<std::string> { "/r", "/r/b", "/r/a" }));

    QTest::mouseClick(Control<QPushButton>("ExpandAll"), Qt::LeftButton);
    // Expanded, the list has a row for each directory of the tree: /r, /r/a, /r/a/deep and /r/b.
    EXPECT_EQ(window.List1().Count(), 4);
}

// The second click would land on whatever row the first one's view put
// under the pointer.
TEST_F(MainWindowTest, DoubleClickActsOnceOnTheRowItBeganOn) {
    // The extra directory makes a wrong second click visible. /r/a is the third row of the first
    // view, and once its own view is up the third row is /r/a/deep. Acting on that would add
    // /r/a/deep/more; without it both views would list the same rows.
    reader->AddDir("/r/a/deep", { File("y", 1), Sub("more") });
    ClickGo();
    // Taken before the double click, while /r/a still lies there, and used again below after the
    // rows have changed.
    const QPoint at = View()->viewport()->mapTo(&window, RowPoint("/r/a"));
    // Through the window system, which makes the double click of the second press.
    QTest::mouseDClick(window.windowHandle(), Qt::LeftButton, {}, at);
    EXPECT_EQ(Paths(), (std::vector<std::string> { "/r", "/r/a", "/r/a/deep" }));
    EXPECT_EQ(window.List1().SelectedRow()->path, "/r");

    // A click after that is a click of its own.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, at);
    // The same point is now over /r/a/deep, so this separate click opens that directory and its
    // child shows up as a fourth row.
    EXPECT_EQ(Paths(), (std::vector<std::string> { "/r", "/r/a", "/r/a/deep", "/r/a/deep/more" }));

    // Also when the double click's release went elsewhere (a prompt took it).
    QTest::mouseDClick(View()->viewport(), Qt::LeftButton, {}, RowPoint("/r/a"));
    // Coming back to the root's view shows that the double click before it left nothing behind
    // that swallows the next single click.
    ClickRow("/r");
    EXPECT_EQ(Paths(), (std::vector<std::string> { "/r", "/r/b", "/r/a" }));
}

TEST_F(MainWindowTest, TabWalksTheControlsAndLeavesTheList) {
    ClickGo();
    Activate();
    ClickRow("/r/a");
    // Clicking /r/a showed its view with the first row, /r, selected. Down moves to the second
    // row, which puts the selection somewhere Tab could be seen to disturb it.
    QTest::keyClick(View(), Qt::Key_Down); // the list's selection is the user's own
    ASSERT_EQ(window.List1().SelectedRow()->path, "/r/a");
    auto focused = [] { return QApplication::focusWidget()->objectName().toStdString(); };
    Control<QWidget>("StartDir")->setFocus();
    std::vector<std::string> forward;
    // Five steps cover the four other controls and the return to the start box. The key goes to
    // whichever widget has the focus at that moment, since the focus moves with each step.
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        forward.push_back(focused());
    }
    EXPECT_EQ(forward, (std::vector<std::string> { "GoButton", "StopButton", "List1", "ExpandAll", "StartDir" }));
    View()->setFocus();
    // Qt reports Shift+Tab as the key Backtab with the Shift modifier, so this is what a real
    // press looks like.
    QTest::keyClick(View(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), "StopButton");
    EXPECT_EQ(window.List1().SelectedRow()->path, "/r/a");
    // A table view can use Tab to move from cell to cell. The current column still being 0, with
    // the same row selected, shows that Tab left the list without doing so.
    EXPECT_EQ(View()->currentIndex().column(), 0);
}

TEST_F(MainWindowTest, RightClickOpensTheItemMenuOnTheRowUnderThePointer) {
    ClickGo();
    ClickRow("/r/a", Qt::RightButton);
    // A right click is noted as button 2, and it selects the row under the pointer without showing
    // that row's view.
    EXPECT_EQ(window.iButton, 2);
    EXPECT_EQ(window.List1().SelectedRow()->path, "/r/a");
    EXPECT_EQ(Paths(), (std::vector<std::string> { "/r", "/r/b", "/r/a" })); // no navigation
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->objectName(), QStringLiteral("mnuItem"));
    // An open popup takes mouse and keyboard input, so it is closed before the window goes away.
    menu->close();
}

// One key press on the list: which directory's view is up, which row is selected, the key, and the
// rows and selection expected afterwards.
struct ListKeyRow {
    const char* name;
    const char* view; // whose view the list shows
    const char* selected;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    std::vector<std::string> paths; // after the key, in the list's order
    const char* selectedAfter;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in messages in
// place of the struct's raw bytes.
void PrintTo(const ListKeyRow& row, std::ostream* out) {
    *out << row.name;
}

class ListKeys : public MainWindowTest, public testing::WithParamInterface<ListKeyRow> { };

// Rebuilds the list to the case's starting view, selects a row without the mouse, presses the key
// and compares. Selecting by mouse would navigate, because a left click shows the row's own view.
TEST_P(ListKeys, ActOnTheList) {
    const ListKeyRow& row = GetParam();
    ClickGo();
    Activate();
    window.ClearList();
    window.ShowNode(row.view);
    // The path is turned into a model index by way of the row's place on screen: RowPoint gives
    // the centre of its cell and indexAt reads back what lies there.
    const QModelIndex selected = View()->indexAt(RowPoint(row.selected));
    View()->selectionModel()->setCurrentIndex(
        selected, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    View()->setFocus();
    QTest::keyClick(View(), row.key, row.modifiers);
    EXPECT_EQ(Paths(), row.paths);
    // SelectedRow() is an optional that the next line dereferences, so an empty one must end the
    // test here.
    ASSERT_TRUE(window.List1().SelectedRow());
    EXPECT_EQ(window.List1().SelectedRow()->path, row.selectedAfter);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

// Expected rows in descending size: 1111, 1000 and 101 for the root's view, then 1111, 101 and 1
// for that of /r/a.
const std::vector<std::string> kViewOfR = { "/r", "/r/b", "/r/a" };
const std::vector<std::string> kViewOfA = { "/r", "/r/a", "/r/a/deep" };

// In altUp the views of /r/a/deep and /r/a list the same rows, so the selection moving from
// /r/a/deep to /r is what shows that the view changed. Backspace at the root has no parent to go
// to, and both rows and selection stay. /r/b has no child directories, which leaves two rows after
// keypadEnter.
INSTANTIATE_TEST_SUITE_P(Keys, ListKeys,
    testing::Values(ListKeyRow { "enterShowsTheRowsView", "/r", "/r/a", Qt::Key_Return, {}, kViewOfA, "/r" },
        ListKeyRow { "keypadEnter", "/r", "/r/b", Qt::Key_Enter, Qt::KeypadModifier, { "/r", "/r/b" }, "/r" },
        ListKeyRow { "backspaceShowsTheParentsView", "/r/a", "/r/a/deep", Qt::Key_Backspace, {}, kViewOfR, "/r" },
        ListKeyRow { "altUp", "/r/a/deep", "/r/a/deep", Qt::Key_Up, Qt::AltModifier, kViewOfA, "/r" },
        ListKeyRow { "backspaceAtTheRoot", "/r", "/r/a", Qt::Key_Backspace, {}, kViewOfR, "/r/a" },
        ListKeyRow { "homeGoesToTheFirstRow", "/r", "/r/a", Qt::Key_Home, {}, kViewOfR, "/r" },
        ListKeyRow { "endGoesToTheLastRow", "/r", "/r", Qt::Key_End, {}, kViewOfR, "/r/a" }),
    [](const auto& info) { return std::string(info.param.name); });

// The Menu key, Shift+F10, and the keyboard's context menu event some window
// systems send for the Menu key.
TEST_F(MainWindowTest, KeysOpenTheItemMenuForTheSelectedRow) {
    ClickGo();
    Activate();
    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        { "menu", [&] { QTest::keyClick(View(), Qt::Key_Menu); } },
        { "shiftF10", [&] { QTest::keyClick(View(), Qt::Key_F10, Qt::ShiftModifier); } },
        { "contextMenuEvent",
            [&] {
                // The event carries the pointer's position on purpose: a menu opened there and not
                // at the selected row would fail the position check below.
                QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(), QCursor::pos());
                QApplication::sendEvent(View(), &event);
            } },
    };
    // Each way starts from the same state: notes cleared, the root's view rebuilt and /r/a
    // selected, so one way's result cannot pass for another's.
    for (const auto& [name, press] : ways) {
        started.clear();
        window.ClearList();
        window.ShowNode("/r");
        View()->selectionModel()->setCurrentIndex(
            View()->indexAt(RowPoint("/r/a")), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        View()->setFocus();
        press();
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr) << name;
        EXPECT_EQ(menu->objectName(), QStringLiteral("mnuItem")) << name;
        // At the row, not wherever the pointer happens to be.
        const QRect row = View()->visualRect(View()->indexAt(RowPoint("/r/a")));
        // A QRect of a row 20 pixels high at y 100 covers 100 to 119. Adding one pixel at the
        // bottom also accepts 120, a menu that opens directly beneath the row.
        EXPECT_TRUE(QRect(View()->viewport()->mapToGlobal(row.topLeft()), row.size())
                        .adjusted(0, 0, 0, 1)
                        .contains(menu->pos()))
            << name;
        // Triggered while the menu is still open, to show that the command acts on the row the
        // menu was opened for.
        Trigger("mnuOpen");
        EXPECT_EQ(started, std::vector<std::string> { "xdg-open file:///r/a" }) << name;
        menu->close();
    }

    // With nothing selected there is no row to open a menu for, so the key must do nothing.
    View()->selectionModel()->clear();
    QTest::keyClick(View(), Qt::Key_Menu);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(MainWindowTest, HeaderClicks) {
    ClickGo();
    ClickHeader(2); // the sort column: the order reverses
    EXPECT_EQ(window.List1().SortOrder(), 0);
    EXPECT_EQ(Paths(), (std::vector<std::string> { "/r/a", "/r/b", "/r" }));
    ClickHeader(0); // another column: sorted by it, the order kept
    EXPECT_EQ(window.List1().SortKey(), 0);
    EXPECT_EQ(window.List1().SortOrder(), 0);
    // Ascending by path now, so the parent /r comes before its children, where ascending by size
    // had put it last.
    EXPECT_EQ(Paths(), (std::vector<std::string> { "/r", "/r/a", "/r/b" }));
    ClickHeader(0);
    EXPECT_EQ(window.List1().SortOrder(), 1);
}

TEST_F(MainWindowTest, ResizeKeepsTheListInStepWithinTheLimits) {
    window.resize(900, 700);
    QApplication::processEvents();
    const int outerHeight = window.OuterHeightTwips();
    const int outerWidth = window.OuterWidthTwips();
    // The list's size follows from the window's outer size in twips: 1950 are kept for all that is
    // above and below it, and 120 for the sides.
    EXPECT_EQ(View()->height(), TwipsToPixels(outerHeight - 1950));
    EXPECT_EQ(View()->width(), TwipsToPixels(outerWidth - 120));
    // Panel 1 takes three quarters of the outer width less 150 twips, multiplied before the
    // whole-number division: for a width of 13500 that is 13350 * 3 / 4 = 10012. The trip through
    // pixels and back applies the same rounding as a width held in whole pixels.
    EXPECT_EQ(window.StatusBar1().Panel1WidthTwips(), PixelsToTwips(TwipsToPixels((outerWidth - 150) * 3 / 4)));
    // The list fills the client area down to 30 twips above the status bar.
    EXPECT_EQ(View()->geometry().bottom() + 1 + 2, window.centralWidget()->height());

    const int lastHeight = View()->height();
    // The window has a minimum size in force, which would stop the resize below from getting under
    // 1950 twips.
    window.setMinimumSize(0, 0);
    window.resize(900, window.menuBar()->height() + 40); // outer height below 1950 twips
    QApplication::processEvents();
    // Makes sure the small case was really reached. There the height rule would give zero or less,
    // so the list keeps its last height while its width goes on following the window.
    ASSERT_LE(window.OuterHeightTwips(), 1950);
    EXPECT_EQ(View()->height(), lastHeight);
    EXPECT_EQ(View()->width(), TwipsToPixels(window.OuterWidthTwips() - 120));
}

// Shrunk as far as it goes, the window keeps every control of the top row
// and some rows of the list in sight, and the resize rule still holds there.
TEST_F(MainWindowTest, MinimumSizeKeepsEveryControlInSight) {
    window.resize(120, 80);
    QApplication::processEvents();
    // The size asked for is smaller than the minimum, so the window ends up exactly at its minimum
    // and what follows is checked at that size.
    EXPECT_EQ(window.size(), window.minimumSize());
    const QRect client = window.centralWidget()->rect();
    for (const char* name : { "Start", "StartDir", "GoButton", "StopButton", "ExpandAll", "List1" })
        EXPECT_TRUE(client.contains(Control<QWidget>(name)->geometry())) << name;
    EXPECT_GE(View()->viewport()->height(), 3 * View()->verticalHeader()->defaultSectionSize());
    EXPECT_EQ(View()->height(), TwipsToPixels(window.OuterHeightTwips() - 1950));
    EXPECT_EQ(View()->width(), TwipsToPixels(window.OuterWidthTwips() - 120));
}

TEST_F(MainWindowTest, StopDuringAScanCancelsIt) {
    reader->onOpen = [&](const std::string& path) {
        if (path == "/r/a")
            QTest::mouseClick(Control<QPushButton>("StopButton"), Qt::LeftButton);
    };
    ClickGo();
    EXPECT_EQ(window.StatusBar1().Text(1), QStringLiteral("Cancelled"));
    // /r/a had been entered in the store when Stop was clicked during its opening, but the scan
    // ended before finishing it, so its done flag is still unset.
    EXPECT_EQ(window.Items.Find("/r/a")->bDone, kFalse);
    EXPECT_FALSE(window.Scanning());
    // The view of the root all the same.
    EXPECT_EQ(Paths().front(), "/r");
}

// Declared ahead because the two types need each other: a row holds functions that take the
// fixture, and the fixture takes the row as its parameter.
class RefusedDuringAScan;

// A command tried while the scan opens /r/a: it changes nothing, its
// control (if it has one) is held until the scan ends, and a box says why
// where the command has no control to hold.
struct RefusalRow {
    std::string name;
    // Run before the hook is installed, to bring the window to the state the case needs; null when
    // there is nothing to prepare.
    std::function<void(RefusedDuringAScan&)> prepare;
    // Starts the outer scan, the one that must run to its end undisturbed.
    std::function<void(RefusedDuringAScan&)> scan;
    // The command under test, called from inside that scan while /r/a is being opened.
    std::function<void(RefusedDuringAScan&)> attempt;
    // Object name of the button or action that must be disabled during the scan and enabled after
    // it, or null if the command has none to hold.
    const char* control;
    std::string says;
    // Size of /r once the outer scan has ended, which shows that it ran in full and once.
    double rootSize;
};

void PrintTo(const RefusalRow& row, std::ostream* out) {
    *out << row.name;
}

// The using declarations make the fixture's protected members public, because the lambdas in the
// rows below are not members and could not reach them otherwise.
class RefusedDuringAScan : public MainWindowTest, public testing::WithParamInterface<RefusalRow> {
public:
    using MainWindowTest::ClickGo;
    using MainWindowTest::ClickRow;
    using MainWindowTest::reader;
    using MainWindowTest::RowPoint;
    using MainWindowTest::scripted;
    using MainWindowTest::Trigger;
    using MainWindowTest::View;
    using MainWindowTest::window;
    // Looks the control up as a plain QObject and reads its enabled property, so one function
    // serves both push buttons and menu actions. A name that is not found fails the test and
    // counts as disabled.
    bool Enabled(const char* name) {
        QObject* control = window.findChild<QObject*>(QString::fromLatin1(name));
        EXPECT_NE(control, nullptr) << name;
        return control && control->property("enabled").toBool();
    }
};

TEST_P(RefusedDuringAScan, ChangesNothingAndEndsHeld) {
    const RefusalRow& row = GetParam();
    if (row.prepare)
        row.prepare(*this);
    boxes.clear();
    // Counts the openings of /r/a. The first one makes the attempt and raises the count to 1. If
    // the attempt were to start a scan of its own, /r/a would be opened again and the count would
    // reach 2, which the check after the scan catches.
    int nested = 0;
    reader->onOpen = [&](const std::string& path) {
        if (path != "/r/a" || nested++ != 0)
            return;
        EXPECT_TRUE(window.Scanning());
        if (row.control) {
            EXPECT_FALSE(Enabled(row.control));
        }
        // The count is taken directly around the attempt, so items the outer scan adds later do
        // not blur the comparison.
        const std::size_t before = window.Items.Count();
        row.attempt(*this);
        EXPECT_EQ(window.Items.Count(), before);
    };
    row.scan(*this);
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(window.StatusBar1().Text(1), QStringLiteral("Done"));
    EXPECT_EQ(window.Items.Find("/r")->nSize, row.rootSize);
    if (row.control) {
        EXPECT_TRUE(Enabled(row.control));
    }
    if (row.says.empty()) {
        EXPECT_TRUE(boxes.empty());
    } else {
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes[0].text, row.says);
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, RefusedDuringAScan,
    testing::Values(RefusalRow {
                        "Go",
                        nullptr,
                        [](RefusedDuringAScan& t) { t.ClickGo(); },
                        [](RefusedDuringAScan& t) { t.window.Go(); },
                        "GoButton",
                        "",
                        1111,
                    },
        RefusalRow {
            "Recalculate",
            [](RefusedDuringAScan& t) {
                t.ClickGo();
                // Changes the scripted tree after the Go, so the recalculation has something to
                // find: /r/a becomes 100 + 1 + 5 = 106 and the root 1116. A root still at 1111
                // would mean that the outer recalculation did not run.
                t.reader->AddDir("/r/a", { File("x", 100), Sub("deep"), File("new", 5) });
                // A right click selects /r/a without leaving the root's view; the popup it opens
                // is closed again, and the selection stays for the command.
                t.ClickRow("/r/a", Qt::RightButton);
                QApplication::activePopupWidget()->close();
            },
            [](RefusedDuringAScan& t) { t.Trigger("mnuRecalculate"); },
            [](RefusedDuringAScan& t) { t.window.Recalculate(); },
            "mnuRecalculate",
            "",
            1116,
        },
        RefusalRow {
            "MoveToTrash",
            [](RefusedDuringAScan& t) {
                // Both trash steps fail the test if they are reached, so the refusal has to come
                // before the disk is looked at.
                t.scripted.session.trash.check = [](const TrashItem& item) {
                    ADD_FAILURE() << "checked " << item.path;
                    return Result<TrashCheck>(TrashCheck {});
                };
                t.scripted.session.trash.move = [](const TrashItem& item, const TrashCheck&) {
                    ADD_FAILURE() << "moved " << item.path;
                    return Result<Trashed>(Trashed {});
                };
                t.ClickGo();
                t.View()->selectionModel()->setCurrentIndex(t.View()->indexAt(t.RowPoint("/r/a")),
                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            },
            [](RefusedDuringAScan& t) { t.ClickGo(); },
            [](RefusedDuringAScan& t) { t.Trigger("mnuTrash"); },
            nullptr,
            "A scan is running: nothing can be moved to the trash until it has ended.",
            1111,
        }),
    [](const testing::TestParamInfo<RefusalRow>& info) { return info.param.name; });

TEST_F(MainWindowTest, AccessKeyOfADisabledControlTypesNothing) {
    Activate();
    auto* startDir = Control<QLineEdit>("StartDir");
    std::string during;
    reader->onOpen = [&](const std::string& path) {
        if (path != "/r/a")
            return;
        startDir->setFocus();
        // A key combination no control takes could end up in the line edit as a plain letter. The
        // text is captured inside the scan, while Go is still disabled, and compared afterwards.
        QTest::keyClick(startDir, Qt::Key_G, Qt::AltModifier); // Go is disabled
        QTest::keyClick(startDir, Qt::Key_Q, Qt::AltModifier); // no access key at all
        during = startDir->text().toStdString();
    };
    ClickGo();
    EXPECT_EQ(during, "/r");
    EXPECT_EQ(startDir->text().toStdString(), "/r");
    // The full figure shows that Alt+G neither started a second scan nor broke off the running
    // one.
    EXPECT_EQ(window.Items.Find("/r")->nSize, 1111);

    // Keys of enabled controls still work, and plain typing still types.
    Control<QWidget>("List1")->setFocus();
    QTest::keyClick(&window, Qt::Key_D, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), startDir);
    // Puts the cursor at the end with nothing selected, so that the typed "/a" is appended to "/r"
    // and cannot replace it.
    startDir->end(false);
    QTest::keyClicks(startDir, QStringLiteral("/a"));
    EXPECT_EQ(startDir->text().toStdString(), "/r/a");
}

TEST_F(MainWindowTest, ClosingDuringAScanEndsTheProgram) {
    reader->onOpen = [&](const std::string& path) {
        if (path == "/r/a")
            window.close();
    };
    bool watchdog = false;
    // Queued so that Go runs inside exec(): the program can end by closing its window only while
    // the event loop is running.
    QTimer::singleShot(0, &window, [&] { window.Go(); });
    // Ends the loop after 20 seconds if closing did not, so the test fails instead of hanging.
    // quit() also makes exec() return 0, which is why the flag and not the exit code tells the two
    // apart.
    QTimer::singleShot(20000, &window, [&] {
        watchdog = true;
        QCoreApplication::quit();
    });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(watchdog);
    EXPECT_FALSE(window.isVisible());
    // The window was closed while /r/a was being opened, so the scan must have stopped before
    // going down to the directory below it.
    EXPECT_EQ(std::count(reader->Opened().begin(), reader->Opened().end(), "/r/a/deep"), 0);
}

// The scan's access-error prompt keeps its text; the system's reason is the
// box's detailed text. The prompt is shown as the window shows it, and
// answered from its own event loop.
TEST_F(MainWindowTest, AccessErrorPromptGivesTheReasonAsDetails) {
    (*reader)["/r/b"].openError = EACCES;
    QString text;
    QString details;
    // Replaces the fixture's recording function, so that a real message box is shown. The timer is
    // set before the box because ShowMessageBox blocks in its own event loop; the timer fires
    // there, reads the texts and clicks No, which lets the call return.
    scripted.session.answerPrompt = [&](const MessageBoxRequest& request) {
        QTimer::singleShot(0, &window, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            text = box->text();
            details = box->detailedText();
            box->button(QMessageBox::No)->click();
        });
        return ShowMessageBox(&window, request);
    };
    ClickGo();
    EXPECT_EQ(text, QStringLiteral("Error accessing directory /r/b:\nSuppress further error messages?"));
    EXPECT_EQ(details, QStringLiteral("Permission denied"));
}

TEST_F(MainWindowTest, HintsShowsFourLines) {
    window.findChild<QAction*>(QStringLiteral("mnuHints"))->trigger();
    // The hint goes through the same prompt function as the scan's questions, so it is recorded
    // here and no box blocks the test.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
        "Velmora now supports processing multiple paths.\r\n"
        "Separate the paths with semicolons: /;/home;/mnt/data \r\n"
        "(Undefined results will occur if Velmora processes the same \r\n"
        "path multiple times, as in /usr;/usr/share).");
    EXPECT_EQ(boxes[0].title, "Velmora");
    EXPECT_EQ(boxes[0].buttons, Buttons::OK);
    EXPECT_EQ(boxes[0].icon, Icon::None);
}

TEST_F(MainWindowTest, OptionsDuringAScanHoldItAndItGoesOnWithTheNewValues) {
    Global::ClusterSize = 4096;
    reader->onOpen = [&](const std::string& path) {
        if (path == "/r/a") {
            // Queued before the trigger, since the Options dialog is modal and mnuOptions does not
            // return until something has closed it.
            AnswerOptions("0");
            Trigger("mnuOptions");
            EXPECT_TRUE(window.Scanning());
        }
    };
    ClickGo();
    EXPECT_EQ(Global::ClusterSize, 0);
    EXPECT_EQ(window.StatusBar1().Text(1), QStringLiteral("Done"));
    // /r/b was counted before /r/a was opened, so its 1000 bytes were rounded up to one cluster of
    // 4096. /r/a was counted with a cluster size of 0, which leaves the plain 100 + 1 = 101.
    EXPECT_EQ(window.Items.Find("/r/b")->nSize, 4096); // before the change
    EXPECT_EQ(window.Items.Find("/r/a")->nSize, 101); // after it
}

TEST_F(MainWindowTest, FreeSpaceIsReportedAfterTheOptionsClose) {
    // A marker text: finding the "C: " line afterwards means that the panel was written anew when
    // the dialog closed.
    window.StatusBar1().SetText(2, QStringLiteral("old"));
    AnswerOptions("0");
    Trigger("mnuOptions");
    EXPECT_TRUE(window.StatusBar1().Text(2).startsWith(QStringLiteral("C: ")));
}

// Delete on the list (the Item menu's entry) asks, moves and takes the item
// out of the figures, and Delete in the start box only edits the text.
TEST_F(MainWindowTest, MoveToTrashFromTheList) {
    std::vector<std::string> moved;
    scripted.session.trash.check = [](const TrashItem&) { return Result<TrashCheck>(TrashCheck {}); };
    // Stands in for the real move and notes the root, the path and the kind of item it was handed,
    // for example "/r /r/a dir", so nothing on disk is touched.
    scripted.session.trash.move = [&](const TrashItem& item, const TrashCheck&) {
        moved.push_back(item.root + " " + item.path + (item.isDirectory ? " dir" : " file"));
        return Result<Trashed>(Trashed { "/trash", "a" });
    };
    EXPECT_EQ(Control<QAction>("mnuTrash")->shortcut(), QKeySequence(Qt::Key_Delete));
    ClickGo();
    Activate();
    View()->selectionModel()->setCurrentIndex(
        View()->indexAt(RowPoint("/r/a")), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    View()->setFocus();
    // The first press is answered No and must move nothing; the second is answered Yes. The queue
    // is replaced before each press so that no old answer is left over.
    answers = { Answer::No };
    QTest::keyClick(View(), Qt::Key_Delete);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Move /r/a to the trash?\r101 bytes in 2 files.");
    EXPECT_TRUE(moved.empty());
    answers = { Answer::Yes };
    QTest::keyClick(View(), Qt::Key_Delete);
    EXPECT_EQ(moved, std::vector<std::string> { "/r /r/a dir" });
    EXPECT_EQ(Paths(), (std::vector<std::string> { "/r", "/r/b" })) << "the parent's view";
    EXPECT_EQ(window.Items.Find("/r/a"), nullptr);
    EXPECT_EQ(window.Items.Find("/r/a/deep"), nullptr);
    // Item(1) is the root, as the store counts from 1. Taking out /r/a leaves 1111 - 101 = 1010
    // bytes, and of the four files the two still counted are f and z.
    EXPECT_EQ(window.Items.Item(1)->nSize, 1010);
    EXPECT_EQ(window.Items.Item(1)->iFiles, 2);

    Control<QLineEdit>("StartDir")->setFocus();
    boxes.clear();
    // The same key as the entry's shortcut, but with the focus in a text box: no question may come
    // up and the list of moves must not grow.
    QTest::keyClick(Control<QLineEdit>("StartDir"), Qt::Key_Delete);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(moved.size(), 1u);
}

// While the item's files are walked for links the window answers and Go
// waits; Stop ends the walk with no question and nothing moved. Files linked
// outside are told of in the question.
TEST_F(MainWindowTest, MoveToTrashWalksForLinksAsAScan) {
    std::vector<std::string> moved;
    scripted.session.trash.check = [](const TrashItem&) { return Result<TrashCheck>(TrashCheck {}); };
    scripted.session.trash.move = [&](const TrashItem& item, const TrashCheck&) {
        moved.push_back(item.path);
        return Result<Trashed>(Trashed { "/trash", "a" });
    };
    // Starts as true so that a walk that never took place fails the check below as well.
    bool goDuring = true;
    scripted.session.trash.links
        = [&](const TrashItem&, const TrashCheck&, const FileRule&, const std::function<bool()>& goOn) {
              goDuring = Control<QPushButton>("GoButton")->isEnabled();
              // The click is queued, not made at once, so it arrives only if goOn() lets the event
              // loop run. That is how the test shows that the window still answers during the
              // walk.
              QTimer::singleShot(0, Control<QPushButton>("StopButton"), &QPushButton::click);
              bool stopped = false;
              // Calls goOn() as a long walk would until it returns false. The bound ends the loop,
              // with stopped still false, should Stop not get through.
              for (int pumps = 0; pumps < 100000000 && !stopped; ++pumps)
                  stopped = !goOn();
              return LinksOutside { .files = 2, .bytes = 8192, .stopped = stopped };
          };
    ClickGo();
    Activate();
    View()->selectionModel()->setCurrentIndex(
        View()->indexAt(RowPoint("/r/a")), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // A Yes is ready on purpose: if a question were asked after Stop, it would be recorded in
    // boxes and the move would go ahead, failing both checks.
    answers = { Answer::Yes };
    Trigger("mnuTrash");
    EXPECT_FALSE(goDuring) << "Go waits for the walk";
    EXPECT_TRUE(Control<QPushButton>("GoButton")->isEnabled());
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(moved.empty());
    EXPECT_NE(window.Items.Find("/r/a"), nullptr);

    // The second walk is not stopped, so its two files and 8192 bytes reach the question, where
    // the number is grouped as 8,192.
    scripted.session.trash.links
        = [](const TrashItem&, const TrashCheck&, const FileRule&, const std::function<bool()>&) {
              return LinksOutside { .files = 2, .bytes = 8192 };
          };
    answers = { Answer::No };
    Trigger("mnuTrash");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
        "Move /r/a to the trash?\r101 bytes in 2 files.\r2 of its files have other links: about 8,192 bytes stay "
        "used.");
}

// The check on the disk refuses a mount point and the trash's own folders
// before any question is asked.
TEST_F(MainWindowTest, MountPointAndTrashAreRefusedBeforeTheQuestion) {
    TempDir tmp;
    // The trash in the test's own directory, whatever ends the test.
    struct DataHome {
        // Points XDG_DATA_HOME at the test's directory for as long as the object lives. The old
        // value is copied into a string first, because the pointer from getenv may no longer hold
        // it after setenv.
        explicit DataHome(const std::string& path) {
            if (const char* data = std::getenv("XDG_DATA_HOME"))
                kept = data;
            setenv("XDG_DATA_HOME", path.c_str(), 1);
        }
        // Runs on an early return from a failed ASSERT too. A variable that was not set before is
        // unset again, which is different from setting it to an empty text.
        ~DataHome() {
            if (kept)
                setenv("XDG_DATA_HOME", kept->c_str(), 1);
            else
                unsetenv("XDG_DATA_HOME");
        }
        // Empty when the variable did not exist beforehand.
        std::optional<std::string> kept;
    } dataHome(tmp / "data");
    std::filesystem::create_directories(tmp / "data/Trash/files");
    // The message names the trash by its path with symbolic links resolved, while the item keeps
    // the path it was scanned by. The folders are made first because canonical() throws on a path
    // that does not exist.
    const std::string trash = std::filesystem::canonical(tmp / "data/Trash").string();
    // Where to scan, which item to select and the refusal expected: a mount point, the trash
    // itself, and a directory that holds the trash.
    const struct {
        std::string start;
        std::string item;
        std::string says;
    } cases[] = {
        { "/", "/proc", "/proc is a mount point: it cannot be moved to the trash." },
        { tmp / "data", tmp / "data/Trash",
            tmp / "data/Trash belongs to the trash " + trash + ": it cannot be moved to the trash." },
        { tmp.path(), tmp / "data", tmp / "data holds the trash " + trash + ": it cannot be moved to the trash." },
    };
    for (const auto& c : cases) {
        // The tree shown is scripted with the item as its one child, named by what follows the
        // last slash, so /proc becomes "proc" under /. The trash functions are not replaced in
        // this test, so the check looks at the real disk.
        reader->AddDir(c.start, { Sub(c.item.substr(c.item.find_last_of('/') + 1)) });
        Control<QLineEdit>("StartDir")->setText(QString::fromStdString(c.start));
        ClickGo();
        View()->selectionModel()->setCurrentIndex(
            View()->indexAt(RowPoint(c.item)), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        boxes.clear();
        // Were a question asked, Yes would let the move go ahead. One box holding the refusal
        // shows that the check came first.
        answers = { Answer::Yes };
        Trigger("mnuTrash");
        ASSERT_EQ(boxes.size(), 1u) << c.item;
        EXPECT_EQ(boxes[0].text, c.says);
        EXPECT_NE(window.Items.Find(c.item), nullptr);
    }
    EXPECT_TRUE(std::filesystem::is_directory(tmp / "data/Trash/files"));
}

TEST_F(MainWindowTest, RecalculateFromTheItemMenu) {
    ClickGo();
    Trigger("mnuRecalculate"); // the root's row is selected
    // Counting the root again must replace its figures, not add to them: 1111 and not 2222.
    EXPECT_EQ(window.Items.Find("/r")->nSize, 1111);
    EXPECT_EQ(Paths().front(), "/r");

    // The item's type is changed by hand and the list rebuilt, so that its row is that of a listed
    // file. Recalculating such a row asks a Yes/No question first, and the No given here leaves it
    // at that.
    window.Items.Find("/r/b")->sType = TypeFile(); // a listed file's row
    window.ClearList();
    window.ShowNode("/r");
    ClickRow("/r/b", Qt::RightButton);
    QApplication::activePopupWidget()->close();
    answers = { Answer::No };
    Trigger("mnuRecalculate");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].buttons, Buttons::YesNo);
}

TEST_F(MainWindowTest, ItemCommandsGetTheSelectedPath) {
    ClickGo();
    ClickRow("/r/a", Qt::RightButton);
    QApplication::activePopupWidget()->close();
    Trigger("mnuOpen");
    Trigger("mnuExplore");
    Trigger("mnuPrompt");
    // Three commands give four notes, because Command Prompt first changes to the directory and
    // then starts the terminal, whose name "term" comes from the fixture's Environment().
    EXPECT_EQ(started, (std::vector<std::string> { "xdg-open file:///r/a", "show file:///r/a", "cd /r/a", "term" }));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MainWindowTest, ItemCommandsSayWhatWasMissing) {
    ClickGo();
    // NotingDesktop holds a reference to this flag, so setting it now takes effect although the
    // desktop was made with the window.
    bareDesktop = true;
    ClickRow("/r/a", Qt::RightButton);
    QApplication::activePopupWidget()->close();
    for (const char* entry : { "mnuOpen", "mnuExplore", "mnuPrompt" })
        Trigger(entry);
    std::vector<std::string> texts;
    for (const MessageBoxRequest& box : boxes) {
        // Keeps what stands before the first colon, leaving out the details that follow. A text
        // with no colon is kept whole, since substr() accepts npos as a length.
        texts.push_back(box.text.substr(0, box.text.find(':')));
        EXPECT_EQ(box.buttons, Buttons::OK);
        EXPECT_EQ(box.icon, Icon::Warning);
    }
    EXPECT_EQ(texts,
        (std::vector<std::string> { "Open found no program to open \"/r/a\" with",
            "Explore found no file manager to show \"/r/a\", and xdg-open, the desktop's opener, could not be started",
            "Command Prompt found no terminal" }));
}

TEST_F(MainWindowTest, PopupEntriesActOnTheRightClickedRow) {
    ClickGo();
    ClickRow("/r/a", Qt::RightButton);
    // The refresh moves the selection to /r while the popup is open. The command must still act on
    // /r/a, the row the popup was opened for.
    scripted.session.Refresh(); // as during a scan: the first row is selected again
    EXPECT_EQ(window.List1().SelectedRow()->path, "/r");
    Trigger("mnuOpen");
    EXPECT_EQ(started, std::vector<std::string> { "xdg-open file:///r/a" });
    QApplication::activePopupWidget()->close();
}

// A snapshot becomes the store, its figures as a scan makes them, and the
// status bar says which it is and when it was taken; its items are not on
// this disk, so the item commands say so and start nothing. A file that is
// not an export leaves the store, the list and the status bar as they were;
// Go scans this machine again.
TEST_F(MainWindowTest, OpenSnapshotShowsItsTreeAndItsItemsStayUntouched) {
    TempDir tmp;
    const std::string good = tmp / "good.json";
    std::ofstream(good) << R"([1,2,{"progname":"ncdu","timestamp":1700000000},
[{"name":"/srv"},{"name":"f","asize":10},[{"name":"d"},{"name":"g","asize":5}]]])";
    const std::string bad = tmp / "bad.json";
    // Well-formed JSON with one name that holds a slash. The first 36 bytes end with that name's
    // closing quote, which is the position the message below gives.
    std::ofstream(bad) << R"([1,2,{},[{"name":"/x"},{"name":"a/b"}]])";

    ClickGo();
    ASSERT_TRUE(window.OpenSnapshotFiles({ QString::fromStdString(good) }));
    EXPECT_EQ(Paths(), (std::vector<std::string> { "/srv", "/srv/d" }));
    // 10 bytes for f and 5 for g in /srv/d.
    EXPECT_EQ(window.Items.Item(1)->nSize, 15);
    // The timestamp falls in the middle of November 2023, and the comparison ends at the month, so
    // the machine's time zone cannot change the result.
    EXPECT_TRUE(window.StatusBar1().Text(1).startsWith(QString::fromStdString("Snapshot " + good + ", taken 2023-11-")))
        << window.StatusBar1().Text(1).toStdString();

    ClickRow("/srv/d", Qt::RightButton);
    QApplication::activePopupWidget()->close();
    scripted.session.trash.check = [&](const TrashItem& item) {
        ADD_FAILURE() << "checked " << item.path;
        return Result<TrashCheck>(TrashCheck {});
    };
    // Five commands on the same row, each of which must give its own refusal. The texts are
    // compared in this order.
    for (const char* entry : { "mnuOpen", "mnuExplore", "mnuPrompt", "mnuRecalculate", "mnuTrash" })
        Trigger(entry);
    EXPECT_TRUE(started.empty());
    std::vector<std::string> texts;
    for (const MessageBoxRequest& box : boxes)
        texts.push_back(box.text);
    const std::string inSnapshot = "/srv/d is in a snapshot, not on this machine's disk: it cannot be ";
    EXPECT_EQ(texts,
        (std::vector<std::string> { inSnapshot + "opened.", inSnapshot + "explored.", inSnapshot + "given a terminal.",
            inSnapshot + "recalculated.", inSnapshot + "moved to the trash." }));
    EXPECT_EQ(window.Items.Find("/srv/d")->nSize, 5);

    boxes.clear();
    // Remembered before the failed opening, as the status text must come through it unchanged.
    const QString status = window.StatusBar1().Text(1);
    EXPECT_FALSE(window.OpenSnapshotFiles({ QString::fromStdString(bad) }));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(
        boxes[0].text, "Cannot open the snapshot " + bad + ": an entry has a name holding \"/\": \"a/b\" (at byte 36)");
    EXPECT_EQ(Paths(), (std::vector<std::string> { "/srv", "/srv/d" }));
    EXPECT_EQ(window.StatusBar1().Text(1), status);

    // A start text of no path is refused: the snapshot is still shown.
    Control<QLineEdit>("StartDir")->setText(QStringLiteral(";"));
    boxes.clear();
    ClickGo();
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(scripted.session.Snapshots().empty());
    // The refused Go must not have turned the snapshot's items into items of this disk:
    // recalculating is still turned down and the figure stays.
    Trigger("mnuRecalculate");
    EXPECT_EQ(window.Items.Find("/srv/d")->nSize, 5);

    Control<QLineEdit>("StartDir")->setText(QStringLiteral("/r"));
    ClickGo();
    EXPECT_EQ(Paths().front(), "/r");
    EXPECT_TRUE(scripted.session.Snapshots().empty());
}

// A snapshot that lacks what a counting in force needs (gdu's: no
// directory's own dsize, no ino on a file's first link, no dev) names it in
// the title and the status bar as not counted; what it has stays named.
TEST_F(MainWindowTest, ASnapshotNamesTheCountingsItCouldNotBeCountedBy) {
    TempDir tmp;
    const std::string gdu = tmp / "gdu.json";
    std::ofstream(gdu) << R"([1,2,{"progname":"gdu","progver":"5.22.0","timestamp":1700000000},
[{"name":"/srv","mtime":1},{"name":"f","asize":3,"dsize":4096},
 [{"name":"d"},{"name":"g","asize":3,"dsize":4096,"ino":5,"hlnkc":true}]]])";
    const std::string unlinked = tmp / "unlinked.json";
    std::ofstream(unlinked) << R"([1,2,{"progname":"gdu","timestamp":1700000000},
[{"name":"/gdu"},{"name":"f","asize":3,"dsize":4096}]])";
    const std::string ncdu = tmp / "ncdu.json";
    std::ofstream(ncdu) << R"([1,2,{"progname":"ncdu","timestamp":1700000000},
[{"name":"/ncdu","asize":4096,"dsize":4096,"dev":1},{"name":"f","asize":3,"dsize":4096}]])";
    const QString plainTitle = window.windowTitle();
    const auto status = [&] { return window.StatusBar1().Text(1).toStdString(); };
    const auto stamp = [](const std::string& file) { return file + ", taken 2023-11-"; };

    // The entries are switches: triggered here to turn the countings on, and triggered once more
    // at the end to turn them off.
    Trigger("mnuDiskUsage");
    Trigger("mnuLinksOnce");
    ASSERT_TRUE(window.OpenSnapshotFiles({ QString::fromStdString(gdu) }));
    EXPECT_EQ(window.windowTitle(),
        plainTitle + QStringLiteral(" (not counted by disk usage, hard links once: the snapshot lacks the data)"));
    EXPECT_TRUE(status().starts_with("Snapshot " + stamp(gdu))) << status();
    EXPECT_TRUE(status().ends_with(" (not counted by disk usage, hard links once: the export lacks the data)"))
        << status();

    Trigger("mnuOneFileSystem");
    // This export marks no file as a hard link, so hard links once can be honoured and stays named
    // as in force. Its directory has no dsize and no dev, and so disk usage and one file system
    // are not counted.
    ASSERT_TRUE(window.OpenSnapshotFiles({ QString::fromStdString(unlinked) }));
    EXPECT_EQ(window.windowTitle(),
        plainTitle
            + QStringLiteral(
                " (hard links once; not counted by disk usage, one file system: the snapshot lacks the data)"));

    ASSERT_TRUE(window.OpenSnapshotFiles({ QString::fromStdString(ncdu), QString::fromStdString(unlinked) }));
    EXPECT_EQ(window.windowTitle(),
        plainTitle
            + QStringLiteral(
                " (hard links once; not counted by disk usage, one file system: a snapshot lacks the data)"));
    EXPECT_TRUE(status().starts_with("Snapshots " + stamp(ncdu))) << status();
    // The first and the last place of the word being the same means that it stands there once: of
    // the two exports named, one lacks data, and the check below shows that it is the second.
    EXPECT_EQ(status().find("lacks"), status().rfind("lacks")) << status();
    EXPECT_TRUE(status().ends_with(" (not counted by disk usage, one file system: the export lacks the data)"))
        << status();

    ASSERT_TRUE(window.OpenSnapshotFiles({ QString::fromStdString(ncdu) }));
    // This export alone has both dsize and dev on its directory, so the three countings are named
    // with nothing missing.
    EXPECT_EQ(window.windowTitle(), plainTitle + QStringLiteral(" (by disk usage, hard links once, one file system)"));
    EXPECT_EQ(status().find("lacks"), std::string::npos) << status();
    // The store keeps the counting for the tests after.
    for (const char* entry : { "mnuDiskUsage", "mnuLinksOnce", "mnuOneFileSystem" })
        Trigger(entry);
}

// The Counting entries set what the next Go counts by, and are kept; they
// are held during a scan; the title says how the figures shown were counted.
TEST_F(MainWindowTest, CountingEntriesApplyToTheNextGo) {
    const QString plainTitle = window.windowTitle();
    Trigger("mnuDiskUsage");
    Trigger("mnuLinksOnce");
    EXPECT_TRUE(Global::DiskUsage);
    EXPECT_TRUE(Global::HardLinksOnce);
    // The flags are set at once, but the title describes the figures on show, and no Go has
    // counted by the new flags yet.
    EXPECT_EQ(window.windowTitle(), plainTitle);
    bool heldDuringTheScan = false;
    reader->onOpen = [&](const std::string&) {
        // Overwritten at each directory opened, so it ends with the state at the last one.
        heldDuringTheScan = !window.findChild<QMenu*>(QStringLiteral("mnuCounting"))->isEnabled();
    };
    ClickGo();
    EXPECT_TRUE(heldDuringTheScan);
    EXPECT_EQ(window.windowTitle(), plainTitle + QStringLiteral(" (by disk usage, hard links once)"));
    // Cleared by hand so that LoadSettings() has to bring the values back from the settings;
    // otherwise the checks would merely see what the triggers had set.
    Global::DiskUsage = Global::HardLinksOnce = false;
    LoadSettings();
    EXPECT_TRUE(Global::DiskUsage);
    EXPECT_TRUE(Global::HardLinksOnce);
    EXPECT_FALSE(Global::OneFileSystem);
    // A window made later shows the stored counting checked.
    {
        MainWindow later(QStringLiteral("/r"), scripted.session, std::make_unique<NotingDesktop>(started, bareDesktop));
        EXPECT_TRUE(later.findChild<QAction*>(QStringLiteral("mnuDiskUsage"))->isChecked());
        EXPECT_FALSE(later.findChild<QAction*>(QStringLiteral("mnuOneFileSystem"))->isChecked());
    }
    // The later window was made on the same session, so the session is given back to the first one
    // before more commands are sent to it.
    scripted.session.Show(&window);
    // Recalculate by another counting: the figures are mixed, and say so.
    ClickRow("/r/a", Qt::RightButton);
    QApplication::activePopupWidget()->close();
    // Turns disk usage off and counts /r/a again without it, while the rest of the tree keeps its
    // disk usage figures: hence the mixed title.
    Trigger("mnuDiskUsage");
    Trigger("mnuRecalculate");
    EXPECT_EQ(window.windowTitle(), plainTitle + QStringLiteral(" (counted in several ways: Go again)"));
    // Now both are off, and a full Go counts the whole tree one way again, which brings the plain
    // title back.
    Trigger("mnuLinksOnce");
    ClickGo();
    EXPECT_EQ(window.windowTitle(), plainTitle);
}

// During a scan the entries that would only be refused quietly are disabled;
// those that say why they wait stay enabled, and all are enabled after it.
TEST_F(MainWindowTest, DuringAScanTheCommandsThatCannotSayWhyAreDisabled) {
    // Action names with whether they are enabled during a scan. The hook walks this same list, so
    // the two can be compared directly, and a hook that never ran leaves an empty list that does
    // not match.
    const std::vector<std::pair<std::string, bool>> expected { { "mnuOpenSnapshot", false }, { "mnuCompare", true },
        { "mnuOpen", true }, { "mnuExplore", true }, { "mnuRecalculate", false }, { "mnuPrompt", true },
        { "mnuTrash", true } };
    std::vector<std::pair<std::string, bool>> during;
    reader->onOpen = [&](const std::string& path) {
        if (path != "/r/a")
            return;
        for (const auto& [name, enabled] : expected)
            during.emplace_back(name, Control<QAction>(name.c_str())->isEnabled());
        // Called directly, past the disabled entry: the opening is refused by its return value,
        // and the empty boxes checked after the scan show that no message comes with it.
        EXPECT_FALSE(window.OpenSnapshotFiles({ QStringLiteral("none.json") }));
    };
    ClickGo();
    EXPECT_EQ(during, expected);
    EXPECT_TRUE(boxes.empty());
    for (const auto& [name, enabled] : expected)
        EXPECT_TRUE(Control<QAction>(name.c_str())->isEnabled()) << name;
}

} // namespace

} // namespace velmora
