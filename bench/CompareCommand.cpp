/*
 * Compares an older snapshot with either a fresh scan of a start path or a second snapshot, and
 * prints one tab-separated line for each change, then a line of timings. The newer side is loaded
 * first and outside the timing, so a slow scan does not distort the figures; opening the older
 * snapshot and the comparison are timed apart. A snapshot that does not open and a comparison that
 * fails both end in status 1.
 */
#include "bench/CompareCommand.h"

#include "bench/HeadlessHost.h"
#include "cli/Console.h"
#include "model/Global.h"
#include "platform/Cpu.h"
#include "readahead/ReadAheadReader.h"
#include "scan/Go.h"
#include "snapshot/Compare.h"
#include "snapshot/OpenSnapshots.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace velmora {

namespace {

double Since(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
}

bool Open(ItemStore& items, HeadlessHost& host, const std::string& file) {
    const Result<OpenedSnapshots> opened = ReadSnapshots(items, host, { file });
    if (opened)
        return true;
    // Reported here, so callers only have to give back the status.
    std::fprintf(stderr, "velmora-bench: cannot open the snapshot %s\n", opened.Error().Message().c_str());
    return false;
}

} // namespace

Result<int> CompareCommand(Args args) {
    unsigned threads = AvailableCores();
    std::string newer;
    std::vector<std::string> operands;
    // The whole command line is read before a store is filled, so options may also follow the
    // operands. A lone "-" counts as an operand.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (IsHelp(arg))
            return HelpWanted();
        else if (arg == "--cluster")
            VELMORA_CHECK(TakeNumber<std::int32_t>(Global::ClusterSize, args, i));
        else if (arg == "--threshold")
            VELMORA_CHECK(TakeNumber<std::int32_t>(Global::FileThreshold, args, i));
        else if (arg == "--threads")
            VELMORA_CHECK(TakeNumber<unsigned>(threads, args, i, 1, kMostThreads));
        else if (arg == "--import")
            VELMORA_CHECK(TakeValue(newer, args, i));
        else if (arg.size() > 1 && arg[0] == '-')
            return UsageError("unknown option " + std::string(arg));
        else
            operands.emplace_back(arg);
    }
    // The newer side comes from --import or from the second operand, never from both.
    if (operands.size() != (newer.empty() ? 2u : 1u))
        return UsageError("compare needs a snapshot and a start path, or a snapshot and --import");

    ItemStore now;
    HeadlessHost host;
    if (!newer.empty()) {
        if (!Open(now, host, newer))
            return 1;
    } else {
        std::unique_ptr<DirReader> reader = MakeReadAheadReader(MakeSystemDirReader, threads);
        ScanStartText(now, host, *reader, operands[1]);
    }
    const auto opening = std::chrono::steady_clock::now();
    ItemStore then;
    if (!Open(then, host, operands[0]))
        return 1;
    const double openMs = Since(opening);
    const auto comparing = std::chrono::steady_clock::now();
    const Result<Comparison> compared = Compare(then, now);
    const double compareMs = Since(comparing);
    if (!compared) {
        std::fprintf(stderr, "velmora-bench: %s\n", compared.Error().Message().c_str());
        return 1;
    }
    const Comparison& comparison = *compared;
    for (const Change& change : comparison.changes)
        std::printf("%s\t%.0f\t%.0f\t%d\t%d\t%s\n", change.path.c_str(), change.sizeThen, change.sizeNow,
            change.filesThen, change.filesNow, StateName(change.state));
    // The last figure is the cost of both steps relative to opening alone: 200 ms to open and 50
    // ms to compare give 1.250.
    std::printf("# changes=%zu open_ms=%.1f compare_ms=%.1f with_compare_vs_open=%.3f\n", comparison.changes.size(),
        openMs, compareMs, (openMs + compareMs) / openMs);
    return FlushStandardOutput("velmora-bench", "the output");
}

} // namespace velmora
