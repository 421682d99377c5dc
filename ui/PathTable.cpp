/*
 * Answers a view's questions about a table, apart from its rows: a derived class gives rowCount
 * and CellText, and this code adds alignment, the path's tooltip and the headers, whose number
 * sets the number of columns.
 */
#include "ui/PathTable.h"

namespace velmora {

PathTableModel::PathTableModel(QObject* parent, QStringList headers)
    : QAbstractTableModel(parent)
    , m_headers(std::move(headers)) { }

int PathTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_headers.size());
}

QVariant PathTableModel::data(const QModelIndex& index, int role) const {
    // The bound is the derived class's rowCount, so an index past its present rows does not reach
    // CellText from here.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::TextAlignmentRole)
        return index.column() == 0 ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                   : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role == Qt::DisplayRole || (role == Qt::ToolTipRole && index.column() == 0))
        return CellText(index.row(), index.column());
    return {};
}

QVariant PathTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= m_headers.size())
        return {};
    return m_headers[section];
}

} // namespace velmora
