#pragma once

#include <QAbstractTableModel>
#include <QStringList>

namespace velmora {

// A table whose first column is a path and the others numbers: the path
// left-aligned (whole in its tooltip where the view cuts it), the numbers
// right-aligned. Each table gives its rows and their texts.
class PathTableModel : public QAbstractTableModel {
public:
    PathTableModel(QObject* parent, QStringList headers);

    virtual QString CellText(int row, int column) const = 0;

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QStringList m_headers;
};

} // namespace velmora
