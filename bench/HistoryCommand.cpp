/*
 * Splits the arguments into a folder and the paths, lists the folder's snapshots, reads the roots
 * the paths need in a single pass, and only then prints. Option values go into Global before any
 * reading starts. Each path is brought to its stored form once, and that same string picks the
 * roots, finds the series and is printed. A folder that cannot be listed ends the command with 1,
 * while a skipped file costs only a "#" line.
 */
#include "bench/HistoryCommand.h"

#include "base/Paths.h"
#include "bench/HeadlessHost.h"
#include "bench/PeakMemory.h"
#include "cli/Console.h"
#include "model/Global.h"
#include "snapshot/Export.h"
#include "snapshot/History.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

namespace velmora {

Result<int> HistoryCommand(Args args) {
    std::vector<std::string> operands;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (IsHelp(arg))
            return HelpWanted();
        else if (arg == "--cluster")
            VELMORA_CHECK(TakeNumber<std::int32_t>(Global::ClusterSize, args, i));
        else if (arg == "--threshold")
            VELMORA_CHECK(TakeNumber<std::int32_t>(Global::FileThreshold, args, i));
        else if (arg.size() > 1 && arg[0] == '-')
            return UsageError("unknown option " + std::string(arg));
        else
            operands.emplace_back(arg);
    }
    // operands[0] is read as the folder below, so a lone operand would leave no path to report on.
    if (operands.size() < 2)
        return UsageError("history needs a folder of snapshots and at least one path");
    const auto began = std::chrono::steady_clock::now();
    HeadlessHost host;
    const Result<HistoryFolder> folder = ListHistoryFolder(operands[0], &host);
    if (!folder) {
        std::fprintf(stderr, "velmora-bench: cannot read the folder %s\n", folder.Error().Message().c_str());
        return 1;
    }
    // The paths as the stores key them: absolute, as exports hold their roots.
    std::vector<std::string> paths;
    for (std::size_t i = 1; i < operands.size(); ++i)
        paths.push_back(ExportedRootName(RootPath(operands[i])));
    const History history = ReadHistory(*folder, RootsForPaths(*folder, paths), &host);
    // Taken before the first line is printed, so the figure covers listing and reading but not a
    // slow terminal or pipe.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

    for (const std::string& path : paths) {
        const std::vector<HistoryPoint> series = history.SeriesOf(path);
        if (series.empty())
            std::printf("# no snapshot in the folder is of %s or a directory above it\n", path.c_str());
        for (const HistoryPoint& point : series) {
            // Both tabs stay when the path is absent, so every data line has four fields; an empty
            // size thus differs from a present path of size 0.
            if (point.present)
                std::printf("%s\t%" PRId64 "\t%.0f\t%" PRId32 "\n", path.c_str(), point.time, point.size, point.files);
            else
                std::printf("%s\t%" PRId64 "\t\t\n", path.c_str(), point.time);
        }
    }
    for (const HistorySkip& skip : history.Skipped())
        std::printf("# skipped %s: %s\n", skip.file.c_str(), skip.why.c_str());
    std::printf("# snapshots=%zu skipped=%zu paths=%zu seconds=%.3f peak_rss_kib=%ld series_kib=%zu\n",
        history.Snapshots().size(), history.Skipped().size(), history.Paths(), seconds, PeakRssKiB(),
        history.SeriesBytes() / 1024);
    return FlushStandardOutput("velmora-bench", "the output");
}

} // namespace velmora
