#include "bench/LargestCommand.h"

#include "bench/HeadlessHost.h"
#include "bench/ItemOutput.h"
#include "cli/Console.h"
#include "model/Global.h"
#include "model/LargestFiles.h"
#include "platform/Cpu.h"
#include "readahead/ReadAheadReader.h"
#include "scan/Go.h"
#include "snapshot/OpenSnapshots.h"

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
    unsigned threads = AvailableCores();
    std::vector<std::string> imports;
    std::string start;
    bool haveStart = false;
    bool timed = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (IsHelp(arg))
            return HelpWanted();
        else if (arg == "--top")
            VELMORA_CHECK(TakeNumber<std::uint64_t>(top, args, i, 1, kMostFiles));
        else if (arg == "--cluster")
            VELMORA_CHECK(TakeNumber<std::int32_t>(Global::ClusterSize, args, i));
        else if (arg == "--threshold")
            VELMORA_CHECK(TakeNumber<std::int32_t>(Global::FileThreshold, args, i));
        else if (arg == "--disk-usage")
            Global::DiskUsage = true;
        else if (arg == "--hard-links-once")
            Global::HardLinksOnce = true;
        else if (arg == "--one-file-system")
            Global::OneFileSystem = true;
        else if (arg == "--threads")
            VELMORA_CHECK(TakeNumber<unsigned>(threads, args, i, 1, kMostThreads));
        else if (arg == "--time")
            timed = true;
        else if (arg == "--import")
            VELMORA_CHECK(TakeValue(imports.emplace_back(), args, i));
        else if (arg.size() > 1 && arg[0] == '-')
            return UsageError("unknown option " + std::string(arg));
        else if (haveStart)
            return UsageError("extra argument " + std::string(arg));
        else {
            start = arg;
            haveStart = true;
        }
    }
    if ((haveStart && !start.empty()) == !imports.empty())
        return UsageError("largest needs a start path or --import");

    ItemStore items;
    HeadlessHost host;
    if (!imports.empty()) {
        const Result<OpenedSnapshots> opened = ReadSnapshots(items, host, imports);
        if (!opened) {
            std::fprintf(stderr, "velmora-bench: %s\n", opened.Error().Message().c_str());
            return 1;
        }
    } else {
        std::unique_ptr<DirReader> reader = MakeReadAheadReader(MakeSystemDirReader, threads);
        ScanStartText(items, host, *reader, start);
    }
    if (items.Count() == 0)
        return 1;

    if (timed) {
        // Against sorting as many doubles as the store has items, in the
        // same run: a yardstick the machine's speed moves alike.
        const auto began = std::chrono::steady_clock::now();
        const std::vector<LargeFile> files = LargestFiles(items, top);
        const double picking = Seconds(began);
        std::mt19937_64 random(1);
        std::uniform_real_distribution<double> any(0, 1);
        std::vector<double> values(items.Count());
        for (double& value : values)
            value = any(random);
        const auto sorting = std::chrono::steady_clock::now();
        std::sort(values.begin(), values.end());
        const double sorted = Seconds(sorting);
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
    if (const int error = out.Flush()) {
        std::fprintf(stderr, "velmora-bench: cannot write the output: %s\n", std::strerror(error));
        return 1;
    }
    return 0;
}

} // namespace velmora
