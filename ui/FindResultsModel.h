#pragma once

#include "scan/Find.h"
#include "ui/PathTable.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

namespace velmora {

// A search's results as rows of values: path, type, size and modification
// time. Rows come in batches appended at the end (one insertion each), so a
// million results cost no reset and no text until painted; sort() orders
// them all by a column, equal values largest first, then by path, and keeps
// the selection on the same results. Many rows are ordered on a thread of
// their own, the rows shown as they were until the order is ready, so the
// window answers throughout; a newer sort supersedes one still running.
class FindResultsModel final : public PathTableModel {
    Q_OBJECT

public:
    enum Columns : int { PathColumn, TypeColumn, SizeColumn, ModifiedColumn, NumColumns };

    explicit FindResultsModel(QObject* parent);
    ~FindResultsModel() override;

    void Clear();
    // Appends the batch after the rows there, in the order of the last sort;
    // the records are moved out.
    void Append(std::vector<Found>& batch);
    // The rows in the order of the last sort, appended ones after them.
    void Resort() { sort(m_column, m_order); }
    // A sort is still being worked out; the rows show the order before it.
    bool Sorting() const { return m_job != nullptr; }
    // From this many rows on, a sort is worked out off this thread.
    static constexpr int kSortInPlaceRows = 20000;
    // The results at or below path leave.
    void RemoveAtOrBelow(std::string_view path);
    // The directories at or above path changed their totals by delta.
    void AdjustAtOrAbove(std::string_view path, std::int64_t delta);

    const Found& At(int row) const { return m_found[m_rows[static_cast<std::size_t>(row)]]; }
    // In the order they were found.
    std::vector<velmora::Found> InFoundOrder() const { return { m_found.begin(), m_found.end() }; }
    double Total() const { return m_total; }
    // The row showing path, or -1.
    int RowOf(std::string_view path) const;

    QString CellText(int row, int column) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

signals:
    // A sort worked out off this thread is in the rows.
    void Sorted();

private:
    struct SortJob;

    bool Less(const velmora::Found& a, const velmora::Found& b) const;
    void StartSort();
    void ApplySort(const std::shared_ptr<SortJob>& job);
    // Stops the sort under way and waits for its thread: before the records
    // it reads change.
    void StopSort();
    void Reorder(const std::vector<std::uint32_t>& rows);
    // Its values, for a sort to copy.
    void Keep(const velmora::Found& found);

    // A deque: appending leaves the records in place for a sort reading them.
    std::deque<velmora::Found> m_found;
    // What each row shows, an index into m_found.
    std::vector<std::uint32_t> m_rows;
    // Each record's values by m_found's index; what a sort reads.
    std::vector<std::int64_t> m_sizes;
    std::vector<std::int64_t> m_mtimes;
    std::vector<std::uint8_t> m_directories;
    std::vector<const std::string*> m_paths;
    double m_total = 0;
    int m_column = SizeColumn;
    Qt::SortOrder m_order = Qt::DescendingOrder;
    std::shared_ptr<SortJob> m_job;
    std::thread m_sorter;
};

} // namespace velmora
