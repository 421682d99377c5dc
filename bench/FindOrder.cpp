#include "bench/FindOrder.h"

#include "bench/ItemOutput.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <functional>
#include <numeric>
#include <string_view>
#include <thread>

namespace velmora {

namespace {

// Below this a sort on one thread is done before threads would start.
constexpr std::size_t kParallelLeast = 1 << 15;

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

std::pair<std::size_t, std::size_t> Range(std::size_t size, std::size_t parts, std::size_t part) {
    return { size * part / parts, size * (part + 1) / parts };
}

std::size_t PartsFor(std::size_t items, unsigned threads) {
    return items < kParallelLeast ? 1 : std::max(1u, threads);
}

// A sample sort: buckets bounded by items of a sample, several a thread so
// an uneven one does not hold up the rest. The items must be distinct under
// `less` for the buckets to come out even.
template <typename T, typename Less> void SortInParallel(std::vector<T>& items, const Less& less, unsigned threads) {
    const std::size_t n = items.size();
    const std::size_t parts = PartsFor(n, threads);
    if (parts == 1) {
        std::sort(items.begin(), items.end(), less);
        return;
    }
    const std::size_t buckets = 4 * parts;
    std::vector<T> sample;
    for (std::size_t i = 0; i < n; i += std::max<std::size_t>(1, n / (buckets * 64)))
        sample.push_back(items[i]);
    std::sort(sample.begin(), sample.end(), less);
    std::vector<T> splitters;
    for (std::size_t b = 1; b < buckets; ++b)
        splitters.push_back(sample[b * sample.size() / buckets]);
    std::vector<std::uint16_t> bucketOf(n);
    std::vector<std::vector<std::size_t>> counts(parts, std::vector<std::size_t>(buckets));
    InParallel(parts, threads, [&](std::size_t part) {
        const auto [from, to] = Range(n, parts, part);
        for (std::size_t i = from; i < to; ++i) {
            const auto b = std::upper_bound(splitters.begin(), splitters.end(), items[i], less) - splitters.begin();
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
    std::vector<T> sorted(n);
    InParallel(parts, threads, [&](std::size_t part) {
        const auto [from, to] = Range(n, parts, part);
        for (std::size_t i = from; i < to; ++i)
            sorted[at[part][bucketOf[i]]++] = items[i];
    });
    InParallel(buckets, threads, [&](std::size_t b) {
        std::sort(sorted.begin() + static_cast<std::ptrdiff_t>(starts[b]),
            sorted.begin() + static_cast<std::ptrdiff_t>(starts[b + 1]), less);
    });
    items.swap(sorted);
}

// The results of one shared start, from all its blocks: refs[from, to).
struct Node {
    std::string_view prefix;
    std::size_t from = 0;
    std::size_t to = 0;
};

struct ByPrefix {
    std::string_view prefix;
    std::uint32_t block;
};

// The blocks' shared starts in byte order, each once, with its results
// side by side in `refs` by name (equal names in the order found).
std::vector<Node> Nodes(const std::vector<FoundBlock>& blocks, std::vector<FoundRef>& refs, unsigned threads) {
    std::vector<ByPrefix> byPrefix(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i)
        byPrefix[i] = { blocks[i].Prefix(), static_cast<std::uint32_t>(i) };
    SortInParallel(
        byPrefix,
        [](const ByPrefix& a, const ByPrefix& b) {
            const int order = a.prefix.compare(b.prefix);
            return order < 0 || (order == 0 && a.block < b.block);
        },
        threads);
    std::vector<Node> nodes;
    std::vector<std::size_t> firstBlock; // in byPrefix
    std::size_t results = 0;
    for (std::size_t i = 0; i < byPrefix.size(); ++i) {
        if (nodes.empty() || nodes.back().prefix != byPrefix[i].prefix) {
            nodes.push_back({ byPrefix[i].prefix, results, results });
            firstBlock.push_back(i);
        }
        results += blocks[byPrefix[i].block].entries.size();
        nodes.back().to = results;
    }
    firstBlock.push_back(byPrefix.size());
    refs.resize(results);
    const auto byName = [&](const FoundRef& a, const FoundRef& b) {
        const FoundBlock& ba = blocks[a.block];
        const FoundBlock& bb = blocks[b.block];
        const int order = ba.Name(ba.entries[a.entry]).compare(bb.Name(bb.entries[b.entry]));
        return order < 0 || (order == 0 && (a.block != b.block ? a.block < b.block : a.entry < b.entry));
    };
    const auto fill = [&](std::size_t node) {
        std::size_t at = nodes[node].from;
        for (std::size_t i = firstBlock[node]; i < firstBlock[node + 1]; ++i) {
            const std::uint32_t block = byPrefix[i].block;
            for (std::size_t entry = 0; entry < blocks[block].entries.size(); ++entry)
                refs[at++] = { block, static_cast<std::uint32_t>(entry) };
        }
    };
    // A directory of many is sorted on every thread, the rest a run of them a thread.
    const std::size_t parts = nodes.size() < 64 ? 1 : 4 * std::max(1u, threads);
    InParallel(parts, threads, [&](std::size_t part) {
        const auto [from, to] = Range(nodes.size(), parts, part);
        for (std::size_t node = from; node < to; ++node) {
            fill(node);
            if (nodes[node].to - nodes[node].from < kParallelLeast)
                std::sort(refs.begin() + static_cast<std::ptrdiff_t>(nodes[node].from),
                    refs.begin() + static_cast<std::ptrdiff_t>(nodes[node].to), byName);
        }
    });
    for (const Node& node : nodes)
        if (node.to - node.from >= kParallelLeast) {
            std::vector<FoundRef> some(refs.begin() + static_cast<std::ptrdiff_t>(node.from),
                refs.begin() + static_cast<std::ptrdiff_t>(node.to));
            SortInParallel(some, byName, threads);
            std::copy(some.begin(), some.end(), refs.begin() + static_cast<std::ptrdiff_t>(node.from));
        }
    return nodes;
}

} // namespace

// A path is its block's shared start and a name that holds no '/'. In the
// paths' byte order the starts come in their own byte order, all those that
// begin with one start following it, and a start's names fall among those:
// a name comes before a longer start S + r exactly when it is less than r,
// which holds a '/' and so differs from every name within its first part.
// So the starts are sorted once, the names within each, and the results are
// put in that order by a walk that keeps the starts open above the one
// reached; the final sort is by size and place in that order, integers only.
std::vector<FoundRef> FindOrder(const std::vector<FoundBlock>& blocks, unsigned threads) {
    std::vector<FoundRef> refs;
    const std::vector<Node> nodes = Nodes(blocks, refs, threads);
    const auto nameOf = [&](const FoundRef& ref) {
        const FoundBlock& block = blocks[ref.block];
        return block.Name(block.entries[ref.entry]);
    };
    std::vector<FoundRef> byPath(refs.size());
    std::size_t placed = 0;
    struct Open {
        std::size_t node;
        std::size_t next; // in refs
    };
    std::vector<Open> open;
    const auto place = [&](Open& from, std::size_t to) {
        std::copy(refs.begin() + static_cast<std::ptrdiff_t>(from.next), refs.begin() + static_cast<std::ptrdiff_t>(to),
            byPath.begin() + static_cast<std::ptrdiff_t>(placed));
        placed += to - from.next;
        from.next = to;
    };
    for (std::size_t node = 0; node < nodes.size(); ++node) {
        const std::string_view prefix = nodes[node].prefix;
        while (!open.empty() && !prefix.starts_with(nodes[open.back().node].prefix)) {
            place(open.back(), nodes[open.back().node].to);
            open.pop_back();
        }
        if (!open.empty()) {
            Open& above = open.back();
            const std::string_view rest = prefix.substr(nodes[above.node].prefix.size());
            const auto first = refs.begin() + static_cast<std::ptrdiff_t>(above.next);
            const auto last = refs.begin() + static_cast<std::ptrdiff_t>(nodes[above.node].to);
            const auto before
                = std::partition_point(first, last, [&](const FoundRef& ref) { return nameOf(ref) < rest; });
            place(above, static_cast<std::size_t>(before - refs.begin()));
        }
        open.push_back({ node, nodes[node].from });
    }
    for (; !open.empty(); open.pop_back())
        place(open.back(), nodes[open.back().node].to);

    struct Key {
        std::int64_t size;
        std::uint32_t rank; // in byPath
    };
    const std::size_t n = byPath.size();
    const std::size_t parts = PartsFor(n, threads);
    std::vector<Key> keys(n);
    InParallel(parts, threads, [&](std::size_t part) {
        const auto [from, to] = Range(n, parts, part);
        for (std::size_t i = from; i < to; ++i)
            keys[i] = { blocks[byPath[i].block].entries[byPath[i].entry].size, static_cast<std::uint32_t>(i) };
    });
    SortInParallel(
        keys, [](const Key& a, const Key& b) { return a.size != b.size ? a.size > b.size : a.rank < b.rank; }, threads);
    std::vector<FoundRef> order(n);
    InParallel(parts, threads, [&](std::size_t part) {
        const auto [from, to] = Range(n, parts, part);
        for (std::size_t i = from; i < to; ++i)
            order[i] = byPath[keys[i].rank];
    });
    return order;
}

std::vector<std::string> FindLines(
    const std::vector<FoundBlock>& blocks, const std::vector<FoundRef>& order, unsigned threads) {
    const std::size_t parts = order.size() < kParallelLeast ? 1 : 4 * std::max(1u, threads);
    std::vector<std::string> lines(parts);
    InParallel(parts, threads, [&](std::size_t part) {
        const auto [from, to] = Range(order.size(), parts, part);
        std::string& out = lines[part];
        out.reserve((to - from) * 128);
        char digits[24];
        const auto number = [&](std::int64_t value) {
            const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
            out.append(digits, end);
        };
        for (std::size_t i = from; i < to; ++i) {
            const FoundBlock& block = blocks[order[i].block];
            const FoundBlock::Entry& one = block.entries[order[i].entry];
            AppendEscaped(out, block.Prefix());
            AppendEscaped(out, block.Name(one));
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
