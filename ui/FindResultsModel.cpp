/*
 * Holds a search's results and shows them as sortable rows. Records stay in m_found in the order
 * found; m_rows gives the record for each row, so sorting rearranges only numbers. m_sizes,
 * m_mtimes, m_directories and m_paths run parallel to m_found and supply a sort with its input.
 * Large lists are sorted by a SortJob on a thread, whose order ApplySort takes over on the model's
 * thread. Changes that move or drop records must call StopSort first, because the job reads paths
 * inside m_found.
 */
#include "ui/FindResultsModel.h"

#include "base/Paths.h"
#include "model/Item.h"
#include "ui/NumberText.h"

#include <QDateTime>

#include <algorithm>
#include <numeric>

namespace velmora {

// What a sort off this thread reads: copies of the values, so most
// comparisons are of integers, and the paths where the records are
// (appending leaves them in place; nothing else changes them while it runs).
struct FindResultsModel::SortJob {
    struct Key {
        std::int64_t first; // the column's value, reversed for a descending order
        std::int64_t size;
        const std::string* path;
        std::uint32_t index;
    };
    // Thrown out of the comparison, as std::sort has no other way to be ended early.
    struct Superseded { };

    bool byPath = false;
    bool descending = false;
    std::vector<std::int64_t> values; // by the column, in the order found; none for the path
    std::vector<std::int64_t> sizes;
    std::vector<const std::string*> paths;
    std::atomic<bool> stop { false };
    std::vector<std::uint32_t> rows;

    bool Less(const Key& a, const Key& b) const {
        // A newer sort or a change to the records: this one ends here.
        if (stop.load(std::memory_order_relaxed))
            throw Superseded {};
        if (byPath) {
            if (const int c = a.path->compare(*b.path); c != 0)
                return descending ? c > 0 : c < 0;
        } else if (a.first != b.first) {
            return a.first < b.first;
        }
        // Ties go largest first, then by path, in either direction, so only the column itself is
        // reversed by a descending order.
        if (a.size != b.size)
            return a.size > b.size;
        if (const int c = a.path->compare(*b.path); c != 0)
            return c < 0;
        // std::sort is not stable; the index settles what is still equal, so the result is always
        // the same.
        return a.index < b.index;
    }

    void Run() {
        std::vector<Key> keys(sizes.size());
        for (std::size_t i = 0; i < keys.size(); ++i) {
            // A sort by path leaves values empty, and Less then never looks at first. For the
            // other columns, descending sizes 5 and 9 become -6 and -10, which puts 9 first.
            const std::int64_t value = values.empty() ? 0 : values[i];
            // ~ reverses the order and, unlike -, never overflows.
            keys[i] = { descending ? ~value : value, sizes[i], paths[i], static_cast<std::uint32_t>(i) };
        }
        try {
            std::sort(keys.begin(), keys.end(), [this](const Key& a, const Key& b) { return Less(a, b); });
        } catch (const Superseded&) {
            // The half-sorted keys are dropped and rows stays empty; StartSort's thread posts no
            // result once stop is set.
            return;
        }
        rows.reserve(keys.size());
        for (const Key& key : keys)
            rows.push_back(key.index);
    }
};

FindResultsModel::FindResultsModel(QObject* parent)
    : PathTableModel(parent,
        { QStringLiteral("Path"), QStringLiteral("Type"), QStringLiteral("Size"), QStringLiteral("Modified") }) { }

FindResultsModel::~FindResultsModel() {
    // The thread uses this model and its paths, so it must have ended before the members go.
    StopSort();
}

void FindResultsModel::Clear() {
    // Before the records are cleared, since a running job holds pointers to their paths.
    StopSort();
    beginResetModel();
    m_found.clear();
    m_rows.clear();
    m_sizes.clear();
    m_mtimes.clear();
    m_directories.clear();
    m_paths.clear();
    m_total = 0;
    endResetModel();
}

void FindResultsModel::Append(std::vector<velmora::Found>& batch) {
    // An empty batch would announce a last row before the first one.
    if (batch.empty())
        return;
    const int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(batch.size()) - 1);
    for (velmora::Found& found : batch) {
        m_total += static_cast<double>(found.size);
        // The record's index is its position before the push below; the new row starts out at the
        // end.
        m_rows.push_back(static_cast<std::uint32_t>(m_found.size()));
        m_found.push_back(std::move(found));
        // Takes the record in m_found, not the one in the batch, because Keep stores the address
        // of its path. A deque's push_back leaves existing elements in place, so earlier addresses
        // stay good, also for a running sort.
        Keep(m_found.back());
    }
    // Kept as found; shown in the order of the last sort.
    std::stable_sort(m_rows.begin() + first, m_rows.end(),
        [this](std::uint32_t a, std::uint32_t b) { return Less(m_found[a], m_found[b]); });
    endInsertRows();
    batch.clear();
}

bool FindResultsModel::Less(const velmora::Found& a, const velmora::Found& b) const {
    const auto byColumn = [this](const velmora::Found& x, const velmora::Found& y) {
        switch (m_column) {
        case PathColumn:
            return x.path < y.path;
        case TypeColumn:
            return x.directory < y.directory;
        case ModifiedColumn:
            return x.mtime < y.mtime;
        default:
            return x.size < y.size;
        }
    };
    // Asks in both directions: if neither record comes before the other, they are equal in the
    // column and the tie rules decide. Ascending by type puts files first, as false is less than
    // true.
    if (m_order == Qt::AscendingOrder ? byColumn(a, b) : byColumn(b, a))
        return true;
    if (m_order == Qt::AscendingOrder ? byColumn(b, a) : byColumn(a, b))
        return false;
    // Equal in the column: largest first, then by path.
    if (a.size != b.size)
        return a.size > b.size;
    return a.path < b.path;
}

void FindResultsModel::sort(int column, Qt::SortOrder order) {
    m_column = column;
    m_order = order;
    // From this many rows on, the order changes later, in ApplySort, and the window stays
    // responsive meanwhile.
    if (rowCount() >= kSortInPlaceRows) {
        StartSort();
        return;
    }
    StopSort();
    // Sorted as a copy, since Reorder needs the old m_rows to move the persistent indexes.
    std::vector<std::uint32_t> rows = m_rows;
    std::stable_sort(
        rows.begin(), rows.end(), [this](std::uint32_t a, std::uint32_t b) { return Less(m_found[a], m_found[b]); });
    Reorder(rows);
}

void FindResultsModel::StartSort() {
    // Also required because assigning to a std::thread that is still joinable ends the program.
    StopSort();
    auto job = std::make_shared<SortJob>();
    job->byPath = m_column == PathColumn;
    job->descending = m_order == Qt::DescendingOrder;
    // Copied, because Append may grow the model's own vectors while the thread reads.
    job->sizes = m_sizes;
    job->paths = m_paths;
    if (m_column == SizeColumn)
        job->values = m_sizes;
    else if (m_column == ModifiedColumn)
        job->values = m_mtimes;
    else if (m_column == TypeColumn)
        job->values.assign(m_directories.begin(), m_directories.end());
    m_job = job;
    // The thread and the queued call each share ownership of the job, so it outlives a reset of
    // m_job. The queued call runs on the model's thread, the only one that changes rows.
    m_sorter = std::thread([this, job] {
        job->Run();
        if (!job->stop.load())
            QMetaObject::invokeMethod(
                this, [this, job] { ApplySort(job); }, Qt::QueuedConnection);
    });
}

void FindResultsModel::Keep(const velmora::Found& found) {
    m_sizes.push_back(found.size);
    m_mtimes.push_back(found.mtime);
    m_directories.push_back(found.directory ? 1 : 0);
    m_paths.push_back(&found.path);
}

void FindResultsModel::StopSort() {
    // The order matters: the flag first, so that the join waits for about one comparison and not
    // for the whole sort.
    if (m_job)
        m_job->stop.store(true);
    if (m_sorter.joinable())
        m_sorter.join();
    m_job.reset();
}

void FindResultsModel::ApplySort(const std::shared_ptr<SortJob>& job) {
    // A finished job may have its call queued when StopSort or a newer sort replaces it; that late
    // result no longer fits the records.
    if (job != m_job)
        return;
    m_sorter.join();
    m_job.reset();
    // Rows appended while it ran follow, as they were.
    std::vector<std::uint32_t> rows = std::move(job->rows);
    // The job covered records 0 to sorted - 1, and only Append can have run since. With 50000
    // sorted and 3 appended, indexes 50000 to 50002 follow in their present order.
    const std::size_t sorted = rows.size();
    rows.reserve(m_rows.size());
    for (const std::uint32_t index : m_rows)
        if (index >= sorted)
            rows.push_back(index);
    Reorder(rows);
    emit Sorted();
}

void FindResultsModel::Reorder(const std::vector<std::uint32_t>& rows) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Selections and the current cell are persistent indexes. Each one's record is noted before
    // m_rows changes and looked up after, so they stay with the record and not with the row
    // number.
    const QModelIndexList before = persistentIndexList();
    std::vector<std::uint32_t> held;
    held.reserve(static_cast<std::size_t>(before.size()));
    for (const QModelIndex& index : before)
        held.push_back(m_rows[static_cast<std::size_t>(index.row())]);
    m_rows = rows;
    if (!before.isEmpty()) {
        // The inverse of m_rows: with rows { 2, 0, 1 }, record 2 is in row 0, so rowOf is { 1, 2,
        // 0 }.
        std::vector<int> rowOf(m_found.size());
        for (std::size_t row = 0; row < m_rows.size(); ++row)
            rowOf[m_rows[row]] = static_cast<int>(row);
        QModelIndexList after;
        after.reserve(before.size());
        for (qsizetype i = 0; i < before.size(); ++i)
            after.push_back(index(rowOf[held[static_cast<std::size_t>(i)]], before[i].column()));
        changePersistentIndexList(before, after);
    }
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void FindResultsModel::RemoveAtOrBelow(std::string_view path) {
    const auto gone = [path](const velmora::Found& found) { return found.path == path || IsBelow(found.path, path); };
    if (std::none_of(m_found.begin(), m_found.end(), gone))
        return;
    // Rare, and by a command: the rows are made anew, in their order.
    const bool sorting = Sorting();
    StopSort();
    beginResetModel();
    // Maps old record indexes to new ones, UINT32_MAX for those removed. Dropping record 1 of 4
    // gives { 0, UINT32_MAX, 1, 2 }, and rows { 3, 1, 0, 2 } become { 2, 0, 1 }.
    std::vector<std::uint32_t> newIndex(m_found.size(), UINT32_MAX);
    std::deque<velmora::Found> kept;
    m_total = 0;
    for (std::size_t i = 0; i < m_found.size(); ++i) {
        if (gone(m_found[i]))
            continue;
        newIndex[i] = static_cast<std::uint32_t>(kept.size());
        m_total += static_cast<double>(m_found[i].size);
        kept.push_back(std::move(m_found[i]));
    }
    std::vector<std::uint32_t> rows;
    rows.reserve(kept.size());
    for (std::uint32_t index : m_rows)
        if (newIndex[index] != UINT32_MAX)
            rows.push_back(newIndex[index]);
    m_found = std::move(kept);
    m_rows = std::move(rows);
    // Refilled only after m_found has its final records, so that m_paths points at the strings it
    // now holds.
    m_sizes.clear();
    m_mtimes.clear();
    m_directories.clear();
    m_paths.clear();
    for (const velmora::Found& found : m_found)
        Keep(found);
    endResetModel();
    if (sorting)
        StartSort();
}

void FindResultsModel::AdjustAtOrAbove(std::string_view path, std::int64_t delta) {
    if (delta == 0)
        return;
    bool changed = false;
    for (std::size_t row = 0; row < m_rows.size(); ++row) {
        velmora::Found& found = m_found[m_rows[row]];
        // Only directories contain the path: a change at /a/b/c reaches the rows for /a and /a/b,
        // and a directory row for /a/b/c itself.
        if (found.directory && (found.path == path || IsBelow(path, found.path))) {
            found.size += delta;
            m_sizes[m_rows[row]] = found.size;
            changed = true;
            // Added once for each changed row, because the total is the sum of the rows' sizes,
            // nested directories included.
            m_total += static_cast<double>(delta);
            const QModelIndex cell = index(static_cast<int>(row), SizeColumn);
            emit dataChanged(cell, cell, { Qt::DisplayRole });
        }
    }
    // A sort under way read the sizes before.
    if (changed && Sorting())
        StartSort();
}

int FindResultsModel::RowOf(std::string_view path) const {
    // A linear search by exact path that gives the row as now shown, so a later sort makes it
    // stale.
    for (std::size_t row = 0; row < m_rows.size(); ++row)
        if (m_found[m_rows[row]].path == path)
            return static_cast<int>(row);
    return -1;
}

QString FindResultsModel::CellText(int row, int column) const {
    const velmora::Found& found = At(row);
    switch (column) {
    case PathColumn:
        return QString::fromUtf8(found.path.data(), static_cast<qsizetype>(found.path.size()));
    case TypeColumn:
        return TextToQString(found.directory ? TypeDir() : TypeFile());
    case SizeColumn:
        return SizeText(static_cast<double>(found.size));
    case ModifiedColumn:
        // A record without a time gets an empty cell; others are shown in local time.
        return found.mtime == kNoTime
            ? QString()
            : QDateTime::fromSecsSinceEpoch(found.mtime).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    default:
        return {};
    }
}

int FindResultsModel::rowCount(const QModelIndex& parent) const {
    // A table's cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

} // namespace velmora
