/*
 * Answers questions about a store's file tallies: totals by type and month under an item, the
 * directories holding most of some type or month, and what dominates a directory's unlisted files.
 * StatsBelow and Locate share EachBelow, which walks all items once and passes on those that
 * count; the first adds their records up, the second ranks them one by one. DominantRest looks at
 * a single directory. The store is only read, and its figures are worked on in copies.
 */
#include "model/FileStatsQuery.h"

#include "base/Paths.h"

#include <algorithm>
#include <queue>
#include <unordered_map>

namespace velmora {

namespace {

// Every item whose records count for item: itself and the directories below
// it. A listed file's records are already inside its directory's.
template <typename Visit> void EachBelow(const ItemStore& items, const tItem& item, Visit visit) {
    if (item.sType == TypeFile()) {
        visit(item);
        return;
    }
    const bool all = IsEntireSystem(item);
    const std::string_view top = item.sPath;
    for (const ItemPtr& one : items) {
        // Visiting listed files too would count them twice: a 10-byte file is already among the
        // bytes of its directory.
        if (one->iStats == 0 || one->sType == TypeFile())
            continue;
        if (all || one.get() == &item || IsBelow(one->sPath, top))
            visit(*one);
    }
}

} // namespace

StatsFigures StatsBelow(const ItemStore& items, const tItem& item) {
    const FileStatsTable& stats = items.Stats;
    // Extension ids are dense: one slot per id and kind.
    std::vector<TypeFigure> byKey(stats.Extensions() * 8);
    std::unordered_map<std::int32_t, AgeFigure> byMonth;
    EachBelow(items, item, [&](const tItem& one) {
        for (const TypeRecord& type : stats.Types(one.iStats)) {
            // A key is id * 8 + kind, so id 5 with kind 2 lands in slot 42, and the highest id
            // still falls inside the vector.
            TypeFigure& figure = byKey[type.key];
            figure.files += type.files;
            figure.bytes += type.bytes;
        }
        for (const AgeRecord& age : stats.Ages(one.iStats)) {
            AgeFigure& figure = byMonth.try_emplace(age.month, AgeFigure { age.month, 0, 0 }).first->second;
            figure.files += age.files;
            figure.bytes += age.bytes;
        }
    });
    StatsFigures figures;
    for (std::uint32_t key = 0; key < byKey.size(); ++key) {
        // Slots no file used, and types whose files have all been subtracted, are left out.
        if (byKey[key].files == 0 && byKey[key].bytes == 0)
            continue;
        byKey[key].key = key;
        figures.types.push_back(byKey[key]);
        // The totals are summed from the types alone; the months describe the same files and would
        // double them.
        figures.files += byKey[key].files;
        figures.bytes += byKey[key].bytes;
    }
    // Largest first, with the key deciding between equals so that the order is the same each time.
    std::sort(figures.types.begin(), figures.types.end(), [](const TypeFigure& a, const TypeFigure& b) {
        return a.bytes != b.bytes ? a.bytes > b.bytes : a.key < b.key;
    });
    for (const auto& [month, figure] : byMonth)
        if (figure.files != 0 || figure.bytes != 0)
            figures.ages.push_back(figure);
    std::sort(figures.ages.begin(), figures.ages.end(),
        [](const AgeFigure& a, const AgeFigure& b) { return a.month < b.month; });
    return figures;
}

StatsFilter StatsFilter::Types(std::vector<std::uint32_t> keys) {
    // Locate searches the keys by halves, which needs them sorted.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return { By::Types, 0, kNoMonth, kNoMonth, std::move(keys) };
}

std::vector<Located> Locate(const ItemStore& items, const tItem& item, const StatsFilter& filter, std::size_t most) {
    const FileStatsTable& stats = items.Stats;
    // Used as the queue's order, this puts the smallest on top, the one to give way. Paths settle
    // equal sizes.
    const auto larger = [](const Located& a, const Located& b) {
        return a.bytes != b.bytes ? a.bytes > b.bytes : a.path.view() < b.path.view();
    };
    // The best kept so far, the least of them on top.
    std::priority_queue<Located, std::vector<Located>, decltype(larger)> best(larger);
    if (most == 0 || item.sType == TypeFile())
        return {};
    EachBelow(items, item, [&](const tItem& one) {
        // Each directory is judged by its own files, without those of the directories below it,
        // which are visited for themselves.
        Located found { one.sPath, 0, 0 };
        if (filter.by != StatsFilter::By::Month) {
            for (const TypeRecord& type : stats.Types(one.iStats))
                if (filter.by == StatsFilter::By::Type
                        ? type.key == filter.key
                        : std::binary_search(filter.keys.begin(), filter.keys.end(), type.key)) {
                    found.files += type.files;
                    found.bytes += type.bytes;
                }
        } else {
            // Both end months are included.
            for (const AgeRecord& age : stats.Ages(one.iStats))
                if (age.month >= filter.firstMonth && age.month <= filter.lastMonth) {
                    found.files += age.files;
                    found.bytes += age.bytes;
                }
        }
        if (found.files == 0 && found.bytes == 0)
            return;
        // No more than most are held at a time. With most 2 and sizes 5, 9, 7, the 7 pushes out
        // the 5.
        if (best.size() < most) {
            best.push(std::move(found));
        } else if (larger(found, best.top())) {
            best.pop();
            best.push(std::move(found));
        }
    });
    std::vector<Located> located;
    located.reserve(best.size());
    while (!best.empty()) {
        located.push_back(best.top());
        best.pop();
    }
    // The queue gives up its smallest first, here 7 then 9, so the list is turned round.
    std::reverse(located.begin(), located.end());
    return located;
}

// The files given must be the directory's own listed ones, as their bytes are taken out of its
// figures. With 100 bytes of one type and 80 of another, a listed file of 70 of the first leaves
// 30 against 80, and the second dominates.
Dominant DominantRest(const ItemStore& items, const tItem& directory, std::span<const tItem* const> listedFiles) {
    const FileStatsTable& stats = items.Stats;
    const auto ownTypes = stats.Types(directory.iStats);
    const auto ownAges = stats.Ages(directory.iStats);
    // Copies, so that the subtraction does not touch the store. Only bytes are adjusted; the file
    // counts in them are not used.
    std::vector<TypeRecord> types(ownTypes.begin(), ownTypes.end());
    std::vector<AgeRecord> ages(ownAges.begin(), ownAges.end());
    for (const tItem* file : listedFiles) {
        for (const TypeRecord& out : stats.Types(file->iStats))
            for (TypeRecord& type : types)
                if (type.key == out.key)
                    type.bytes -= out.bytes;
        for (const AgeRecord& out : stats.Ages(file->iStats))
            for (AgeRecord& age : ages)
                if (age.month == out.month)
                    age.bytes -= out.bytes;
    }
    Dominant dominant;
    std::int64_t typeBytes = 0;
    for (const TypeRecord& type : types)
        if (type.bytes > typeBytes) {
            typeBytes = type.bytes;
            dominant.key = type.key;
            dominant.any = true;
        }
    // The month is chosen apart from the type, so it need not be the month of that type's files.
    std::int64_t ageBytes = 0;
    for (const AgeRecord& age : ages)
        if (age.bytes > ageBytes) {
            ageBytes = age.bytes;
            dominant.month = age.month;
        }
    return dominant;
}

} // namespace velmora
