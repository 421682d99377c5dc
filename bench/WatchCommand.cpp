/*
 * Scans a tree with a directory watch attached to the reader, prints the store, then keeps it up
 * to date from the watch's changes until standard input ends. One poll waits for the watch, for
 * input and for the next recount due. Each input line is a request: the loop first takes the
 * changes already reported, runs recounts until nothing is pending, and only then prints the store
 * again. Results go to standard output, timings to standard error.
 */
#include "bench/WatchCommand.h"

#include "bench/Counting.h"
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
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

namespace velmora {

namespace {

struct WatchOptions {
    Counting counting;
    // Milliseconds, while the refresh below is in seconds; LiveUpdates is given seconds, so 500
    // becomes 0.5.
    std::uint32_t settleMs = 500;
    std::uint32_t refresh = static_cast<std::uint32_t>(Global::kDefaultRefreshTime);
    unsigned threads = AvailableCores();
    std::string start;
};

Result<WatchOptions> ParseOptions(Args args) {
    WatchOptions options;
    bool haveStart = false;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // The counting options get the first look at each argument; what they don't take falls
        // through to the chain below. After "--" both are skipped, so a start path may begin with
        // a dash.
        if (!optionsEnded) {
            VELMORA_TRY(const bool taken, options.counting.Take(args, i));
            if (taken)
                continue;
        }
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && IsHelp(arg)) {
            return HelpWanted();
        } else if (!optionsEnded && arg == "--settle") {
            VELMORA_CHECK(TakeNumber<std::uint32_t>(options.settleMs, args, i, 0, 3600000));
        } else if (!optionsEnded && arg == "--refresh") {
            VELMORA_CHECK(TakeNumber<std::uint32_t>(options.refresh, args, i, 1, 86400));
        } else if (!optionsEnded && arg == "--threads") {
            // A lone "-" is too short to match and is taken as the start path.
            VELMORA_CHECK(TakeNumber<unsigned>(options.threads, args, i, 1, kMostThreads));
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

// The closing line goes out after the last item, so whoever reads the output knows by it that the
// store is complete. False means the output could not be written, and the command then ends with
// 1.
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

// User and system time of the whole process, all threads together: 1.5 s of user and 0.25 s of
// system time give 1.75.
double CpuSeconds() {
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Infinity lets deadlines be compared and passed to std::min without a special case: now >= kNever
// is false.
constexpr double kNever = HUGE_VAL;

// Milliseconds to poll until the time given (-1: no end).
int TimeoutTo(double until) {
    if (std::isinf(until))
        return -1;
    // A time already past gives 0. Rounding up keeps poll from returning just before the deadline
    // and spinning: 0.0004 s left becomes 1 ms, not 0. The cap of a day, 86,400,000 ms, fits an
    // int; after it the loop simply computes a new wait.
    return static_cast<int>(std::ceil(std::min(std::max(0.0, until - MonotonicSeconds()), 86400.0) * 1000));
}

// Standard input a line at a time, read only when poll says it is ready, so
// that waiting for it and for the watch is one wait.
class Lines {
public:
    // A whole line waits.
    bool Ready() const { return m_text.find('\n') != std::string::npos || (m_ended && !m_text.empty()); }
    // Input may end without a newline. The text left then still counts as a line, so this stays
    // false until Take() has removed it.
    bool Ended() const { return m_ended && m_text.empty(); }
    void Take() {
        const std::size_t end = m_text.find('\n');
        m_text.erase(0, end == std::string::npos ? m_text.size() : end + 1);
    }
    // One read for each call, as a second could block with nothing there. An interrupted read, or
    // one with nothing to give, changes nothing and is tried after the next poll; other errors
    // count as the end of input.
    void Read() {
        char buffer[4096];
        const ssize_t n = read(0, buffer, sizeof buffer);
        if (n > 0)
            m_text.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || (errno != EINTR && errno != EAGAIN))
            m_ended = true;
    }

private:
    // May hold several lines at once: after "a\nb\n" arrives in one read, Ready() is true for two
    // rounds of Take().
    std::string m_text;
    bool m_ended = false;
};

} // namespace

Result<int> WatchCommand(Args args) {
    VELMORA_TRY(const WatchOptions options, ParseOptions(args));
    options.counting.PutInForce();
    Global::RefreshTime = static_cast<float>(options.refresh);

    ItemStore items;
    HeadlessHost host;
    const std::unique_ptr<DirWatch> watch = MakeDirWatch();
    const std::unique_ptr<DirReader> reader = MakeReadAheadReader(MakeSystemDirReader, options.threads);
    // Set before the scan so that the reader has the watch from the first directory on. The reader
    // gets a plain pointer; watch is declared earlier and so outlives it.
    reader->SetWatch(watch.get());
    const double began = MonotonicSeconds();
    ScanStartText(items, host, *reader, options.start);
    while (items.LastPending() != 0)
        ScanPending(items, host, *reader);
    const double scanned = MonotonicSeconds() - began;

    LiveUpdates live(options.settleMs / 1000.0);
    live.MarkUnwatched(watch->Unwatched(), MonotonicSeconds());
    std::fprintf(stderr, "# scan_seconds=%.3f watched=%zu unwatched=%zu limit=%llu limit_reached=%d\n", scanned,
        watch->Watched(), watch->Unwatched().size(), static_cast<unsigned long long>(watch->Limit()),
        watch->LimitReached() ? 1 : 0);
    if (!PrintStore(items, "# ready\n"))
        return 1;

    // Changes are taken and recalculated as they come, as the window does;
    // a line waits until none is pending.
    Lines lines;
    std::size_t recalculated = 0;
    double idleFrom = MonotonicSeconds(), idleCpu = CpuSeconds();
    double lineAt = kNever; // when the line waiting came
    double round = kNever;
    for (;;) {
        const double now = MonotonicSeconds();
        // A finite lineAt means a line is being answered, so further lines stay in the buffer
        // until this one is done.
        if (std::isinf(lineAt) && lines.Ready()) {
            lineAt = now;
            std::fprintf(stderr, "# idle_seconds=%.3f idle_cpu_seconds=%.6f\n", now - idleFrom, CpuSeconds() - idleCpu);
            // Changes made before the line was sent may still lie unread in the watch. Without
            // taking them here, Pending() could be false and the old store would be printed as the
            // answer.
            live.Take(watch->Take(), now);
            // What is not watched is recounted at its next round, once.
            round = live.NextUnwatched().value_or(kNever);
        }
        const double next = live.NextDue().value_or(kNever);
        if (now >= next || now >= round) {
            recalculated += live.RunDue(items, host, *reader, *watch, now);
            if (now >= round)
                round = kNever;
            // Starts over with a fresh time, since the recount may have taken long enough for more
            // to fall due.
            continue;
        }
        if (!std::isinf(lineAt) && !live.Pending() && round == kNever) {
            std::fprintf(stderr, "# exact_after_seconds=%.3f watched=%zu unwatched=%zu\n", now - lineAt,
                watch->Watched(), watch->Unwatched().size());
            char last[64];
            std::snprintf(last, sizeof last, "# updated recalculated=%zu\n", recalculated);
            if (!PrintStore(items, last))
                return 1;
            recalculated = 0;
            lines.Take();
            lineAt = kNever;
            // Idle time starts again after the printing, so that the cost of the answer is not
            // counted as idle CPU.
            idleFrom = MonotonicSeconds();
            idleCpu = CpuSeconds();
            continue;
        }
        if (std::isinf(lineAt) && lines.Ended())
            break;
        pollfd ready[2] = { { watch->Descriptor(), POLLIN, 0 }, { 0, POLLIN, 0 } };
        // Standard input is left out while a line waits. Unread input or its end would make poll
        // return at once each time, and the loop would spin instead of sleeping until the next
        // deadline.
        const int waiting = !std::isinf(lineAt) || lines.Ready() ? 1 : 2;
        if (poll(ready, waiting, TimeoutTo(std::min(next, round))) > 0) {
            if (ready[0].revents)
                live.Take(watch->Take(), MonotonicSeconds());
            // Any event counts, not just POLLIN: a closed pipe may report only a hang-up, and
            // Read() has to run to notice the end.
            if (waiting == 2 && ready[1].revents)
                lines.Read();
        }
    }
    return 0;
}

} // namespace velmora
