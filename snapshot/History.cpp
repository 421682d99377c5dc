#include "snapshot/History.h"

#include "base/Paths.h"
#include "model/ItemStore.h"
#include "snapshot/Compare.h"
#include "snapshot/Import.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>
#include <thread>
#include <tuple>
#include <unordered_map>

#include <dirent.h>
#include <sys/stat.h>

namespace velmora {

namespace {

bool AtOrBelow(std::string_view path, std::string_view root) {
    return path == root || IsBelow(path, root);
}

} // namespace

Result<HistoryFolder> ListHistoryFolder(const std::string& folder, ScanHost* host) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return Failure::System(errno, folder);
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
        errno = 0;
    }
    const int readError = errno;
    ::closedir(dir);
    if (readError != 0)
        return Failure::System(readError, folder);
    // Name order, so what is left out is told the same way every time.
    std::sort(names.begin(), names.end());

    HistoryFolder listed;
    for (const std::string& name : names) {
        std::string file = folder;
        if (NeedsSeparator(file))
            file += '/';
        file += name;
        struct stat st;
        // A link to an export is followed; directories below are not read.
        if (::stat(file.c_str(), &st) != 0) {
            listed.skipped.push_back({ file, Failure::System(errno, file).Reason() });
            continue;
        }
        if (!S_ISREG(st.st_mode))
            continue;
        if (host && host->StopRequested())
            break;
        Result<ImportRead> head = ReadSnapshotRoot(file, host);
        if (!head) {
            listed.skipped.push_back({ file, head.Error().Reason() });
            continue;
        }
        if (head->outcome != ImportOutcome::Read)
            break;
        HistoryEntry entry;
        entry.file = std::move(file);
        entry.root = std::move(head->info.root);
        entry.program = std::move(head->info.program);
        entry.modifiedNs = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
        entry.timeFromFile = !head->info.timestamp;
        entry.time = head->info.timestamp ? *head->info.timestamp : std::int64_t(st.st_mtim.tv_sec);
        listed.exports.push_back(std::move(entry));
    }
    std::stable_sort(listed.exports.begin(), listed.exports.end(), [](const HistoryEntry& a, const HistoryEntry& b) {
        return std::tie(a.time, a.modifiedNs, a.file) < std::tie(b.time, b.modifiedNs, b.file);
    });
    return listed;
}

std::vector<std::string> RootsForPaths(const HistoryFolder& folder, const std::vector<std::string>& paths) {
    std::vector<std::string> roots;
    for (const std::string& path : paths) {
        const std::string* deepest = nullptr;
        for (const HistoryEntry& entry : folder.exports)
            if (AtOrBelow(path, entry.root) && (!deepest || entry.root.size() > deepest->size()))
                deepest = &entry.root;
        if (deepest)
            roots.push_back(*deepest);
    }
    std::sort(roots.begin(), roots.end());
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    return roots;
}

// Paths are numbered as they are first met; each snapshot keeps a column of
// figures by number, shorter than the numbering where later paths came.
struct History::Series {
    static constexpr std::int32_t kAbsent = -1;
    static constexpr std::uint32_t kNew = ~std::uint32_t(0);
    struct Column {
        std::vector<double> sizes;
        std::vector<std::int32_t> files;
    };

    std::uint32_t Number(std::string_view path) {
        if (const auto found = numbers.find(path); found != numbers.end())
            return found->second;
        const auto number = static_cast<std::uint32_t>(numbers.size());
        numbers.emplace(Keep(path), number);
        return number;
    }

    std::optional<std::uint32_t> Find(std::string_view path) const {
        if (const auto found = numbers.find(path); found != numbers.end())
            return found->second;
        return std::nullopt;
    }

    // The paths already numbered are looked up on a few threads, each
    // writing its own positions; new paths are numbered after, in store order.
    void Take(const ItemStore& items, std::size_t snapshot) {
        if (columns.size() <= snapshot)
            columns.resize(snapshot + 1);
        Column& column = columns[snapshot];
        column.sizes.assign(numbers.size(), 0);
        column.files.assign(numbers.size(), kAbsent);
        std::vector<std::uint32_t> found(items.Count(), kNew);
        if (numbers.empty())
            numbers.reserve(items.Count());
        const auto figures = [&](const tItem& item, std::uint32_t number) {
            column.sizes[number] = item.nSize;
            // A listed file is one file; a directory counts what is below it.
            column.files[number] = item.sType == TypeFile() ? 1 : std::max(item.iFiles, 0);
        };
        // A path is most often the one that followed the last path in the
        // snapshot before: a compare, where a look-up would miss the cache.
        const auto lookUp = [&](std::size_t from, std::size_t to) {
            std::uint32_t last = kNew;
            for (std::size_t i = from; i < to; ++i) {
                const tItem& item = *items.Item(i + 1);
                if (IsEntireSystem(item))
                    continue;
                const std::string_view path = item.sPath.view();
                std::uint32_t number = last == kNew ? kNew : following[last];
                if (number == kNew || paths[number] != path) {
                    const auto known = numbers.find(path);
                    number = known == numbers.end() ? kNew : known->second;
                }
                found[i] = number;
                if (number != kNew)
                    figures(item, number);
                last = number;
            }
        };
        const std::size_t count = items.Count();
        if (numbers.empty() || count < 4096) {
            lookUp(0, count);
        } else {
            constexpr std::size_t kThreads = 4;
            std::vector<std::thread> threads;
            threads.reserve(kThreads);
            std::size_t t = 1;
            try {
                for (; t < kThreads; ++t)
                    threads.emplace_back(lookUp, count * t / kThreads, count * (t + 1) / kThreads);
            } catch (const std::system_error&) {
                // No more threads to be had: this one does the rest.
                lookUp(count * t / kThreads, count);
            }
            lookUp(0, count / kThreads);
            for (std::thread& thread : threads)
                thread.join();
        }
        for (std::size_t i = 0; i < count; ++i) {
            const tItem& item = *items.Item(i + 1);
            if (found[i] != kNew || IsEntireSystem(item))
                continue;
            const auto number = static_cast<std::uint32_t>(numbers.size());
            found[i] = number;
            paths.push_back(Keep(item.sPath.view()));
            numbers.emplace(paths.back(), number);
            column.sizes.push_back(0);
            column.files.push_back(kAbsent);
            figures(item, number);
        }
        following.assign(numbers.size(), kNew);
        std::uint32_t last = kNew;
        for (const std::uint32_t number : found) {
            if (number == kNew)
                continue;
            if (last != kNew)
                following[last] = number;
            last = number;
        }
        // What growing gave beyond the paths goes back.
        column.sizes.shrink_to_fit();
        column.files.shrink_to_fit();
    }

    // The paths' bytes, in blocks that never move, so the map can view them.
    std::string_view Keep(std::string_view path) {
        constexpr std::size_t kBlock = std::size_t(1) << 20;
        if (blocks.empty() || blockUsed + path.size() > blockSize) {
            blockSize = std::max(kBlock, path.size());
            blocks.push_back(std::make_unique<char[]>(blockSize));
            blockUsed = 0;
        }
        char* at = blocks.back().get() + blockUsed;
        std::copy(path.begin(), path.end(), at);
        blockUsed += path.size();
        return { at, path.size() };
    }

    std::unordered_map<std::string_view, std::uint32_t> numbers;
    std::vector<std::string_view> paths; // by number
    // The number after each in the last snapshot taken.
    std::vector<std::uint32_t> following;
    std::vector<std::unique_ptr<char[]>> blocks;
    std::size_t blockUsed = 0;
    std::size_t blockSize = 0;
    std::vector<Column> columns;
};

History::History()
    : m_series(std::make_unique<Series>()) { }
History::~History() = default;
History::History(History&&) noexcept = default;
History& History::operator=(History&&) noexcept = default;

std::string_view History::RootOf(std::string_view path) const {
    std::string_view deepest;
    for (const std::string& root : m_roots)
        if (AtOrBelow(path, root) && root.size() > deepest.size())
            deepest = root;
    return deepest;
}

std::vector<HistoryPoint> History::SeriesOf(std::string_view path) const {
    std::vector<HistoryPoint> points;
    const std::string_view root = RootOf(path);
    if (root.empty())
        return points;
    const std::optional<std::uint32_t> number = m_series->Find(path);
    for (std::size_t i = 0; i < m_snapshots.size(); ++i) {
        if (m_snapshots[i].root != root)
            continue;
        HistoryPoint point;
        point.snapshot = i;
        point.time = m_snapshots[i].time;
        if (number && i < m_series->columns.size()) {
            const Series::Column& column = m_series->columns[i];
            if (*number < column.files.size() && column.files[*number] != Series::kAbsent) {
                point.present = true;
                point.size = column.sizes[*number];
                point.files = column.files[*number];
            }
        }
        points.push_back(point);
    }
    return points;
}

std::size_t History::Paths() const {
    return m_series->numbers.size();
}

std::size_t History::SeriesBytes() const {
    const Series& series = *m_series;
    std::size_t bytes = series.blocks.size() * std::max<std::size_t>(series.blockSize, 1 << 20);
    // A node of the map holds its key's view, the number, the hash and a link.
    bytes += series.numbers.size() * 40 + series.numbers.bucket_count() * sizeof(void*);
    bytes += series.paths.capacity() * sizeof(std::string_view) + series.following.capacity() * sizeof(std::uint32_t);
    for (const Series::Column& column : series.columns)
        bytes += column.sizes.capacity() * sizeof(double) + column.files.capacity() * sizeof(std::int32_t);
    return bytes;
}

// A store is freed on a thread of its own while the next is read: it
// takes a while, and the store in reading is still small when it ends.
class StoreFreeing {
public:
    ~StoreFreeing() { Wait(); }

    // Once the last store handed on is gone.
    void Free(std::unique_ptr<ItemStore> store) {
        Wait();
        try {
            m_thread = std::thread([store = std::move(store)]() mutable { store.reset(); });
        } catch (const std::system_error&) {
            // No thread to be had: the store goes here, with the function that held it.
        }
    }

private:
    void Wait() {
        if (m_thread.joinable())
            m_thread.join();
    }

    std::thread m_thread;
};

History ReadHistory(const HistoryFolder& folder, const std::vector<std::string>& roots, ScanHost* host,
    const std::function<void(const HistoryProgress&)>& progress) {
    History history;
    history.m_roots = roots;
    std::sort(history.m_roots.begin(), history.m_roots.end());
    history.m_roots.erase(std::unique(history.m_roots.begin(), history.m_roots.end()), history.m_roots.end());
    history.m_skipped = folder.skipped;
    std::vector<const HistoryEntry*> wanted;
    for (const HistoryEntry& entry : folder.exports) {
        if (std::binary_search(history.m_roots.begin(), history.m_roots.end(), entry.root))
            wanted.push_back(&entry);
        else
            history.m_skipped.push_back({ entry.file,
                "a snapshot of " + entry.root + ", not of "
                    + (history.m_roots.empty() ? "none of the paths asked for" : RootsText(history.m_roots)) });
    }
    {
        StoreFreeing freeing;
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            const HistoryEntry& entry = *wanted[i];
            if (progress)
                progress({ .done = i, .total = wanted.size(), .file = entry.file });
            // A small export may end before the reading looks at the host.
            if (host && host->StopRequested()) {
                history.m_stopped = true;
                break;
            }
            auto items = std::make_unique<ItemStore>();
            // The series want the figures only.
            ImportBudget budget;
            budget.fileStats = false;
            Result<ImportRead> read = ImportSnapshot(*items, entry.file, Text(), host, budget);
            if (!read) {
                history.m_skipped.push_back({ entry.file, read.Error().Reason() });
                continue;
            }
            if (read->outcome == ImportOutcome::Stopped || (host && host->StopRequested())) {
                history.m_stopped = true;
                break;
            }
            history.m_series->Take(*items, history.m_snapshots.size());
            freeing.Free(std::move(items));
            history.m_snapshots.push_back(entry);
        }
    }
    return history;
}

} // namespace velmora
