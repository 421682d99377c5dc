#include "bench/FindOrder.h"

#include "bench/ItemOutput.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <functional>
#include <thread>

namespace velmora {

namespace {

// Below this a sort on one thread is done before threads would start.
constexpr std::size_t kParallelLeast = 100000;

// work(part) for every part, on up to `threads` threads taking the next.
void InParallel(std::size_t parts, unsigned threads, const std::function<void(std::size_t)>& work) {
    std::atomic<std::size_t> next { 0 };
    const auto run = [&] {
        for (std::size_t part; (part = next.fetch_add(1)) < parts;)
            work(part);
    };
    std::vector<std::thread> workers;
    for (std::size_t i = 1; i < std::min<std::size_t>(threads, parts); ++i)
        workers.emplace_back(run);
    run();
    for (std::thread& worker : workers)
        worker.join();
}

// The paths share their start, so the eight bytes after what they share
// tell most apart without reaching for the paths themselves.
struct SortKey {
    std::int64_t size;
    std::uint64_t prefix;
    std::uint32_t index;
};

std::size_t SharedStart(const std::vector<Found>& found) {
    if (found.empty())
        return 0;
    const std::string_view first = found.front().path;
    std::size_t shared = first.size();
    for (const Found& one : found) {
        const std::size_t most = std::min(shared, one.path.size());
        std::size_t n = 0;
        while (n < most && first[n] == one.path[n])
            ++n;
        shared = n;
    }
    return shared;
}

std::uint64_t Prefix(std::string_view path, std::size_t from) {
    std::uint64_t prefix = 0;
    for (std::size_t i = 0; i < 8; ++i)
        prefix = prefix << 8 | (from + i < path.size() ? static_cast<unsigned char>(path[from + i]) : 0);
    return prefix;
}

std::pair<std::size_t, std::size_t> Range(std::size_t size, std::size_t parts, std::size_t part) {
    return { size * part / parts, size * (part + 1) / parts };
}

} // namespace

std::vector<std::uint32_t> FindOrder(const std::vector<Found>& found, unsigned threads) {
    const std::size_t n = found.size();
    const std::size_t shared = SharedStart(found);
    const auto before = [&](const SortKey& a, const SortKey& b) {
        if (a.size != b.size)
            return a.size > b.size;
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        // Equal up to here: the rest decides.
        const std::string_view pa = found[a.index].path, pb = found[b.index].path;
        const std::size_t from = std::min({ shared, pa.size(), pb.size() });
        return pa.substr(from) < pb.substr(from);
    };
    const std::size_t parts = n < kParallelLeast ? 1 : std::max(1u, threads);
    std::vector<SortKey> keys(n);
    InParallel(parts, threads, [&](std::size_t part) {
        const auto [from, to] = Range(n, parts, part);
        for (std::size_t i = from; i < to; ++i)
            keys[i] = { found[i].size, Prefix(found[i].path, shared), static_cast<std::uint32_t>(i) };
    });
    std::vector<std::uint32_t> order(n);
    if (parts == 1) {
        std::sort(keys.begin(), keys.end(), before);
        for (std::size_t i = 0; i < n; ++i)
            order[i] = keys[i].index;
        return order;
    }
    // Buckets bounded by keys of a sample, several a thread so an uneven one
    // does not hold up the rest; the keys are distinct, paths being so.
    const std::size_t buckets = 4 * parts;
    std::vector<SortKey> sample;
    for (std::size_t i = 0; i < n; i += std::max<std::size_t>(1, n / (buckets * 64)))
        sample.push_back(keys[i]);
    std::sort(sample.begin(), sample.end(), before);
    std::vector<SortKey> splitters;
    for (std::size_t b = 1; b < buckets; ++b)
        splitters.push_back(sample[b * sample.size() / buckets]);
    std::vector<std::uint16_t> bucketOf(n);
    std::vector<std::vector<std::size_t>> counts(parts, std::vector<std::size_t>(buckets));
    InParallel(parts, threads, [&](std::size_t part) {
        const auto [from, to] = Range(n, parts, part);
        for (std::size_t i = from; i < to; ++i) {
            const auto b = std::upper_bound(splitters.begin(), splitters.end(), keys[i], before) - splitters.begin();
            bucketOf[i] = static_cast<std::uint16_t>(b);
            ++counts[part][static_cast<std::size_t>(b)];
        }
    });
    std::vector<std::size_t> starts(buckets + 1);
    std::vector<std::vector<std::size_t>> at(parts, std::vector<std::size_t>(buckets));
    std::size_t running = 0;
    for (std::size_t b = 0; b < buckets; ++b) {
        starts[b] = running;
        for (std::size_t part = 0; part < parts; ++part) {
            at[part][b] = running;
            running += counts[part][b];
        }
    }
    starts[buckets] = running;
    std::vector<SortKey> sorted(n);
    InParallel(parts, threads, [&](std::size_t part) {
        const auto [from, to] = Range(n, parts, part);
        for (std::size_t i = from; i < to; ++i)
            sorted[at[part][bucketOf[i]]++] = keys[i];
    });
    InParallel(buckets, threads, [&](std::size_t b) {
        const auto first = sorted.begin() + static_cast<std::ptrdiff_t>(starts[b]);
        const auto last = sorted.begin() + static_cast<std::ptrdiff_t>(starts[b + 1]);
        std::sort(first, last, before);
        for (auto key = first; key != last; ++key)
            order[static_cast<std::size_t>(key - sorted.begin())] = key->index;
    });
    return order;
}

void FreeInParallel(std::vector<Found>& found, unsigned threads) {
    const std::size_t parts = found.size() < kParallelLeast ? 1 : std::max(1u, threads);
    InParallel(parts, threads, [&](std::size_t part) {
        const auto [from, to] = Range(found.size(), parts, part);
        for (std::size_t i = from; i < to; ++i)
            std::string().swap(found[i].path);
    });
    found.clear();
}

std::vector<std::string> FindLines(
    const std::vector<Found>& found, const std::vector<std::uint32_t>& order, unsigned threads) {
    const std::size_t parts = order.size() < kParallelLeast ? 1 : 4 * std::max(1u, threads);
    std::vector<std::string> lines(parts);
    InParallel(parts, threads, [&](std::size_t part) {
        const auto [from, to] = Range(order.size(), parts, part);
        std::string& out = lines[part];
        char digits[24];
        const auto number = [&](std::int64_t value) {
            const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
            out.append(digits, end);
        };
        for (std::size_t i = from; i < to; ++i) {
            const Found& one = found[order[i]];
            AppendEscaped(out, one.path);
            out.append(one.directory ? "\td\t" : "\tf\t");
            number(one.size);
            out.push_back('\t');
            if (one.mtime != kNoTime)
                number(one.mtime);
            out.push_back('\n');
        }
    });
    return lines;
}

} // namespace velmora
