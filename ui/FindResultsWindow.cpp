/*
 * Takes the results window through a search: Begin empties it and starts the timers, Add takes
 * each batch and now and then sorts and recounts, and Finish sorts a last time and words the
 * ending. The records live in the model; ShowStatus builds its text from them and the search's
 * state kept here. Begin must come before Add, which reads the timers. Stopping is only asked for,
 * through onStop, so the search counts as running until Finish.
 */
#include "ui/FindResultsWindow.h"

#include "ui/ListView.h"
#include "ui/NumberText.h"
#include "ui/Sizes.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>

#include <algorithm>

namespace velmora {

namespace {

constexpr const char* kSection = "FindResults";
// At most this often the status bar counts anew during a search.
constexpr qint64 kStatusMs = 100;
constexpr qint64 kLeastSortMs = 500;

} // namespace

FindResultsWindow::FindResultsWindow(QWidget* parent)
    : ToolWindow(kSection, parent)
    , m_view(new QTableView(this))
    , m_model(new FindResultsModel(this))
    , m_itemMenu(menuBar()->addMenu(QStringLiteral("&Item")))
    , m_stop(new QPushButton(QStringLiteral("&Stop"), this)) {
    setObjectName(QStringLiteral("FindResultsWindow"));
    setWindowTitle(QStringLiteral("Velmora Find Files"));
    m_itemMenu->setObjectName(QStringLiteral("mnuItem"));
    m_view->setObjectName(QStringLiteral("FindResultsList"));
    m_view->setModel(m_model);
    SetUpListView(*m_view);
    QHeaderView* header = m_view->horizontalHeader();
    const int margin = 3 * m_view->fontMetrics().averageCharWidth() + header->sizeHint().height();
    header->resizeSection(
        FindResultsModel::TypeColumn, m_view->fontMetrics().horizontalAdvance(QStringLiteral("Type")) + margin);
    header->resizeSection(
        FindResultsModel::SizeColumn, m_view->fontMetrics().horizontalAdvance(NumberText(999999999999999.0)) + margin);
    header->resizeSection(FindResultsModel::ModifiedColumn,
        m_view->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00")) + margin);
    // The path takes what the figures leave, shortened in its middle, so the
    // size and time stay in sight however narrow the window is placed.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(FindResultsModel::PathColumn, QHeaderView::Stretch);
    m_view->setTextElideMode(Qt::ElideMiddle);
    // Turning sorting on sorts at once by the header's own indicator, so the wanted order is set
    // after it.
    m_view->setSortingEnabled(true);
    m_view->sortByColumn(FindResultsModel::SizeColumn, Qt::DescendingOrder);
    setCentralWidget(m_view);
    statusBar()->setObjectName(QStringLiteral("FindResultsStatus"));
    m_stop->setObjectName(QStringLiteral("FindStopButton"));
    m_stop->setAutoDefault(false);
    m_stop->hide();
    statusBar()->addPermanentWidget(m_stop);

    // Only a request: m_searching stays set and the button in sight until Finish.
    connect(m_stop, &QPushButton::clicked, this, [this] {
        if (m_searching && onStop)
            onStop();
    });
    connect(m_view, &QTableView::clicked, this, &FindResultsWindow::Clicked);
    connect(m_view, &QTableView::activated, this, &FindResultsWindow::Clicked);
    // A right click comes to the rows, the Menu key to the list.
    m_view->installEventFilter(this);
    m_view->viewport()->installEventFilter(this);
    // Only the text of the sizes changes, not their values, so a repaint of the column does and no
    // sort is needed. With no rows the last index would be row -1.
    connect(&SizesNotice::Instance(), &SizesNotice::Changed, this, [this] {
        if (m_model->rowCount() > 0)
            emit m_model->dataChanged(m_model->index(0, FindResultsModel::SizeColumn),
                m_model->index(m_model->rowCount() - 1, FindResultsModel::SizeColumn), { Qt::DisplayRole });
        ShowStatus();
    });
    Place(QSize(760, 480));
}

void FindResultsWindow::Clicked(const QModelIndex& index) {
    // A copy: what the click leads to may change the rows.
    if (index.isValid() && onClick) {
        const Found found = m_model->At(index.row());
        onClick(found);
    }
}

// Takes the context menu events of the list and its viewport for itself, even where no row is hit
// and nothing pops up; the rest goes to ToolWindow.
bool FindResultsWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ContextMenu || (watched != m_view && watched != m_view->viewport()))
        return ToolWindow::eventFilter(watched, event);
    auto* menu = static_cast<QContextMenuEvent*>(event);
    QModelIndex index;
    QPoint at;
    if (menu->reason() == QContextMenuEvent::Keyboard) {
        index = m_view->currentIndex();
        if (index.isValid()) {
            // Scrolled into sight first, so that the rectangle measured next lies within the
            // viewport; the menu opens at the row's lower left corner.
            m_view->scrollTo(index);
            at = m_view->viewport()->mapToGlobal(m_view->visualRect(index).bottomLeft());
        }
    } else if (watched == m_view->viewport()) {
        index = m_view->indexAt(menu->pos());
        at = menu->globalPos();
    }
    if (index.isValid()) {
        // Selected before the menu opens, since the Item menu acts on Selected() and a right click
        // may land on another row.
        m_view->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_itemMenu->popup(at);
    }
    return true;
}

void FindResultsWindow::Begin(const QString& what) {
    m_what = what;
    m_searching = true;
    m_ending.clear();
    m_model->Clear();
    m_sortCost = 0;
    m_sinceSort.start();
    m_sinceStatus.start();
    m_stop->show();
    setWindowTitle(QStringLiteral("Velmora Find Files: ") + what);
    ShowStatus();
}

void FindResultsWindow::Add(std::vector<Found>& batch) {
    // New rows stay at the end until the next sort. The wait follows the cost: a sort of 80 ms
    // leaves 800 ms until the next, one of 20 ms the least of 500.
    m_model->Append(batch);
    // A sort still under way is not superseded, or none would ever end.
    if (!m_model->Sorting() && m_sinceSort.elapsed() >= std::max(kLeastSortMs, 10 * m_sortCost))
        Sort();
    if (m_sinceStatus.elapsed() >= kStatusMs) {
        ShowStatus();
        m_sinceStatus.start();
    }
}

// Times only what Resort takes on this thread; a sort worked out on its own thread counts only for
// its start. The wait before the next runs from the end of this call.
void FindResultsWindow::Sort() {
    QElapsedTimer took;
    took.start();
    m_model->Resort();
    m_sortCost = took.elapsed();
    m_sinceSort.start();
}

void FindResultsWindow::Finish(const FindSummary& summary, const std::string& failure) {
    // Cleared before ShowStatus, which would otherwise still write Searching, and so that hiding
    // the window no longer calls onStop.
    m_searching = false;
    m_stop->hide();
    // Done whatever the wait in Add, since rows appended after the last sort are still at the end.
    Sort();
    // A failure takes the place of "stopped"; unreadable directories are added after either, so a
    // cancelled search with 3 of them gives "stopped; 3 directories could not be read".
    if (!failure.empty())
        m_ending = failure;
    else if (summary.end == RunEnd::Cancelled)
        m_ending = "stopped";
    if (summary.unreadable > 0)
        m_ending += (m_ending.empty() ? "" : "; ") + FigureText(static_cast<double>(summary.unreadable)).toStdString()
            + (summary.unreadable == 1 ? " directory" : " directories") + " could not be read";
    ShowStatus();
}

std::optional<Found> FindResultsWindow::Selected() const {
    const QModelIndexList rows = m_view->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return std::nullopt;
    return m_model->At(rows.front().row());
}

void FindResultsWindow::Removed(const std::string& path, std::int64_t size) {
    m_model->RemoveAtOrBelow(path);
    // The parent's path: /a/b gives /a, and /a gives /, where the slash itself must stay. The root
    // has no parent, so nothing above it is adjusted.
    const std::size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && path.size() > 1)
        m_model->AdjustAtOrAbove(path.substr(0, slash == 0 ? 1 : slash), -size);
    ShowStatus();
}

void FindResultsWindow::Recounted(const std::string& path, std::int64_t delta) {
    m_model->AdjustAtOrAbove(path, delta);
    ShowStatus();
}

QString FindResultsWindow::Status() const {
    return statusBar()->currentMessage();
}

void FindResultsWindow::ShowStatus() {
    const int count = m_model->rowCount();
    QString text = m_searching ? QStringLiteral("Searching: ") : QString();
    if (count == 0)
        text += m_searching ? QStringLiteral("nothing found yet") : QStringLiteral("Nothing found");
    else
        text += QStringLiteral("%1 found, %2").arg(FigureText(count), SizeFigure(m_model->Total()));
    if (!m_ending.empty())
        text += QStringLiteral(" (") + QString::fromStdString(m_ending) + u')';
    statusBar()->showMessage(text);
}

// A spontaneous hide comes from the window system, such as minimizing, and lets the search run on.
void FindResultsWindow::hideEvent(QHideEvent* event) {
    ToolWindow::hideEvent(event);
    // Closed while it fills: nobody sees the rest.
    if (!event->spontaneous() && m_searching && onStop)
        onStop();
}

} // namespace velmora
