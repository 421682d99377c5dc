#pragma once

#include "model/LargestFiles.h"
#include "ui/PathTable.h"
#include "ui/ToolWindow.h"

#include <cstddef>
#include <functional>
#include <vector>

class QPoint;
class QTableView;

namespace velmora {

// The largest listed files as rows of values: path, size and share of the
// store's total, sortable by every column (numbers by value, equal ones
// largest first, then by path).
class LargestFilesModel final : public PathTableModel {
    Q_OBJECT

public:
    enum Columns : int { PathColumn, SizeColumn, ShareColumn, NumColumns };

    explicit LargestFilesModel(QObject* parent);
    // Files largest first, as LargestFiles gives them; total is what the
    // shares are of (none where it is not above 0).
    void SetFiles(std::vector<LargeFile> files, double total);
    const LargeFile& FileAt(int row) const { return m_files[m_order[static_cast<std::size_t>(row)]]; }
    double Total() const { return m_total; }
    QString CellText(int row, int column) const override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    double Share(const LargeFile& file) const;

    std::vector<LargeFile> m_files;
    // Rows stay largest first; sorting rewrites only the order shown.
    std::vector<std::uint32_t> m_order;
    double m_total = 0;
};

// Tools > Largest Files: a top-level window of its own, like the treemap's,
// listing the largest files the store lists by themselves, its status bar
// their count and total. It holds paths, never items: a click or right click
// finds its file in the store anew. It keeps its size and place.
class LargestFilesWindow final : public ToolWindow {
    Q_OBJECT

public:
    LargestFilesWindow(const ItemStore& items, QWidget* parent);

    // The store's figures changed (a refresh, Recalculate, Move to Trash, a
    // snapshot opened): the rows are made anew, the sort and the selected
    // file kept. A hidden window waits until it is shown.
    void Follow();
    // A new store is on its way (a Go): the rows of the old one go.
    void Clear();

    // How many files are shown at most.
    std::size_t top = 1000;

    // A click on a row, and a right click (where the menu goes): the file's path.
    std::function<void(const Text& path)> onClick;
    std::function<void(const Text& path, const QPoint& globalAt)> onMenu;

    QTableView& List() { return *m_view; }
    LargestFilesModel& Model() { return *m_model; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Fill();
    void PopupMenu(const QModelIndex& index, const QPoint& globalAt);
    void ShowStatus();

    const ItemStore& m_items;
    QTableView* m_view;
    LargestFilesModel* m_model;
    bool m_stale = true;
};

} // namespace velmora
