/*
 * Turns the history of one item into table rows and serves them to a Qt view. HistoryRows joins
 * each point of a series with its snapshot's entry and works out the change from the row before;
 * SetRows swaps the result in under a model reset. The view then asks data for its cells, which
 * formats sizes by the setting in force at that moment, so a changed setting needs only
 * SizesChanged and no new rows.
 */
#include "ui/HistoryTable.h"

#include "model/Text.h"
#include "ui/NumberText.h"
#include "ui/Sizes.h"

#include <QDateTime>

namespace velmora {

std::vector<HistoryRow> HistoryRows(const History& history, const std::vector<HistoryPoint>& series) {
    std::vector<HistoryRow> rows;
    rows.reserve(series.size());
    const HistoryPoint* before = nullptr;
    for (const HistoryPoint& point : series) {
        const HistoryEntry& entry = history.Snapshots()[point.snapshot];
        HistoryRow row { point.snapshot, point.time, entry.timeFromFile, point.present, point.size, point.files, {},
            entry.file };
        // The change is against the row directly before, not the last row that had the item: sizes
        // 100, absent, 130 give no change in any of the three rows, while 100, 130 gives 30 in the
        // second.
        if (before && before->present && point.present)
            row.change = point.size - before->size;
        rows.push_back(std::move(row));
        before = &point;
    }
    return rows;
}

QString LocalTimeText(std::int64_t seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

HistoryTable::HistoryTable(QObject* parent)
    : QAbstractTableModel(parent) { }

void HistoryTable::SetRows(std::vector<HistoryRow> rows) {
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void HistoryTable::SizesChanged() {
    // An empty table has no last row to name. The range runs from Size to Change and takes in
    // Files between them.
    if (!m_rows.empty())
        emit dataChanged(index(0, SizeColumn), index(rowCount() - 1, ChangeColumn), { Qt::DisplayRole });
}

int HistoryTable::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int HistoryTable::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : NumColumns;
}

QVariant HistoryTable::data(const QModelIndex& index, int role) const {
    // RowAt does not check its row, so this test must come first.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const HistoryRow& row = RowAt(index.row());
    const int column = index.column();
    if (role == Qt::TextAlignmentRole)
        return column == TimeColumn || column == FileColumn ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                                            : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (column) {
    case TimeColumn:
        // An export without a timestamp is dated by its file.
        return LocalTimeText(row.time) + (row.timeFromFile ? QStringLiteral(" (file's time)") : QString());
    case SizeColumn:
        if (!row.present)
            return QStringLiteral("absent");
        return ShownSizes() == Sizes::Readable ? SizeText(row.size) : FigureText(row.size);
    case FilesColumn:
        return row.present ? FigureText(row.files) : QString();
    case ChangeColumn:
        return row.change ? SignedSizeText(*row.change) : QString();
    case FileColumn: {
        // The folder is the window's; its full path in the tip.
        const std::size_t slash = row.file.find_last_of('/');
        // In the cell "/a/b.json" reads "b.json"; the tip, like a path without a slash, keeps the
        // whole text.
        const std::string_view shown = role == Qt::ToolTipRole || slash == std::string::npos
            ? std::string_view(row.file)
            : std::string_view(row.file).substr(slash + 1);
        return TextToQString(Text(shown));
    }
    default:
        return {};
    }
}

QVariant HistoryTable::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char* const headers[NumColumns] = { "Time", "Size", "Files", "Change", "File" };
    return section >= 0 && section < NumColumns ? QString::fromLatin1(headers[section]) : QVariant();
}

} // namespace velmora
