#pragma once

#include "model/FileStatsQuery.h"
#include "ui/PathTable.h"
#include "ui/StatsTreeModel.h"
#include "ui/ToolWindow.h"

#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QTableView;
class QTreeView;

namespace velmora {

// The directories Locate found: path, files and size.
class LocatedModel final : public PathTableModel {
    Q_OBJECT

public:
    enum Columns : int { PathColumn, FilesColumn, SizeColumn, NumColumns };

    explicit LocatedModel(QObject* parent);
    void SetFound(std::vector<Located> found);
    const Located& At(int row) const { return m_found[static_cast<std::size_t>(row)]; }
    QString CellText(int row, int column) const override;
    void SizesChanged();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;

private:
    std::vector<Located> m_found;
};

// What the File Types and File Ages windows share: a window of its own that
// shows the statistics of the item whose view the main list shows, as a
// tree, its status bar their totals (the item's size and files), and below
// the tree the directories holding the most of the row located. It holds
// keys, never items: every fill finds its item in the store anew.
class StatsWindow : public ToolWindow {
    Q_OBJECT

public:
    // The list shows this item's view, or its figures changed (a scan's
    // refresh, Recalculate, Move to Trash, a snapshot opened): the rows are
    // made anew, what was open, selected and located kept. A hidden window
    // waits until it is shown.
    void Follow(const Text& key);
    // A new store is on its way (a Go): the rows of the old one go.
    void Clear();
    // The directories at or below the item that hold the most of the row's
    // files among their own.
    void LocateRow(const QModelIndex& index);

    // How many directories Locate lists at most.
    std::size_t top = 100;
    // A click on a located directory.
    std::function<void(const Text& path)> onLocated;

    QTreeView& Tree() { return *m_tree; }
    StatsTreeModel& Model() { return *m_model; }
    QTableView& LocatedList() { return *m_located; }
    LocatedModel& Found() { return *m_found; }
    QPushButton& LocateButton() { return *m_locate; }
    QLabel& LocatedCaption() { return *m_caption; }
    const Text& Shown() const { return m_key; }

protected:
    // name is the object name and settings section; the columns are the tree's.
    StatsWindow(const ItemStore& items, const char* name, const QString& title, const QString& nameHeader,
        std::vector<StatsTreeModel::Column> columns, QWidget* parent);
    // The tree's rows of the item's statistics, in their first order.
    virtual std::vector<StatsRow> Rows(const StatsFigures& figures) = 0;
    // The tree's sort when first shown.
    void SortBy(StatsTreeModel::Column column, Qt::SortOrder order);
    void showEvent(QShowEvent* event) override;

    const ItemStore& m_items;

private:
    void Fill();
    void Relocate();
    void ShowStatus();

    QTreeView* m_tree;
    StatsTreeModel* m_model;
    QLabel* m_caption;
    QPushButton* m_locate;
    QTableView* m_located;
    LocatedModel* m_found;
    Text m_key;
    bool m_stale = true;
    // The row located, by its id, and the item it was located in.
    QString m_locatedId;
    Text m_locatedIn;
};

} // namespace velmora
