/*
 * Adds up the files below one item by type or by age and prints the table with a summary line.
 * TypesCommand reads the options first, so that the Global switches are set before FillStore loads
 * the store, then picks the item and asks StatsBelow for its figures. AppendTypes or AppendAges
 * turns those into rows, both ending a row through AppendFigures. The rows and the summary share
 * one OutputBuffer, flushed at the end.
 */
#include "bench/TypesCommand.h"

#include "bench/ItemOutput.h"
#include "bench/StoreSource.h"
#include "cli/Console.h"
#include "model/FileStatsQuery.h"
#include "model/Global.h"
#include "types/Categories.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <tuple>

namespace velmora {

namespace {

void AppendFigures(OutputBuffer& out, std::uint64_t files, std::int64_t bytes) {
    out.AppendChar('\t');
    out.AppendNumber(static_cast<std::int64_t>(files));
    out.AppendChar('\t');
    out.AppendNumber(bytes);
    out.AppendChar('\n');
}

// One line per category and extension, the kinds of an extension that fall
// in one category together; largest first, equal ones by the category's
// name and the extension, so the output does not hang on the order
// extensions were met in.
void AppendTypes(
    OutputBuffer& out, const ItemStore& items, const StatsFigures& figures, const FileCategories& categories) {
    // The two views point at names held by the store and the categories, so both must outlive the
    // lines.
    struct Line {
        std::string_view category;
        std::string_view extension;
        std::uint64_t files = 0;
        std::int64_t bytes = 0;
    };
    std::map<std::pair<Category, std::uint32_t>, Line> merged;
    for (const TypeFigure& type : figures.types) {
        // The key packs the file kind into its low three bits and the extension's number above
        // them: 43 is extension 5 with kind 3.
        const std::uint32_t extension = type.key >> 3;
        const std::string_view name = items.Stats.Extension(extension);
        const Category category = categories.Of(name, static_cast<FileKind>(type.key & 7));
        Line& line = merged[{ category, extension }];
        line.category = categories.Style(category).name;
        line.extension = name;
        line.files += type.files;
        line.bytes += type.bytes;
    }
    std::vector<Line> lines;
    lines.reserve(merged.size());
    for (const auto& [key, line] : merged)
        lines.push_back(line);
    // Negating the bytes puts larger lines first while both names still sort upwards: 500 bytes
    // become -500 and come before -200.
    const auto order = [](const Line& l) { return std::make_tuple(-l.bytes, l.category, l.extension); };
    std::sort(lines.begin(), lines.end(), [&](const Line& a, const Line& b) { return order(a) < order(b); });
    for (const Line& line : lines) {
        out.Append(line.category);
        out.AppendChar('\t');
        out.AppendEscaped(line.extension);
        AppendFigures(out, line.files, line.bytes);
        out.FlushIfFull();
    }
}

// Each year's total (month 0) before its months; unknown times first, as
// a year of their own with an empty name.
void AppendAges(OutputBuffer& out, const StatsFigures& figures) {
    const auto& ages = figures.ages;
    // Each turn handles one run of entries of the same year, which relies on a year's months lying
    // side by side in ages. For 2023-11 with 2 files, 2023-12 with 3 and 2024-01 with 1, the file
    // counts printed are 5, 2 and 3 for 2023, then 1 and 1 for 2024.
    for (std::size_t i = 0; i < ages.size();) {
        const bool known = ages[i].month != kNoMonth;
        const std::int32_t year = known ? YearOf(ages[i].month) : 0;
        std::size_t end = i;
        std::uint64_t files = 0;
        std::int64_t bytes = 0;
        // The entry at i matches itself, so end moves on at least once and the outer loop cannot
        // stall. Testing known first keeps kNoMonth away from YearOf.
        while (end < ages.size() && (ages[end].month != kNoMonth) == known
            && (!known || YearOf(ages[end].month) == year)) {
            files += ages[end].files;
            bytes += ages[end].bytes;
            ++end;
        }
        if (known)
            out.AppendNumber(year);
        out.Append("\t0");
        AppendFigures(out, files, bytes);
        for (; known && i < end; ++i) {
            out.AppendNumber(year);
            out.AppendChar('\t');
            out.AppendNumber(MonthOfYear(ages[i].month));
            AppendFigures(out, ages[i].files, ages[i].bytes);
        }
        // Unknown times skip the month loop, so i has to be moved past their run here.
        i = end;
        out.FlushIfFull();
    }
}

double Milliseconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
}

} // namespace

Result<int> TypesCommand(Args args) {
    bool byAge = false;
    StoreSource source;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (IsHelp(arg))
            return HelpWanted();
        VELMORA_TRY(const bool taken, TakeSourceOption(source, args, i));
        if (taken)
            continue;
        if (arg == "--by") {
            std::string by;
            VELMORA_CHECK(TakeValue(by, args, i));
            if (by != "type" && by != "age")
                return UsageError("--by takes type or age, not " + by);
            byAge = by == "age";
        } else if (arg == "--disk-usage")
            Global::DiskUsage = true;
        else if (arg == "--hard-links-once")
            Global::HardLinksOnce = true;
        else if (arg.size() > 1 && arg[0] == '-')
            return UsageError("unknown option " + std::string(arg));
        else if (positional.size() < 2)
            positional.emplace_back(arg);
        else
            return UsageError("extra argument " + std::string(arg));
    }
    // From exports, START names an item they hold, the first root if none.
    if (source.imports.empty() && (positional.empty() || positional[0].empty()))
        return UsageError("types needs a start path or --import");
    if (source.imports.empty())
        source.start = positional[0];
    // A second argument is the key whatever the source; a lone one is the key only with imports,
    // which need no start path. A start path alone leaves the key empty, which picks the first
    // item below.
    const std::string key = positional.size() > 1        ? positional[1]
        : !source.imports.empty() && !positional.empty() ? positional[0]
                                                         : std::string();

    ItemStore items;
    if (!FillStore(items, source))
        return 1;
    const tItem& top = *items.Item(1);
    const tItem* item = key.empty() ? &top : items.Find(key);
    if (!item) {
        std::fprintf(stderr, "velmora-bench: no item %s\n", key.c_str());
        return 1;
    }

    const auto began = std::chrono::steady_clock::now();
    const StatsFigures figures = StatsBelow(items, *item);
    const double itemMs = Milliseconds(began);
    const auto rootBegan = std::chrono::steady_clock::now();
    // The top item is measured too, for comparison with the chosen one; only its time and its
    // number of types are printed. Without a key both runs cover the same item.
    const StatsFigures ofTop = StatsBelow(items, top);
    const double topMs = Milliseconds(rootBegan);

    OutputBuffer out(stdout);
    if (byAge)
        AppendAges(out, figures);
    else
        AppendTypes(out, items, figures, FileCategories::Loaded());
    const bool file = item->sType == TypeFile();
    char summary[320];
    // files and bytes come from the statistics, item_files and item_bytes from the item itself, so
    // the two ways of counting can be compared on one line. A file counts as 1 without its iFiles
    // being read.
    std::snprintf(summary, sizeof summary,
        "# files=%llu bytes=%lld item_files=%d item_bytes=%.0f types=%zu months=%zu item_ms=%.2f top_ms=%.2f "
        "top_types=%zu stats_kib=%zu\n",
        static_cast<unsigned long long>(figures.files), static_cast<long long>(figures.bytes), file ? 1 : item->iFiles,
        item->nSize, figures.types.size(), figures.ages.size(), itemMs, topMs, ofTop.types.size(),
        items.Stats.MemoryBytes() / 1024);
    out.Append(summary);
    if (const int error = out.Flush()) {
        std::fprintf(stderr, "velmora-bench: cannot write the output: %s\n", std::strerror(error));
        return 1;
    }
    return 0;
}

} // namespace velmora
