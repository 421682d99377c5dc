#pragma once

#include "model/GenerationGuard.h"
#include "snapshot/Compare.h"
#include "ui/ToolWindow.h"

#include <QAbstractTableModel>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QTableView;

namespace velmora {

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
    // The size columns are to be shown otherwise (ui/Sizes.h).
    void SizesChanged();

private:
    std::vector<Change> m_changes;
};

// What grew since a snapshot: a top-level window of its own, like the
// treemap's, listing the changes largest growth first, its status bar the
// total change and the snapshot's time. It keeps its size and place.
class GrowthWindow final : public ToolWindow {
    Q_OBJECT

public:
    // section: where its size and place are kept (a literal).
    explicit GrowthWindow(QWidget* parent, const char* section = "Growth");
    // Shows a comparison of the store now with the snapshot described.
    void Show(const Comparison& comparison, const QString& snapshot, const ItemStore& now);
    // The store changed: once items left it (a Go, Recalculate, Move to
    // Trash) or the roots' figures changed, the status bar says the rows
    // compare an earlier scan; once a scan has ended with other roots than
    // those compared, the rows go.
    enum class Moment { Scanning, Settled };
    void Follow(const ItemStore& now, Moment moment);
    // The same export compared anew with the store now (a live update): the
    // rows follow, their sort, selection and scroll kept. Rows once cleared
    // stay cleared.
    void Recompared(const Comparison& comparison, const ItemStore& now);

    // A click on a row: the path of its item.
    std::function<void(const Text& path)> onClick;

    QTableView& List() { return *m_view; }
    GrowthModel& Model() { return *m_model; }

private:
    void ShowStatus();
    void TakeFigures(const Comparison& comparison, const ItemStore& now);
    // "Total change ..." or "Nothing changed since ...", as the sizes are shown now.
    QString Summary() const;

    QTableView* m_view;
    GrowthModel* m_model;
    // What was compared: the roots (sorted), the store (the one Follow is
    // given) as it was, the snapshot and the status text.
    std::vector<std::string> m_roots;
    std::optional<GenerationGuard> m_compared;
    double m_sizeNow = 0;
    std::int64_t m_filesNow = 0;
    QString m_snapshot;
    bool m_anyChange = false;
    double m_sizeChange = 0;
    double m_filesChange = 0;
    bool m_earlier = false;
    bool m_rootsChecked = true;
    bool m_cleared = false;
};

} // namespace velmora
