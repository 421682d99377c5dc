#include "bench/FindOrder.h"

#include <string_view>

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

// Each result's block and size where the blocks lie, a run of them a thread;
// the results' sizes added up.
std::int64_t Number(const std::vector<FoundBlock>& blocks, Numbered& numbered, unsigned threads) {
    numbered.first.reserve(blocks.size() + 1);
    std::size_t results = 0;
    for (const FoundBlock& block : blocks) {
        numbered.first.push_back(static_cast<std::uint32_t>(results));
        results += block.entries.size();
    }
    numbered.first.push_back(static_cast<std::uint32_t>(results));
    numbered.blockOf = Unfilled<std::uint32_t>(results);
    numbered.size = Unfilled<std::int64_t>(results);
    numbered.plainPrefix.resize(blocks.size());
    const std::size_t parts = results < kParallelLeast ? 1 : 4 * std::max(1u, threads);
    std::vector<std::int64_t> bytes(parts);
    InParallel(parts, threads, [&](std::size_t part) {
        const auto [from, to] = Range(blocks.size(), parts, part);
        for (std::size_t b = from; b < to; ++b) {
            numbered.plainPrefix[b] = !NeedsEscape(blocks[b].Prefix());
            std::uint32_t result = numbered.first[b];
            for (const FoundBlock::Entry& entry : blocks[b].entries) {
                numbered.blockOf[result] = static_cast<std::uint32_t>(b);
                numbered.size[result++] = entry.size;
                bytes[part] += entry.size;
            }
        }
    });
    std::int64_t total = 0;
    for (const std::int64_t some : bytes)
        total += some;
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
        std::vector<std::uint32_t>& open = leftOpen[part];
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
    numbered.size.Grow(results);
    for (std::size_t b = from; b < blocks.size(); ++b) {
        numbered.plainPrefix.push_back(!NeedsEscape(blocks[b].Prefix()));
        for (const FoundBlock::Entry& entry : blocks[b].entries) {
            numbered.blockOf[result] = static_cast<std::uint32_t>(b);
            numbered.size[result++] = entry.size;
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

void FoundOrder::Order(unsigned threads) {
    const std::vector<FoundBlock>& blocks = m_blocks;
    const PathOrder byPath = ByPath(blocks, m_numbered, threads);
    // Then by size, and by place in the paths' order: integers only.
    const auto produce = [&](std::size_t from, std::size_t to, const auto& take) {
        if (from >= to)
            return;
        auto run = std::upper_bound(byPath.runs.begin(), byPath.runs.end(), from, [](std::size_t rank, const Run& r) {
            return rank < r.at;
        }) - 1;
        for (std::size_t rank = from; rank < to; ++run)
            for (std::size_t i = run->from + (rank - run->at); i < run->to && rank < to; ++i, ++rank)
                take(Record { m_numbered.size[byPath.refs[i]], static_cast<std::uint32_t>(rank), byPath.refs[i] });
    };
    m_records = SortProduced<Record>(
        m_numbered.first.back(), produce,
        [](const Record& a, const Record& b) { return a.size != b.size ? a.size > b.size : a.rank < b.rank; }, threads);
}

} // namespace velmora
