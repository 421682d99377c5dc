/*
 * Copies items into rows and serves them to a view through a layer of order. m_rows holds the
 * values as added, m_order gives for each shown row its place in m_rows, and m_extremes keeps
 * running bounds of the number columns. Append fills all three and shows the new rows last; sort
 * picks a key and a tie rule and has SortBy rewrite m_order. Cell texts are made on demand by way
 * of RowAt, so a row number may mean another row after a sort.
 */
#include "ui/RowModel.h"

#include "ui/NumberText.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace velmora {

namespace {

// The number columns are the last ones.
constexpr int kFirstNumberColumn = RowModel::SizeColumn;
constexpr int kLastNumberColumn = RowModel::LocalFilesColumn;

double Number(const Row& r, int column) {
    switch (column) {
    case RowModel::SizeColumn:
        return r.size;
    case RowModel::FilesColumn:
        return r.files;
    case RowModel::LocalSizeColumn:
        return r.localSize;
    default:
        return r.localFiles;
    }
}

bool IsSize(int column) {
    return column == RowModel::SizeColumn || column == RowModel::LocalSizeColumn;
}

// A number column's text, padded to its width.
QString NumberCell(double value, int column) {
    return IsSize(column) ? SizeText(value, kSizeWidth) : NumberText(value, kCountWidth);
}

} // namespace

Row RowOf(const tItem& item, const tItem* parent) {
    Row row { item.sPath, item.sType, item.nSize, item.iFiles, item.nLocalSize, item.iLocalFiles };
    if (parent) {
        // A parent of nothing gives nothing; a share over the whole (a
        // provisional size during a scan, not yet in its parent) is the whole.
        const double share = parent->nSize > 0 ? item.nSize / parent->nSize : 0;
        // 50 in a parent of 200 gives 0.25; 300 in 200 gives 1. A NaN would pass through clamp
        // and, having no order, break the comparison that std::sort relies on, so what is not
        // finite becomes 0.
        row.share = static_cast<float>(std::isfinite(share) ? std::clamp(share, 0.0, 1.0) : 0.0);
    }
    // "/usr/lib" has two separators, so depth 2, and "/usr" has 1. "/" would count 1 too and tie
    // with its children, so it keeps the default 0.
    const std::string_view path = item.sPath.view();
    if (IsEntireSystem(item))
        row.depth = -1;
    else if (path != "/")
        row.depth = static_cast<std::int32_t>(std::count(path.begin(), path.end(), '/'));
    return row;
}

QString ShareText(double share) {
    return QLocale().toString(share * 100, 'f', 1) + QStringLiteral(" %");
}

// Columns must be added in the order of the Columns enum: CellText and sort go by a column's
// position, not by its header.
void RowModel::AddColumn(const QString& header, Qt::Alignment alignment) {
    const int at = static_cast<int>(m_columns.size());
    beginInsertColumns({}, at, at);
    m_columns.push_back({ header, alignment });
    endInsertColumns();
}

void RowModel::Clear() {
    if (m_rows.empty())
        return;
    beginResetModel();
    m_rows.clear();
    m_order.clear();
    // Dropped with the rows, so that the next Append seeds them afresh and WidestText does not
    // report values that are gone.
    m_extremes.clear();
    endResetModel();
}

void RowModel::Append(std::vector<Row> rows) {
    if (rows.empty())
        return;
    // Indexed by column number, so the entries before kFirstNumberColumn lie idle. The seeds are
    // the wrong way round on purpose: the first row's value replaces both.
    if (m_extremes.empty())
        m_extremes.assign(kLastNumberColumn + 1, { HUGE_VAL, -HUGE_VAL });
    // Read before the move below, which leaves rows emptied.
    for (const Row& r : rows) {
        for (int column = kFirstNumberColumn; column <= kLastNumberColumn; ++column) {
            Extremes& extremes = m_extremes[static_cast<std::size_t>(column)];
            extremes.least = std::min(extremes.least, Number(r, column));
            extremes.greatest = std::max(extremes.greatest, Number(r, column));
        }
    }
    // The last row is inclusive: 3 rows added to 10 are announced as 10 to 12.
    const int first = static_cast<int>(m_rows.size());
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    if (m_rows.empty())
        m_rows = std::move(rows);
    else
        m_rows.insert(m_rows.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    for (std::size_t i = m_order.size(); i < m_rows.size(); ++i)
        m_order.push_back(static_cast<std::uint32_t>(i));
    endInsertRows();
}

QString RowModel::CellText(int row, int column) const {
    const Row& r = RowAt(row);
    switch (column) {
    case PathColumn:
        return TextToQString(r.path);
    case TypeColumn:
        return TextToQString(r.type);
    case SizeColumn:
    case FilesColumn:
    case LocalSizeColumn:
    case LocalFilesColumn:
        return NumberCell(Number(r, column), column);
    case ShareColumn:
        return ShareText(r.share);
    default:
        return {};
    }
}

// Formats two values however many rows there are: the widest text is looked for at the ends of the
// range. Length counts characters, not pixels, and greatest wins a tie.
QString RowModel::WidestText(int column) const {
    if (column < kFirstNumberColumn || column > kLastNumberColumn || m_rows.empty())
        return {};
    const Extremes& extremes = m_extremes[static_cast<std::size_t>(column)];
    const QString least = NumberCell(extremes.least, column);
    const QString greatest = NumberCell(extremes.greatest, column);
    return least.size() > greatest.size() ? least : greatest;
}

// One range covers both size columns and the count between them. The values are unchanged, so
// neither the order nor m_extremes needs work. With no rows there would be no valid index to name.
void RowModel::SizesChanged() {
    if (!m_rows.empty())
        emit dataChanged(index(0, SizeColumn), index(rowCount() - 1, LocalSizeColumn), { Qt::DisplayRole });
}

int RowModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int RowModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant RowModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    if (role == Qt::DisplayRole)
        return CellText(index.row(), index.column());
    // The whole path, which the column may show elided.
    if (role == Qt::ToolTipRole && index.column() == PathColumn)
        return CellText(index.row(), PathColumn);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(m_columns[static_cast<std::size_t>(index.column())].alignment | Qt::AlignVCenter);
    return {};
}

QVariant RowModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return {};
    const Column& column = m_columns[static_cast<std::size_t>(section)];
    if (role == Qt::DisplayRole)
        return column.header;
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(column.alignment | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags RowModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}

// Text keys compare byte by byte, without the locale: "Z" comes before "a". An unknown column
// leaves the order as it is.
void RowModel::sort(int column, Qt::SortOrder order) {
    switch (column) {
    case PathColumn:
        return SortBy([](const Row& r) { return r.path.view(); }, order, Ties::AsAdded);
    case TypeColumn:
        return SortBy([](const Row& r) { return r.type.view(); }, order, Ties::AsAdded);
    case SizeColumn:
        return SortBy([](const Row& r) { return r.size; }, order, Ties::ParentsFirst);
    case FilesColumn:
        return SortBy([](const Row& r) { return r.files; }, order, Ties::ParentsFirst);
    case LocalSizeColumn:
        return SortBy([](const Row& r) { return r.localSize; }, order, Ties::ParentsFirst);
    case LocalFilesColumn:
        return SortBy([](const Row& r) { return r.localFiles; }, order, Ties::ParentsFirst);
    case ShareColumn:
        return SortBy([](const Row& r) { return r.share; }, order, Ties::ParentsFirst);
    default:
        return;
    }
}

// Sorts copied keys, not the rows, then moves the persistent indexes along so that a selection
// stays on its rows. Text keys are views into m_rows, which must not change meanwhile.
template <typename Key> void RowModel::SortBy(Key key, Qt::SortOrder order, Ties ties) {
    using Value = decltype(key(m_rows.front()));
    struct Entry {
        Value value;
        // The depth (shifted past -1) above the row's place in m_rows, which
        // is also the order of adding: one comparison settles a tie.
        std::uint64_t tie;
        std::uint32_t Row() const { return static_cast<std::uint32_t>(tie); }
    };
    std::vector<Entry> entries;
    entries.reserve(m_rows.size());
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const std::uint64_t depth
            = ties == Ties::ParentsFirst ? static_cast<std::uint32_t>(std::max(m_rows[i].depth + 1, 0)) : 0;
        // Depth 2 at place 7 gives 3 << 32 | 7, ahead of depth 3 at place 1; Row() cuts it back to
        // 7. Places are unique, so no two entries compare equal and the result is fixed.
        entries.push_back({ key(m_rows[i]), depth << 32 | i });
    }
    // Ties go up the tree, then by the order of adding, in both orders: a
    // plain sort will do.
    if (order == Qt::AscendingOrder)
        std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.value < b.value || (a.value == b.value && a.tie < b.tie); });
    else
        std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return b.value < a.value || (a.value == b.value && a.tie < b.tie); });

    // Comes before the list is read: selection models make persistent indexes in answer to this
    // signal.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<std::uint32_t> added; // m_rows index of each persistent row
    added.reserve(static_cast<std::size_t>(before.size()));
    // Looked up through the old m_order, so this must precede the loop that overwrites it.
    for (const QModelIndex& index : before)
        added.push_back(index.isValid() ? m_order[static_cast<std::size_t>(index.row())] : 0);
    // The inverse of m_order: an order of 2, 0, 1 gives positions 1, 2, 0, so the row added second
    // is now shown at 2.
    std::vector<int> position(m_rows.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        m_order[i] = entries[i].Row();
        position[entries[i].Row()] = static_cast<int>(i);
    }
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
        after.push_back(before[i].isValid()
                ? this->index(position[added[static_cast<std::size_t>(i)]], before[i].column())
                : QModelIndex());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

} // namespace velmora
