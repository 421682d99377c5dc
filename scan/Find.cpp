/*
 * Searches the disk by running the scan's walk with a collector attached. The overload for records
 * wraps its sink in FoundRecords, the one for blocks supplies a store, and both end in the
 * overload that does the work. There the starts are reduced to separate roots, and each is added
 * to the store and walked before the next. Results reach the sink in batches through the
 * collector, whose final flush gives what it still holds.
 */
#include "scan/Find.h"

#include "base/Paths.h"
#include "model/FileCount.h"
#include "scan/FindCollector.h"
#include "scan/SearchHost.h"

#include <algorithm>
#include <climits>

namespace velmora {

namespace {

// As a scan counts, but with every file the readers can sum left to them
// (no file is listed below 2 GiB), no statistics gathered, and the
// directories' own times looked up.
FileRule SearchRule() {
    FileRule rule = RuleInForce();
    rule.below = INT32_MAX;
    rule.fileStats = false;
    rule.directoryTimes = true;
    return rule;
}

// Records go to a FindSink no more at a time than this.
constexpr std::size_t kRecordBatch = 4096;

// Each start once; one inside another is searched with that one.
std::vector<std::string> SearchedRoots(std::span<const std::string> starts) {
    std::vector<std::string> roots;
    for (const std::string& start : starts)
        if (!start.empty())
            roots.push_back(RootPath(start));
    std::vector<std::string> kept;
    for (const std::string& root : roots) {
        // Compared with all the roots, not just those kept so far, so the order of the starts does
        // not matter: given /a/b and then /a, only /a is kept.
        const bool inside
            = std::any_of(roots.begin(), roots.end(), [&](const std::string& other) { return IsBelow(root, other); });
        if (!inside && std::find(kept.begin(), kept.end(), root) == kept.end())
            kept.push_back(root);
    }
    return kept;
}

} // namespace

FindSummary FindOnDisk(std::span<const std::string> starts, const FindMatcher& matcher, ScanHost& host,
    DirReader& reader, FindSink& sink) {
    FoundRecords records(sink);
    return FindOnDisk(starts, matcher, host, reader, records);
}

FindSummary FindOnDisk(std::span<const std::string> starts, const FindMatcher& matcher, ScanHost& host,
    DirReader& reader, FoundBlockSink& sink) {
    ItemStore walked;
    return FindOnDisk(starts, matcher, host, reader, sink, walked);
}

FindSummary FindOnDisk(std::span<const std::string> starts, const FindMatcher& matcher, ScanHost& host,
    DirReader& reader, FoundBlockSink& sink, ItemStore& items) {
    FindSummary summary;
    host.ClearStop();
    SearchHost quiet(host, summary.unreadable);
    FindCollector collector(matcher, sink, host);
    const RunOptions options { .rule = SearchRule(), .find = &collector };
    const std::vector<std::string> roots = SearchedRoots(starts);
    Text parent;
    // Several roots share one parent item, marked done from the start as it is no directory to
    // read; a single root has an empty parent.
    if (roots.size() > 1) {
        auto system = MakeItem();
        system->sPath = Text(kEntireSystem);
        system->bDone = kTrue;
        items.Add(system);
        parent = system->sPath;
    }
    for (const std::string& path : roots) {
        auto root = MakeItem();
        root->sPath = Text(path);
        root->sParent = parent;
        items.Add(root);
        if (ScanPending(items, quiet, reader, options) == RunEnd::Cancelled) {
            summary.end = RunEnd::Cancelled;
            break;
        }
    }
    // Reached after a cancelled walk too, so what was found before the stop is still given.
    collector.Flush();
    summary.entries = collector.Entries();
    return summary;
}

void FoundRecords::Add(std::vector<FoundBlock>& blocks) {
    for (const FoundBlock& block : blocks)
        for (const FoundBlock::Entry& entry : block.entries) {
            m_batch.push_back(Found { block.Path(entry), entry.directory != 0, entry.size, entry.mtime });
            if (m_batch.size() == kRecordBatch) {
                m_sink.Add(m_batch);
                m_batch.clear();
            }
        }
    // The rest goes out before returning, so no record waits for a later call: 5000 results make a
    // batch of 4096 and one of 904.
    if (!m_batch.empty()) {
        m_sink.Add(m_batch);
        m_batch.clear();
    }
}

} // namespace velmora
