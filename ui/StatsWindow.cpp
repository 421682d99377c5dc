/*
 * Shows the statistics below one item as a tree, and under it the directories that hold the most
 * of a row the user locates. Follow() sets the item's key and marks the tree stale; Fill()
 * rebuilds it at once if the window is visible, otherwise when it is next shown. Each rebuild ends
 * in Relocate(), which brings the lower table up to date too. Between calls the window remembers
 * keys and row ids and looks them up again, because rows and store items may have been replaced
 * meanwhile.
 */
#include "ui/StatsWindow.h"

#include "ui/ListView.h"
#include "ui/NumberText.h"
#include "ui/ShareColumn.h"
#include "ui/Sizes.h"

#include <QAction>
#include <QBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTreeView>

namespace velmora {

namespace {

// Looks at a row before its children, depth first. The result points into rows, so it is valid
// just as long as that vector lives unchanged.
const StatsRow* FindRow(const std::vector<StatsRow>& rows, const QString& id) {
    for (const StatsRow& row : rows) {
        if (row.id == id)
            return &row;
        if (const StatsRow* child = FindRow(row.children, id))
            return child;
    }
    return nullptr;
}

} // namespace

LocatedModel::LocatedModel(QObject* parent)
    : PathTableModel(parent, { QStringLiteral("Directory"), QStringLiteral("Files"), QStringLiteral("Size") }) { }

void LocatedModel::SetFound(std::vector<Located> found) {
    // The reset makes the view drop its current index, which is why Relocate() notes the selection
    // beforehand.
    beginResetModel();
    m_found = std::move(found);
    endResetModel();
}

QString LocatedModel::CellText(int row, int column) const {
    const Located& one = At(row);
    switch (column) {
    case PathColumn:
        return TextToQString(one.path);
    case FilesColumn:
        return NumberText(static_cast<double>(one.files));
    case SizeColumn:
        return SizeText(static_cast<double>(one.bytes));
    default:
        return {};
    }
}

void LocatedModel::SizesChanged() {
    // An empty table would give row -1 as the last one, which is no valid index.
    if (!m_found.empty())
        emit dataChanged(index(0, SizeColumn), index(rowCount() - 1, SizeColumn), { Qt::DisplayRole });
}

int LocatedModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_found.size());
}

StatsWindow::StatsWindow(const ItemStore& items, const char* name, const QString& title, const QString& nameHeader,
    std::vector<StatsTreeModel::Column> columns, QWidget* parent)
    : ToolWindow(name, parent)
    , m_items(items)
    , m_tree(new QTreeView(this))
    , m_model(new StatsTreeModel(nameHeader, std::move(columns), this))
    , m_caption(new QLabel(this))
    , m_locate(new QPushButton(QStringLiteral("&Locate"), this))
    , m_located(new QTableView(this))
    , m_found(new LocatedModel(this)) {
    const QString object = QString::fromLatin1(name);
    setObjectName(object);
    setWindowTitle(title);
    m_tree->setObjectName(object + QStringLiteral("Tree"));
    m_tree->setModel(m_model);
    m_tree->setUniformRowHeights(true);
    m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A double click locates; the arrow opens a row.
    m_tree->setExpandsOnDoubleClick(false);
    m_tree->setSortingEnabled(true);
    for (int column = 0; column < m_model->columnCount(); ++column) {
        const StatsTreeModel::Column kind = m_model->ColumnAt(column);
        // The bars read their share from the tree model. m_tree as parent owns the delegate, which
        // the view itself does not take over.
        if (kind == StatsTreeModel::Column::FilesShare || kind == StatsTreeModel::Column::SizeShare)
            m_tree->setItemDelegateForColumn(column,
                new ShareBarDelegate([this](const QModelIndex& index) { return m_model->Share(index); }, m_tree));
    }
    QHeaderView* header = m_tree->header();
    header->setStretchLastSection(false);
    header->resizeSection(0, 220);
    for (int column = 1; column < m_model->columnCount(); ++column)
        header->resizeSection(column, 110);

    m_caption->setObjectName(object + QStringLiteral("LocatedCaption"));
    m_locate->setObjectName(object + QStringLiteral("Locate"));
    m_located->setObjectName(object + QStringLiteral("Located"));
    m_located->setModel(m_found);
    SetUpListView(*m_located);
    QHeaderView* found = m_located->horizontalHeader();
    found->resizeSection(LocatedModel::PathColumn, 360);
    found->setStretchLastSection(true);

    auto* below = new QWidget(this);
    auto* lines = new QVBoxLayout(below);
    lines->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout;
    bar->addWidget(m_caption, 1);
    bar->addWidget(m_locate);
    lines->addLayout(bar);
    lines->addWidget(m_located);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(m_tree);
    split->addWidget(below);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    setCentralWidget(split);
    statusBar()->setObjectName(object + QStringLiteral("Status"));

    auto* locate = new QAction(QStringLiteral("&Locate"), m_tree);
    locate->setObjectName(object + QStringLiteral("LocateEntry"));
    m_tree->addAction(locate);
    m_tree->setContextMenuPolicy(Qt::ActionsContextMenu);
    // Menu entry and button act on the current row, a double click on the row it hit; LocateRow()
    // ignores an invalid index, so no row need be current.
    connect(locate, &QAction::triggered, this, [this] { LocateRow(m_tree->currentIndex()); });
    connect(m_locate, &QPushButton::clicked, this, [this] { LocateRow(m_tree->currentIndex()); });
    connect(m_tree, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) { LocateRow(index); });
    // A copy: what the click leads to makes the rows anew.
    const auto shown = [this](const QModelIndex& index) {
        if (index.isValid() && onLocated) {
            const Text path = m_found->At(index.row()).path;
            onLocated(path);
        }
    };
    connect(m_located, &QTableView::clicked, this, shown);
    connect(m_located, &QTableView::activated, this, shown);
    connect(&SizesNotice::Instance(), &SizesNotice::Changed, this, [this] {
        m_model->SizesChanged();
        m_found->SizesChanged();
        ShowStatus();
    });
    ShowStatus();
}

void StatsWindow::SortBy(StatsTreeModel::Column column, Qt::SortOrder order) {
    // Sorting through the view sets the header's sort indicator, from which Fill() later takes the
    // order for new rows.
    m_tree->sortByColumn(m_model->ColumnOf(column), order);
}

// While the window is hidden the counting is put off, so several calls in a row cost one Fill()
// when it is shown.
void StatsWindow::Follow(const Text& key) {
    m_key = key;
    m_stale = true;
    if (isVisible())
        Fill();
}

// Forgets the located row along with the item; otherwise the next Fill() would look for it again.
// Marked stale, the window fills anew when it is next shown.
void StatsWindow::Clear() {
    m_key = Text();
    m_locatedId.clear();
    m_locatedIn = Text();
    m_model->SetRows({}, 0, 0);
    m_found->SetFound({});
    m_caption->clear();
    m_stale = true;
    ShowStatus();
}

void StatsWindow::Fill() {
    m_stale = false;
    // What was open and selected, by id: the rows are made anew.
    QStringList open;
    // Just the top level is asked, since rows of the second level have no children to open.
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QModelIndex index = m_model->index(row, 0);
        if (m_tree->isExpanded(index))
            open.push_back(m_model->RowAt(index).id);
    }
    const QModelIndex current = m_tree->currentIndex();
    const QString selected = current.isValid() ? m_model->RowAt(current).id : QString();
    const int down = m_tree->verticalScrollBar()->value();

    const tItem* item = m_key.empty() ? nullptr : m_items.Find(m_key);
    if (item) {
        const StatsFigures figures = StatsBelow(m_items, *item);
        m_model->SetRows(Rows(figures), figures.files, figures.bytes);
    } else {
        m_model->SetRows({}, 0, 0);
    }
    const QHeaderView* header = m_tree->header();
    // SetRows() leaves the rows in the order Rows() gave, so the header's order is applied again
    // here.
    m_model->sort(header->sortIndicatorSection(), header->sortIndicatorOrder());
    for (const QString& id : open)
        if (const QModelIndex index = m_model->Find(id); index.isValid())
            m_tree->expand(index);
    // The check for an empty id keeps a row from being selected when none was before.
    if (const QModelIndex index = m_model->Find(selected); !selected.isEmpty() && index.isValid())
        m_tree->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Comes after opening and selecting: opened rows lengthen the scroll range, which limits the
    // value, and a new current row may itself scroll the view.
    m_tree->verticalScrollBar()->setValue(down);
    Relocate();
    ShowStatus();
}

// Remembers the item together with the row. After locating a row in item A and following item B,
// the tree shows B while the table goes on listing directories in A.
void StatsWindow::LocateRow(const QModelIndex& index) {
    if (!index.isValid())
        return;
    m_locatedId = m_model->RowAt(index).id;
    m_locatedIn = m_key;
    Relocate();
}

void StatsWindow::Relocate() {
    if (m_locatedId.isEmpty())
        return;
    // The row as the store has it now, in the item it was located in: the
    // keys of a store read anew are not those of the one before.
    const tItem* in = m_items.Find(m_locatedIn);
    // Kept in a local because row points into it until the end of the function.
    const std::vector<StatsRow> rows = in ? Rows(StatsBelow(m_items, *in)) : std::vector<StatsRow>();
    const StatsRow* row = FindRow(rows, m_locatedId);
    // Forgetting the id means a row that vanished is not located again by itself if it comes back.
    // Past this point in is set, since without it rows is empty and no row is found.
    if (!row) {
        m_locatedId.clear();
        m_found->SetFound({});
        m_caption->clear();
        return;
    }
    // The selection is carried over by path, as a directory may have another position in the new
    // list.
    const QModelIndex was = m_located->currentIndex();
    const Text selected = was.isValid() ? m_found->At(was.row()).path : Text();
    const int down = m_located->verticalScrollBar()->value();
    m_found->SetFound(Locate(m_items, *in, row->locate, top));
    // Both texts go into one arg() call; with chained calls a "%2" within the key would be
    // replaced by the row's name.
    m_caption->setText(
        QStringLiteral("Directories in %1 with the most of %2:").arg(TextToQString(m_locatedIn), row->name));
    for (int at = 0; at < m_found->rowCount() && !selected.empty(); ++at)
        if (m_found->At(at).path == selected) {
            m_located->selectionModel()->setCurrentIndex(
                m_found->index(at, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            break;
        }
    m_located->verticalScrollBar()->setValue(down);
}

// The figures are the totals the model got in the last Fill(), not a new count, so Fill() calls
// this after SetRows(). A key no longer in the store reads as no item.
void StatsWindow::ShowStatus() {
    if (m_key.empty() || !m_items.Find(m_key)) {
        statusBar()->showMessage(QStringLiteral("No item shown"));
        return;
    }
    const std::uint64_t files = m_model->Files();
    statusBar()->showMessage(QStringLiteral("%1: %2 %3, %4")
                                 .arg(TextToQString(m_key), FigureText(static_cast<double>(files)),
                                     files == 1 ? QStringLiteral("file") : QStringLiteral("files"),
                                     SizeFigure(static_cast<double>(m_model->Bytes()))));
}

void StatsWindow::showEvent(QShowEvent* event) {
    // The base class handles the event first, then a Follow() made while hidden is caught up on.
    ToolWindow::showEvent(event);
    if (m_stale)
        Fill();
}

} // namespace velmora
