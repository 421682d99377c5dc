#include "tests/support/TempDir.h"
#include "tests/ui/MainWindowFixture.h"
#include "tests/ui/SizesKept.h"
#include "ui/LargestFilesWindow.h"
#include "ui/NumberText.h"

#include <QAbstractItemModelTester>
#include <QContextMenuEvent>
#include <QMenu>
#include <QStatusBar>

#include <fstream>

namespace velmora {

namespace {

// The scripted tree with /r/f, /r/a/x and /r/b/z listed by themselves.
class LargestFilesTest : public MainWindowTest {
protected:
    LargestFilesTest() { Global::FileThreshold = 5; }

    LargestFilesWindow& Largest() { return *window.Largest(); }
    QTableView& Rows() { return Largest().List(); }
    void OpenLargest() {
        Trigger("mnuLargestFiles");
        ASSERT_NE(window.Largest(), nullptr);
        ASSERT_TRUE(window.Largest()->isVisible());
    }
    // Every row as shown: path, size and share.
    std::string Shown() {
        std::string text;
        const LargestFilesModel& model = Largest().Model();
        for (int row = 0; row < model.rowCount(); ++row) {
            for (int column = 0; column < LargestFilesModel::NumColumns; ++column)
                text.append(column ? "\t" : "").append(model.CellText(row, column).toStdString());
            text += "\n";
        }
        return text;
    }
    // The store's largest files in the window's form, less the share.
    std::string FromStore() {
        std::string text;
        for (const LargeFile& file : LargestFiles(window.Items, Largest().top))
            text.append(file.path.view()).append("\t").append(NumberText(file.size).toStdString()).append("\n");
        return text;
    }
    std::string ShownWithoutShare() {
        std::string text;
        for (int row = 0; row < Largest().Model().rowCount(); ++row)
            text.append(Largest().Model().CellText(row, 0).toStdString())
                .append("\t")
                .append(Largest().Model().CellText(row, 1).toStdString())
                .append("\n");
        return text;
    }
    std::string Status() { return Largest().statusBar()->currentMessage().toStdString(); }
    QPoint RowOfFile(const std::string& path) {
        for (int row = 0; row < Largest().Model().rowCount(); ++row)
            if (Largest().Model().FileAt(row).path == path)
                return Rows().visualRect(Largest().Model().index(row, 0)).center();
        ADD_FAILURE() << "no row " << path;
        return {};
    }
    void ClickFile(const std::string& path) {
        QTest::mouseClick(Rows().viewport(), Qt::LeftButton, {}, RowOfFile(path));
    }
    // A right click's menu, as the window system asks for it.
    QMenu* MenuOn(const std::string& path) {
        const QPoint at = RowOfFile(path);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, Rows().viewport()->mapToGlobal(at));
        QApplication::sendEvent(Rows().viewport(), &event);
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }
    void ClickHeader(int column) {
        QHeaderView* header = Rows().horizontalHeader();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2));
    }
};

} // namespace

TEST_F(LargestFilesTest, ToolsMenuTogglesAWindowOfItsOwnThatKeepsItsPlace) {
    EXPECT_EQ(window.Largest(), nullptr) << "made when first shown";
    const QRect list = View()->geometry();
    QAction* entry = Control<QAction>("mnuLargestFiles");
    EXPECT_TRUE(entry->isCheckable());
    OpenLargest();
    EXPECT_TRUE(Largest().isWindow());
    EXPECT_TRUE(entry->isChecked());
    EXPECT_EQ(View()->geometry(), list) << "the main window keeps its layout";
    Trigger("mnuLargestFiles");
    EXPECT_FALSE(Largest().isVisible());
    EXPECT_FALSE(entry->isChecked());
    Trigger("mnuLargestFiles");
    EXPECT_TRUE(Largest().isVisible());

    // Closed by its own frame: the entry follows, and the place is kept.
    Largest().setGeometry(QRect(60, 90, 610, 400));
    const QRect placed = Largest().geometry();
    Largest().close();
    EXPECT_FALSE(entry->isChecked());
    TestSession other;
    MainWindow second(QStringLiteral("/r"), other.session);
    second.ShowLargestFiles(true);
    ASSERT_NE(second.Largest(), nullptr);
    EXPECT_EQ(second.Largest()->geometry(), placed);
}

// Opened before the scan, it follows it; sorting keeps equal sizes by path;
// the shares are of Entire System where there are several roots.
TEST_F(LargestFilesTest, RowsAreTheStoresLargestFiles) {
    OpenLargest();
    QAbstractItemModelTester tester(&Largest().Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(Shown(), "");
    EXPECT_EQ(Status(), "No files listed by themselves");
    reader->AddDir("/r/b", { File("z", 1000), File("w", 100) });
    ClickGo();
    EXPECT_EQ(Shown(), "/r/b/z\t1,000\t82.6\n/r/a/x\t100\t8.3\n/r/b/w\t100\t8.3\n/r/f\t10\t0.8\n");
    EXPECT_EQ(ShownWithoutShare(), FromStore());
    EXPECT_EQ(Status(), "4 files, 1,210 bytes, 99.9 % of the total");

    ClickHeader(LargestFilesModel::SizeColumn);
    EXPECT_EQ(ShownWithoutShare(), "/r/f\t10\n/r/a/x\t100\n/r/b/w\t100\n/r/b/z\t1,000\n") << "smallest first";
    ClickHeader(LargestFilesModel::PathColumn);
    EXPECT_EQ(ShownWithoutShare(), "/r/a/x\t100\n/r/b/w\t100\n/r/b/z\t1,000\n/r/f\t10\n");
    ClickHeader(LargestFilesModel::ShareColumn);
    ClickHeader(LargestFilesModel::ShareColumn);
    EXPECT_EQ(ShownWithoutShare(), FromStore()) << "largest share first";

    Largest().top = 2;
    window.ShowNode("/r");
    EXPECT_EQ(Shown(), "/r/b/z\t1,000\t82.6\n/r/a/x\t100\t8.3\n");
    EXPECT_EQ(Status(), "2 files, 1,100 bytes, 90.8 % of the total");
    {
        const SizesKept kept;
        Trigger("mnuSizesReadable");
        EXPECT_EQ(Shown(), "/r/b/z\t1000 B\t82.6\n/r/a/x\t100 B\t8.3\n");
        EXPECT_EQ(Status(), "2 files, 1.07 KiB, 90.8 % of the total");
        Trigger("mnuSizesBytes");
    }

    Control<QLineEdit>("StartDir")->setText(QStringLiteral("/r/a;/r/b"));
    ClickGo();
    ASSERT_EQ(window.Items.Item(1)->sPath, kEntireSystem);
    EXPECT_EQ(Shown(), "/r/b/z\t1,000\t83.3\n/r/a/x\t100\t8.3\n") << "of Entire System's 1,201";

    // A snapshot opened: its files.
    TempDir tmp;
    const std::string snapshot = tmp / "srv.json";
    std::ofstream(snapshot) << R"([1,2,{"progname":"ncdu","timestamp":1700000000},
[{"name":"/srv"},{"name":"f","asize":10},[{"name":"d"},{"name":"g","asize":30}]]])";
    ASSERT_TRUE(window.OpenSnapshotFiles({ QString::fromStdString(snapshot) }));
    EXPECT_EQ(Shown(), "/srv/d/g\t30\t75.0\n/srv/f\t10\t25.0\n");
}

// A click shows the file's directory's view, the file selected; the list's
// clicks meanwhile leave the window's rows alone.
TEST_F(LargestFilesTest, ClickShowsTheDirectorysViewWithTheFileSelected) {
    ClickGo();
    OpenLargest();
    ClickFile("/r/a/x");
    EXPECT_EQ(Paths(), (std::vector<std::string> { "/r", "/r/a", "/r/a/x", "/r/a/deep" }));
    ASSERT_TRUE(window.List1().SelectedRow());
    EXPECT_EQ(window.List1().SelectedRow()->path, "/r/a/x");
    const std::string rows = Shown();
    ClickRow("/r");
    EXPECT_EQ(Shown(), rows);

    // A file no longer in the store leads nowhere.
    window.Items.Remove("/r/b/z");
    const std::vector<std::string> before = Paths();
    ClickFile("/r/b/z");
    EXPECT_EQ(Paths(), before);
}

// The right click's menu is the Item menu on the file: Move to Trash asks
// with the store's figures, and the rows, the status and the shares follow;
// so do they after a Recalculate while the window was closed.
TEST_F(LargestFilesTest, ItemMenuActsOnTheRow) {
    std::vector<std::string> moved;
    scripted.session.trash.check = [](const TrashItem&) { return Result<TrashCheck>(TrashCheck {}); };
    scripted.session.trash.move = [&](const TrashItem& item, const TrashCheck&) {
        moved.push_back(item.path + (item.isDirectory ? " dir" : " file"));
        return Result<Trashed>(Trashed { "/trash", "z" });
    };
    ClickGo();
    OpenLargest();
    QMenu* menu = MenuOn("/r/b/z");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->objectName(), QStringLiteral("mnuItem"));
    menu->close();
    started.clear();
    Trigger("mnuOpen");
    EXPECT_EQ(started, std::vector<std::string> { "xdg-open file:///r/b/z" });
    QApplication::processEvents(); // the right-clicked row is let go

    // The Menu key on the list: the selected row's.
    Rows().setCurrentIndex(Largest().Model().index(1, 0));
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(0, 0), Rows().mapToGlobal(QPoint(0, 0)));
    QApplication::sendEvent(&Rows(), &key);
    ASSERT_NE(QApplication::activePopupWidget(), nullptr);
    QApplication::activePopupWidget()->close();
    started.clear();
    Trigger("mnuOpen");
    EXPECT_EQ(started, std::vector<std::string> { "xdg-open file:///r/a/x" });
    QApplication::processEvents();

    ASSERT_NE(MenuOn("/r/b/z"), nullptr);
    QApplication::activePopupWidget()->close();
    answers = { Answer::Yes };
    Trigger("mnuTrash");
    QApplication::processEvents();
    EXPECT_EQ(moved, std::vector<std::string> { "/r/b/z file" });
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, "Move /r/b/z to the trash?\r1,000 bytes in 1 file.");
    EXPECT_EQ(Shown(), "/r/a/x\t100\t90.1\n/r/f\t10\t9.0\n");
    EXPECT_EQ(ShownWithoutShare(), FromStore());
    EXPECT_EQ(Status(), "2 files, 110 bytes, 99.1 % of the total");

    Largest().close();
    reader->AddDir("/r/a", { File("x", 3000), Sub("deep") });
    // /r selected: the stand-in moved nothing, so /r/b/z is read again.
    ClickRow("/r");
    Trigger("mnuRecalculate");
    Trigger("mnuLargestFiles");
    EXPECT_EQ(Shown(), "/r/a/x\t3,000\t74.8\n/r/b/z\t1,000\t24.9\n/r/f\t10\t0.2\n");
}

} // namespace velmora
