#pragma once

#include "model/ItemStore.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velmora {

// Files of one type (TypeKey: extension id and kind) or one month, summed.
struct TypeFigure {
    std::uint32_t key = 0;
    std::uint64_t files = 0;
    std::int64_t bytes = 0;
};
struct AgeFigure {
    std::int32_t month = kNoMonth;
    std::uint64_t files = 0;
    std::int64_t bytes = 0;
};

// The files below an item by type and by month, and their totals: those of
// a directory, root or Entire System and of every directory below it, or
// a listed file's one. Types by bytes, largest first; months ascending,
// unknown first. The totals are the item's size and files.
struct StatsFigures {
    std::vector<TypeFigure> types;
    std::vector<AgeFigure> ages;
    std::uint64_t files = 0;
    std::int64_t bytes = 0;
};
StatsFigures StatsBelow(const ItemStore& items, const tItem& item);

// What Locate looks for: files of one type, of any of several (a category's),
// or of months first to last.
struct StatsFilter {
    enum class By { Type, Types, Month } by = By::Type;
    std::uint32_t key = 0;
    std::int32_t firstMonth = kNoMonth;
    std::int32_t lastMonth = kNoMonth;
    std::vector<std::uint32_t> keys; // ascending, for By::Types
    static StatsFilter Type(std::uint32_t key) { return { By::Type, key, kNoMonth, kNoMonth, {} }; }
    static StatsFilter Types(std::vector<std::uint32_t> keys);
    static StatsFilter Months(std::int32_t first, std::int32_t last) { return { By::Month, 0, first, last, {} }; }
};

// A directory holding such files among its own.
struct Located {
    Text path;
    std::uint64_t files = 0;
    std::int64_t bytes = 0;
};
// The at most `most` directories at or below item whose own files of the
// filter take the most bytes, most first.
std::vector<Located> Locate(const ItemStore& items, const tItem& item, const StatsFilter& filter, std::size_t most);

// The type and month of most bytes among a directory's own files that are
// not listed by themselves (its listed files given); none when those hold
// no bytes.
struct Dominant {
    bool any = false;
    std::uint32_t key = 0;
    std::int32_t month = kNoMonth;
};
Dominant DominantRest(const ItemStore& items, const tItem& directory, std::span<const tItem* const> listedFiles);

} // namespace velmora
