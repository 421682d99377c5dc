#pragma once

#include "scan/Find.h"
#include "ui/PathTable.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace velmora {

// A search's results as rows of values: path, type, size and modification
// time. Rows come in batches appended at the end (one insertion each), so a
// million results cost no reset and no text until painted; sort() orders
// them all by a column, equal values largest first, then by path, and keeps
// the selection on the same results.
class FindResultsModel final : public PathTableModel {
    Q_OBJECT

public:
    enum Columns : int { PathColumn, TypeColumn, SizeColumn, ModifiedColumn, NumColumns };

    explicit FindResultsModel(QObject* parent);

    void Clear();
    // Appends the batch after the rows there, in the order of the last sort;
    // the records are moved out.
    void Append(std::vector<Found>& batch);
    // The rows in the order of the last sort, appended ones after them.
    void Resort() { sort(m_column, m_order); }
    // The results at or below path leave.
    void RemoveAtOrBelow(std::string_view path);
    // The directories at or above path changed their totals by delta.
    void AdjustAtOrAbove(std::string_view path, std::int64_t delta);

    const Found& At(int row) const { return m_found[m_rows[static_cast<std::size_t>(row)]]; }
    // In the order they were found.
    const std::vector<velmora::Found>& InFoundOrder() const { return m_found; }
    double Total() const { return m_total; }
    // The row showing path, or -1.
    int RowOf(std::string_view path) const;

    QString CellText(int row, int column) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    bool Less(const velmora::Found& a, const velmora::Found& b) const;

    std::vector<velmora::Found> m_found;
    // What each row shows, an index into m_found.
    std::vector<std::uint32_t> m_rows;
    double m_total = 0;
    int m_column = SizeColumn;
    Qt::SortOrder m_order = Qt::DescendingOrder;
};

} // namespace velmora
