/*
 * Finds the file category or month that colours a treemap tile. Of sends a file tile to OfFile,
 * which takes the first usable record of its statistics, and a rest tile to OfRest, which
 * subtracts the listed files from the directory's records and takes what weighs most. By type,
 * both turn record keys into categories through CategoryOf, which keeps its answers in m_byKey, so
 * calls change the object and threads sharing one need a lock.
 */
#include "treemap/TileClass.h"

#include <algorithm>
#include <array>

namespace velmora {

namespace {

// Marks a key in m_byKey not looked up yet, so no Category may have this value.
constexpr std::uint8_t kUnknown = 0xff;

} // namespace

AgeStep AgeStepOf(std::int32_t month, std::int32_t thisMonth) {
    // Widened before subtracting, so months far apart can't overflow.
    const std::int64_t back = static_cast<std::int64_t>(thisMonth) - month;
    if (back < 1)
        return AgeStep::ThisMonth;
    // Each bound belongs to the older step: 11 months back is UnderAYear, 12 is OneYear.
    if (back < 12)
        return AgeStep::UnderAYear;
    if (back < 24)
        return AgeStep::OneYear;
    if (back < 60)
        return AgeStep::TwoYears;
    if (back < 120)
        return AgeStep::FiveYears;
    return AgeStep::TenYears;
}

// The labels repeat the bounds in AgeStepOf; change both together.
const char* AgeStepName(AgeStep step) {
    switch (step) {
    case AgeStep::ThisMonth:
        return "This month";
    case AgeStep::UnderAYear:
        return "Under a year";
    case AgeStep::OneYear:
        return "1\u20132 years";
    case AgeStep::TwoYears:
        return "2\u20135 years";
    case AgeStep::FiveYears:
        return "5\u201310 years";
    case AgeStep::TenYears:
        return "10 years and more";
    }
    return "";
}

// The store and the categories are held by reference and must outlive this object.
TileClasses::TileClasses(const ItemStore& items, const FileCategories& categories, ColourBy by, std::int32_t thisMonth)
    : m_items(items)
    , m_categories(categories)
    , m_by(by)
    , m_thisMonth(thisMonth) { }

Category TileClasses::CategoryOf(std::uint32_t key) {
    // The scan may meet new extensions while a picture is made in steps.
    if (key >= m_byKey.size())
        m_byKey.resize(std::max<std::size_t>(key + 1, m_items.Stats.Extensions() * 8), kUnknown);
    // Taken only after the resize, which may move the elements. The key holds the extension id
    // above three bits of kind: 43 is extension 5, kind 3.
    std::uint8_t& known = m_byKey[key];
    if (known == kUnknown)
        known = static_cast<std::uint8_t>(
            m_categories.Of(m_items.Stats.Extension(key >> 3), static_cast<FileKind>(key & 7)));
    return static_cast<Category>(known);
}

TileClass TileClasses::Of(const std::vector<Tile>& tiles, std::size_t at) {
    const Tile& tile = tiles[at];
    if (m_by == ColourBy::Folder || tile.kind == Tile::Kind::Dir)
        return {};
    if (tile.kind == Tile::Kind::Rest)
        return OfRest(tiles, at);
    return OfFile(tile.stats);
}

// out needs room for run.size() results; out[k] belongs to tile run[k].
void TileClasses::OfRun(const std::vector<Tile>& tiles, std::span<const std::uint32_t> run, TileClass* out) {
    // A run's records lie anywhere in the table: the memory of all is asked
    // for before any is read, so the waits overlap.
    const FileStatsTable& stats = m_items.Stats;
    for (const std::uint32_t at : run)
        if (const Tile& tile = tiles[at]; tile.kind == Tile::Kind::File) {
            if (const void* records = stats.Where(tile.stats))
                __builtin_prefetch(records);
        }
    for (std::size_t k = 0; k < run.size(); ++k)
        out[k] = Of(tiles, run[k]);
}

TileClass TileClasses::OfFile(std::uint32_t ref) {
    const FileStatsTable& stats = m_items.Stats;
    if (m_by == ColourBy::Type) {
        // Records with neither bytes nor files are passed over.
        for (const TypeRecord& type : stats.Types(ref))
            if (type.bytes > 0 || type.files > 0)
                return { true, CategoryOf(type.key), kNoMonth };
    } else {
        for (const AgeRecord& age : stats.Ages(ref))
            if (age.month != kNoMonth)
                return { true, Category::Other, age.month };
    }
    return {};
}

TileClass TileClasses::OfRest(const std::vector<Tile>& tiles, std::size_t at) {
    const FileStatsTable& stats = m_items.Stats;
    const Tile& tile = tiles[at];
    // The directory's listed files are its tile's file tiles: every one
    // with bytes has one.
    const Tile& holder = tiles[static_cast<std::size_t>(tile.parent)];
    // Statistics of the listed files, to be taken off the directory's own.
    std::vector<std::uint32_t> listed;
    for (std::int32_t k = holder.first; k < holder.first + holder.count; ++k)
        if (tiles[static_cast<std::size_t>(k)].kind == Tile::Kind::File)
            listed.push_back(tiles[static_cast<std::size_t>(k)].stats);
    TileClass found;
    if (m_by == ColourBy::Type) {
        std::array<std::int64_t, kCategories> bytes {};
        for (const TypeRecord& type : stats.Types(tile.stats)) {
            // A directory's own blocks are no file of any type.
            if (type.Kind() == FileKind::DirectoryBlocks)
                continue;
            // With 100 bytes of a key in the directory and listed files holding 70 and 20 of them,
            // 10 are left for the rest tile.
            std::int64_t left = type.bytes;
            for (const std::uint32_t file : listed)
                for (const TypeRecord& out : stats.Types(file))
                    if (out.key == type.key)
                        left -= out.bytes;
            if (left > 0)
                bytes[static_cast<std::size_t>(CategoryOf(type.key))] += left;
        }
        std::int64_t most = 0;
        // On a tie the lower category stays, and one without bytes is never chosen.
        for (std::size_t c = 0; c < bytes.size(); ++c)
            if (bytes[c] > most) {
                most = bytes[c];
                found = { true, static_cast<Category>(c), kNoMonth };
            }
        return found;
    }
    const auto ages = stats.Ages(tile.stats);
    // Kept per record, as the month is picked from these remainders once the step is known.
    std::vector<std::int64_t> left(ages.size());
    std::array<std::int64_t, kAgeSteps> bytes {};
    std::int64_t unknown = 0;
    for (std::size_t i = 0; i < ages.size(); ++i) {
        left[i] = ages[i].bytes;
        for (const std::uint32_t file : listed)
            for (const AgeRecord& out : stats.Ages(file))
                if (out.month == ages[i].month)
                    left[i] -= out.bytes;
        if (left[i] <= 0)
            continue;
        if (ages[i].month == kNoMonth)
            unknown += left[i];
        else
            bytes[static_cast<std::size_t>(StepOf(ages[i].month))] += left[i];
    }
    // Starting from the undated bytes, a step must outweigh them: at 50 against 50 the tile stays
    // not known.
    std::int64_t most = unknown;
    std::size_t step = bytes.size();
    for (std::size_t s = 0; s < bytes.size(); ++s)
        if (bytes[s] > most) {
            most = bytes[s];
            step = s;
        }
    if (step == bytes.size())
        return found;
    // Months with 30 and 40 bytes left in one step beat a single month of 60 in another, 70 to 60;
    // the month of 40 then stands for the tile.
    std::int64_t inStep = 0;
    for (std::size_t i = 0; i < ages.size(); ++i)
        if (ages[i].month != kNoMonth && static_cast<std::size_t>(StepOf(ages[i].month)) == step && left[i] > inStep) {
            inStep = left[i];
            found = { true, Category::Other, ages[i].month };
        }
    return found;
}

} // namespace velmora
