#include "platform/SettingsStore.h"
#include "tests/support/TempDir.h"
#include "tests/ui/MainWindowFixture.h"
#include "tests/ui/SizesKept.h"
#include "ui/GrowthWindow.h"

#include <QLineEdit>
#include <QStatusBar>

#include <fstream>
#include <utility>

namespace velmora {

namespace {

// The scripted tree /r against an export of it from before: /r/a had only
// x (50 bytes), /r/old was there, /r/b was as it is.
class GrowthTest : public MainWindowTest {
protected:
    GrowthTest() {
        std::ofstream(snapshot) << R"([1,2,{"progname":"ncdu","timestamp":1700000000},
[{"name":"/r"},{"name":"f","asize":10},[{"name":"a"},{"name":"x","asize":50}],
[{"name":"b"},{"name":"z","asize":1000}],[{"name":"old"},{"name":"o","asize":7}]]])";
        ClickGo();
    }
    QTableView& List() { return window.Growth()->List(); }
    std::vector<std::string> Rows(int column = GrowthModel::PathColumn) {
        std::vector<std::string> rows;
        for (int r = 0; r < List().model()->rowCount(); ++r)
            rows.push_back(List().model()->index(r, column).data().toString().toStdString());
        return rows;
    }
    void ClickGrowthRow(const std::string& path) {
        const std::vector<std::string> rows = Rows();
        const auto at = std::find(rows.begin(), rows.end(), path);
        ASSERT_NE(at, rows.end()) << path;
        const QModelIndex index = List().model()->index(static_cast<int>(at - rows.begin()), 0);
        QTest::mouseClick(List().viewport(), Qt::LeftButton, {}, List().visualRect(index).center());
    }
    TempDir tmp;
    const std::string snapshot = tmp / "then.json";
};

TEST_F(GrowthTest, ListsWhatChangedLargestGrowthFirstAndShowsTheirViews) {
    ASSERT_TRUE(window.CompareWithSnapshotFile(QString::fromStdString(snapshot)));
    ASSERT_NE(window.Growth(), nullptr);
    EXPECT_TRUE(window.Growth()->isVisible());
    EXPECT_TRUE(window.Growth()->isWindow());
    EXPECT_EQ(Rows(), (std::vector<std::string> { "/r/a", "/r", "/r/a/deep", "/r/old" }));
    EXPECT_EQ(Rows(GrowthModel::SizeThenColumn), (std::vector<std::string> { "50", "1,067", "0", "7" }));
    EXPECT_EQ(Rows(GrowthModel::SizeNowColumn), (std::vector<std::string> { "101", "1,111", "1", "0" }));
    EXPECT_EQ(Rows(GrowthModel::ChangeColumn), (std::vector<std::string> { "+51", "+44", "+1", "-7" }));
    EXPECT_EQ(Rows(GrowthModel::FilesChangeColumn), (std::vector<std::string> { "+1", "0", "+1", "-1" }));
    EXPECT_EQ(Rows(GrowthModel::StateColumn), (std::vector<std::string> { "changed", "changed", "new", "gone" }));
    const QString status = window.Growth()->statusBar()->currentMessage();
    EXPECT_TRUE(status.startsWith(
        QString::fromStdString("Total change +44 bytes, 0 files since " + snapshot + ", taken 2023-11-")))
        << status.toStdString();

    // A row's click shows its item's view; a gone one its nearest directory's.
    ClickGrowthRow("/r/a/deep");
    EXPECT_EQ(Paths(), (std::vector<std::string> { "/r", "/r/a", "/r/a/deep" }));
    ClickGrowthRow("/r/old");
    EXPECT_EQ(Paths(), (std::vector<std::string> { "/r", "/r/b", "/r/a" }));

    // Sortable by every column: a header click sorts by it.
    QHeaderView* header = List().horizontalHeader();
    QTest::mouseClick(
        header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2));
    std::vector<std::string> sorted = Rows();
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> reversed(sorted.rbegin(), sorted.rend());
    EXPECT_TRUE(Rows() == sorted || Rows() == reversed);
}

// View > Sizes reaches the size columns and the total at once; the counts stay.
TEST_F(GrowthTest, SizesShowAsViewSizesHasThem) {
    const SizesKept kept;
    ASSERT_TRUE(window.CompareWithSnapshotFile(QString::fromStdString(snapshot)));
    Trigger("mnuSizesReadable");
    EXPECT_EQ(Rows(GrowthModel::SizeThenColumn), (std::vector<std::string> { "50 B", "1.04 KiB", "0 B", "7 B" }));
    EXPECT_EQ(Rows(GrowthModel::SizeNowColumn), (std::vector<std::string> { "101 B", "1.08 KiB", "1 B", "0 B" }));
    EXPECT_EQ(Rows(GrowthModel::ChangeColumn), (std::vector<std::string> { "+51 B", "+44 B", "+1 B", "-7 B" }));
    EXPECT_EQ(Rows(GrowthModel::FilesChangeColumn), (std::vector<std::string> { "+1", "0", "+1", "-1" }));
    EXPECT_TRUE(window.Growth()->statusBar()->currentMessage().startsWith(
        QString::fromStdString("Total change +44 B, 0 files since " + snapshot)))
        << window.Growth()->statusBar()->currentMessage().toStdString();
    // Sorted by value: the largest growth first still.
    List().sortByColumn(GrowthModel::ChangeColumn, Qt::DescendingOrder);
    EXPECT_EQ(Rows(), (std::vector<std::string> { "/r/a", "/r", "/r/a/deep", "/r/old" }));

    Trigger("mnuSizesBytes");
    EXPECT_EQ(Rows(GrowthModel::SizeThenColumn), (std::vector<std::string> { "50", "1,067", "0", "7" }));
    EXPECT_EQ(Rows(GrowthModel::ChangeColumn), (std::vector<std::string> { "+51", "+44", "+1", "-7" }));
    EXPECT_TRUE(window.Growth()->statusBar()->currentMessage().startsWith(
        QString::fromStdString("Total change +44 bytes, 0 files since " + snapshot)));
}

// Open when the program ends, it opens where it was the next time.
TEST_F(GrowthTest, PlaceKeptWhenTheMainWindowCloses) {
    ASSERT_TRUE(window.CompareWithSnapshotFile(QString::fromStdString(snapshot)));
    window.Growth()->setGeometry(QRect(60, 70, 620, 400));
    const QRect placed = window.Growth()->geometry();
    window.close();
    const std::optional<std::string> kept = ReadSetting("Velmora", "Growth", "Geometry");
    ASSERT_TRUE(kept);
    QMainWindow next;
    ASSERT_TRUE(next.restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(*kept))));
    EXPECT_EQ(next.geometry(), placed);
}

TEST_F(GrowthTest, OtherRootsUnreadableSnapshotsAndScansAreRefused) {
    const std::string other = tmp / "other.json";
    std::ofstream(other) << R"([1,2,{},[{"name":"/x"},{"name":"f","asize":1}]])";
    const std::size_t items = window.Items.Count();
    EXPECT_FALSE(window.CompareWithSnapshotFile(QString::fromStdString(other)));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(
        boxes[0].text, "The snapshot is of /x, the figures shown are of /r: only the same roots can be compared.");
    EXPECT_FALSE(window.CompareWithSnapshotFile(QString::fromStdString(tmp / "none.json")));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text.rfind("Cannot open the snapshot " + (tmp / "none.json"), 0), 0u) << boxes[1].text;
    // Figures counted by other settings than an export would be read by.
    Global::ClusterSize = 512;
    EXPECT_FALSE(window.CompareWithSnapshotFile(QString::fromStdString(snapshot)));
    EXPECT_EQ(boxes.back().text,
        "The figures shown were counted by other settings than those in force now "
        "(Options or Counting changed since): Go again, then compare.");
    Global::ClusterSize = 0;
    EXPECT_EQ(window.Growth(), nullptr);
    EXPECT_EQ(window.Items.Count(), items);

    bool refused = false;
    reader->onOpen = [&](const std::string&) {
        if (!std::exchange(refused, true)) {
            EXPECT_FALSE(window.CompareWithSnapshotFile(QString::fromStdString(snapshot)));
        }
    };
    ClickGo();
    EXPECT_TRUE(refused);
    EXPECT_EQ(boxes.back().text, "A scan is running: compare with a snapshot once it has ended.");
}

// The figures changed or items left the store since the comparison
// (Recalculate, a Go): the rows stay and lead where they did while the roots
// are the same, and the status bar says they compare an earlier scan; once a Go has ended on other roots,
// rows that would lead nowhere go and the status bar says why.
TEST_F(GrowthTest, LaterScansAreToldAndOtherRootsClearIt) {
    ASSERT_TRUE(window.CompareWithSnapshotFile(QString::fromStdString(snapshot)));
    QStatusBar* status = window.Growth()->statusBar();
    const auto message = [status] { return status->currentMessage().toStdString(); };
    const std::string compared = message();
    const std::string earlier = "Of an earlier scan, not the one shown: t" + compared.substr(1);
    ASSERT_EQ(compared.rfind("Total change +44 bytes, 0 files since " + snapshot + ", taken ", 0), 0u) << compared;

    // /r/b holds no item, so none leaves.
    const auto recalculateB = [this] {
        ClickRow("/r/b", Qt::RightButton);
        QApplication::activePopupWidget()->close();
        Trigger("mnuRecalculate");
    };
    recalculateB();
    EXPECT_EQ(message(), compared) << "the same figures again";
    reader->AddDir("/r/b", { File("z", 3000) });
    recalculateB();
    EXPECT_EQ(message(), earlier);
    ClickGo();
    EXPECT_EQ(message(), earlier);
    EXPECT_EQ(Rows().size(), 4u);
    ClickGrowthRow("/r/a/deep");
    EXPECT_EQ(Paths(), (std::vector<std::string> { "/r", "/r/a", "/r/a/deep" }));

    window.findChild<QLineEdit*>(QStringLiteral("StartDir"))->setText(QStringLiteral("/r/a"));
    std::string midScan;
    reader->onOpen = [&](const std::string& path) {
        if (path == "/r/a/deep")
            midScan = message();
    };
    ClickGo();
    EXPECT_EQ(midScan, earlier) << "the roots are known once the scan has ended";
    EXPECT_EQ(Rows(), std::vector<std::string> {});
    EXPECT_EQ(message(),
        "Cleared: the figures shown are of other roots than those compared with "
            + compared.substr(compared.find(snapshot)) + ".");
}

// Items leave the store in a pump of a scan (here a Recalculate of /r/a):
// the window learns it from the store's generation mid-scan, the scan goes
// on over what is left, and the rows stay while the roots are the same.
TEST_F(GrowthTest, ItemsLeavingInAScansPumpAreTold) {
    ASSERT_TRUE(window.CompareWithSnapshotFile(QString::fromStdString(snapshot)));
    QStatusBar* status = window.Growth()->statusBar();
    const std::string compared = status->currentMessage().toStdString();
    std::string midScan;
    reader->onOpen = [&](const std::string& path) {
        if (path != "/r/a/deep" || !midScan.empty())
            return;
        EXPECT_TRUE(scripted.session.Items.Remove("/r/b"));
        scripted.session.Refresh();
        midScan = status->currentMessage().toStdString();
    };
    ClickRow("/r/a", Qt::RightButton);
    QApplication::activePopupWidget()->close();
    Trigger("mnuRecalculate");
    EXPECT_EQ(midScan, "Of an earlier scan, not the one shown: t" + compared.substr(1));
    EXPECT_EQ(status->currentMessage().toStdString(), midScan);
    EXPECT_EQ(Rows().size(), 4u);
}

} // namespace

} // namespace velmora
