#pragma once

#include "base/Result.h"
#include "scan/ScanHost.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// One export of a history folder, known from its head: read no further than
// its root's name.
struct HistoryEntry {
    std::string file; // the folder's path joined with the file's name
    std::string root; // the key of its root in a store
    std::string program; // "velmora", "ncdu", "gdu"...
    // The export's timestamp, or where it has none the file's modification
    // time (timeFromFile), in seconds since the epoch.
    std::int64_t time = 0;
    bool timeFromFile = false;
    // The file's modification time in nanoseconds: it orders exports of one
    // second, as tools that write a second's timestamp make them.
    std::int64_t modifiedNs = 0;
};

// A file of the folder left out, and why, in words for the user.
struct HistorySkip {
    std::string file;
    std::string why;
};

// A folder's exports in time order (by time, then modifiedNs, then file
// name), and its other files: those that are no export (or cannot be read)
// with the reason. Directories and other non-regular files below the folder
// are not looked at. A failure is of the folder itself.
struct HistoryFolder {
    std::vector<HistoryEntry> exports;
    std::vector<HistorySkip> skipped;
};
Result<HistoryFolder> ListHistoryFolder(const std::string& folder, ScanHost* host = nullptr);

// For each path, the deepest root of the folder's exports that is the path
// or above it; a path under none has none. Sorted, each root once.
std::vector<std::string> RootsForPaths(const HistoryFolder& folder, const std::vector<std::string>& paths);

struct HistoryProgress {
    std::size_t done = 0; // exports read so far
    std::size_t total = 0; // exports of the roots to be read
    std::string file; // the one being read now
};

// An item's figures in one snapshot.
struct HistoryPoint {
    std::size_t snapshot = 0; // index in History::Snapshots()
    std::int64_t time = 0;
    bool present = false; // false: the snapshot has no item of this path
    double size = 0;
    std::int32_t files = 0; // a listed file is one file
};

// What a folder of snapshots says of every directory and listed file of some
// roots over time: a series per path, never the stores.
class History {
public:
    History();
    ~History();
    History(History&&) noexcept;
    History& operator=(History&&) noexcept;

    // The exports read, in time order.
    const std::vector<HistoryEntry>& Snapshots() const { return m_snapshots; }
    // The folder's files left out: of other roots, no export, or failing to
    // read (the reader's message).
    const std::vector<HistorySkip>& Skipped() const { return m_skipped; }
    // The roots asked for, sorted.
    const std::vector<std::string>& Roots() const { return m_roots; }
    // The deepest of Roots() that path is or is below; empty if none.
    std::string_view RootOf(std::string_view path) const;
    // One point per snapshot of path's root, in time order; none for a path
    // under no root.
    std::vector<HistoryPoint> SeriesOf(std::string_view path) const;
    // Read to the end, or stopped by the host (then Snapshots() holds those
    // read before the stop).
    bool Stopped() const { return m_stopped; }
    // Distinct paths over all snapshots.
    std::size_t Paths() const;
    // About what the series take in memory: their figures, the paths and
    // the map of paths.
    std::size_t SeriesBytes() const;

private:
    friend History ReadHistory(const HistoryFolder&, const std::vector<std::string>&, ScanHost*,
        const std::function<void(const HistoryProgress&)>&);
    struct Series;
    std::vector<HistoryEntry> m_snapshots;
    std::vector<HistorySkip> m_skipped;
    std::vector<std::string> m_roots;
    std::unique_ptr<Series> m_series;
    bool m_stopped = false;
};

// Reads the folder's exports of the roots (an export of any other root is
// skipped, and so named), by Global::ClusterSize and Global::FileThreshold,
// holding one store at a time. An export that fails to read is skipped with
// the reader's message. The host, if given, is pumped while an export is
// read and its Stop ends the reading; progress, if given, is told before
// each export. Both are called on the calling thread only, so the reading
// may run on a thread of its own with a host made for that.
History ReadHistory(const HistoryFolder& folder, const std::vector<std::string>& roots, ScanHost* host = nullptr,
    const std::function<void(const HistoryProgress&)>& progress = {});

} // namespace velmora
