/*
 * Lists the largest files of the store as a sortable table with a status line, and reports clicks
 * by path. Follow marks the rows stale and fills a visible window at once; a hidden one is filled
 * by its next showEvent. Fill takes the files and the total from the store, applies the header's
 * sort again, and puts the selection and scroll position back. The model keeps the files in the
 * order given and sorts only a list of indexes, through which FileAt finds a row's file.
 */
#include "ui/LargestFilesWindow.h"

#include "ui/ListView.h"
#include "ui/NumberText.h"
#include "ui/Sizes.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLocale>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableView>

#include <algorithm>
#include <numeric>

namespace velmora {

namespace {

constexpr const char* kSection = "LargestFiles";

// A share in percent with one decimal, in the locale's decimal mark.
QString PercentText(double share) {
    return QLocale().toString(share, 'f', 1);
}

} // namespace

LargestFilesModel::LargestFilesModel(QObject* parent)
    : PathTableModel(parent, { QStringLiteral("Path"), QStringLiteral("Size"), QStringLiteral("% of Total") }) { }

void LargestFilesModel::SetFiles(std::vector<LargeFile> files, double total) {
    beginResetModel();
    m_files = std::move(files);
    m_total = total;
    m_order.resize(m_files.size());
    std::iota(m_order.begin(), m_order.end(), 0u);
    endResetModel();
}

double LargestFilesModel::Share(const LargeFile& file) const {
    return m_total > 0 ? 100 * file.size / m_total : 0;
}

QString LargestFilesModel::CellText(int row, int column) const {
    const LargeFile& file = FileAt(row);
    switch (column) {
    case PathColumn:
        return TextToQString(file.path);
    case SizeColumn:
        return SizeText(file.size);
    case ShareColumn:
        // Without a total above 0 the cell stays blank instead of showing the 0 that Share
        // returns.
        return m_total > 0 ? PercentText(Share(file)) : QString();
    default:
        return {};
    }
}

int LargestFilesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_order.size());
}

void LargestFilesModel::sort(int column, Qt::SortOrder order) {
    // Anew: a selection kept by row would stay on another file.
    beginResetModel();
    // Starting from the given order each time keeps ties independent of earlier sorts.
    std::iota(m_order.begin(), m_order.end(), 0u);
    // Descending swaps the operands instead of reversing the result: two files a and b of equal
    // size stay a, b in both directions.
    const bool descending = order == Qt::DescendingOrder;
    // From largest first, then by path: equal values keep that order.
    std::stable_sort(m_order.begin(), m_order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const LargeFile& x = m_files[a];
        const LargeFile& y = m_files[b];
        if (column == PathColumn)
            return descending ? y.path.view() < x.path.view() : x.path.view() < y.path.view();
        // The share is the size's order.
        return descending ? y.size < x.size : x.size < y.size;
    });
    endResetModel();
}

LargestFilesWindow::LargestFilesWindow(const ItemStore& items, QWidget* parent)
    : ToolWindow(kSection, parent)
    , m_items(items)
    , m_view(new QTableView(this))
    , m_model(new LargestFilesModel(this)) {
    setObjectName(QStringLiteral("LargestFilesWindow"));
    setWindowTitle(QStringLiteral("Velmora Largest Files"));
    m_view->setObjectName(QStringLiteral("LargestFilesList"));
    m_view->setModel(m_model);
    SetUpListView(*m_view);
    QHeaderView* header = m_view->horizontalHeader();
    const int margin = 3 * m_view->fontMetrics().averageCharWidth() + header->sizeHint().height();
    header->resizeSection(LargestFilesModel::PathColumn, 440);
    header->resizeSection(
        LargestFilesModel::SizeColumn, m_view->fontMetrics().horizontalAdvance(NumberText(999999999999999.0)) + margin);
    header->resizeSection(
        LargestFilesModel::ShareColumn, m_view->fontMetrics().horizontalAdvance(QStringLiteral("% of Total")) + margin);
    header->setStretchLastSection(true);
    m_view->setSortingEnabled(true);
    // The header's indicator set here is what Fill later reads to sort new rows.
    m_view->sortByColumn(LargestFilesModel::SizeColumn, Qt::DescendingOrder);
    setCentralWidget(m_view);
    statusBar()->setObjectName(QStringLiteral("LargestFilesStatus"));

    // Copies: what the click leads to may make the rows anew.
    connect(m_view, &QTableView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid() && onClick) {
            const Text path = m_model->FileAt(index.row()).path;
            onClick(path);
        }
    });
    connect(m_view, &QTableView::activated, this, [this](const QModelIndex& index) {
        if (index.isValid() && onClick) {
            const Text path = m_model->FileAt(index.row()).path;
            onClick(path);
        }
    });
    // A right click comes to the rows, the Menu key to the list.
    m_view->installEventFilter(this);
    m_view->viewport()->installEventFilter(this);
    connect(&SizesNotice::Instance(), &SizesNotice::Changed, this, [this] {
        // An empty table has no last row to name. The share does not depend on how sizes are
        // shown, so only the size column is told.
        if (m_model->rowCount() > 0)
            emit m_model->dataChanged(m_model->index(0, LargestFilesModel::SizeColumn),
                m_model->index(m_model->rowCount() - 1, LargestFilesModel::SizeColumn), { Qt::DisplayRole });
        ShowStatus();
    });
    Place(QSize(720, 480));
}

// Takes over the context menu events of the list and its viewport; returning true ends them here.
bool LargestFilesWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ContextMenu || (watched != m_view && watched != m_view->viewport()))
        return ToolWindow::eventFilter(watched, event);
    auto* menu = static_cast<QContextMenuEvent*>(event);
    // The Menu key has no pointer position, so the menu goes below the current row. The scroll
    // comes first, because visualRect gives the row's present place, which may lie outside the
    // view.
    if (menu->reason() == QContextMenuEvent::Keyboard) {
        const QModelIndex current = m_view->currentIndex();
        if (current.isValid()) {
            m_view->scrollTo(current);
            PopupMenu(current, m_view->viewport()->mapToGlobal(m_view->visualRect(current).bottomLeft()));
        }
    } else if (watched == m_view->viewport()) {
        // On the viewport pos is already in the coordinates indexAt expects; a click below the
        // last row gives an invalid index, and PopupMenu does nothing.
        PopupMenu(m_view->indexAt(menu->pos()), menu->globalPos());
    }
    return true;
}

void LargestFilesWindow::PopupMenu(const QModelIndex& index, const QPoint& globalAt) {
    if (!index.isValid())
        return;
    // Selected before the menu opens, so the highlighted row is the one the menu acts on.
    m_view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (onMenu) {
        const Text path = m_model->FileAt(index.row()).path;
        onMenu(path, globalAt);
    }
}

void LargestFilesWindow::Follow() {
    m_stale = true;
    if (isVisible())
        Fill();
}

void LargestFilesWindow::Clear() {
    m_model->SetFiles({}, 0);
    // Still stale: the empty rows do not reflect the store, so the next showEvent fills them.
    m_stale = true;
    ShowStatus();
}

void LargestFilesWindow::Fill() {
    m_stale = false;
    Text selected;
    // Path and scroll position are taken first, since SetFiles resets the model and the selection
    // goes with it. A row number would not do, as the same file may land on another row.
    if (const QModelIndexList rows = m_view->selectionModel()->selectedRows(); !rows.isEmpty())
        selected = m_model->FileAt(rows.front().row()).path;
    const int down = m_view->verticalScrollBar()->value();
    m_model->SetFiles(LargestFiles(m_items, top), StoreTotal(m_items));
    const QHeaderView* header = m_view->horizontalHeader();
    // SetFiles leaves the rows in the given order, so the user's sort is put on again.
    m_model->sort(header->sortIndicatorSection(), header->sortIndicatorOrder());
    // Searched after the sort, when row numbers are final; a file no longer listed leaves nothing
    // selected.
    if (!selected.empty())
        for (int row = 0; row < m_model->rowCount(); ++row)
            if (m_model->FileAt(row).path == selected) {
                m_view->selectionModel()->setCurrentIndex(
                    m_model->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                break;
            }
    // Last, because making a row current can scroll the list to it.
    m_view->verticalScrollBar()->setValue(down);
    ShowStatus();
}

void LargestFilesWindow::ShowStatus() {
    const int count = m_model->rowCount();
    if (count == 0) {
        statusBar()->showMessage(QStringLiteral("No files listed by themselves"));
        return;
    }
    // Only the rows shown are summed, not the whole store. Files of 100, 200 and 100 bytes against
    // a total of 1600 give 400 bytes and 25 %.
    double bytes = 0;
    for (int row = 0; row < count; ++row)
        bytes += m_model->FileAt(row).size;
    QString text
        = QStringLiteral("%1 %2, %3")
              .arg(FigureText(count), count == 1 ? QStringLiteral("file") : QStringLiteral("files"), SizeFigure(bytes));
    if (m_model->Total() > 0)
        text += QStringLiteral(", %1 % of the total").arg(PercentText(100 * bytes / m_model->Total()));
    statusBar()->showMessage(text);
}

void LargestFilesWindow::showEvent(QShowEvent* event) {
    ToolWindow::showEvent(event);
    if (m_stale)
        Fill();
}

} // namespace velmora
