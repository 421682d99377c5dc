#include "bench/FindOrder.h"

#include "bench/InParallel.h"
#include "bench/ItemOutput.h"

#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

namespace velmora {

namespace {

// Every result numbered through all blocks, block after block: the order
// they were found in.
struct Numbered {
    std::vector<std::uint32_t> first; // each block's first result, and how many there are
    Unfilled<std::uint32_t> blockOf; // each result's block
    Unfilled<std::int64_t> size; // each result's

    explicit Numbered(const std::vector<FoundBlock>& blocks) {
        first.reserve(blocks.size() + 1);
        std::size_t results = 0;
        for (const FoundBlock& block : blocks) {
            first.push_back(static_cast<std::uint32_t>(results));
            results += block.entries.size();
        }
        first.push_back(static_cast<std::uint32_t>(results));
        blockOf = Unfilled<std::uint32_t>(results);
        size = Unfilled<std::int64_t>(results);
    }
    std::size_t Results() const { return first.back(); }
};

// A line's bytes besides its path: two tabs and a type, two numbers, a line feed.
constexpr std::size_t kLineMost = 3 + 20 + 1 + 20 + 1;

bool NeedsEscape(std::string_view text) {
    // No early exit, so the compiler takes many bytes a step.
    bool any = false;
    for (const char c : text)
        any |= (c == '\\') | (c == '\t') | (c == '\n');
    return any;
}

std::size_t EscapedLength(std::string_view text) {
    std::size_t length = text.size();
    for (const char c : text)
        length += (c == '\\') | (c == '\t') | (c == '\n');
    return length;
}

char* Put(char* at, std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

// Each result's line, where it lies with those of its block, a run of blocks
// a part, into a buffer as large as their lines can be.
void Format(const std::vector<FoundBlock>& blocks, Numbered& numbered, Unfilled<iovec>& lineOf, FoundLines& out,
    unsigned threads) {
    const std::size_t parts = numbered.Results() < kParallelLeast ? 1 : 4 * std::max(1u, threads);
    out.text.resize(parts);
    std::vector<std::int64_t> bytes(parts);
    InParallel(parts, threads, [&](std::size_t part) {
        const auto [from, to] = Range(blocks.size(), parts, part);
        std::size_t most = 0;
        for (std::size_t b = from; b < to; ++b) {
            const FoundBlock& block = blocks[b];
            most += block.entries.size() * (EscapedLength(block.Prefix()) + kLineMost)
                + 2 * (block.text.size() - block.prefixLength);
        }
        auto buffer = std::make_unique_for_overwrite<char[]>(most);
        char* at = buffer.get();
        std::string prefix, name;
        for (std::size_t b = from; b < to; ++b) {
            const FoundBlock& block = blocks[b];
            prefix.clear();
            AppendEscaped(prefix, block.Prefix());
            std::uint32_t result = numbered.first[b];
            for (const FoundBlock::Entry& entry : block.entries) {
                numbered.blockOf[result] = static_cast<std::uint32_t>(b);
                numbered.size[result] = entry.size;
                bytes[part] += entry.size;
                char* const line = at;
                at = Put(at, prefix);
                if (NeedsEscape(block.Name(entry))) {
                    name.clear();
                    AppendEscaped(name, block.Name(entry));
                    at = Put(at, name);
                } else {
                    at = Put(at, block.Name(entry));
                }
                at = Put(at, entry.directory ? "\td\t" : "\tf\t");
                at = std::to_chars(at, at + 20, entry.size).ptr;
                *at++ = '\t';
                if (entry.mtime != kNoTime)
                    at = std::to_chars(at, at + 20, entry.mtime).ptr;
                *at++ = '\n';
                lineOf[result++] = { line, static_cast<std::size_t>(at - line) };
            }
        }
        out.text[part] = std::move(buffer);
    });
    for (const std::int64_t some : bytes)
        out.bytes += some;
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
// side by side in `refs` by name (equal names in the order found). A
// reader's block comes by name already.
std::vector<Node> Nodes(
    const std::vector<FoundBlock>& blocks, const Numbered& numbered, Unfilled<std::uint32_t>& refs, unsigned threads) {
    std::vector<ByPrefix> byPrefix(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i)
        byPrefix[i] = { blocks[i].Prefix(), static_cast<std::uint32_t>(i) };
    SortInParallel(
        std::span(byPrefix),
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

// A result where it is printed: by size, then by its place in the paths' order.
struct Record {
    std::int64_t size;
    std::uint32_t rank;
    std::uint32_t result;
};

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
Unfilled<Record> ByPath(const std::vector<FoundBlock>& blocks, const Numbered& numbered, unsigned threads) {
    Unfilled<std::uint32_t> refs;
    const std::vector<Node> nodes = Nodes(blocks, numbered, refs, threads);
    constexpr std::uint32_t kTop = UINT32_MAX;
    std::vector<std::uint32_t> above(nodes.size());
    std::vector<std::uint32_t> open;
    for (std::size_t node = 0; node < nodes.size(); ++node) {
        // The starts lie where their blocks do: one miss each, asked for early.
        if (node + 8 < nodes.size())
            __builtin_prefetch(nodes[node + 8].prefix.data());
        while (!open.empty() && !nodes[node].prefix.starts_with(nodes[open.back()].prefix))
            open.pop_back();
        above[node] = open.empty() ? kTop : open.back();
        open.push_back(static_cast<std::uint32_t>(node));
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
    struct Run {
        std::size_t from, to; // in refs
        std::size_t at; // in the paths' order
    };
    std::vector<Run> runs;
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
    Unfilled<Record> records(placed);
    const std::size_t runParts = PartsFor(placed, threads) == 1 ? 1 : 4 * std::max(1u, threads);
    InParallel(runParts, threads, [&](std::size_t part) {
        const auto [from, to] = Range(runs.size(), runParts, part);
        for (std::size_t r = from; r < to; ++r)
            for (std::size_t i = runs[r].from, at = runs[r].at; i < runs[r].to; ++i, ++at)
                records[at] = { numbered.size[refs[i]], static_cast<std::uint32_t>(at), refs[i] };
    });
    return records;
}

} // namespace

FoundLines OrderedLines(const std::vector<FoundBlock>& blocks, unsigned threads) {
    FoundLines out;
    Numbered numbered(blocks);
    const std::size_t n = numbered.Results();
    Unfilled<iovec> lineOf(n);
    Format(blocks, numbered, lineOf, out, threads);
    Unfilled<Record> records = ByPath(blocks, numbered, threads);
    SortInParallel(
        records.Span(),
        [](const Record& a, const Record& b) { return a.size != b.size ? a.size > b.size : a.rank < b.rank; }, threads);
    out.lines = Unfilled<iovec>(n);
    const std::size_t parts = PartsFor(n, threads);
    InParallel(parts, threads, [&](std::size_t part) {
        const auto [from, to] = Range(n, parts, part);
        for (std::size_t i = from; i < to; ++i)
            out.lines[i] = lineOf[records[i].result];
    });
    return out;
}

} // namespace velmora
