#pragma once

#include "ui/RowModel.h"

#include <optional>

class QTableView;

namespace velmora {

enum class Align { Left, Right };

// The list in report view: columns with headers, rows kept sorted by one
// column in either order, one selected row. Sort order 0 is ascending and 1
// descending; columns count from 0.
class ReportList {
public:
    // Sets up view to show the list; view must outlive this object.
    explicit ReportList(QTableView* view);

    QTableView* View() const { return m_view; }
    RowModel& Model() { return *m_model; }

    void AddColumn(const QString& header, int widthTwips, Align align);
    // Widens a column, if need be, so that sample shows whole in the list's font.
    void FitColumn(int column, const QString& sample);

    bool Sorted() const { return m_sorted; }
    void SetSorted(bool sorted);
    int SortKey() const { return m_sortKey; }
    void SetSortKey(int column);
    int SortOrder() const { return m_sortOrder; }
    void SetSortOrder(int order);

    void Clear();
    // Adds the rows at once and keeps the list sorted.
    void AddRows(std::vector<Row> rows);
    int Count() const { return m_model->rowCount(); }
    // Text of a row in the current order, as shown.
    QString Text(int row, int column) const { return m_model->CellText(row, column); }

    // Selects the first row in the current order and scrolls it into view.
    void SelectFirstRow() { SelectRow(0); }
    // The same for the row at that place in the current order, if there is one.
    void SelectRow(int row);
    // The selected row, or nullopt when none is.
    std::optional<Row> SelectedRow() const;

    int HeightTwips() const;
    int WidthTwips() const;

private:
    // Widens a column, if need be, so that its header shows whole beside the sort arrow.
    void FitHeader(int column);
    // Widens the number columns, if need be, for their widest texts.
    void FitNumbers();
    void Resort();

    QTableView* m_view;
    RowModel* m_model;
    bool m_sorted = false;
    int m_sortKey = 0;
    int m_sortOrder = 0;
};

} // namespace velmora
