#pragma once

#include "model/ItemStore.h"
#include "platform/DirReader.h"
#include "platform/DirWatch.h"
#include "scan/ScanHost.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// What the watch saw, turned into directories to recalculate: a change marks
// its directory; a directory is due once no change came for the settle time
// or, while it keeps changing, once RefreshTime seconds passed since its first
// mark. A marked directory below another marked one is covered by it: one
// recalculation for both. The clock is given, so the logic runs the same
// under a test; nothing here waits.
class LiveUpdates {
public:
    explicit LiveUpdates(double settleSeconds = 0.5);
    void Take(const std::vector<WatchChange>& changes, double now);
    // The directories left unwatched, recounted at each RefreshTime from now.
    void MarkUnwatched(std::vector<std::string> keys, double now);
    bool Pending() const;
    std::optional<double> NextDue() const; // when to look again
    // Recalculates what is due (none while the caller says a scan runs), the view left
    // alone; returns how many directories were recalculated. The host's list,
    // status and progress are left alone, and what cannot be read is not asked
    // about. Stop ends the recalculation running; its directory stays due, as does
    // what was due after it. Nothing runs while the store holds a stopped run.
    std::size_t RunDue(ItemStore& items, ScanHost& host, DirReader& reader, DirWatch& watch, double now);

    // The directories due at now, covered ones left out, in key order; what
    // RunDue would recalculate before it looks at the store.
    std::vector<std::string> Due(double now) const;
    // When the next of the unwatched directories is recounted (none: all are watched).
    std::optional<double> NextUnwatched() const;

private:
    struct Mark {
        double first;
        double last;
    };
    bool IsDue(const Mark& mark, double now) const;
    double DueAt(const Mark& mark) const;
    void MarkDirectory(const std::string& key, double now);

    double m_settle;
    std::map<std::string, Mark, std::less<>> m_marks;
    std::optional<Mark> m_overflow; // the roots are recounted
    // Unwatched directories and when each is recounted next.
    std::map<std::string, double, std::less<>> m_unwatched;
};

} // namespace velmora
