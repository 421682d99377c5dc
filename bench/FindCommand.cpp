/*
 * Runs one search from its arguments to its printed result. The arguments become search criteria
 * and a place to look, either export files or a start path on disk, and the matcher built from
 * them is handed to whichever search applies. That search delivers batches of found blocks to a
 * collector, which numbers them as they arrive, and the ordering step then takes over both blocks
 * and numbering. Lines go straight to the output descriptor, bypassing stdio, with the summary
 * last. Everything large hangs from one global pointer that is set before the search starts.
 */
#include "bench/FindCommand.h"

#include "bench/FindOrder.h"
#include "bench/HeadlessHost.h"
#include "bench/PeakMemory.h"
#include "model/Global.h"
#include "platform/Cpu.h"
#include "readahead/ReadAheadReader.h"
#include "scan/Find.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <cerrno>
#include <climits>
#include <memory>
#include <span>

#include <malloc.h>
#include <sys/uio.h>
#include <unistd.h>

namespace velmora {

namespace {

// The largest array glibc takes from the heap rather than maps, and the free
// memory it keeps rather than gives back.
constexpr int kHeapArraysUpTo = 32 << 20;
// 1 GiB, against 32 MiB above; mallopt takes an int, so 1 << 31 would no longer fit.
constexpr int kKeptFreeUpTo = 1 << 30;

struct FindOptions {
    FindCriteria criteria;
    std::vector<std::string> imports;
    std::string start;
    unsigned threads = AvailableCores();
};

// A failure comes back as a usage error led by the option's name, as in "--newer: " and then the
// reason.
Result<std::int64_t> Date(std::string_view option, std::string_view text) {
    Result<std::int64_t> midnight = LocalMidnight(text);
    if (!midnight)
        return UsageError(std::string(option) + ": " + midnight.Error().Reason());
    return midnight;
}

// Repeated --name and --import options add up, while a repeated size, date or type replaces the
// one before.
Result<FindOptions> ParseOptions(Args args) {
    FindOptions options;
    FindCriteria& criteria = options.criteria;
    bool haveStart = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (IsHelp(arg))
            return HelpWanted();
        if (arg == "--name") {
            VELMORA_CHECK(TakeValue(criteria.wildcards.emplace_back(), args, i));
        } else if (arg == "--regex") {
            VELMORA_CHECK(TakeValue(criteria.regex, args, i));
        } else if (arg == "--contains") {
            VELMORA_CHECK(TakeValue(criteria.contains, args, i));
        } else if (arg == "--ignore-case") {
            criteria.ignoreCase = true;
        } else if (arg == "--min-size" || arg == "--max-size") {
            std::int64_t size = 0;
            VELMORA_CHECK(TakeNumber<std::int64_t>(size, args, i, 0));
            (arg == "--min-size" ? criteria.minSize : criteria.maxSize) = size;
        } else if (arg == "--newer" || arg == "--older") {
            // `arg` is a view of its own, so it still names the option after the index has been
            // handed on to fetch the value.
            VELMORA_TRY(const std::string_view text, OptionValue(args, i));
            VELMORA_TRY(const std::int64_t time, Date(arg, text));
            (arg == "--newer" ? criteria.newer : criteria.older) = time;
        } else if (arg == "--type") {
            VELMORA_TRY(const std::string_view type, OptionValue(args, i));
            if (type != "f" && type != "d")
                return UsageError("--type takes f or d, not " + std::string(type));
            criteria.what = type == "f" ? FindWhat::Files : FindWhat::Directories;
        } else if (arg == "--cluster") {
            // This and the three switches below write the global settings during parsing, so they
            // are in force before anything is scanned, and stay changed even if a later argument
            // is refused.
            VELMORA_CHECK(TakeNumber<std::int32_t>(Global::ClusterSize, args, i));
        } else if (arg == "--disk-usage") {
            Global::DiskUsage = true;
        } else if (arg == "--hard-links-once") {
            Global::HardLinksOnce = true;
        } else if (arg == "--one-file-system") {
            Global::OneFileSystem = true;
        } else if (arg == "--threads") {
            VELMORA_CHECK(TakeNumber<unsigned>(options.threads, args, i, 1, kMostThreads));
        } else if (arg == "--import") {
            VELMORA_CHECK(TakeValue(options.imports.emplace_back(), args, i));
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" does not get here, as the test asks for more than one character; it is
            // taken as the start path.
            return UsageError("unknown option " + std::string(arg));
        } else if (haveStart) {
            return UsageError("extra argument " + std::string(arg));
        } else {
            // The flag, not the string, records that a start was given: after an empty argument a
            // second one is still refused as extra.
            options.start = arg;
            haveStart = true;
        }
    }
    // With imports an empty start is allowed.
    if (options.imports.empty() && options.start.empty())
        return UsageError("find needs a start path or --import");
    return options;
}

// The results as they come, and when the first came.
class Collected final : public FoundBlockSink {
public:
    explicit Collected(std::chrono::steady_clock::time_point began)
        : m_began(began) { }
    // Takes over the batch's blocks. The first batch is swapped in whole and leaves the caller an
    // empty vector; later ones are moved element by element and leave the caller's vector at its
    // old length. Nothing is locked here, so calls must not overlap.
    void Add(std::vector<FoundBlock>& batch) override {
        if (firstMs < 0)
            firstMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_began).count();
        if (blocks.empty())
            blocks.swap(batch);
        else
            blocks.insert(blocks.end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
        // Gets all blocks so far but numbers just the new ones: with 3 numbered and 2 added, it
        // goes on from index 3. Blocks must therefore only be appended, never reordered or
        // removed.
        numbering.Add(blocks);
    }
    std::vector<FoundBlock> blocks;
    FoundOrder::Numbering numbering;
    // Negative until the first batch arrives.
    double firstMs = -1;

private:
    std::chrono::steady_clock::time_point m_began;
};

// What a search built stays until the process ends, reachable from here: the
// exit takes the memory back at once, where freeing a million results that
// the readers' threads made would take a while, their arenas locking one
// another; so do the walk's store and the readers.
struct Kept {
    std::unique_ptr<ItemStore> walked;
    std::unique_ptr<DirReader> reader;
    std::unique_ptr<Collected> found;
    std::unique_ptr<FoundOrder> order;
    std::string summary;
};
Kept* g_kept = nullptr;

// In as few calls as the system takes; 0 or the errno.
int WriteAll(int fd, std::span<iovec> vectors) {
    std::size_t first = 0;
    while (first < vectors.size()) {
        // writev refuses more than IOV_MAX pieces in one call, so a longer list goes out in
        // several.
        const int count = static_cast<int>(std::min<std::size_t>(vectors.size() - first, IOV_MAX));
        const ssize_t written = writev(fd, vectors.data() + first, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // Past what went out whole, and into a line cut short.
        auto left = static_cast<std::size_t>(written);
        // With pieces of 10, 20 and 30 bytes and 25 written, the first is passed and 15 remain, so
        // the second is left with its last 5 bytes. The >= also steps over empty pieces, which
        // would otherwise keep the outer loop going forever.
        for (; first < vectors.size() && left >= vectors[first].iov_len; ++first)
            left -= vectors[first].iov_len;
        if (left > 0) {
            // Changes the caller's array, so the pieces cannot be written a second time from it.
            vectors[first].iov_base = static_cast<char*>(vectors[first].iov_base) + left;
            vectors[first].iov_len -= left;
        }
    }
    return 0;
}

} // namespace

Result<int> FindCommand(Args args) {
    VELMORA_TRY(FindOptions options, ParseOptions(args));
    Result<std::shared_ptr<const FindMatcher>> matcher = FindMatcher::Make(std::move(options.criteria));
    if (!matcher)
        return UsageError(matcher.Error().Reason());

    // A search makes big arrays a few times over, each once: from the heap
    // rather than mapped each time, those freed are used again, not faulted
    // in afresh page by page by every thread at once.
    mallopt(M_MMAP_THRESHOLD, kHeapArraysUpTo);
    mallopt(M_TRIM_THRESHOLD, kKeptFreeUpTo);
    HeadlessHost host;
    const auto began = std::chrono::steady_clock::now();
    g_kept = new Kept { std::make_unique<ItemStore>(), {}, std::make_unique<Collected>(began), {}, {} };
    Collected& sink = *g_kept->found;
    FindSummary summary;
    if (!options.imports.empty()) {
        Result<FindSummary> searched = FindInSnapshots(options.imports, options.start, **matcher, host, sink);
        if (!searched) {
            std::fprintf(stderr, "velmora-bench: %s\n", searched.Error().Message().c_str());
            return 1;
        }
        summary = *searched;
    } else {
        g_kept->reader = MakeReadAheadReader(MakeSystemDirReader, options.threads);
        const std::string starts[] = { options.start };
        summary = FindOnDisk(starts, **matcher, host, *g_kept->reader, sink, *g_kept->walked);
        // Unreadable directories are reported but do not change the exit code.
        if (summary.unreadable)
            std::fprintf(stderr, "velmora-bench: %llu directories could not be read\n",
                static_cast<unsigned long long>(summary.unreadable));
    }
    g_kept->order = std::make_unique<FoundOrder>(sink.blocks, std::move(sink.numbering), options.threads);
    const FoundOrder& order = *g_kept->order;
    // Taken once the results are in order and before any line is written, so output time is not
    // counted.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

    char line[256];
    std::snprintf(line, sizeof line,
        "# matches=%zu bytes=%lld entries=%llu unreadable=%llu seconds=%.3f first_ms=%.1f peak_rss_kib=%ld%s\n",
        order.Results(), static_cast<long long>(order.Bytes()), static_cast<unsigned long long>(summary.entries),
        static_cast<unsigned long long>(summary.unreadable), seconds, std::max(sink.firstMs, 0.0), PeakRssKiB(),
        summary.end == RunEnd::Cancelled ? " stopped" : "");
    g_kept->summary = line;
    iovec last[] = { { g_kept->summary.data(), g_kept->summary.size() } };
    // The lines bypass stdio's buffer; text still waiting there would otherwise come out after
    // them.
    std::fflush(stdout);
    int error
        = order.WriteLines([](std::span<iovec> pieces) { return WriteAll(STDOUT_FILENO, pieces); }, options.threads);
    // The summary follows only if every line went out, so its presence marks complete output.
    if (!error)
        error = WriteAll(STDOUT_FILENO, last);
    if (error) {
        std::fprintf(stderr, "velmora-bench: cannot write the output: %s\n", std::strerror(error));
        return 1;
    }
    return 0;
}

} // namespace velmora
