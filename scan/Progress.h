#pragma once

#include "model/ItemStore.h"
#include "scan/ScanCounts.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// What a scan's share done is measured against.
enum class MeasureSource { Inodes, Previous, None };
// "inodes", "previous", "none".
std::string_view SourceName(MeasureSource source);

// The entries (directories and files) each root had when it was last read
// whole, by a scan or from a snapshot, under its absolute path.
class PreviousFigures {
public:
    // Every root of the store, unless something in it is still pending.
    void Keep(ItemStore& items);
    std::optional<std::uint64_t> Entries(std::string_view root) const;

private:
    std::map<std::string, std::uint64_t, std::less<>> m_entries;
};

// Where a scan stands. A fraction only where every root has a measure;
// the time left only once enough is done to tell a rate.
struct ProgressEstimate {
    ScanCounts counts;
    std::optional<double> fraction;
    std::optional<double> secondsLeft;
    MeasureSource source = MeasureSource::None;
};

// The share done of a scan of one or more roots: the entries read so far
// against the used inodes of a root that is the top of its file system, or
// else against the root's previous figures; with several roots, against
// the sum of their measures. The fraction never falls and stays below 1
// until the scan is finished.
class ProgressEstimator {
public:
    // The used inodes of a file system's top; tests put their own here.
    using TopInodes = std::function<std::optional<std::uint64_t>(const std::string& path)>;
    explicit ProgressEstimator(TopInodes topInodes = {});

    // A scan of these roots begins; counts start from zero.
    void Begin(const std::vector<std::string>& roots, const PreviousFigures& previous, double now);
    ProgressEstimate Estimate(double now);
    // The scan has ended: the fraction is 1.
    ProgressEstimate Finished() const;

    // The scan adds here (ScanHost::Counts).
    ScanCounts counts;

private:
    TopInodes m_topInodes;
    std::optional<std::uint64_t> m_measure;
    MeasureSource m_source = MeasureSource::None;
    double m_began = 0;
    double m_fraction = 0;
};

// "about 40 s left", "about 2 min left", "about 1 h 5 min left".
std::string TimeLeftText(double seconds);
// A count with "," between groups of three digits: "1,234,567".
std::string GroupedCount(std::uint64_t count);

} // namespace velmora
