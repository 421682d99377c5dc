/*
 * Runs a scan, or reads in exports, without a window, then prints the resulting store and a line
 * of figures. ParseOptions turns the arguments into a ScanOptions; ScanCommand puts the counting
 * rules in force, fills one ItemStore through a HeadlessHost and hands both to Print. Imports end
 * there. After a scan, --recalc or --trash waits for standard input, works on the same store with
 * the same host and prints it again. Timed wraps the scan and the recalculation, so the time spent
 * resuming after stops is part of their seconds.
 */
#include "bench/ScanCommand.h"

#include "bench/Counting.h"
#include "bench/HeadlessHost.h"
#include "bench/ItemOutput.h"
#include "bench/PeakMemory.h"
#include "model/Global.h"
#include "platform/Cpu.h"
#include "readahead/ReadAheadReader.h"
#include "scan/Go.h"
#include "scan/MoveToTrash.h"
#include "scan/Progress.h"
#include "scan/Recalculate.h"
#include "scan/ScanPending.h"
#include "snapshot/OpenSnapshots.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <malloc.h>

namespace velmora {

namespace {

struct ScanOptions {
    Counting counting;
    std::uint64_t stopEvery = 0;
    bool quiet = false;
    bool noFileStats = false; // to measure what gathering the statistics costs
    bool progress = false;
    std::optional<std::string> progressFrom;
    std::optional<std::string> recalc;
    std::optional<std::string> trash;
    std::vector<std::string> imports;
    unsigned threads = AvailableCores();
    std::string start;
};

// The counting options get the first look at an argument, and i moves onto a value when one is
// taken. After "--" whatever follows is positional, so a start path may begin with a dash. A lone
// "-" is a start path too, as only longer arguments are refused as unknown options.
Result<ScanOptions> ParseOptions(Args args) {
    ScanOptions options;
    bool haveStart = false;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (!optionsEnded) {
            VELMORA_TRY(const bool taken, options.counting.Take(args, i));
            if (taken)
                continue;
        }
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && IsHelp(arg)) {
            return HelpWanted();
        } else if (!optionsEnded && arg == "--stop-every") {
            VELMORA_CHECK(TakeNumber<std::uint64_t>(options.stopEvery, args, i, 1));
        } else if (!optionsEnded && arg == "--no-file-stats") {
            options.noFileStats = true;
        } else if (!optionsEnded && arg == "--progress") {
            options.progress = true;
        } else if (!optionsEnded && arg == "--progress-from") {
            VELMORA_CHECK(TakeValue(options.progressFrom, args, i));
            options.progress = true;
        } else if (!optionsEnded && arg == "--quiet") {
            options.quiet = true;
        } else if (!optionsEnded && arg == "--threads") {
            VELMORA_CHECK(TakeNumber<unsigned>(options.threads, args, i, 1, kMostThreads));
        } else if (!optionsEnded && arg == "--import") {
            VELMORA_CHECK(TakeValue(options.imports.emplace_back(), args, i));
        } else if (!optionsEnded && arg == "--recalc") {
            VELMORA_CHECK(TakeValue(options.recalc, args, i));
        } else if (!optionsEnded && arg == "--trash") {
            VELMORA_CHECK(TakeValue(options.trash, args, i));
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            return UsageError("unknown option " + std::string(arg));
        } else if (haveStart) {
            return UsageError("extra argument " + std::string(arg));
        } else {
            options.start = arg;
            haveStart = true;
        }
    }
    if (!options.imports.empty()) {
        if (haveStart || options.recalc || options.trash || options.progress)
            return UsageError("--import takes no start path, no --recalc, no --trash and no --progress");
        return options;
    }
    if (!haveStart || options.start.empty())
        return UsageError("scan needs a start path");
    return options;
}

struct ScanFigures {
    std::size_t dirs = 0;
    std::int64_t files = 0;
    double bytes = 0;
};

// An item that is not a file counts as a directory, while files and bytes come from the first item
// alone and are not summed here. An empty store has no Item(1) to ask, so its figures stay at 0.
ScanFigures Summarise(const ItemStore& items) {
    ScanFigures figures;
    for (const ItemPtr& item : items) {
        if (!(item->sType == TypeFile()))
            ++figures.dirs;
    }
    if (items.Count() > 0) {
        figures.files = items.Item(1)->iFiles;
        figures.bytes = items.Item(1)->nSize;
    }
    return figures;
}

// The heap's bytes in use: what the store holds is their rise over a run,
// without the program, its threads and the pages the allocator keeps.
std::size_t HeapInUse() {
    // Blocks the allocator maps on their own, as glibc does for large ones, are in hblkhd and not
    // in uordblks, so both are needed.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The store, unless quiet, then the summary line; false when stdout failed.
bool Print(const ItemStore& items, const HeadlessHost& host, double seconds, bool quiet, std::size_t heapBefore) {
    // Read before the output buffer exists, so that its memory is not put down to the store.
    const std::size_t heapInUse = HeapInUse();
    OutputBuffer out(stdout);
    if (!quiet) {
        for (const ItemPtr& item : items)
            AppendItemLine(out, *item);
    }
    const ScanFigures figures = Summarise(items);
    char summary[288];
    // The larger heap reading is taken before subtracting because both are unsigned: with 5000
    // bytes before and 4000 now the result is 0, not a huge wrapped number.
    std::snprintf(summary, sizeof summary,
        "# dirs=%zu files=%lld bytes=%.0f items=%zu prompts=%llu runs=%llu seconds=%.3f peak_rss_kib=%ld "
        "store_kib=%zu\n",
        figures.dirs, static_cast<long long>(figures.files), figures.bytes, items.Count(),
        static_cast<unsigned long long>(host.Prompts()), static_cast<unsigned long long>(host.Runs()), seconds,
        PeakRssKiB(), (std::max(heapInUse, heapBefore) - heapBefore) / 1024);
    out.Append(summary);
    if (const int error = out.Flush()) {
        std::fprintf(stderr, "velmora-bench: cannot write the output: %s\n", std::strerror(error));
        return false;
    }
    return true;
}

// Seconds the work took, resumed after every stop until nothing is pending.
template <typename Work> double Timed(ItemStore& items, HeadlessHost& host, DirReader& reader, Work work) {
    const auto began = std::chrono::steady_clock::now();
    work();
    // A stopped scan leaves pending items behind, and LastPending gives 0 once there are none. The
    // loop ends only when ScanPending has worked them off.
    while (items.LastPending() != 0)
        ScanPending(items, host, reader);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

} // namespace

Result<int> ScanCommand(Args args) {
    VELMORA_TRY(const ScanOptions options, ParseOptions(args));
    options.counting.PutInForce();
    Global::GatherFileStats = !options.noFileStats;

    ItemStore items;
    HeadlessHost host(options.stopEvery);
    // The baseline comes before previous, progress and the reader are built, so heap they still
    // hold at printing time is part of store_kib too.
    const std::size_t heapBefore = HeapInUse();
    if (!options.imports.empty()) {
        const auto began = std::chrono::steady_clock::now();
        const Result<OpenedSnapshots> opened = ReadSnapshots(items, host, options.imports);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        if (!opened) {
            std::fprintf(stderr, "velmora-bench: %s\n", opened.Error().Message().c_str());
            return 1;
        }
        return Print(items, host, seconds, options.quiet, heapBefore) ? 0 : 1;
    }
    // The figures of an export of the same tree measure the scan's progress.
    PreviousFigures previous;
    if (options.progressFrom) {
        ItemStore exported;
        // A host of its own keeps this reading out of the prompts and runs that the summary takes
        // from host.
        HeadlessHost quiet;
        const Result<OpenedSnapshots> opened = ReadSnapshots(exported, quiet, { *options.progressFrom });
        if (!opened) {
            std::fprintf(stderr, "velmora-bench: %s\n", opened.Error().Message().c_str());
            return 1;
        }
        previous.Keep(exported);
    }
    ProgressEstimator progress;
    if (options.progress) {
        progress.Begin(ScannedRoots(options.start), previous, MonotonicSeconds());
        host.progress = &progress;
    }
    std::unique_ptr<DirReader> reader = MakeReadAheadReader(MakeSystemDirReader, options.threads);

    double seconds = Timed(items, host, *reader, [&] { ScanStartText(items, host, *reader, options.start); });
    if (options.progress) {
        // The last write comes while the estimator is still attached; it is then detached so that
        // a later recalculation or trash move does not drive it.
        host.WriteProgress(true);
        host.progress = nullptr;
    }
    if (!Print(items, host, seconds, options.quiet, heapBefore))
        return 1;
    if (!options.recalc && !options.trash)
        return 0;
    // The tree may be changed from outside until a line arrives.
    char line[256];
    // What the line says is not looked at. End of input counts as the signal as well, so an empty
    // standard input goes straight on, and only a read error gives up with status 1.
    if (!std::fgets(line, sizeof line, stdin) && !std::feof(stdin))
        return 1;
    // With both options given only the trash move runs, since this branch returns.
    if (options.trash) {
        // Yes to the question; a refusal or a failure says why on stderr.
        host.answer = Answer::Yes;
        host.echoPrompts = true;
        const auto began = std::chrono::steady_clock::now();
        const TrashOutcome outcome = MoveToTrashCommand(items, host, *options.trash, TrashMover {});
        host.echoPrompts = false;
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        // Print stands before the outcome test so that the store is printed even when nothing was
        // moved; the status is 0 only if both went well.
        return Print(items, host, seconds, options.quiet, heapBefore) && outcome == TrashOutcome::Moved ? 0 : 1;
    }
    seconds = Timed(items, host, *reader, [&] { Recalculate(items, host, *reader, *options.recalc); });
    // heapBefore still dates from before the first scan, so store_kib again covers the whole store
    // and not just what the recalculation added.
    return Print(items, host, seconds, options.quiet, heapBefore) ? 0 : 1;
}

} // namespace velmora
