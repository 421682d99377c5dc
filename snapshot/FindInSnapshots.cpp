/*
 * Searches exports by reading them with a collector that tests entries against the matcher and
 * hands its finds to the sink. The overload for single records wraps its sink in FoundRecords and
 * calls the block one.
 */
#include "base/Paths.h"
#include "scan/Find.h"
#include "scan/FindCollector.h"
#include "scan/SearchHost.h"
#include "snapshot/OpenSnapshots.h"

namespace velmora {

// Declared with the search on the disk; the exports are read here, a layer up.
Result<FindSummary> FindInSnapshots(std::span<const std::string> exports, std::string_view below,
    const FindMatcher& matcher, ScanHost& host, FindSink& sink) {
    FoundRecords records(sink);
    return FindInSnapshots(exports, below, matcher, host, records);
}

Result<FindSummary> FindInSnapshots(std::span<const std::string> exports, std::string_view below,
    const FindMatcher& matcher, ScanHost& host, FoundBlockSink& sink) {
    FindSummary summary;
    SearchHost quiet(host, summary.unreadable);
    FindCollector collector(matcher, sink, host, below.empty() ? std::string() : RootPath(below));
    ItemStore items;
    // A stop left from an earlier run must not count for this one.
    host.ClearStop();
    const Result<OpenedSnapshots> opened
        = ReadSnapshots(items, quiet, std::vector<std::string>(exports.begin(), exports.end()), &collector);
    // Comes before the error check, so finds gathered before a failure or a stop still go out.
    collector.Flush();
    if (!opened)
        return opened.Error();
    summary.end = opened->stopped ? RunEnd::Cancelled : RunEnd::Done;
    summary.entries = collector.Entries();
    return summary;
}

} // namespace velmora
