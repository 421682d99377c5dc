#pragma once

#include "model/FileStatsQuery.h"

#include <QAbstractItemModel>
#include <QString>

#include <cstdint>
#include <vector>

namespace velmora {

// One row of the File Types or File Ages tree: a category or an extension,
// a year or a month. id names the row across refills (to keep it selected
// and open); order is the Name column's sort, rows of equal order by name.
struct StatsRow {
    QString id;
    QString name;
    std::int64_t order = 0;
    std::uint64_t files = 0;
    std::int64_t bytes = 0;
    StatsFilter locate; // the files the row stands for
    std::vector<StatsRow> children;
};

// The rows of the statistics as a tree of two levels, its columns chosen by
// the window. Shares are of the totals given (the item's figures). Sorting
// orders the rows of every level and keeps what is open and selected.
class StatsTreeModel final : public QAbstractItemModel {
    Q_OBJECT

public:
    enum class Column { Name, Files, FilesShare, Size, SizeShare };

    StatsTreeModel(QString nameHeader, std::vector<Column> columns, QObject* parent);

    void SetRows(std::vector<StatsRow> rows, std::uint64_t files, std::int64_t bytes);
    const StatsRow& RowAt(const QModelIndex& index) const;
    Column ColumnAt(int column) const { return m_columns[static_cast<std::size_t>(column)]; }
    int ColumnOf(Column column) const;
    // 0 to 1, for the bars; 0 where the total is none.
    double Share(const QModelIndex& index) const;
    QString CellText(const QModelIndex& index) const;
    // The index of the row of that id, or none.
    QModelIndex Find(const QString& id) const;
    // View > Sizes changed: the sizes are shown anew.
    void SizesChanged();
    std::uint64_t Files() const { return m_files; }
    std::int64_t Bytes() const { return m_bytes; }

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    // Rows live in one array and keep their place there; a level lists its
    // rows in the order shown, so an index's internal id is its row's place.
    struct Node {
        StatsRow row; // its children moved out
        int parent = -1;
        int at = 0; // its row in its level
        std::vector<int> children;
    };
    const std::vector<int>& Level(int parent) const { return parent < 0 ? m_top : m_nodes[parent].children; }
    int NodeOf(const QModelIndex& index) const { return static_cast<int>(index.internalId()); }
    void SortLevel(std::vector<int>& level, Column column, Qt::SortOrder order);

    QString m_nameHeader;
    std::vector<Column> m_columns;
    std::vector<Node> m_nodes;
    std::vector<int> m_top;
    std::uint64_t m_files = 0;
    std::int64_t m_bytes = 0;
};

} // namespace velmora
