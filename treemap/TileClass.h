#pragma once

#include "model/ItemStore.h"
#include "treemap/Layout.h"
#include "types/Categories.h"

#include <cstdint>
#include <span>
#include <vector>

namespace velmora {

// What the treemap's tiles are coloured by: the top-level folder each lies
// in, the category of its files' type, or their age.
enum class ColourBy : std::uint8_t { Folder, Type, Age };

// The ages the treemap tells apart, counted in months back from this one.
enum class AgeStep : std::uint8_t { ThisMonth, UnderAYear, OneYear, TwoYears, FiveYears, TenYears };
inline constexpr int kAgeSteps = static_cast<int>(AgeStep::TenYears) + 1;
// A month to come (a clock set wrong) counts as this one.
AgeStep AgeStepOf(std::int32_t month, std::int32_t thisMonth);
const char* AgeStepName(AgeStep step);

// What colours one tile by type or by age. A listed file: its own type and
// month. A rest tile: the category, and the age step, of most bytes among
// its directory's files not listed by themselves, the month standing for
// it the one of most bytes within that step. Not known for a directory's
// tile, nor where no bytes have a known type or time.
struct TileClass {
    bool known = false;
    Category category = Category::Other;
    std::int32_t month = kNoMonth;
};

// The classes of a layout's tiles, each found once from the store's file
// statistics; an extension's category is looked up once per layout.
class TileClasses {
public:
    TileClasses(const ItemStore& items, const FileCategories& categories, ColourBy by, std::int32_t thisMonth);
    TileClass Of(const std::vector<Tile>& tiles, std::size_t at);
    // Of for a run of tiles (at most kRun), into out.
    static constexpr std::size_t kRun = 256;
    void OfRun(const std::vector<Tile>& tiles, std::span<const std::uint32_t> run, TileClass* out);
    AgeStep StepOf(std::int32_t month) const { return AgeStepOf(month, m_thisMonth); }

private:
    Category CategoryOf(std::uint32_t key);
    TileClass OfRest(const std::vector<Tile>& tiles, std::size_t at);
    TileClass OfFile(std::uint32_t stats);

    const ItemStore& m_items;
    const FileCategories& m_categories;
    ColourBy m_by;
    std::int32_t m_thisMonth;
    // By type key (extension id and kind); kUnknown until looked up.
    std::vector<std::uint8_t> m_byKey;
};

} // namespace velmora
