#pragma once

#include "readahead/ReadAheadPool.h"

namespace velmora {

// A directory read on the taker's own thread: its names a few batches ahead
// and, where a batch has enough of them, the lengths read by the pool's
// workers meanwhile. So a directory too large to be read ahead whole is
// still read on every core, holding no more than those batches.
class SplitReading {
public:
    SplitReading(SharedDirReader& reader, ReadAheadPool& pool, const ReadAheadLimits& limits)
        : m_reader(reader)
        , m_pool(pool)
        , m_partsAhead(limits.partsAhead)
        , m_splitEntries(limits.splitEntries) { }

    Result<void> Open(std::string_view path, std::size_t rootLength);
    Result<std::span<const DirEntry>> Read();
    void Close();
    bool IsOpen() const { return m_open; }

private:
    void ReadNames();

    SharedDirReader& m_reader;
    ReadAheadPool& m_pool;
    const std::size_t m_partsAhead;
    const std::size_t m_splitEntries;
    bool m_open = false;
    std::string m_path;
    std::deque<PartPtr> m_parts;
    PartPtr m_part; // the batch handed out last
    bool m_ended = false;
    int m_error = 0;
};

} // namespace velmora
