/*
 * Runs the snapshot history from end to end: the main window reads a folder of exports on a
 * separate thread, and a history window then charts and lists the sizes of the item selected in
 * the main list. The fixture writes the folder, and its helpers turn series, table columns and
 * labels into text the tests compare. Order matters: a scan or an opened snapshot has to come
 * before a folder is opened, and figures are only looked at once the reading has ended. The tests
 * share the main window, the scripted reader and the global settings.
 */
#include "model/Global.h"
#include "tests/support/TempDir.h"
#include "tests/ui/MainWindowFixture.h"
#include "ui/GrowthWindow.h"
#include "ui/HistoryTable.h"
#include "ui/HistoryWindow.h"

#include <QChart>
#include <QDateTime>
#include <QLabel>
#include <QLineSeries>
#include <QListWidget>
#include <QStatusBar>

#include <chrono>
#include <filesystem>
#include <thread>

namespace velmora {

namespace {

constexpr std::int64_t kDay = 86400;
// Seconds since the epoch, the unit of an export's timestamp; Dump prints snapshot times relative
// to this one.
constexpr std::int64_t kFirst = 1700000000;

// Three exports of the scripted tree /r, a day apart, the changes between
// them: /r/a grows and gains deep, /r/b is gone from the second. Beside
// them an export of another root and a file that is no export.
class HistoryTest : public MainWindowTest {
protected:
    HistoryTest() {
        std::filesystem::create_directory(folder);
        // The tree is the inside of /r, comma separated and without a trailing comma; it can't be
        // empty, as the text before it ends in a comma. The closing brackets added here end /r and
        // then the export.
        const auto snapshot = [](std::int64_t time, const std::string& tree) {
            return R"([1,2,{"progname":"ncdu","timestamp":)" + std::to_string(time) + R"(},[{"name":"/r"},)" + tree
                + "]]";
        };
        // /r is 10 + 50 + 1000 = 1060 bytes in 3 files.
        Write(folder + "/1.json",
            snapshot(kFirst,
                R"({"name":"f","asize":10},[{"name":"a"},{"name":"x","asize":50}],)"
                R"([{"name":"b"},{"name":"z","asize":1000}])"));
        // Without b, /r falls to 10 + 80 + 1 = 91 bytes, yet still has 3 files, as y came when z
        // went.
        Write(folder + "/2.json",
            snapshot(kFirst + kDay,
                R"({"name":"f","asize":10},[{"name":"a"},{"name":"x","asize":80},[{"name":"deep"},{"name":"y","asize":1}]])"));
        // b is back: 10 + 90 + 1 + 1000 = 1101 bytes in 4 files.
        Write(folder + "/3.json",
            snapshot(kFirst + 2 * kDay,
                R"({"name":"f","asize":10},[{"name":"a"},{"name":"x","asize":90},[{"name":"deep"},{"name":"y","asize":1}]],)"
                R"([{"name":"b"},{"name":"z","asize":1000}])"));
        Write(folder + "/other.json", R"([1,2,{"timestamp":1700000000},[{"name":"/x"},{"name":"g","asize":1}]])");
        Write(folder + "/notes.txt", "not an export");
    }

    // The clock is read before the folder is opened, so today's point can't be earlier than
    // opened. qWaitFor runs the event loop, so the window goes on handling events while the other
    // thread reads. An ASSERT failing here leaves only this helper, not the test that called it.
    void OpenAndWait() {
        opened = QDateTime::currentSecsSinceEpoch();
        ASSERT_TRUE(window.OpenHistoryFolder(QString::fromStdString(folder)));
        ASSERT_TRUE(QTest::qWaitFor([this] { return !window.ReadingHistory(); }, 30000));
    }
    // Only valid once a folder has been accepted: HistoryView is null until then.
    HistoryWindow& History() { return *window.HistoryView(); }
    // "TIME:VALUE ..." of a series, the sizes in bytes; today's point as "now".
    std::string Dump(QLineSeries& series, double unit) {
        std::string text;
        for (const QPointF& point : series.points()) {
            // The chart's time axis is in milliseconds, the snapshots' times in seconds.
            const auto time = static_cast<std::int64_t>(point.x() / 1000);
            if (!text.empty())
                text += ' ';
            // The snapshots date from 2023, so a time at or after opened can only be today's
            // point, whose exact second a test can't know. The second snapshot prints as 86400.
            text += time >= opened ? std::string("now") : std::to_string(time - kFirst);
            text += ':';
            // The series holds sizes divided by a unit; multiplying gives the bytes back and
            // rounding removes the floating point error. With a unit of 1024, say, 1060 bytes
            // would be plotted as 1.03515625.
            text += std::to_string(std::llround(point.y() * unit));
        }
        return text;
    }
    std::string Sizes() { return Dump(History().SizeSeries(), History().SizeUnit()); }
    std::string Files() { return Dump(History().FilesSeries(), 1); }
    std::vector<std::string> Column(QAbstractItemModel& model, int column) {
        std::vector<std::string> texts;
        for (int row = 0; row < model.rowCount(); ++row)
            texts.push_back(model.index(row, column).data().toString().toStdString());
        return texts;
    }
    // Selects without a click, since a click on a row also changes which view is shown.
    void SelectListRow(const std::string& path) {
        const std::vector<std::string> paths = Paths();
        const auto at = std::find(paths.begin(), paths.end(), path);
        ASSERT_NE(at, paths.end()) << path;
        window.List1().SelectRow(static_cast<int>(at - paths.begin()));
    }
    std::string Status() { return ChildNamed<QLabel>(History(), "HistoryStatus")->text().toStdString(); }
    // visualRect answers in viewport coordinates, so the click goes to the viewport and not to the
    // table itself.
    void ClickTableRow(int row, Qt::KeyboardModifiers keys = {}) {
        QTableView& table = History().Table();
        QTest::mouseClick(
            table.viewport(), Qt::LeftButton, keys, table.visualRect(table.model()->index(row, 0)).center());
    }

    // Has to stay above folder, whose initializer uses it: members are built in the order they are
    // declared.
    TempDir tmp;
    const std::string folder = tmp / "snapshots";
    // Set by OpenAndWait; while it is 0, Dump would call every point "now".
    std::int64_t opened = 0;
};

TEST_F(HistoryTest, ChartAndTableFollowTheListsSelectionWithTodaysFigures) {
    // Set before the scan: /r/b/z has 1000 bytes and gets a row, while /r/a/x with 100 stays below
    // the limit.
    Global::FileThreshold = 500; // /r/b/z is listed
    ClickGo();
    OpenAndWait();
    ASSERT_TRUE(History().isVisible());
    EXPECT_EQ(History().Chart().title().toStdString(), "/r");
    // Seconds after the first snapshot, then today's figures.
    EXPECT_EQ(Sizes(), "0:1060 86400:91 172800:1101 now:1111");
    EXPECT_EQ(Files(), "0:3 86400:3 172800:4 now:4");
    HistoryTable& table = History().TableModel();
    // The expected times go through LocalTimeText too, so the test holds in any time zone.
    EXPECT_EQ(Column(table, HistoryTable::TimeColumn),
        (std::vector<std::string> { LocalTimeText(kFirst).toStdString(), LocalTimeText(kFirst + kDay).toStdString(),
            LocalTimeText(kFirst + 2 * kDay).toStdString() }));
    EXPECT_EQ(Column(table, HistoryTable::SizeColumn), (std::vector<std::string> { "1,060", "91", "1,101" }));
    // Each change is against the snapshot before: 91 - 1060 = -969, then 1101 - 91 = +1010. The
    // first has nothing to compare with.
    EXPECT_EQ(Column(table, HistoryTable::ChangeColumn), (std::vector<std::string> { "", "-969", "+1,010" }));
    EXPECT_EQ(Column(table, HistoryTable::FileColumn), (std::vector<std::string> { "1.json", "2.json", "3.json" }));
    EXPECT_EQ(Status(), "3 snapshots of /r in " + folder + ".");

    // Each file left out named with its reason, in the window.
    QListWidget* leftOut = ChildNamed<QListWidget>(History(), "HistoryLeftOut");
    std::vector<std::string> named;
    for (int row = 0; row < leftOut->count(); ++row)
        named.push_back(leftOut->item(row)->text().toStdString());
    // Directories are read in no fixed order, so the names are sorted before they are compared.
    std::sort(named.begin(), named.end());
    ASSERT_EQ(named.size(), 2u);
    EXPECT_EQ(named[0].rfind(folder + "/notes.txt: ", 0), 0u) << named[0];
    EXPECT_EQ(named[1].rfind(folder + "/other.json: ", 0), 0u) << named[1];
    EXPECT_GT(named[0].size(), (folder + "/notes.txt: ").size()) << "a reason";
    // Files left out are told in the window alone; a message box would interrupt the reading's
    // result.
    EXPECT_TRUE(boxes.empty());

    // Another row selected: gone from the middle snapshot, it has no point there.
    SelectListRow("/r/b");
    EXPECT_EQ(History().Chart().title().toStdString(), "/r/b");
    EXPECT_EQ(Sizes(), "0:1000 172800:1000 now:1000");
    EXPECT_EQ(Column(table, HistoryTable::SizeColumn), (std::vector<std::string> { "1,000", "absent", "1,000" }));
    // The last change is blank too: the snapshot before it lacks /r/b, and an absence isn't
    // counted as 0 bytes, which would give +1,000.
    EXPECT_EQ(Column(table, HistoryTable::ChangeColumn), (std::vector<std::string> { "", "", "" }));

    // A listed file, as one file.
    ClickRow("/r/b");
    SelectListRow("/r/b/z");
    EXPECT_EQ(History().Chart().title().toStdString(), "/r/b/z");
    EXPECT_EQ(Files(), "0:1 172800:1 now:1");
    ClickRow("/r");

    // A view shown: its item.
    ClickRow("/r/a");
    EXPECT_EQ(History().Chart().title().toStdString(), "/r/a");
    EXPECT_EQ(Sizes(), "0:50 86400:81 172800:91 now:101");

    // The store changed: today's figures are taken again.
    reader->AddDir("/r/a", { File("x", 300), Sub("deep") });
    // The right click makes /r/a the item that Recalculate acts on; its menu is closed so that the
    // action can be triggered directly.
    ClickRow("/r/a", Qt::RightButton);
    QApplication::activePopupWidget()->close();
    Trigger("mnuRecalculate");
    EXPECT_EQ(History().Chart().title().toStdString(), "/r/a");
    // Only today's point moves, to 300 + 1; the snapshots' points come from their files.
    EXPECT_EQ(Sizes(), "0:50 86400:81 172800:91 now:301");

    // An opened snapshot's figures are not today's: no point for them.
    ASSERT_TRUE(window.OpenSnapshotFiles({ QString::fromStdString(folder + "/3.json") }));
    OpenAndWait();
    EXPECT_EQ(History().Chart().title().toStdString(), "/r");
    // The last point is 3.json as read from the folder, not the figures of the same file now open
    // in the main window.
    EXPECT_EQ(Sizes(), "0:1060 86400:91 172800:1101");
}

TEST_F(HistoryTest, ShowGrowthComparesTwoSnapshotsAndLeavesTheMainStoreAlone) {
    ClickGo();
    OpenAndWait();
    QPushButton* showGrowth = ChildNamed<QPushButton>(History(), "HistoryShowGrowth");
    // One row is not enough for a comparison; the Ctrl click below adds the second without
    // dropping the first.
    ClickTableRow(0);
    EXPECT_FALSE(showGrowth->isEnabled());
    ClickTableRow(2, Qt::ControlModifier);
    ASSERT_TRUE(showGrowth->isEnabled());
    QTest::mouseClick(showGrowth, Qt::LeftButton);
    GrowthWindow* growth = window.HistoryGrowth();
    ASSERT_NE(growth, nullptr);
    EXPECT_TRUE(growth->isVisible());
    // The comparison of two snapshots has a window apart from the one that compares the main store
    // with a snapshot.
    EXPECT_EQ(window.Growth(), nullptr);
    const auto rows = [growth, this] {
        std::vector<std::string> texts = Column(growth->Model(), GrowthModel::PathColumn);
        const std::vector<std::string> changes = Column(growth->Model(), GrowthModel::ChangeColumn);
        for (std::size_t i = 0; i < texts.size(); ++i)
            texts[i] += " " + changes[i];
        // /r and /r/a both grew by 41, so the rows are sorted as text to keep the test off the
        // order of equal changes.
        std::sort(texts.begin(), texts.end());
        return texts;
    };
    // From 1.json to 3.json /r goes from 1060 to 1101 and /r/a from 50 to 91. /r/b has 1000 bytes
    // in both and is not listed.
    const std::vector<std::string> between { "/r +41", "/r/a +41", "/r/a/deep +1" };
    EXPECT_EQ(rows(), between);
    const std::string status = growth->statusBar()->currentMessage().toStdString();
    EXPECT_EQ(status.rfind("Total change +41 bytes, +1 files since " + folder + "/1.json, taken ", 0), 0u) << status;
    EXPECT_NE(status.find(" until " + folder + "/3.json, taken "), std::string::npos) << status;
    EXPECT_EQ(growth->windowTitle().toStdString(),
        "Velmora Growth: " + LocalTimeText(kFirst).toStdString() + " to "
            + LocalTimeText(kFirst + 2 * kDay).toStdString());

    // Events of the main store pass it by; the rows chosen stay chosen.
    reader->AddDir("/r/b", {});
    ClickGo();
    EXPECT_EQ(rows(), between);
    EXPECT_EQ(growth->statusBar()->currentMessage().toStdString(), status);
    EXPECT_EQ(History().Table().selectionModel()->selectedRows().size(), 2);
    EXPECT_TRUE(showGrowth->isEnabled());

    // A click shows the view of the item in the main store.
    const std::vector<std::string> paths = Column(growth->Model(), GrowthModel::PathColumn);
    // The row is looked up by its path, as the model's order is not that of the sorted texts
    // above.
    const int deep = static_cast<int>(std::find(paths.begin(), paths.end(), "/r/a/deep") - paths.begin());
    QTest::mouseClick(growth->List().viewport(), Qt::LeftButton, {},
        growth->List().visualRect(growth->Model().index(deep, 0)).center());
    EXPECT_EQ(Paths(), (std::vector<std::string> { "/r", "/r/a", "/r/a/deep" }));
}

// The reading held on its thread before its first snapshot until it is
// stopped: meanwhile the window answers, Options and Counting are refused,
// and Stop, a second History, closing the window or the main window end it.
TEST_F(HistoryTest, StoppedByStopAnotherReadingOrClosingWhileItReads) {
    EXPECT_FALSE(window.OpenHistoryFolder(QString::fromStdString(folder)));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
        "Nothing is scanned or opened yet: Go or open a snapshot first, then read the history of what it shows.");
    // The refusal comes before a window is made.
    EXPECT_EQ(window.HistoryView(), nullptr);
    ClickGo();

    // Counts the readings that have reached the hook. It is atomic because the reading thread
    // raises it while the test polls it, and no reading may outlast this variable, which the hook
    // holds by reference.
    std::atomic<int> held { 0 };
    window.onHistoryThread = [&held](const HistoryProgress& progress, ScanHost& host) {
        if (progress.done != 0)
            return;
        ++held;
        // The deadline lets the thread go even if a stop never arrives, so a failure can't hang
        // the test run.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!host.StopRequested() && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
    };
    // Both conditions are needed: the status text is the same for every reading, so only the count
    // tells a new one from the one it replaced, and the count can rise before the window has shown
    // the progress. The total is 3 although the folder has five files: those left out are not
    // counted.
    const auto openHeld = [&](int times) {
        ASSERT_TRUE(window.OpenHistoryFolder(QString::fromStdString(folder)));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return held == times && Status().rfind("Reading snapshot 1 of 3: ", 0) == 0; }, 20000))
            << Status();
        EXPECT_TRUE(window.ReadingHistory());
    };

    openHeld(1);
    EXPECT_EQ(Status(), "Reading snapshot 1 of 3: " + folder + "/1.json");
    EXPECT_TRUE(ChildNamed<QPushButton>(History(), "HistoryStop")->isVisible());
    Trigger("mnuOptions");
    EXPECT_EQ(boxes.back().text, "The history is being read: change the options once it has been read, or stop it.");
    const bool diskUsage = Global::DiskUsage;
    Trigger("mnuDiskUsage");
    EXPECT_EQ(boxes.back().text,
        "The history is being read: change how files are counted once it has been read, or stop it.");
    EXPECT_EQ(Global::DiskUsage, diskUsage);
    // A checkable action flips its own mark when triggered, so a refusal has to restore the mark
    // as well as leave the setting alone.
    EXPECT_EQ(Control<QAction>("mnuDiskUsage")->isChecked(), diskUsage);

    // A second History stops the first.
    openHeld(2);
    QTest::mouseClick(ChildNamed<QPushButton>(History(), "HistoryStop"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !window.ReadingHistory(); }, 20000));
    EXPECT_TRUE(History().Read().Stopped());
    // The thread was held before its first snapshot, so a stop that works leaves the list short of
    // all three.
    EXPECT_LT(History().Read().Snapshots().size(), 3u);
    EXPECT_EQ(Status().rfind("Stopped: ", 0), 0u) << Status();
    EXPECT_FALSE(ChildNamed<QPushButton>(History(), "HistoryStop")->isVisible());

    openHeld(3);
    History().close();
    // Checked with no wait, unlike after the Stop button: closing has to end the reading before
    // close returns.
    EXPECT_FALSE(window.ReadingHistory());
    EXPECT_EQ(Status(), "Stopped: the window was closed before the snapshots were read.");

    openHeld(4);
    // Closing the main window ends the reading just as directly, with the history window still
    // open.
    window.close();
    EXPECT_FALSE(window.ReadingHistory());
}

} // namespace

} // namespace velmora
