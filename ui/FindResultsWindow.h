#pragma once

#include "scan/Find.h"
#include "ui/FindResultsModel.h"
#include "ui/ToolWindow.h"

#include <QElapsedTimer>

#include <functional>
#include <optional>
#include <string>

class QMenu;
class QPoint;
class QPushButton;
class QTableView;

namespace velmora {

// Tools > Find Files' results: a window of its own that fills as results
// are found, largest first and sortable by every column, its status bar
// counting them and their total, a Stop button while the search runs. Its
// Item menu (filled by the main window) acts on the selected result. It
// holds paths, never items.
class FindResultsWindow final : public ToolWindow {
    Q_OBJECT

public:
    explicit FindResultsWindow(QWidget* parent);

    // A search of what begins: the results of the last one go.
    void Begin(const QString& what);
    // Results found, in a batch; moved out.
    void Add(std::vector<Found>& batch);
    // The search ended; failure, if any, says why it did not read all.
    void Finish(const FindSummary& summary, const std::string& failure = {});
    bool Searching() const { return m_searching; }

    // The result the Item menu acts on.
    std::optional<Found> Selected() const;
    // The result leaves (moved to the trash), with all below it; the
    // directories above it lose its size.
    void Removed(const std::string& path, std::int64_t size);
    // The directory's total changed by delta (Recalculate): so did those above it.
    void Recounted(const std::string& path, std::int64_t delta);

    // A click on a result; Stop pressed, or the window closed during a search.
    std::function<void(const Found& found)> onClick;
    std::function<void()> onStop;

    QMenu& ItemMenu() { return *m_itemMenu; }
    QTableView& List() { return *m_view; }
    FindResultsModel& Model() { return *m_model; }
    QPushButton& StopButton() { return *m_stop; }
    QString Status() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void ShowStatus();
    void Sort();
    void Clicked(const QModelIndex& index);

    QTableView* m_view;
    FindResultsModel* m_model;
    QMenu* m_itemMenu;
    QPushButton* m_stop;
    QString m_what;
    bool m_searching = false;
    std::string m_ending;
    // Sorting a growing list costs ever more: during a search it is done
    // again only once the last has ended and after ten times as long as
    // the last took here.
    QElapsedTimer m_sinceSort;
    qint64 m_sortCost = 0;
    QElapsedTimer m_sinceStatus;
};

} // namespace velmora
