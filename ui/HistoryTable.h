#pragma once

#include "snapshot/History.h"

#include <QAbstractTableModel>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// One snapshot of an item's root as the history's table shows it.
struct HistoryRow {
    std::size_t snapshot = 0; // index in History::Snapshots()
    std::int64_t time = 0;
    bool timeFromFile = false;
    bool present = false;
    double size = 0;
    std::int32_t files = 0;
    // Size since the row before; none where either lacks the item.
    std::optional<double> change;
    std::string file; // the export's path
};

// The rows of an item's series, in time order.
std::vector<HistoryRow> HistoryRows(const History& history, const std::vector<HistoryPoint>& series);

// The snapshots of an item's root, in time order (not sortable: the order is
// what the table tells).
class HistoryTable final : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Columns : int { TimeColumn, SizeColumn, FilesColumn, ChangeColumn, FileColumn, NumColumns };

    explicit HistoryTable(QObject* parent);
    void SetRows(std::vector<HistoryRow> rows);
    const HistoryRow& RowAt(int row) const { return m_rows[static_cast<std::size_t>(row)]; }
    // The size columns are to be shown otherwise (ui/Sizes.h).
    void SizesChanged();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::vector<HistoryRow> m_rows;
};

// Seconds since the epoch as local time: "2024-03-01 14:05:09".
QString LocalTimeText(std::int64_t seconds);

} // namespace velmora
