#pragma once

#include "snapshot/Compare.h"

#include <QAbstractTableModel>
#include <QMainWindow>

#include <functional>
#include <vector>

class QTableView;

// The changes of a comparison as rows, sortable by every column.
class GrowthModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Columns : int {
        PathColumn,
        SizeThenColumn,
        SizeNowColumn,
        ChangeColumn,
        FilesThenColumn,
        FilesNowColumn,
        FilesChangeColumn,
        StateColumn,
        NumColumns
    };

    explicit GrowthModel(QObject* parent);
    void SetChanges(std::vector<Change> changes);
    const Change& ChangeAt(int row) const { return m_changes[static_cast<std::size_t>(row)]; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    std::vector<Change> m_changes;
};

// What grew since a snapshot: a top-level window of its own, like the
// treemap's, listing the changes largest growth first, its status bar the
// total change and the snapshot's time. It keeps its size and place.
class GrowthWindow final : public QMainWindow {
    Q_OBJECT

public:
    explicit GrowthWindow(QWidget* parent);
    // Shows a comparison with the snapshot described.
    void Show(const Comparison& comparison, const QString& snapshot);

    // A click on a row: the path of its item.
    std::function<void(const Text& path)> onClick;

    QTableView& List() { return *m_view; }
    GrowthModel& Model() { return *m_model; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    QTableView* m_view;
    GrowthModel* m_model;
};
