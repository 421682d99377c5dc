#pragma once

#include "model/Item.h"
#include "scan/Find.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// A search's side of a walk (a scan or an import), on the walk's thread: it
// tests what the walk counts itself, takes what the readers found, holds a
// directory until everything below it is read, and hands the results to the
// sink in batches of blocks, the first one at once. The readers' blocks are
// passed on as they are; results met one at a time are gathered into blocks
// by the directory they are in, in the order they came.
class FindCollector {
public:
    // below: only results strictly below it count (empty: all).
    FindCollector(const FindMatcher& matcher, FoundBlockSink& sink, ScanHost& host, std::string below = {});
    ~FindCollector();
    FindCollector(const FindCollector&) = delete;
    FindCollector& operator=(const FindCollector&) = delete;

    const FindMatcher& Matcher() const { return m_matcher; }
    // The test the readers put the files they sum to.
    const std::shared_ptr<const FileTest>& Test() const { return m_test; }

    void Looked(std::uint64_t entries) { m_entries += entries; }
    std::uint64_t Entries() const { return m_entries; }

    // A file the walk counted itself: whether it is a result, and the result.
    bool Wants(std::string_view name, std::int64_t size, std::int64_t mtime) const {
        return m_matcher.Matches(name, false, size, mtime);
    }
    void File(std::string_view path, std::int64_t size, std::int64_t mtime) { Add(path, false, size, mtime); }
    // Files a reader tested (null: none); the block is moved out.
    void Passed(FoundBlock* block);
    // A directory whose total is known now.
    void Directory(std::string_view path, std::int64_t size, std::int64_t mtime);
    // A scanned directory read to its end (or given up) at a position of the
    // store; its total is known once nothing pending lies above that position.
    void DirectoryRead(const ItemPtr& directory, std::size_t position, std::int64_t mtime);
    // The pending item at the highest position now (0: none): the directories
    // above it are complete. A batch waiting long enough goes out too.
    void Settle(std::size_t lastPending);
    // Everything held goes to the sink.
    void Flush();

private:
    void Add(std::string_view path, bool directory, std::int64_t size, std::int64_t mtime);
    void EndLoose();
    void Added();
    void GiveBatch();

    const FindMatcher& m_matcher;
    FoundBlockSink& m_sink;
    ScanHost& m_host;
    const std::string m_below;
    std::shared_ptr<const FileTest> m_test;
    std::uint64_t m_entries = 0;
    std::vector<FoundBlock> m_batch;
    std::size_t m_batchResults = 0;
    // Results met one at a time, of one directory, after those in the batch.
    FoundBlock m_loose;
    bool m_givenAny = false;
    double m_lastGiven = 0;
    struct Held {
        ItemPtr item;
        std::size_t position;
        std::int64_t mtime;
    };
    std::vector<Held> m_held;
};

} // namespace velmora
