#include "scan/Live.h"

namespace velmora {

LiveUpdates::LiveUpdates(double settleSeconds)
    : settle_(settleSeconds) { }

void LiveUpdates::Take(const std::vector<WatchChange>& changes, double now) {
    (void)changes;
    (void)now;
}

void LiveUpdates::MarkUnwatched(std::vector<std::string> keys) {
    (void)keys;
}

bool LiveUpdates::Pending() const {
    return false;
}

std::optional<double> LiveUpdates::NextDue(double now) const {
    (void)now;
    return std::nullopt;
}

std::size_t LiveUpdates::RunDue(ItemStore& items, ScanHost& host, DirReader& reader, DirWatch& watch, double now) {
    (void)items;
    (void)host;
    (void)reader;
    (void)watch;
    (void)now;
    return 0;
}

} // namespace velmora
