/*
 * Fills a store from a start path or from exports, picks its largest files and prints them, or
 * with --time prints only how long the picking took. Parsing sets Global's switches and the source
 * before FillStore runs, since the scan comes after them. Bad arguments come back as usage errors;
 * a store that cannot be filled, or output that cannot be written, gives 1.
 */
#include "bench/LargestCommand.h"

#include "bench/ItemOutput.h"
#include "bench/StoreSource.h"
#include "cli/Console.h"
#include "model/Global.h"
#include "model/LargestFiles.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace velmora {

namespace {

// Far beyond what a screen or a terminal shows, and a vector that fits.
constexpr std::uint64_t kMostFiles = 100000000;

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

} // namespace

Result<int> LargestCommand(Args args) {
    std::uint64_t top = 20;
    StoreSource source;
    bool haveStart = false;
    bool timed = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (IsHelp(arg))
            return HelpWanted();
        // The options of the source get the first look at each argument; only what is not taken
        // there falls through to the tests below.
        VELMORA_TRY(const bool taken, TakeSourceOption(source, args, i));
        if (taken)
            continue;
        if (arg == "--top")
            VELMORA_CHECK(TakeNumber<std::uint64_t>(top, args, i, 1, kMostFiles));
        else if (arg == "--disk-usage")
            Global::DiskUsage = true;
        else if (arg == "--hard-links-once")
            Global::HardLinksOnce = true;
        else if (arg == "--one-file-system")
            Global::OneFileSystem = true;
        else if (arg == "--time")
            timed = true;
        else if (arg.size() > 1 && arg[0] == '-')
            return UsageError("unknown option " + std::string(arg));
        else if (haveStart)
            return UsageError("extra argument " + std::string(arg));
        else {
            source.start = arg;
            haveStart = true;
        }
    }
    // Each side says whether one kind of source is there or lacking: START given, and no import
    // given. They are equal when both sources are given (true, true is impossible then: it is
    // false against true that passes) or when neither is, so exactly one source passes. An empty
    // START counts as none.
    if ((haveStart && !source.start.empty()) == !source.imports.empty())
        return UsageError("largest needs a start path or --import");

    ItemStore items;
    if (!FillStore(items, source))
        return 1;

    if (timed) {
        // Against sorting as many doubles as the store has items, in the
        // same run: a yardstick the machine's speed moves alike.
        const auto began = std::chrono::steady_clock::now();
        const std::vector<LargeFile> files = LargestFiles(items, top);
        const double picking = Seconds(began);
        // A fixed seed gives the same doubles on each run, so two runs over equally many items
        // sort the same values.
        std::mt19937_64 random(1);
        std::uniform_real_distribution<double> any(0, 1);
        std::vector<double> values(items.Count());
        for (double& value : values)
            value = any(random);
        // Started only after the values are drawn, so that making them does not count as sorting.
        const auto sorting = std::chrono::steady_clock::now();
        std::sort(values.begin(), values.end());
        const double sorted = Seconds(sorting);
        // The last figure is a ratio: 50 ms of picking against 100 ms of sorting prints 0.50, and
        // below 1 picking was the faster.
        std::printf("# items=%zu top=%llu shown=%zu largest_ms=%.1f sort_ms=%.1f largest_vs_sort=%.2f\n", items.Count(),
            static_cast<unsigned long long>(top), files.size(), picking * 1e3, sorted * 1e3, picking / sorted);
        return FlushStandardOutput("velmora-bench", "the output");
    }
    OutputBuffer out(stdout);
    for (const LargeFile& file : LargestFiles(items, top)) {
        out.AppendEscaped(file.path.view());
        out.AppendChar('\t');
        out.AppendWhole(file.size);
        out.AppendChar('\n');
        out.FlushIfFull();
    }
    // Also catches an error from a flush inside the loop, since the buffer keeps the first one.
    if (const int error = out.Flush()) {
        std::fprintf(stderr, "velmora-bench: cannot write the output: %s\n", std::strerror(error));
        return 1;
    }
    return 0;
}

} // namespace velmora
