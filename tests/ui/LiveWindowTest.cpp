// Live updates in the window: a real tree scanned, changed on disk, and the
// windows following the watch's recalculations with their state kept.
#include "MainWindowFixture.h"
#include "platform/DirReader.h"
#include "readahead/ReadAheadReader.h"
#include "scan/Go.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestHost.h"
#include "ui/FileTypesWindow.h"
#include "ui/GrowthWindow.h"
#include "ui/LargestFilesWindow.h"
#include "ui/TreemapWindow.h"
#include "ui/WatchLoop.h"

#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include <unistd.h>

namespace velmora {

namespace {

namespace fs = std::filesystem;

// Every item's figures, one line each in path order: two stores of one tree
// give the same text whatever order their items were found in.
// One line each, in byte order, so that two walks compare whatever their order.
std::string SortedLines(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines)
        text += line + '\n';
    return text;
}

std::string Dump(const ItemStore& items) {
    std::vector<std::string> lines;
    for (const ItemPtr& item : items) {
        std::ostringstream line;
        line << item->sPath.view() << ' ' << item->sType.view() << ' ' << item->nSize << ' ' << item->iFiles << ' '
             << item->nLocalSize << ' ' << item->iLocalFiles;
        lines.push_back(line.str());
    }
    return SortedLines(std::move(lines));
}

std::string FreshDump(const std::string& start) {
    ItemStore fresh;
    TestHost host;
    const std::unique_ptr<DirReader> reader = MakeSystemDirReader();
    ScanStartText(fresh, host, *reader, start);
    return Dump(fresh);
}

void Grow(const std::string& path, std::size_t bytes) {
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
}

// A watch that cannot watch all: the limit reached after the root, which is
// read first. The read-ahead's workers add from their threads.
class LimitedWatch final : public DirWatch {
public:
    bool Add(int, std::string_view path) override {
        const std::lock_guard<std::mutex> hold(m_lock);
        (m_watched.empty() ? m_watched : m_unwatched).emplace_back(path);
        return m_unwatched.empty();
    }
    void ForgetBelow(std::string_view path) override {
        const std::lock_guard<std::mutex> hold(m_lock);
        const auto below = [&](const std::string& key) {
            return key == path || (key.size() > path.size() && key.starts_with(path) && key[path.size()] == '/');
        };
        std::erase_if(m_watched, below);
        std::erase_if(m_unwatched, below);
    }
    void Clear() override {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_watched.clear();
        m_unwatched.clear();
    }
    int Descriptor() const override { return -1; }
    std::vector<WatchChange> Take() override { return {}; }
    std::size_t Watched() const override {
        const std::lock_guard<std::mutex> hold(m_lock);
        return m_watched.size();
    }
    bool LimitReached() const override {
        const std::lock_guard<std::mutex> hold(m_lock);
        return !m_unwatched.empty();
    }
    std::uint64_t Limit() const override { return 1; }
    std::vector<std::string> Unwatched() const override {
        const std::lock_guard<std::mutex> hold(m_lock);
        return m_unwatched;
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_watched;
    std::vector<std::string> m_unwatched;
};

} // namespace

class LiveWindowTest : public SettingsKept {
protected:
    LiveWindowTest()
        : root(tmp / "r")
        , session(MakeReadAheadReader(MakeSystemDirReader, 4))
        , window(QString::fromStdString(root), session, std::make_unique<NotingDesktop>(started, bare)) {
        session.answerPrompt = Answering(boxes, answers);
        Global::ClusterSize = 0;
        Global::FileThreshold = 50; // x, z and what grows are listed files
        fs::create_directories(root + "/a/deep");
        fs::create_directories(root + "/b");
        Grow(root + "/f", 10);
        Grow(root + "/a/x", 100);
        Grow(root + "/a/deep/y", 1);
        Grow(root + "/b/z", 1000);
        // Enough rows in /r/a's view to scroll.
        for (int i = 0; i < 60; ++i)
            fs::create_directory(root + "/a/d" + std::to_string(100 + i));
        window.Watch().settleSeconds = 0.05;
        window.show();
    }

    template <typename T> T* Control(const char* name) { return ChildNamed<T>(window, name); }
    QTableView* View() { return Control<QTableView>("List1"); }
    void Go() { QTest::mouseClick(Control<QPushButton>("GoButton"), Qt::LeftButton); }
    void Trigger(const char* entry) { Control<QAction>(entry)->trigger(); }
    int RowOf(const std::string& path) {
        for (int r = 0; r < window.List1().Count(); ++r)
            if (window.List1().Model().RowAt(r).path.view() == path)
                return r;
        return -1;
    }
    void ClickRow(const std::string& path) {
        const int row = RowOf(path);
        ASSERT_GE(row, 0) << path;
        View()->scrollTo(View()->model()->index(row, 0));
        QTest::mouseClick(
            View()->viewport(), Qt::LeftButton, {}, View()->visualRect(View()->model()->index(row, 0)).center());
    }
    std::string Selected() {
        const std::optional<Row> row = window.List1().SelectedRow();
        return row ? row->path.str() : std::string();
    }
    // The list's rows as the store has the items: the figures shown are the store's.
    std::string ListedFigures() {
        std::vector<std::string> lines;
        for (int r = 0; r < window.List1().Count(); ++r) {
            const Row& row = window.List1().Model().RowAt(r);
            std::ostringstream line;
            line << row.path.view() << ' ' << row.size << ' ' << row.files;
            lines.push_back(line.str());
        }
        return SortedLines(std::move(lines));
    }
    std::string StoreFigures(const std::vector<std::string>& paths) {
        std::vector<std::string> lines;
        for (const std::string& path : paths)
            if (const tItem* item = window.Items.Find(path)) {
                std::ostringstream line;
                line << path << ' ' << item->nSize << ' ' << item->iFiles;
                lines.push_back(line.str());
            }
        return SortedLines(std::move(lines));
    }
    std::vector<std::string> ListedPaths() {
        std::vector<std::string> paths;
        for (int r = 0; r < window.List1().Count(); ++r)
            paths.push_back(window.List1().Model().RowAt(r).path.str());
        return paths;
    }
    // Runs the event loop until an update was shown and nothing is pending.
    bool Settled(int updates = 1) {
        QSignalSpy updated(&window.Watch(), &WatchLoop::Updated);
        return QTest::qWaitFor(
            [&] { return updated.count() >= updates && !window.Watch().Pending() && !window.Scanning(); }, 10000);
    }
    std::string Panel1() { return window.StatusBar1().Text(1).toStdString(); }
    std::string Title() { return window.windowTitle().toStdString(); }

    TempDir tmp;
    const std::string root;
    ScanSession session;
    std::vector<MessageBoxRequest> boxes;
    std::deque<Answer> answers;
    std::vector<std::string> started;
    bool bare = false;
    MainWindow window;
};

// Files made, grown and removed and a directory made: the list's figures
// follow to a fresh scan's, its view, selection, sort and scroll kept; the
// status bar says what is watched and when it was updated; the Growth
// window compares anew, its sort kept.
TEST_F(LiveWindowTest, FollowsTheDiskKeepingTheView) {
    Go();
    ASSERT_TRUE(window.Watch().Watching());
    EXPECT_EQ(Panel1(), "Done. Watching 64 directories");
    EXPECT_EQ(Title(), kCaption);

    const std::string snapshot = tmp / "then.json";
    std::ofstream(snapshot) << R"([1,2,{"progname":"ncdu","timestamp":1700000000},[{"name":")" << root
                            << R"("},{"name":"f","asize":10}]])";
    ASSERT_TRUE(window.CompareWithSnapshotFile(QString::fromStdString(snapshot)));
    GrowthWindow& growth = *window.Growth();
    growth.List().sortByColumn(GrowthModel::PathColumn, Qt::AscendingOrder);

    ClickRow(root + "/a");
    QTest::mouseClick(View()->horizontalHeader()->viewport(), Qt::LeftButton, {},
        QPoint(View()->horizontalHeader()->sectionViewportPosition(RowModel::PathColumn) + 5,
            View()->horizontalHeader()->height() / 2));
    const int sortKey = window.List1().SortKey();
    const int sortOrder = window.List1().SortOrder();
    window.List1().SelectRow(RowOf(root + "/a/d140"));
    QScrollBar* down = View()->verticalScrollBar();
    ASSERT_GT(down->maximum(), 10);
    down->setValue(down->maximum() / 2);
    const int scrolled = down->value();

    Grow(root + "/a/d140/new", 300);
    Grow(root + "/a/x", 200);
    fs::remove(root + "/b/z");
    fs::create_directory(root + "/a/made");
    ASSERT_TRUE(Settled());

    EXPECT_EQ(Dump(window.Items), FreshDump(root));
    EXPECT_TRUE(window.Watch().Idle()) << "no polling once settled";
    EXPECT_EQ(ListedFigures(), StoreFigures(ListedPaths()));
    EXPECT_NE(RowOf(root + "/a/made"), -1) << "the view is /r/a's";
    EXPECT_EQ(Selected(), root + "/a/d140");
    EXPECT_EQ(window.List1().SortKey(), sortKey);
    EXPECT_EQ(window.List1().SortOrder(), sortOrder);
    EXPECT_EQ(down->value(), scrolled);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Done\\. Updated \\d\\d:\\d\\d:\\d\\d\\. Watching 65 directories$"))
                    .match(QString::fromStdString(Panel1()))
                    .hasMatch())
        << Panel1();

    std::vector<std::string> compared;
    for (int r = 0; r < growth.Model().rowCount(); ++r)
        compared.push_back(growth.Model().ChangeAt(r).path.str());
    EXPECT_TRUE(std::is_sorted(compared.begin(), compared.end()));
    EXPECT_NE(std::find(compared.begin(), compared.end(), root + "/a/d140/new"), compared.end());
    EXPECT_EQ(std::find(compared.begin(), compared.end(), root + "/b/z"), compared.end());
    EXPECT_TRUE(boxes.empty()) << boxes.front().text;
}

// The item a view shows leaves the tree: the list, the treemap and File
// Types show its nearest ancestor still there; Largest Files keeps its
// selected file.
TEST_F(LiveWindowTest, AViewWhoseItemLeftShowsItsNearestAncestor) {
    Go();
    window.ShowTreemap(true);
    window.ShowFileTypes(true);
    window.ShowLargestFiles(true);
    ClickRow(root + "/a");
    ClickRow(root + "/a/deep");
    window.Treemap()->View().ShowTop(root + "/a/deep");
    ASSERT_EQ(window.FileTypes()->Shown().view(), root + "/a/deep");
    LargestFilesWindow& largest = *window.Largest();
    ASSERT_EQ(largest.Model().rowCount(), 2);
    largest.List().selectRow(1);
    const std::string file = largest.Model().FileAt(1).path.str();

    fs::remove_all(root + "/a/deep");
    ASSERT_TRUE(Settled());

    EXPECT_EQ(Dump(window.Items), FreshDump(root));
    EXPECT_NE(RowOf(root + "/a/x"), -1) << "the view is /r/a's";
    EXPECT_EQ(RowOf(root + "/a/deep"), -1);
    EXPECT_EQ(ListedFigures(), StoreFigures(ListedPaths()));
    EXPECT_EQ(window.FileTypes()->Shown().view(), root + "/a");
    TreemapView& treemap = window.Treemap()->View();
    ASSERT_NE(treemap.Top(), nullptr);
    EXPECT_EQ(treemap.Top()->sPath.view(), root + "/a");
    // The picture is made anew, of the tree as it is now.
    ASSERT_TRUE(QTest::qWaitFor([&] { return treemap.Settled() && !treemap.Tiles().empty(); }, 10000));
    for (const Tile& tile : treemap.Tiles())
        EXPECT_FALSE(tile.item->sPath.view().starts_with(root + "/a/deep")) << "a tile of the gone directory";
    ASSERT_EQ(largest.Model().rowCount(), 2);
    const QModelIndexList picked = largest.List().selectionModel()->selectedRows();
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(largest.Model().FileAt(picked.front().row()).path.str(), file);
}

// A change while a Recalculate runs is taken in but waits for it, then is
// applied.
TEST_F(LiveWindowTest, AChangeDuringARecalculateIsAppliedAfterIt) {
    Go();
    ClickRow(root + "/a");
    window.List1().SelectRow(RowOf(root + "/a/x"));
    QSignalSpy updated(&window.Watch(), &WatchLoop::Updated);
    bool held = false;
    // A listed file asks whether to recalculate its directory: the run has begun.
    session.answerPrompt = [&](const MessageBoxRequest&) {
        EXPECT_TRUE(window.Scanning());
        Grow(root + "/b/later", 70);
        held = QTest::qWaitFor([&] { return window.Watch().Pending(); }, 10000);
        EXPECT_EQ(updated.count(), 0);
        EXPECT_EQ(window.Items.Find(root + "/b/later"), nullptr);
        return Answer::Yes;
    };
    window.Recalculate();
    ASSERT_TRUE(held);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Dump(window.Items), FreshDump(root));
    EXPECT_NE(Panel1().find("Watching 64 directories"), std::string::npos) << "read again, watched once";
}

// Off: no watch, and none after a Go; on again: a watch from the next Go.
// The entry is kept in the settings.
TEST_F(LiveWindowTest, WatchForChangesOffChangesNothing) {
    Go();
    ASSERT_TRUE(window.Watch().Watching());
    QAction* entry = Control<QAction>("mnuWatch");
    ASSERT_TRUE(entry->isChecked());
    Trigger("mnuWatch");
    EXPECT_FALSE(entry->isChecked());
    EXPECT_FALSE(window.Watch().Watching());
    EXPECT_EQ(Panel1(), "Done");
    EXPECT_EQ(ReadSetting("Velmora", "Settings", "WatchForChanges"), "0");
    EXPECT_FALSE(LoadWatchForChanges());

    const std::string before = Dump(window.Items);
    Grow(root + "/b/unseen", 70);
    QCoreApplication::processEvents();
    EXPECT_EQ(Dump(window.Items), before);
    Go();
    EXPECT_FALSE(window.Watch().Watching());

    Trigger("mnuWatch");
    EXPECT_FALSE(window.Watch().Watching()) << "watches from the next Go";
    Go();
    EXPECT_TRUE(window.Watch().Watching());
    EXPECT_TRUE(LoadWatchForChanges());

    // Stop ends the watch; so does a snapshot opened, which is not on this disk.
    window.Stop();
    EXPECT_FALSE(window.Watch().Watching());
    Go();
    ASSERT_TRUE(window.Watch().Watching());
    const std::string snapshot = tmp / "srv.json";
    std::ofstream(snapshot) << R"([1,2,{"progname":"ncdu","timestamp":1700000000},[{"name":"/srv"}]])";
    ASSERT_TRUE(window.OpenSnapshotFiles({ QString::fromStdString(snapshot) }));
    EXPECT_FALSE(window.Watch().Watching());
    EXPECT_EQ(Panel1().find("Watching"), std::string::npos) << Panel1();
    EXPECT_TRUE(boxes.empty());
}

// Part of the tree not watched: the title says so, the limit is told once
// each Go, and what is unwatched is recalculated at each RefreshTime.
TEST_F(LiveWindowTest, ALimitOfWatchesIsToldOnceAndFallsBackToRefreshTime) {
    Global::RefreshTime = 0.2f;
    window.Watch().makeWatch = [] { return std::make_unique<LimitedWatch>(); };
    Go();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("limit of 1 inotify watches"), std::string::npos) << boxes[0].text;
    EXPECT_NE(boxes[0].text.find("sysctl fs.inotify.max_user_watches=N"), std::string::npos);
    EXPECT_NE(boxes[0].text.find("/etc/sysctl.d"), std::string::npos);
    EXPECT_EQ(Title(), std::string(kCaption) + " (not all watched)");
    EXPECT_EQ(Panel1(), "Done. Watching 1 directory");

    Grow(root + "/b/polled", 70);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Dump(window.Items), FreshDump(root));
    EXPECT_EQ(boxes.size(), 1u) << "told once";

    Go();
    EXPECT_EQ(boxes.size(), 2u) << "once each Go";
}

// A Recalculate cancelled at a question leaves its run unfinished, and
// a recalculation would resume it: the change waits, and no timer turns
// over in the meantime.
TEST_F(LiveWindowTest, AChangeAfterACancelledRecalculateWaitsWithoutATimer) {
    if (geteuid() == 0)
        GTEST_SKIP() << "as root every directory reads, and no question comes";
    Go();
    ASSERT_TRUE(window.Watch().Watching());
    fs::permissions(root + "/b", fs::perms::none);
    ClickRow(root + "/b");
    session.answerPrompt = [](const MessageBoxRequest&) { return Answer::Cancel; };
    window.Recalculate();
    fs::permissions(root + "/b", fs::perms::owner_all);
    ASSERT_NE(window.Items.LastPending(), 0u);
    Grow(root + "/a/new", 70);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.Watch().Pending(); }, 10000));
    EXPECT_TRUE(window.Watch().Idle());
}

} // namespace velmora
