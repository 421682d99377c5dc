#include "bench/FindOrder.h"

#include <bit>
#include <string_view>
#include <utility>

namespace velmora {

namespace {

using Numbered = FoundOrder::Numbered;

bool NeedsEscape(std::string_view text) {
    // No early exit, so the compiler takes many bytes a step.
    bool any = false;
    for (const char c : text)
        any |= (c == '\\') | (c == '\t') | (c == '\n');
    return any;
}

// Larger sizes to smaller keys, over every size: an unsigned order that is
// the sizes' reversed.
constexpr std::uint64_t SizeKey(std::int64_t size) {
    return ~(static_cast<std::uint64_t>(size) ^ (std::uint64_t(1) << 63));
}

// Each result's block where the blocks lie, a run of them a thread; the
// results' sizes added up.
std::int64_t Number(const std::vector<FoundBlock>& blocks, Numbered& numbered, unsigned threads) {
    numbered.first.reserve(blocks.size() + 1);
    std::size_t results = 0;
    for (const FoundBlock& block : blocks) {
        numbered.first.push_back(static_cast<std::uint32_t>(results));
        results += block.entries.size();
    }
    numbered.first.push_back(static_cast<std::uint32_t>(results));
    numbered.blockOf = Unfilled<std::uint32_t>(results);
    numbered.plainPrefix.resize(blocks.size());
    const std::size_t parts = results < kParallelLeast ? 1 : 4 * std::max(1u, threads);
    std::vector<std::int64_t> bytes(parts);
    std::vector<Numbered> keys(parts);
    InParallel(parts, threads, [&](std::size_t part) {
        const auto [from, to] = Range(blocks.size(), parts, part);
        // Added up here, and stored once: the parts' sums share cache lines.
        Numbered ownKeys;
        std::int64_t ownBytes = 0;
        for (std::size_t b = from; b < to; ++b) {
            numbered.plainPrefix[b] = !NeedsEscape(blocks[b].Prefix());
            std::uint32_t result = numbered.first[b];
            for (const FoundBlock::Entry& entry : blocks[b].entries) {
                numbered.blockOf[result++] = static_cast<std::uint32_t>(b);
                ownKeys.Key(entry.size);
                ownBytes += entry.size;
            }
        }
        keys[part].keysAny = ownKeys.keysAny;
        keys[part].keysAll = ownKeys.keysAll;
        bytes[part] = ownBytes;
    });
    std::int64_t total = 0;
    for (std::size_t part = 0; part < parts; ++part) {
        total += bytes[part];
        numbered.keysAny |= keys[part].keysAny;
        numbered.keysAll &= keys[part].keysAll;
    }
    return total;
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
    std::uint32_t results;
};

// The blocks' shared starts in byte order, each once, with its results
// side by side in `refs` by name (equal names in the order found). A
// reader's block comes by name already.
std::vector<Node> Nodes(const std::vector<FoundBlock>& blocks, const FoundOrder::Numbered& numbered,
    Unfilled<std::uint32_t>& refs, unsigned threads) {
    std::vector<ByPrefix> byPrefix(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i)
        byPrefix[i] = { blocks[i].Prefix(), static_cast<std::uint32_t>(i), numbered.first[i + 1] - numbered.first[i] };
    SortInParallel(
        std::span(byPrefix),
        [](const ByPrefix& a, const ByPrefix& b) {
            const int order = a.prefix.compare(b.prefix);
            return order < 0 || (order == 0 && a.block < b.block);
        },
        threads);
    // Whether each comes after one of the same start: the strings compared
    // on every thread, so that the starts are then told apart by this alone.
    std::vector<char> same(byPrefix.size());
    const std::size_t sameParts = PartsFor(byPrefix.size(), threads);
    InParallel(sameParts, threads, [&](std::size_t part) {
        const auto [from, to] = Range(byPrefix.size(), sameParts, part);
        for (std::size_t i = std::max<std::size_t>(from, 1); i < to; ++i)
            same[i] = byPrefix[i].prefix == byPrefix[i - 1].prefix;
    });
    std::vector<Node> nodes;
    std::vector<std::size_t> firstBlock; // in byPrefix
    std::size_t results = 0;
    for (std::size_t i = 0; i < byPrefix.size(); ++i) {
        if (i == 0 || !same[i]) {
            nodes.push_back({ byPrefix[i].prefix, results, results });
            firstBlock.push_back(i);
        }
        results += byPrefix[i].results;
        nodes.back().to = results;
    }
    firstBlock.push_back(byPrefix.size());
    refs = Unfilled<std::uint32_t>(results);
    const auto byName = [&](std::uint32_t a, std::uint32_t b) {
        const FoundBlock& ba = blocks[numbered.blockOf[a]];
        const FoundBlock& bb = blocks[numbered.blockOf[b]];
        const int order = ba.Name(ba.entries[a - numbered.first[numbered.blockOf[a]]])
                              .compare(bb.Name(bb.entries[b - numbered.first[numbered.blockOf[b]]]));
        return order < 0 || (order == 0 && a < b);
    };
    const auto sorted = [&](std::size_t node) {
        return firstBlock[node + 1] - firstBlock[node] == 1 && blocks[byPrefix[firstBlock[node]].block].byName;
    };
    const auto span = [&](const Node& node) {
        return std::pair(
            refs.begin() + static_cast<std::ptrdiff_t>(node.from), refs.begin() + static_cast<std::ptrdiff_t>(node.to));
    };
    // A directory of many is sorted on every thread, the rest a run of them a thread.
    const std::size_t parts = nodes.size() < 64 ? 1 : 4 * std::max(1u, threads);
    InParallel(parts, threads, [&](std::size_t part) {
        const auto [from, to] = Range(nodes.size(), parts, part);
        for (std::size_t node = from; node < to; ++node) {
            std::size_t at = nodes[node].from;
            for (std::size_t i = firstBlock[node]; i < firstBlock[node + 1]; ++i) {
                const std::uint32_t block = byPrefix[i].block;
                for (std::uint32_t r = numbered.first[block]; r < numbered.first[block + 1]; ++r)
                    refs[at++] = r;
            }
            if (!sorted(node) && nodes[node].to - nodes[node].from < kParallelLeast) {
                const auto [first, last] = span(nodes[node]);
                std::sort(first, last, byName);
            }
        }
    });
    for (std::size_t node = 0; node < nodes.size(); ++node)
        if (!sorted(node) && nodes[node].to - nodes[node].from >= kParallelLeast) {
            const auto [first, last] = span(nodes[node]);
            SortInParallel(std::span(first, last), byName, threads);
        }
    return nodes;
}

// A path is its block's shared start and a name that holds no '/'. In the
// paths' byte order the starts come in their own byte order, all those that
// begin with one start following it, and a start's names fall among those:
// a name comes before a longer start S + r exactly when it is less than r,
// which holds a '/' and so differs from every name within its first part.
// So the results are put in the paths' order by a walk over the sorted
// starts that keeps those open that the one reached begins with: first the
// open start above each one (its strings alone), then where it cuts that
// start's names (on every thread), then the runs of results in order
// (integers only).
// Runs of results side by side in `refs`, each at its place in the paths' order.
struct Run {
    std::size_t from, to; // in refs
    std::size_t at; // in the paths' order
};
struct PathOrder {
    Unfilled<std::uint32_t> refs;
    std::vector<Run> runs;
};

PathOrder ByPath(const std::vector<FoundBlock>& blocks, const FoundOrder::Numbered& numbered, unsigned threads) {
    PathOrder order;
    Unfilled<std::uint32_t>& refs = order.refs;
    std::vector<Run>& runs = order.runs;
    const std::vector<Node> nodes = Nodes(blocks, numbered, refs, threads);
    constexpr std::uint32_t kTop = UINT32_MAX;
    std::vector<std::uint32_t> above(nodes.size());
    // A run of starts a thread, each keeping those open from the run's first
    // on; one it finds none open above is settled after, in order, against
    // what the runs before left open.
    const std::size_t aboveParts = nodes.size() < 1024 ? 1 : 4 * std::max(1u, threads);
    std::vector<std::vector<std::uint32_t>> leftOpen(aboveParts);
    std::vector<std::vector<std::uint32_t>> unsettled(aboveParts);
    InParallel(aboveParts, threads, [&](std::size_t part) {
        const auto [from, to] = Range(nodes.size(), aboveParts, part);
        // Kept apart from the other parts' until the end: it changes at every start.
        std::vector<std::uint32_t> open;
        for (std::size_t node = from; node < to; ++node) {
            // The starts lie where their blocks do: one miss each, asked for early.
            if (node + 8 < to)
                __builtin_prefetch(nodes[node + 8].prefix.data());
            while (!open.empty() && !nodes[node].prefix.starts_with(nodes[open.back()].prefix))
                open.pop_back();
            if (open.empty())
                unsettled[part].push_back(static_cast<std::uint32_t>(node));
            else
                above[node] = open.back();
            open.push_back(static_cast<std::uint32_t>(node));
        }
        leftOpen[part] = std::move(open);
    });
    std::vector<std::uint32_t> open;
    for (std::size_t part = 0; part < aboveParts; ++part) {
        for (const std::uint32_t node : unsettled[part]) {
            while (!open.empty() && !nodes[node].prefix.starts_with(nodes[open.back()].prefix))
                open.pop_back();
            above[node] = open.empty() ? kTop : open.back();
        }
        open.insert(open.end(), leftOpen[part].begin(), leftOpen[part].end());
    }
    const auto nameOf = [&](std::uint32_t result) {
        const FoundBlock& block = blocks[numbered.blockOf[result]];
        return block.Name(block.entries[result - numbered.first[numbered.blockOf[result]]]);
    };
    std::vector<std::size_t> cut(nodes.size());
    const std::size_t parts = nodes.size() < 1024 ? 1 : 4 * std::max(1u, threads);
    InParallel(parts, threads, [&](std::size_t part) {
        const auto [from, to] = Range(nodes.size(), parts, part);
        for (std::size_t node = from; node < to; ++node) {
            if (above[node] == kTop)
                continue;
            const Node& start = nodes[above[node]];
            const std::string_view rest = nodes[node].prefix.substr(start.prefix.size());
            cut[node]
                = static_cast<std::size_t>(std::partition_point(refs.begin() + start.from, refs.begin() + start.to,
                                               [&](std::uint32_t result) { return nameOf(result) < rest; })
                    - refs.begin());
        }
    });
    std::vector<std::size_t> next(nodes.size()); // of each open start, in refs
    std::size_t placed = 0;
    const auto place = [&](std::uint32_t node, std::size_t to) {
        if (to > next[node]) {
            runs.push_back({ next[node], to, placed });
            placed += to - next[node];
            next[node] = to;
        }
    };
    open.clear();
    for (std::size_t node = 0; node < nodes.size(); ++node) {
        while (!open.empty() && open.back() != above[node]) {
            place(open.back(), nodes[open.back()].to);
            open.pop_back();
        }
        if (above[node] != kTop)
            place(above[node], cut[node]);
        next[node] = nodes[node].from;
        open.push_back(static_cast<std::uint32_t>(node));
    }
    for (; !open.empty(); open.pop_back())
        place(open.back(), nodes[open.back()].to);
    return order;
}

} // namespace

void FoundOrder::Numbering::Add(const std::vector<FoundBlock>& blocks) {
    Numbered& numbered = m_numbered;
    if (numbered.first.empty())
        numbered.first.push_back(0);
    const std::size_t from = numbered.plainPrefix.size();
    std::size_t result = numbered.first.back();
    std::size_t results = result;
    for (std::size_t b = from; b < blocks.size(); ++b)
        results += blocks[b].entries.size();
    numbered.blockOf.Grow(results);
    for (std::size_t b = from; b < blocks.size(); ++b) {
        numbered.plainPrefix.push_back(!NeedsEscape(blocks[b].Prefix()));
        for (const FoundBlock::Entry& entry : blocks[b].entries) {
            numbered.blockOf[result++] = static_cast<std::uint32_t>(b);
            numbered.Key(entry.size);
            m_bytes += entry.size;
        }
        numbered.first.push_back(static_cast<std::uint32_t>(result));
    }
}

FoundOrder::FoundOrder(const std::vector<FoundBlock>& blocks, unsigned threads)
    : m_blocks(blocks) {
    m_bytes = Number(blocks, m_numbered, threads);
    Order(threads);
}

FoundOrder::FoundOrder(const std::vector<FoundBlock>& blocks, Numbering numbering, unsigned threads)
    : m_blocks(blocks) {
    numbering.Add(blocks);
    m_numbered = std::move(numbering.m_numbered);
    m_bytes = numbering.m_bytes;
    Order(threads);
}

void FoundOrder::Numbered::Key(std::int64_t size) {
    const std::uint64_t key = SizeKey(size);
    keysAny |= key;
    keysAll &= key;
}

namespace {

// An item of the sort by size: the bits of its key that vary, and its result.
// Most often they fit in one word (sizes rounded to clusters, below 16 TiB).
struct Packed {
    using Item = std::uint64_t;
    static Item Make(std::uint32_t result, std::uint64_t key) { return key << 32 | result; }
    static std::uint64_t Key(Item item) { return item >> 32; }
    static std::uint32_t Result(Item item) { return static_cast<std::uint32_t>(item); }
};
struct Wide {
    struct Item {
        std::uint64_t key;
        std::uint32_t result;
    };
    static Item Make(std::uint32_t result, std::uint64_t key) { return { key, result }; }
    static std::uint64_t Key(const Item& item) { return item.key; }
    static std::uint32_t Result(const Item& item) { return item.result; }
};

// The results that produce gives in the paths' order, by key, equal keys
// keeping that order: a radix sort over the bits [low, high) of the keys
// alone, a few bits a pass, each pass counted and then scattered on every
// thread. No comparison, and no rank to carry.
template <typename As, typename Produce>
void SortByKey(std::size_t n, const Produce& produce, unsigned low, unsigned high, Unfilled<std::uint32_t>& order,
    unsigned threads) {
    using Item = typename As::Item;
    const unsigned span = high - low;
    const unsigned passes = (span + 10) / 11;
    const unsigned bits = (span + passes - 1) / passes;
    const std::size_t buckets = std::size_t(1) << bits;
    const std::uint64_t spanMask = span == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << span) - 1;
    const auto digit = [&](const Item& item, unsigned pass) {
        return static_cast<std::size_t>((As::Key(item) >> (pass * bits)) & (buckets - 1));
    };
    const std::size_t parts = PartsFor(n, threads);
    Unfilled<Item> items(n);
    Unfilled<Item> other(passes > 1 ? n : 0);
    std::vector<std::vector<std::size_t>> at(parts, std::vector<std::size_t>(buckets));
    // The first pass counted as the items are made.
    InParallel(parts, threads, [&](std::size_t part) {
        const auto [from, to] = Range(n, parts, part);
        std::size_t i = from;
        std::vector<std::size_t>& count = at[part];
        produce(from, to, [&](std::uint32_t result, std::uint64_t key) {
            const Item item = As::Make(result, (key >> low) & spanMask);
            items[i++] = item;
            ++count[digit(item, 0)];
        });
    });
    for (unsigned pass = 0; pass < passes; ++pass) {
        if (pass > 0)
            InParallel(parts, threads, [&](std::size_t part) {
                const auto [from, to] = Range(n, parts, part);
                std::vector<std::size_t>& count = at[part];
                std::fill(count.begin(), count.end(), 0);
                for (std::size_t i = from; i < to; ++i)
                    ++count[digit(items[i], pass)];
            });
        std::size_t running = 0;
        for (std::size_t b = 0; b < buckets; ++b)
            for (std::size_t part = 0; part < parts; ++part)
                running += std::exchange(at[part][b], running);
        const bool last = pass + 1 == passes;
        InParallel(parts, threads, [&](std::size_t part) {
            const auto [from, to] = Range(n, parts, part);
            std::vector<std::size_t>& next = at[part];
            for (std::size_t i = from; i < to; ++i) {
                const Item& item = items[i];
                const std::size_t place = next[digit(item, pass)]++;
                if (last)
                    order[place] = As::Result(item);
                else
                    other[place] = item;
            }
        });
        if (!last)
            std::swap(items, other);
    }
}

} // namespace

void FoundOrder::Order(unsigned threads) {
    const std::vector<FoundBlock>& blocks = m_blocks;
    const PathOrder byPath = ByPath(blocks, m_numbered, threads);
    const std::size_t n = m_numbered.first.back();
    // take(result, key) for the results at the places [from, to) of the paths' order.
    const auto produce = [&](std::size_t from, std::size_t to, const auto& take) {
        if (from >= to)
            return;
        auto run = std::upper_bound(byPath.runs.begin(), byPath.runs.end(), from, [](std::size_t rank, const Run& r) {
            return rank < r.at;
        }) - 1;
        for (std::size_t rank = from; rank < to; ++run)
            for (std::size_t i = run->from + (rank - run->at); i < run->to && rank < to; ++i, ++rank) {
                const std::uint32_t result = byPath.refs[i];
                const std::uint32_t b = m_numbered.blockOf[result];
                take(result, SizeKey(blocks[b].entries[result - m_numbered.first[b]].size));
            }
    };
    m_order = Unfilled<std::uint32_t>(n);
    const std::uint64_t varying = m_numbered.keysAny & ~m_numbered.keysAll;
    if (varying == 0) {
        // One size for all: the paths' order is the order.
        const std::size_t parts = PartsFor(n, threads);
        InParallel(parts, threads, [&](std::size_t part) {
            const auto [from, to] = Range(n, parts, part);
            std::size_t i = from;
            produce(from, to, [&](std::uint32_t result, std::uint64_t) { m_order[i++] = result; });
        });
        return;
    }
    const auto low = static_cast<unsigned>(std::countr_zero(varying));
    const auto high = static_cast<unsigned>(64 - std::countl_zero(varying));
    if (high - low <= 32)
        SortByKey<Packed>(n, produce, low, high, m_order, threads);
    else
        SortByKey<Wide>(n, produce, low, high, m_order, threads);
}

} // namespace velmora
