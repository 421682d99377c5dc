#pragma once

#include "base/FoundBlock.h"
#include "bench/InParallel.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include <sys/uio.h>

namespace velmora {

// A search's results in the order velmora-bench find prints them: largest
// first, then by the paths' bytes, equal paths in the order found. For the
// millions a search may find, on every thread, the paths' strings compared
// only between directories and within one, never per result.
class FoundOrder {
public:
    FoundOrder(const std::vector<FoundBlock>& blocks, unsigned threads);
    class Numbering;
    // With the blocks numbered as they came (those not yet, here).
    FoundOrder(const std::vector<FoundBlock>& blocks, Numbering numbering, unsigned threads);

    std::size_t Results() const { return m_order.size(); }
    std::int64_t Bytes() const { return m_bytes; }

    // The lines `path<TAB>f|d<TAB>size<TAB>mtime` in that order, formatted
    // on every thread a run at a time into the same buffers, each run handed
    // to write; 0, or the first errno write gave.
    using Write = std::function<int(std::span<iovec>)>;
    int WriteLines(const Write& write, unsigned threads) const;

    // Every result numbered through all blocks, block after block: the
    // order they were found in.
    struct Numbered {
        std::vector<std::uint32_t> first; // each block's first result, and how many there are
        Unfilled<std::uint32_t> blockOf; // each result's block
        std::vector<char> plainPrefix; // each block's: its start needs no escape
        // The bits that any of the results' keys by size has set, and those
        // all have: the sort by size looks only at the bits that differ.
        std::uint64_t keysAny = 0;
        std::uint64_t keysAll = ~std::uint64_t(0);
        void Key(std::int64_t size);
    };
    // The numbering done a batch at a time while a search runs, on the
    // thread that takes its results and would otherwise wait for them.
    class Numbering {
    public:
        // The blocks past those numbered already.
        void Add(const std::vector<FoundBlock>& blocks);

    private:
        friend class FoundOrder;
        Numbered m_numbered;
        std::int64_t m_bytes = 0;
    };

private:
    void Order(unsigned threads);

    const std::vector<FoundBlock>& m_blocks;
    Numbered m_numbered;
    Unfilled<std::uint32_t> m_order; // the results as printed
    std::int64_t m_bytes = 0;
};

} // namespace velmora
