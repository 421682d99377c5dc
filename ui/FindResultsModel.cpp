#include "ui/FindResultsModel.h"

#include "base/Paths.h"
#include "model/Item.h"
#include "ui/NumberText.h"

#include <QDateTime>

#include <algorithm>
#include <numeric>

namespace velmora {

FindResultsModel::FindResultsModel(QObject* parent)
    : PathTableModel(parent,
        { QStringLiteral("Path"), QStringLiteral("Type"), QStringLiteral("Size"), QStringLiteral("Modified") }) { }

void FindResultsModel::Clear() {
    beginResetModel();
    m_found.clear();
    m_rows.clear();
    m_total = 0;
    endResetModel();
}

void FindResultsModel::Append(std::vector<velmora::Found>& batch) {
    if (batch.empty())
        return;
    const int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(batch.size()) - 1);
    for (velmora::Found& found : batch) {
        m_total += static_cast<double>(found.size);
        m_rows.push_back(static_cast<std::uint32_t>(m_found.size()));
        m_found.push_back(std::move(found));
    }
    // Kept as found; shown in the order of the last sort.
    std::stable_sort(m_rows.begin() + first, m_rows.end(),
        [this](std::uint32_t a, std::uint32_t b) { return Less(m_found[a], m_found[b]); });
    endInsertRows();
    batch.clear();
}

bool FindResultsModel::Less(const velmora::Found& a, const velmora::Found& b) const {
    const auto byColumn = [this](const velmora::Found& x, const velmora::Found& y) {
        switch (m_column) {
        case PathColumn:
            return x.path < y.path;
        case TypeColumn:
            return x.directory < y.directory;
        case ModifiedColumn:
            return x.mtime < y.mtime;
        default:
            return x.size < y.size;
        }
    };
    if (m_order == Qt::AscendingOrder ? byColumn(a, b) : byColumn(b, a))
        return true;
    if (m_order == Qt::AscendingOrder ? byColumn(b, a) : byColumn(a, b))
        return false;
    // Equal in the column: largest first, then by path.
    if (a.size != b.size)
        return a.size > b.size;
    return a.path < b.path;
}

void FindResultsModel::sort(int column, Qt::SortOrder order) {
    m_column = column;
    m_order = order;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<std::uint32_t> held;
    held.reserve(static_cast<std::size_t>(before.size()));
    for (const QModelIndex& index : before)
        held.push_back(m_rows[static_cast<std::size_t>(index.row())]);
    std::stable_sort(m_rows.begin(), m_rows.end(),
        [this](std::uint32_t a, std::uint32_t b) { return Less(m_found[a], m_found[b]); });
    if (!before.isEmpty()) {
        std::vector<int> rowOf(m_found.size());
        for (std::size_t row = 0; row < m_rows.size(); ++row)
            rowOf[m_rows[row]] = static_cast<int>(row);
        QModelIndexList after;
        after.reserve(before.size());
        for (qsizetype i = 0; i < before.size(); ++i)
            after.push_back(index(rowOf[held[static_cast<std::size_t>(i)]], before[i].column()));
        changePersistentIndexList(before, after);
    }
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void FindResultsModel::RemoveAtOrBelow(std::string_view path) {
    const auto gone = [path](const velmora::Found& found) { return found.path == path || IsBelow(found.path, path); };
    if (std::none_of(m_found.begin(), m_found.end(), gone))
        return;
    // Rare, and by a command: the rows are made anew, in their order.
    beginResetModel();
    std::vector<std::uint32_t> newIndex(m_found.size(), UINT32_MAX);
    std::vector<velmora::Found> kept;
    kept.reserve(m_found.size());
    m_total = 0;
    for (std::size_t i = 0; i < m_found.size(); ++i) {
        if (gone(m_found[i]))
            continue;
        newIndex[i] = static_cast<std::uint32_t>(kept.size());
        m_total += static_cast<double>(m_found[i].size);
        kept.push_back(std::move(m_found[i]));
    }
    std::vector<std::uint32_t> rows;
    rows.reserve(kept.size());
    for (std::uint32_t index : m_rows)
        if (newIndex[index] != UINT32_MAX)
            rows.push_back(newIndex[index]);
    m_found = std::move(kept);
    m_rows = std::move(rows);
    endResetModel();
}

void FindResultsModel::AdjustAtOrAbove(std::string_view path, std::int64_t delta) {
    if (delta == 0)
        return;
    for (std::size_t row = 0; row < m_rows.size(); ++row) {
        velmora::Found& found = m_found[m_rows[row]];
        if (found.directory && (found.path == path || IsBelow(path, found.path))) {
            found.size += delta;
            m_total += static_cast<double>(delta);
            const QModelIndex cell = index(static_cast<int>(row), SizeColumn);
            emit dataChanged(cell, cell, { Qt::DisplayRole });
        }
    }
}

int FindResultsModel::RowOf(std::string_view path) const {
    for (std::size_t row = 0; row < m_rows.size(); ++row)
        if (m_found[m_rows[row]].path == path)
            return static_cast<int>(row);
    return -1;
}

QString FindResultsModel::CellText(int row, int column) const {
    const velmora::Found& found = At(row);
    switch (column) {
    case PathColumn:
        return QString::fromUtf8(found.path.data(), static_cast<qsizetype>(found.path.size()));
    case TypeColumn:
        return TextToQString(found.directory ? TypeDir() : TypeFile());
    case SizeColumn:
        return SizeText(static_cast<double>(found.size));
    case ModifiedColumn:
        return found.mtime == kNoTime
            ? QString()
            : QDateTime::fromSecsSinceEpoch(found.mtime).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    default:
        return {};
    }
}

int FindResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

} // namespace velmora
