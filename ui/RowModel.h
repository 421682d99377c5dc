#pragma once

#include "model/Item.h"

#include <QAbstractTableModel>

#include <vector>

namespace velmora {

// One row of the list: an item's values as they were when the row was added.
struct Row {
    Text path;
    Text type;
    double size = 0;
    std::int32_t files = 0;
    double localSize = 0;
    std::int32_t localFiles = 0;
    // Of the parent's size, 0 to 1; made with the row, so painting and
    // sorting look nothing up.
    float share = 1;
    // Separators in the path: a child's path is its parent's and one more
    // name, so ancestors have fewer ("Entire System" -1, "/" 0).
    std::int32_t depth = 0;
};

// parent is the item's parent in the store, null for a root: a root's share
// is then all of it.
Row RowOf(const tItem& item, const tItem* parent);

// A share as the list shows it, a percentage with one decimal in the
// locale's decimal mark: "42.5 %".
QString ShareText(double share);

// The rows of the list. It keeps values and makes a cell's text only when the
// view paints it or shows it as a path's tooltip, so a million rows cost
// their values and no strings. Number columns sort by value, which is
// the order of their padded texts and stays right where a text is wider than
// its column.
class RowModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    // The columns in their order; every header, switch and sort key names them.
    enum Columns : int {
        PathColumn,
        TypeColumn,
        SizeColumn,
        FilesColumn,
        LocalSizeColumn,
        LocalFilesColumn,
        // "% of Parent": last, so the others keep their numbers; the list shows it after Size.
        ShareColumn,
        NumColumns
    };

    using QAbstractTableModel::QAbstractTableModel;

    void AddColumn(const QString& header, Qt::Alignment alignment);
    void Clear();
    // Appends rows in one insertion; the caller sorts.
    void Append(std::vector<Row> rows);
    const Row& RowAt(int row) const { return m_rows[m_order[static_cast<std::size_t>(row)]]; }
    // The text a cell shows.
    QString CellText(int row, int column) const;
    // The widest text a number column shows in any row; empty for the text
    // columns and while there are no rows.
    QString WidestText(int column) const;
    // The size columns are to be shown otherwise (ui/Sizes.h).
    void SizesChanged();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Stable: rows that compare equal keep the order in which they were added;
    // in a number column, after their ancestors, in either order.
    void sort(int column, Qt::SortOrder order) override;

private:
    struct Column {
        QString header;
        Qt::Alignment alignment;
    };
    enum class Ties { AsAdded, ParentsFirst };
    template <typename Key> void SortBy(Key key, Qt::SortOrder order, Ties ties);

    // The least and greatest value of each number column among the rows.
    struct Extremes {
        double least = 0;
        double greatest = 0;
    };

    std::vector<Column> m_columns;
    std::vector<Extremes> m_extremes;
    // Rows stay where they were added; sorting only rewrites the order.
    std::vector<Row> m_rows;
    std::vector<std::uint32_t> m_order;
};

} // namespace velmora
