/*
 * Lays a scanned or imported store out as a treemap and prints it as tab-separated lines, or times
 * the layout. TreemapCommand leaves the options about the store to TakeSourceOption and lets
 * FillStore load the items. LayOut then turns the first item into tiles, and unless colours go by
 * folder TileClasses supplies a tile's type or month as a last column. With --time a single line
 * of figures replaces the tiles.
 */
#include "bench/TreemapCommand.h"

#include "bench/StoreSource.h"
#include "cli/Console.h"
#include "treemap/Layout.h"
#include "treemap/TileClass.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>

namespace velmora {

namespace {

// A picture's side or strip in pixels, far beyond any screen.
constexpr std::uint32_t kMostPixels = 1000000;

// Reads a whole number from low up to kMostPixels and widens it, as the layout works in doubles.
// The picture's sides pass a low of 1, the header 0, so a header of no height is accepted.
Result<void> TakePixels(double& into, Args args, std::size_t& at, std::uint32_t low) {
    std::uint32_t pixels = 0;
    VELMORA_CHECK(TakeNumber<std::uint32_t>(pixels, args, at, low, kMostPixels));
    into = static_cast<double>(pixels);
    return {};
}

} // namespace

Result<int> TreemapCommand(Args args) {
    double width = 1600;
    double height = 1000;
    LayoutOptions layout;
    StoreSource source;
    bool timed = false;
    ColourBy by = ColourBy::Folder;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (IsHelp(arg))
            return HelpWanted();
        VELMORA_TRY(const bool taken, TakeSourceOption(source, args, i));
        if (taken)
            continue;
        if (arg == "--width")
            VELMORA_CHECK(TakePixels(width, args, i, 1));
        else if (arg == "--height")
            VELMORA_CHECK(TakePixels(height, args, i, 1));
        else if (arg == "--header")
            VELMORA_CHECK(TakePixels(layout.header, args, i, 0));
        else if (arg == "--time")
            timed = true;
        else if (arg == "--colour") {
            std::string colour;
            VELMORA_CHECK(TakeValue(colour, args, i));
            if (colour != "type" && colour != "age")
                return UsageError("--colour takes type or age, not " + colour);
            by = colour == "type" ? ColourBy::Type : ColourBy::Age;
        } else if (arg.size() > 1 && arg[0] == '-')
            return UsageError("unknown option " + std::string(arg));
        else if (!source.start.empty())
            return UsageError("extra argument " + std::string(arg));
        else
            source.start = arg;
    }
    // Exactly one source is wanted: the two sides are equal when both are missing or both are
    // given. A start path without an import compares false with true and goes on.
    if (source.start.empty() == source.imports.empty())
        return UsageError("treemap needs a start path or --import");

    ItemStore items;
    // A true result also means the store is not empty, which Item(1) below relies on.
    if (!FillStore(items, source))
        return 1;
    if (timed) {
        // The layout of the store, against sorting as many doubles in the
        // same run: a yardstick the machine's speed moves alike.
        using Clock = std::chrono::steady_clock;
        const auto began = Clock::now();
        const std::vector<Tile> tiles = LayOut(items, *items.Item(1), width, height, layout);
        const double layoutSeconds = std::chrono::duration<double>(Clock::now() - began).count();
        // The fixed seed gives the sort the same numbers on a repeated run over as many items, and
        // drawing them stays outside the timed stretch.
        std::mt19937_64 rng(1);
        std::uniform_real_distribution<double> any(0, 1);
        std::vector<double> values(items.Count());
        for (double& value : values)
            value = any(rng);
        const auto sorting = Clock::now();
        std::sort(values.begin(), values.end());
        const double sortSeconds = std::chrono::duration<double>(Clock::now() - sorting).count();
        // A layout of 30 ms against a sort of 20 ms gives a layout_vs_sort of 1.50.
        std::printf("# items=%zu tiles=%zu layout_ms=%.1f sort_ms=%.1f layout_vs_sort=%.2f\n", items.Count(),
            tiles.size(), layoutSeconds * 1e3, sortSeconds * 1e3, layoutSeconds / sortSeconds);
        return FlushStandardOutput("velmora-bench", "the output");
    }
    // Indexed by the numeric value of tile.kind, so the order here must follow that enum.
    static const char* const kinds[] = { "dir", "file", "rest" };
    const std::vector<Tile> tiles = LayOut(items, *items.Item(1), width, height, layout);
    // The categories as the window has them.
    const FileCategories categories = FileCategories::Loaded();
    TileClasses classes(items, categories, by, LocalMonth(std::time(nullptr)));
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const Tile& tile = tiles[i];
        std::printf("%.3f\t%.3f\t%.3f\t%.3f\t%s\t%s", tile.x, tile.y, tile.w, tile.h,
            kinds[static_cast<int>(tile.kind)], tile.item->sPath.c_str());
        // A tile with no known class still gets its tab, so lines have seven columns throughout
        // when colouring by type or age, and six otherwise.
        if (by != ColourBy::Folder) {
            const TileClass found = classes.Of(tiles, i);
            if (!found.known)
                std::printf("\t");
            else if (by == ColourBy::Type)
                std::printf("\t%s", categories.Style(found.category).name.c_str());
            else
                std::printf("\t%04d-%02d", YearOf(found.month), MonthOfYear(found.month));
        }
        std::printf("\n");
    }
    return FlushStandardOutput("velmora-bench", "the output");
}

} // namespace velmora
