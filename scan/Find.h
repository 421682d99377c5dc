#pragma once

#include "base/FileStats.h"
#include "base/FoundBlock.h"
#include "platform/DirReader.h"
#include "scan/FindCriteria.h"
#include "scan/ScanHost.h"
#include "scan/ScanPending.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// One result of a search.
struct Found {
    std::string path; // as the store's keys are (ChildPath of the directory and name)
    bool directory = false;
    std::int64_t size = 0; // by the counting in force; a directory's total
    std::int64_t mtime = kNoTime;
};

// Where a search's results go as they are found.
class FindSink {
public:
    virtual ~FindSink() = default;
    // On the thread that runs the search, in batches; it may move the records out.
    virtual void Add(std::vector<Found>& batch) = 0;
};

// Where a search's results go as blocks of those that share a directory, as
// the readers built them: nothing is copied per result on the way. FindSink
// is fed through this, each block's results made records.
class FoundBlockSink {
public:
    virtual ~FoundBlockSink() = default;
    // On the thread that runs the search, in batches; it may move the blocks out.
    virtual void Add(std::vector<FoundBlock>& blocks) = 0;
};

struct FindSummary {
    RunEnd end = RunEnd::Done; // Cancelled: stopped, the results so far given
    std::uint64_t entries = 0; // entries looked at
    std::uint64_t unreadable = 0; // directories that could not be read (no prompt asked)
};

// Below each start (a start itself is no result), reading the disk as a scan does with
// the reader given (the read-ahead one: every core). Prompts a scan would ask are not
// asked; unreadable directories are counted. host: ClearStop once, then Pump,
// StopRequested, Clock and Counts. The scan goes into a store of the search's own,
// counted by the settings in force; a directory is given once all below it is read.
FindSummary FindOnDisk(
    std::span<const std::string> starts, const FindMatcher& matcher, ScanHost& host, DirReader& reader, FindSink& sink);

FindSummary FindOnDisk(std::span<const std::string> starts, const FindMatcher& matcher, ScanHost& host,
    DirReader& reader, FoundBlockSink& sink);
// The same, the walk's store (empty at the call) left to the caller rather than freed
// here: one about to exit saves the time that takes.
FindSummary FindOnDisk(std::span<const std::string> starts, const FindMatcher& matcher, ScanHost& host,
    DirReader& reader, FoundBlockSink& sink, ItemStore& walked);

// The same in exports read as snapshots (every file is in an export: names, sizes, times
// where it has them; a criterion on times does not hold for a file of unknown time),
// below `below` (empty: everything); a failure to read one names it and why.
// Defined with the snapshots (library velmora_snapshot), which read the exports.
Result<FindSummary> FindInSnapshots(std::span<const std::string> exports, std::string_view below,
    const FindMatcher& matcher, ScanHost& host, FindSink& sink);
Result<FindSummary> FindInSnapshots(std::span<const std::string> exports, std::string_view below,
    const FindMatcher& matcher, ScanHost& host, FoundBlockSink& sink);

// Records of the blocks' results, given to a FindSink in batches of at most a few thousand.
class FoundRecords final : public FoundBlockSink {
public:
    explicit FoundRecords(FindSink& sink)
        : m_sink(sink) { }
    void Add(std::vector<FoundBlock>& blocks) override;

private:
    FindSink& m_sink;
    std::vector<Found> m_batch;
};

} // namespace velmora
