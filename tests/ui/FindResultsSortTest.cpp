// A sort of many results, worked out off the GUI thread: the newest request
// wins, rows appended or changed meanwhile are not lost, and the records it
// reads may go at any time.
#include "ui/FindResultsModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace velmora {

namespace {

// Holds a model filled with shuffled results, enough of them that a sort is handed to the
// background and can be overtaken or disturbed while it runs.
class FindResultsSortTest : public ::testing::Test {
protected:
    // Above the number of rows the model sorts in place; with fewer, Sorting() would be false
    // right after sort() and the tests would have nothing to interrupt.
    static constexpr int kCount = FindResultsModel::kSortInPlaceRows + 5000;

    FindResultsSortTest() {
        std::vector<Found> all;
        // The number in the name keeps every path unique. For i = 10 the record is "/r/d10/f10", a
        // directory of 3 * 4096 = 12288 bytes; for i = 5 it is "/r/d5/f5", a file of 20480.
        for (int i = 0; i < kCount; ++i) {
            // Few sizes, so most comparisons fall to the path.
            all.push_back({ "/r/d" + std::to_string(i % 97) + "/f" + std::to_string(i), i % 10 == 0,
                static_cast<std::int64_t>(i % 7) * 4096, 1600000000 + i % 1000 });
        }
        // A fixed seed, so that each run starts from the same order.
        std::shuffle(all.begin(), all.end(), std::mt19937(25));
        for (std::size_t at = 0; at < all.size(); at += 1000) {
            std::vector<Found> batch(all.begin() + static_cast<std::ptrdiff_t>(at),
                all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), at + 1000)));
            model.Append(batch);
        }
    }

    std::vector<std::string> Paths() const {
        std::vector<std::string> paths;
        for (int row = 0; row < model.rowCount(); ++row)
            paths.push_back(model.At(row).path);
        return paths;
    }

    // The signal may have come before the call, in which case waiting for another would time out,
    // so the count is looked at first. Events still queued are then delivered before the model is
    // asked whether a sort is left.
    bool WaitSorted(QSignalSpy& sorted) {
        if (sorted.isEmpty() && !sorted.wait(60000))
            return false;
        QCoreApplication::processEvents();
        return !model.Sorting();
    }

    FindResultsModel model { nullptr };
    // Checks the model's signals and indexes at each change and aborts on a breach. Declared after
    // model, so it goes first.
    QAbstractItemModelTester tester { &model, QAbstractItemModelTester::FailureReportingMode::Fatal };
};

TEST_F(FindResultsSortTest, ANewerSortSupersedesOneStillRunningAndRowsAddedMeanwhileFollow) {
    // Held across the sort: a persistent index has to follow its record to the new row and keep
    // its column.
    const QPersistentModelIndex held = model.index(model.RowOf("/r/d5/f5"), FindResultsModel::SizeColumn);
    QSignalSpy sorted(&model, &FindResultsModel::Sorted);
    model.sort(FindResultsModel::SizeColumn, Qt::AscendingOrder);
    ASSERT_TRUE(model.Sorting());
    model.sort(FindResultsModel::PathColumn, Qt::DescendingOrder);
    // Given as b before a, and expected in that order at the end: rows added during a sort are not
    // sorted into it.
    std::vector<Found> late { { "/r/late/b", false, 1, 0 }, { "/r/late/a", false, 1, 0 } };
    model.Append(late);
    ASSERT_TRUE(WaitSorted(sorted));
    EXPECT_EQ(sorted.count(), 1) << "the superseded order is never shown";

    std::vector<std::string> want;
    for (const Found& found : model.InFoundOrder())
        if (!found.path.starts_with("/r/late/"))
            want.push_back(found.path);
    std::sort(want.begin(), want.end(), std::greater<>());
    want.push_back("/r/late/b");
    want.push_back("/r/late/a");
    EXPECT_EQ(Paths(), want);
    ASSERT_TRUE(held.isValid());
    EXPECT_EQ(model.At(held.row()).path, "/r/d5/f5");
    EXPECT_EQ(held.column(), FindResultsModel::SizeColumn);
}

// A directory's total changed, results removed or all cleared while a sort
// runs: the order shown is of the records as they are then.
TEST_F(FindResultsSortTest, RecordsChangedWhileASortRuns) {
    QSignalSpy sorted(&model, &FindResultsModel::Sorted);
    model.sort(FindResultsModel::SizeColumn, Qt::DescendingOrder);
    // 1 << 30 outweighs the largest size made here, 6 * 4096 = 24576, so this record has to come
    // first whatever the others are.
    model.AdjustAtOrAbove("/r/d10/f10", 1 << 30);
    model.RemoveAtOrBelow("/r/d20/f20");
    ASSERT_TRUE(WaitSorted(sorted));
    ASSERT_EQ(model.rowCount(), kCount - 1);
    EXPECT_EQ(model.RowOf("/r/d20/f20"), -1);
    EXPECT_EQ(model.At(0).path, "/r/d10/f10");
    for (int row = 1; row < model.rowCount(); ++row) {
        const Found& a = model.At(row - 1);
        const Found& b = model.At(row);
        // Equal sizes run by path upwards even though the sort is descending.
        ASSERT_TRUE(a.size > b.size || (a.size == b.size && a.path < b.path)) << "row " << row;
    }

    model.sort(FindResultsModel::PathColumn, Qt::AscendingOrder);
    ASSERT_TRUE(model.Sorting());
    model.Clear();
    EXPECT_FALSE(model.Sorting());
    // Gives a result of the dropped sort the chance to arrive; the count stays at the one from the
    // first sort.
    QCoreApplication::processEvents();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(sorted.count(), 1);
}

} // namespace

} // namespace velmora
