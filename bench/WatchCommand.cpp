#include "bench/WatchCommand.h"

#include "bench/HeadlessHost.h"
#include "bench/ItemOutput.h"
#include "model/Global.h"
#include "platform/Clock.h"
#include "platform/Cpu.h"
#include "platform/DirWatch.h"
#include "readahead/ReadAheadReader.h"
#include "scan/Go.h"
#include "scan/Live.h"
#include "scan/ScanPending.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include <poll.h>
#include <sys/resource.h>

namespace velmora {

namespace {

struct WatchOptions {
    std::uint32_t settleMs = 500;
    std::uint32_t refresh = static_cast<std::uint32_t>(Global::kDefaultRefreshTime);
    std::int32_t cluster = Global::kDefaultClusterSize;
    std::int32_t threshold = Global::kDefaultFileThreshold;
    bool diskUsage = false;
    bool linksOnce = false;
    bool oneFileSystem = false;
    unsigned threads = AvailableCores();
    std::string start;
};

Result<WatchOptions> ParseOptions(Args args) {
    WatchOptions options;
    bool haveStart = false;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && IsHelp(arg)) {
            return HelpWanted();
        } else if (!optionsEnded && arg == "--settle") {
            VELMORA_CHECK(TakeNumber<std::uint32_t>(options.settleMs, args, i, 0, 3600000));
        } else if (!optionsEnded && arg == "--refresh") {
            VELMORA_CHECK(TakeNumber<std::uint32_t>(options.refresh, args, i, 1, 86400));
        } else if (!optionsEnded && arg == "--threads") {
            VELMORA_CHECK(TakeNumber<unsigned>(options.threads, args, i, 1, kMostThreads));
        } else if (!optionsEnded && arg == "--cluster") {
            VELMORA_CHECK(TakeNumber<std::int32_t>(options.cluster, args, i));
        } else if (!optionsEnded && arg == "--threshold") {
            VELMORA_CHECK(TakeNumber<std::int32_t>(options.threshold, args, i));
        } else if (!optionsEnded && arg == "--disk-usage") {
            options.diskUsage = true;
        } else if (!optionsEnded && arg == "--hard-links-once") {
            options.linksOnce = true;
        } else if (!optionsEnded && arg == "--one-file-system") {
            options.oneFileSystem = true;
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            return UsageError("unknown option " + std::string(arg));
        } else if (haveStart) {
            return UsageError("extra argument " + std::string(arg));
        } else {
            options.start = arg;
            haveStart = true;
        }
    }
    if (!haveStart || options.start.empty())
        return UsageError("watch needs a start path");
    return options;
}

bool PrintStore(const ItemStore& items, const char* last) {
    OutputBuffer out(stdout);
    for (const ItemPtr& item : items)
        AppendItemLine(out, *item);
    out.Append(last);
    if (const int error = out.Flush()) {
        std::fprintf(stderr, "velmora-bench: cannot write the output: %s\n", std::strerror(error));
        return false;
    }
    std::fflush(stdout);
    return true;
}

double CpuSeconds() {
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Sleeps on the watch's descriptor until it is readable or until is reached.
void WaitFor(const DirWatch& watch, double until) {
    const double seconds = std::max(0.0, until - MonotonicSeconds());
    const int timeout = std::isinf(until) ? -1 : static_cast<int>(std::ceil(std::min(seconds, 86400.0) * 1000));
    pollfd ready { watch.Descriptor(), POLLIN, 0 };
    poll(&ready, 1, timeout);
}

} // namespace

Result<int> WatchCommand(Args args) {
    VELMORA_TRY(const WatchOptions options, ParseOptions(args));
    Global::ClusterSize = options.cluster;
    Global::FileThreshold = options.threshold;
    Global::DiskUsage = options.diskUsage;
    Global::HardLinksOnce = options.linksOnce;
    Global::OneFileSystem = options.oneFileSystem;
    Global::RefreshTime = static_cast<float>(options.refresh);

    ItemStore items;
    HeadlessHost host;
    const std::unique_ptr<DirWatch> watch = MakeDirWatch();
    const std::unique_ptr<DirReader> reader = MakeReadAheadReader(MakeSystemDirReader, options.threads);
    reader->SetWatch(watch.get());
    const double began = MonotonicSeconds();
    ScanStartText(items, host, *reader, options.start);
    while (items.LastPending() != 0)
        ScanPending(items, host, *reader);
    const double scanned = MonotonicSeconds() - began;

    LiveUpdates live(options.settleMs / 1000.0);
    live.MarkUnwatched(watch->Unwatched());
    std::fprintf(stderr, "# scan_seconds=%.3f watched=%zu unwatched=%zu limit=%llu limit_reached=%d\n", scanned,
        watch->Watched(), watch->Unwatched().size(), static_cast<unsigned long long>(watch->Limit()),
        watch->LimitReached() ? 1 : 0);
    if (!PrintStore(items, "# ready\n"))
        return 1;

    char line[256];
    double idleFrom = MonotonicSeconds(), idleCpu = CpuSeconds();
    while (std::fgets(line, sizeof line, stdin)) {
        const double lineAt = MonotonicSeconds();
        std::fprintf(stderr, "# idle_seconds=%.3f idle_cpu_seconds=%.6f\n", lineAt - idleFrom, CpuSeconds() - idleCpu);
        live.Take(watch->Take(), lineAt);
        // What is not watched is recounted at its next round, once.
        constexpr double kNever = HUGE_VAL;
        double round = live.NextUnwatched().value_or(kNever);
        std::size_t recalculated = 0;
        for (;;) {
            const double now = MonotonicSeconds();
            live.Take(watch->Take(), now);
            const double next = live.NextDue(now).value_or(kNever);
            if (now >= next || now >= round) {
                recalculated += live.RunDue(items, host, *reader, *watch, now);
                if (now >= round)
                    round = kNever;
                continue;
            }
            if (!live.Pending() && round == kNever)
                break;
            WaitFor(*watch, std::min(live.Pending() ? next : kNever, round));
        }
        const double exactAfter = MonotonicSeconds() - lineAt;
        std::fprintf(stderr, "# exact_after_seconds=%.3f watched=%zu unwatched=%zu\n", exactAfter, watch->Watched(),
            watch->Unwatched().size());
        char last[64];
        std::snprintf(last, sizeof last, "# updated recalculated=%zu\n", recalculated);
        if (!PrintStore(items, last))
            return 1;
        idleFrom = MonotonicSeconds();
        idleCpu = CpuSeconds();
    }
    return 0;
}

} // namespace velmora
