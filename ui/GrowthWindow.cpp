/*
 * Lists the changes between a snapshot and the store, and tells when the rows no longer describe
 * the store shown. Show starts a comparison, Recompared renews it in place, and Follow checks it
 * against the store as that changes. The last two do nothing before a Show, as m_roots is still
 * empty then, nor once the rows are cleared; only another Show ends that. ShowStatus words the
 * state these calls leave in m_cleared and m_earlier.
 */
#include "ui/GrowthWindow.h"

#include "ui/ListView.h"
#include "ui/NumberText.h"
#include "ui/Sizes.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableView>

#include <algorithm>

namespace velmora {

namespace {

bool IsSize(int column) {
    return column == GrowthModel::SizeThenColumn || column == GrowthModel::SizeNowColumn
        || column == GrowthModel::ChangeColumn;
}

// What a column sorts by, for numbers their value.
double Value(const Change& change, int column) {
    switch (column) {
    case GrowthModel::SizeThenColumn:
        return change.sizeThen;
    case GrowthModel::SizeNowColumn:
        return change.sizeNow;
    case GrowthModel::ChangeColumn:
        return change.Growth();
    case GrowthModel::FilesThenColumn:
        return change.filesThen;
    case GrowthModel::FilesNowColumn:
        return change.filesNow;
    case GrowthModel::FilesChangeColumn:
        // Converted before the subtraction, so that a loss comes out negative: 400 files now after
        // 1000 gives -600.
        return static_cast<double>(change.filesNow) - change.filesThen;
    default:
        // Path and state have no number: sort and data deal with them before they ask here.
        return 0;
    }
}

} // namespace

GrowthModel::GrowthModel(QObject* parent)
    : QAbstractTableModel(parent) { }

// The rows keep the order given, so callers sort afterwards. The reset drops the view's selection
// and current row, which is why Recompared notes them beforehand.
void GrowthModel::SetChanges(std::vector<Change> changes) {
    beginResetModel();
    m_changes = std::move(changes);
    endResetModel();
}

int GrowthModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_changes.size());
}

int GrowthModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : NumColumns;
}

QVariant GrowthModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Change& change = ChangeAt(index.row());
    const int column = index.column();
    if (role == Qt::TextAlignmentRole)
        return column == PathColumn || column == StateColumn ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                                             : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (column) {
    case PathColumn:
        return TextToQString(change.path);
    case ChangeColumn:
        return SignedSizeText(Value(change, column));
    case FilesChangeColumn:
        return SignedFigure(Value(change, column));
    case StateColumn:
        return QString::fromLatin1(StateName(change.state));
    default:
        return IsSize(column) && ShownSizes() == Sizes::Readable ? SizeText(Value(change, column))
                                                                 : FigureText(Value(change, column));
    }
}

QVariant GrowthModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char* const headers[NumColumns]
        = { "Path", "Size Then", "Size Now", "Change", "Files Then", "Files Now", "Files Change", "State" };
    return section >= 0 && section < NumColumns ? QString::fromLatin1(headers[section]) : QVariant();
}

void GrowthModel::SizesChanged() {
    // The three size columns stand side by side in Columns, so one range covers them. The order
    // holds, as sort compares values and not text.
    if (!m_changes.empty())
        emit dataChanged(index(0, SizeThenColumn), index(rowCount() - 1, ChangeColumn), { Qt::DisplayRole });
}

void GrowthModel::sort(int column, Qt::SortOrder order) {
    // Anew: a selection kept by row would stay on another item.
    beginResetModel();
    const bool descending = order == Qt::DescendingOrder;
    // Stable, so rows equal in this column keep the order of the sort before: by path, then by
    // state leaves each state's rows in path order. Descending swaps the operands instead of
    // negating the result, which would call equal rows less than each other.
    std::stable_sort(m_changes.begin(), m_changes.end(), [column, descending](const Change& a, const Change& b) {
        if (column == PathColumn)
            return descending ? b.path.view() < a.path.view() : a.path.view() < b.path.view();
        if (column == StateColumn)
            return descending ? b.state < a.state : a.state < b.state;
        return descending ? Value(b, column) < Value(a, column) : Value(a, column) < Value(b, column);
    });
    endResetModel();
}

GrowthWindow::GrowthWindow(QWidget* parent, const char* section)
    : ToolWindow(section, parent)
    , m_view(new QTableView(this))
    , m_model(new GrowthModel(this)) {
    setObjectName(QStringLiteral("GrowthWindow"));
    setWindowTitle(QStringLiteral("Velmora Growth"));
    m_view->setObjectName(QStringLiteral("GrowthList"));
    m_view->setModel(m_model);
    SetUpListView(*m_view);
    m_view->horizontalHeader()->resizeSection(GrowthModel::PathColumn, 320);
    m_view->setSortingEnabled(true);
    setCentralWidget(m_view);
    statusBar()->setObjectName(QStringLiteral("GrowthStatus"));
    connect(m_view, &QTableView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid() && onClick) {
            // A copy: the click may lead to a new comparison.
            const Text path = m_model->ChangeAt(index.row()).path;
            onClick(path);
        }
    });
    connect(&SizesNotice::Instance(), &SizesNotice::Changed, this, [this] {
        m_model->SizesChanged();
        if (!m_snapshot.isEmpty())
            ShowStatus();
    });
    Place(QSize(900, 480));
}

void GrowthWindow::Show(const Comparison& comparison, const QString& snapshot, const ItemStore& now) {
    m_model->SetChanges(comparison.changes);
    // Largest growth first.
    m_view->sortByColumn(GrowthModel::ChangeColumn, Qt::DescendingOrder);
    m_snapshot = snapshot;
    // Sorted, as Follow compares them with another sorted list and the order the store gives must
    // not count as a difference.
    m_roots = RootsOf(now);
    std::sort(m_roots.begin(), m_roots.end());
    m_cleared = false;
    TakeFigures(comparison, now);
    ShowStatus();
    show();
    raise();
}

// Marks the comparison as current: its totals and a new guard on the store become what Follow
// measures later changes by. m_roots and m_snapshot are left to Show.
void GrowthWindow::TakeFigures(const Comparison& comparison, const ItemStore& now) {
    m_anyChange = !comparison.changes.empty();
    m_sizeChange = comparison.sizeNow - comparison.sizeThen;
    m_filesChange = static_cast<double>(comparison.filesNow - comparison.filesThen);
    m_compared.emplace(now);
    m_sizeNow = comparison.sizeNow;
    m_filesNow = comparison.filesNow;
    m_earlier = false;
    m_rootsChecked = true;
}

void GrowthWindow::Recompared(const Comparison& comparison, const ItemStore& now) {
    if (m_cleared || m_roots.empty())
        return;
    const QModelIndex current = m_view->currentIndex();
    // A copy, found again by path, since SetChanges replaces the rows and a row number could mean
    // another item.
    const Text selected = current.isValid() ? m_model->ChangeAt(current.row()).path : Text();
    const int down = m_view->verticalScrollBar()->value();
    m_model->SetChanges(comparison.changes);
    const QHeaderView* header = m_view->horizontalHeader();
    // Sorted by the column and order the header shows, so a choice made since Show stands.
    m_model->sort(header->sortIndicatorSection(), header->sortIndicatorOrder());
    // With nothing selected the loop does not run; a path no longer among the changes leaves no
    // row selected.
    for (int row = 0; row < m_model->rowCount() && !selected.empty(); ++row)
        if (m_model->ChangeAt(row).path == selected) {
            m_view->selectionModel()->setCurrentIndex(
                m_model->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            break;
        }
    // After the selection, because making a row current can scroll the list to it.
    m_view->verticalScrollBar()->setValue(down);
    TakeFigures(comparison, now);
    ShowStatus();
}

void GrowthWindow::Follow(const ItemStore& now, Moment moment) {
    if (m_cleared || m_roots.empty())
        return;
    // The check of the roots waits for a call with Settled; m_rootsChecked remembers that it is
    // due.
    if (m_compared->Moved()) {
        m_earlier = true;
        m_rootsChecked = false;
    }
    // Mid-scan the roots are not all there yet.
    if (moment == Moment::Settled && !m_rootsChecked) {
        m_rootsChecked = true;
        std::vector<std::string> roots = RootsOf(now);
        std::sort(roots.begin(), roots.end());
        if (roots != m_roots) {
            // Rows of paths no longer shown would lead nowhere.
            m_cleared = true;
            m_model->SetChanges({});
        }
    }
    // A directory recalculated with nothing below it lets no item go, but
    // its figures reach the roots'.
    if (moment == Moment::Settled && !m_earlier && !m_cleared) {
        // The roots' sums are held against those compared: 1000 bytes compared and 900 now mark
        // the rows as earlier. A root not found adds nothing, so its share is missed too.
        double size = 0;
        std::int64_t files = 0;
        for (const std::string& root : m_roots)
            if (const tItem* item = now.Find(root)) {
                size += item->nSize;
                files += item->iFiles;
            }
        m_earlier = size != m_sizeNow || files != m_filesNow;
    }
    ShowStatus();
}

QString GrowthWindow::Summary() const {
    if (!m_anyChange)
        return QStringLiteral("Nothing changed since %1").arg(m_snapshot);
    // The snapshot's text goes in last, so that a percent sign in it is not taken for a place
    // marker.
    return QStringLiteral("Total change %1, %2 files since %3")
        .arg(ShownSizes() == Sizes::Bytes ? SignedFigure(m_sizeChange) + QStringLiteral(" bytes")
                                          : SignedSizeText(m_sizeChange))
        .arg(SignedFigure(m_filesChange))
        .arg(m_snapshot);
}

void GrowthWindow::ShowStatus() {
    // Asked first: m_earlier is set as well once the rows are cleared, but no rows are left for a
    // summary to describe.
    if (m_cleared) {
        statusBar()->showMessage(
            QStringLiteral("Cleared: the figures shown are of other roots than those compared with %1.")
                .arg(m_snapshot));
    } else if (m_earlier) {
        QString text = Summary();
        text[0] = text[0].toLower();
        statusBar()->showMessage(QStringLiteral("Of an earlier scan, not the one shown: ") + text);
    } else {
        statusBar()->showMessage(Summary());
    }
}

} // namespace velmora
