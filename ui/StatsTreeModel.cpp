/*
 * Flattens nested statistics rows into one array and serves them to a view as a tree. SetRows()
 * fills the array and the level lists in the order given, so a caller that wants them sorted calls
 * sort() afterwards. Sorting permutes the level lists and leaves the array alone, which keeps
 * internal ids valid until the next SetRows(). The index functions translate between a row's place
 * in the array and its position in its level, kept in at.
 */
#include "ui/StatsTreeModel.h"

#include "ui/NumberText.h"
#include "ui/RowModel.h"

#include <algorithm>

namespace velmora {

StatsTreeModel::StatsTreeModel(QString nameHeader, std::vector<Column> columns, QObject* parent)
    : QAbstractItemModel(parent)
    , m_nameHeader(std::move(nameHeader))
    , m_columns(std::move(columns)) { }

// Rows A with children a1 and a2, then B, are stored as A 0, a1 1, a2 2, B 3; m_top becomes {0, 3}
// and A's list {1, 2}, so B has at 1. Children below the second level are dropped.
void StatsTreeModel::SetRows(std::vector<StatsRow> rows, std::uint64_t files, std::int64_t bytes) {
    beginResetModel();
    m_nodes.clear();
    m_top.clear();
    m_files = files;
    m_bytes = bytes;
    const auto add = [this](StatsRow& row, int parent) {
        const int at = static_cast<int>(m_nodes.size());
        // Taken out before the row is moved into its node, so the caller's loop can still add
        // them.
        std::vector<StatsRow> children = std::move(row.children);
        row.children.clear();
        std::vector<int>& level = parent < 0 ? m_top : m_nodes[static_cast<std::size_t>(parent)].children;
        // The level's size before the insertion is the new row's position. It is read while the
        // node is built, before push_back can reallocate the array and leave the reference
        // dangling.
        m_nodes.push_back({ std::move(row), parent, static_cast<int>(level.size()), {} });
        // The level may have moved with the array.
        (parent < 0 ? m_top : m_nodes[static_cast<std::size_t>(parent)].children).push_back(at);
        return std::pair { at, std::move(children) };
    };
    for (StatsRow& row : rows) {
        auto [at, children] = add(row, -1);
        for (StatsRow& child : children)
            add(child, at);
    }
    endResetModel();
}

const StatsRow& StatsTreeModel::RowAt(const QModelIndex& index) const {
    return m_nodes[static_cast<std::size_t>(NodeOf(index))].row;
}

int StatsTreeModel::ColumnOf(Column column) const {
    const auto found = std::find(m_columns.begin(), m_columns.end(), column);
    return found == m_columns.end() ? -1 : static_cast<int>(found - m_columns.begin());
}

double StatsTreeModel::Share(const QModelIndex& index) const {
    const StatsRow& row = RowAt(index);
    switch (ColumnAt(index.column())) {
    case Column::FilesShare:
        return m_files > 0 ? static_cast<double>(row.files) / static_cast<double>(m_files) : 0;
    case Column::SizeShare:
        return m_bytes > 0 ? static_cast<double>(row.bytes) / static_cast<double>(m_bytes) : 0;
    default:
        return 0;
    }
}

QString StatsTreeModel::CellText(const QModelIndex& index) const {
    const StatsRow& row = RowAt(index);
    switch (ColumnAt(index.column())) {
    case Column::Name:
        return row.name;
    case Column::Files:
        return NumberText(static_cast<double>(row.files));
    case Column::Size:
        return SizeText(static_cast<double>(row.bytes));
    case Column::FilesShare:
        // With a total of zero the cell stays blank instead of showing a zero share.
        return m_files > 0 ? ShareText(Share(index)) : QString();
    case Column::SizeShare:
        return m_bytes > 0 ? ShareText(Share(index)) : QString();
    }
    return {};
}

void StatsTreeModel::SizesChanged() {
    const int column = ColumnOf(Column::Size);
    if (column < 0)
        return;
    // dataChanged covers one rectangle under one parent, so the levels are announced one by one.
    // The order stays right without a new sort, because sorting compares the byte counts and not
    // their text.
    const auto changed = [&](const std::vector<int>& level) {
        if (level.empty())
            return;
        const auto first = static_cast<quintptr>(level.front());
        const auto last = static_cast<quintptr>(level.back());
        emit dataChanged(createIndex(0, column, first), createIndex(static_cast<int>(level.size()) - 1, column, last),
            { Qt::DisplayRole });
    };
    changed(m_top);
    for (const Node& node : m_nodes)
        changed(node.children);
}

QModelIndex StatsTreeModel::Find(const QString& id) const {
    // Searches the array and not the shown order, so among equal ids the one stored first wins.
    for (std::size_t node = 0; node < m_nodes.size(); ++node)
        if (m_nodes[node].row.id == id)
            return createIndex(m_nodes[node].at, 0, static_cast<quintptr>(node));
    return {};
}

QModelIndex StatsTreeModel::index(int row, int column, const QModelIndex& parent) const {
    // Just column 0 has children, matching rowCount(), which gives 0 under other columns.
    if (row < 0 || column < 0 || column >= columnCount() || (parent.isValid() && parent.column() != 0))
        return {};
    const int level = parent.isValid() ? NodeOf(parent) : -1;
    const std::vector<int>& rows = Level(level);
    if (row >= static_cast<int>(rows.size()))
        return {};
    return createIndex(row, column, static_cast<quintptr>(rows[static_cast<std::size_t>(row)]));
}

QModelIndex StatsTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid())
        return {};
    const int parent = m_nodes[static_cast<std::size_t>(NodeOf(child))].parent;
    if (parent < 0)
        return {};
    // A parent is named by its column 0 index whatever column the child is in, so that siblings
    // agree on their parent.
    return createIndex(m_nodes[static_cast<std::size_t>(parent)].at, 0, static_cast<quintptr>(parent));
}

int StatsTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid())
        return static_cast<int>(m_top.size());
    if (parent.column() != 0)
        return 0;
    return static_cast<int>(Level(NodeOf(parent)).size());
}

int StatsTreeModel::columnCount(const QModelIndex&) const {
    return static_cast<int>(m_columns.size());
}

QVariant StatsTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    if (role == Qt::TextAlignmentRole)
        return ColumnAt(index.column()) == Column::Name ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                                        : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role == Qt::DisplayRole)
        return CellText(index);
    return {};
}

QVariant StatsTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount())
        return {};
    switch (ColumnAt(section)) {
    case Column::Name:
        return m_nameHeader;
    case Column::Files:
        return QStringLiteral("Files");
    case Column::FilesShare:
        return QStringLiteral("% of Files");
    case Column::Size:
        return QStringLiteral("Size");
    case Column::SizeShare:
        return QStringLiteral("% of Size");
    }
    return {};
}

// Sorts by name first, then stably by the figure. By descending size, b 5, a 5, c 9 first become
// a, b, c and then c, a, b: equal sizes stay in ascending name order.
void StatsTreeModel::SortLevel(std::vector<int>& level, Column column, Qt::SortOrder order) {
    // From the order given, equal values by name: a sort is the same
    // whatever sort came before it.
    const auto byName = [this](int a, int b) {
        const StatsRow& x = m_nodes[static_cast<std::size_t>(a)].row;
        const StatsRow& y = m_nodes[static_cast<std::size_t>(b)].row;
        if (x.order != y.order)
            return x.order < y.order;
        const int names = QString::localeAwareCompare(x.name, y.name);
        // The place in the array settles equal names, which gives std::sort one definite result.
        return names != 0 ? names < 0 : a < b;
    };
    // A share sorts by its plain figure, since the rows of a column are divided by the same total.
    const auto key = [&](const StatsRow& row) -> std::int64_t {
        switch (column) {
        case Column::Files:
        case Column::FilesShare:
            return static_cast<std::int64_t>(row.files);
        case Column::Size:
        case Column::SizeShare:
            return row.bytes;
        case Column::Name:
            break;
        }
        return 0;
    };
    const bool descending = order == Qt::DescendingOrder;
    std::sort(level.begin(), level.end(), byName);
    if (column == Column::Name) {
        if (descending)
            std::reverse(level.begin(), level.end());
    } else {
        std::stable_sort(level.begin(), level.end(), [&](int a, int b) {
            const std::int64_t x = key(m_nodes[static_cast<std::size_t>(a)].row);
            const std::int64_t y = key(m_nodes[static_cast<std::size_t>(b)].row);
            // Descending swaps the comparison; reversing the sorted list would turn equal rows
            // round as well.
            return descending ? y < x : x < y;
        });
    }
    // parent(), Find() and sort() build indexes from at, so it must follow the new order or they
    // would point to the wrong rows.
    for (std::size_t at = 0; at < level.size(); ++at)
        m_nodes[static_cast<std::size_t>(level[at])].at = static_cast<int>(at);
}

void StatsTreeModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= columnCount())
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Read after layoutAboutToBeChanged, because views may create persistent indexes in answer to
    // that signal.
    const QModelIndexList before = persistentIndexList();
    const Column by = ColumnAt(column);
    SortLevel(m_top, by, order);
    for (Node& node : m_nodes)
        if (!node.children.empty())
            SortLevel(node.children, by, order);
    QModelIndexList after;
    after.reserve(before.size());
    // The internal id still names the same row, so just the position is looked up anew: an index
    // to place 3 at row 1 becomes one to place 3 at row 0 if that row moved to the top.
    for (const QModelIndex& index : before)
        after.push_back(createIndex(
            m_nodes[static_cast<std::size_t>(NodeOf(index))].at, index.column(), static_cast<quintptr>(NodeOf(index))));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

} // namespace velmora
