#pragma once

#include "model/ItemStore.h"
#include "platform/DirReader.h"
#include "platform/DirWatch.h"
#include "scan/ScanHost.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// What the watch saw, turned into directories to recalculate: a change marks
// its directory; a directory is due once no change came for the settle time
// or, while it keeps changing, once RefreshTime seconds passed since its first
// mark. The clock is given, so the logic runs the same under a test.
class LiveUpdates {
public:
    explicit LiveUpdates(double settleSeconds = 0.5);
    void Take(const std::vector<WatchChange>& changes, double now);
    void MarkUnwatched(std::vector<std::string> keys); // recounted at each RefreshTime
    bool Pending() const;
    std::optional<double> NextDue(double now) const; // when to look again
    // Recalculates what is due (none while the caller says a scan runs), the view left
    // alone; returns how many directories were recalculated.
    std::size_t RunDue(ItemStore& items, ScanHost& host, DirReader& reader, DirWatch& watch, double now);

private:
    double settle_;
};

} // namespace velmora
