#pragma once

#include "base/Result.h"
#include "model/ItemStore.h"
#include "scan/ScanHost.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velmora {

class FindCollector;

// The countings in force an export holds too little for, so its figures
// are counted without them: gdu writes no directory's own dsize, no ino on a
// file's first link and no dev.
struct CountingsLacked {
    bool diskUsage = false;
    bool linksOnce = false;
    bool oneFileSystem = false;
    bool Any() const { return diskUsage || linksOnce || oneFileSystem; }
};

// What an export says of itself.
struct SnapshotInfo {
    std::string program; // "ncdu", "gdu", "velmora"...
    std::string version;
    std::optional<std::int64_t> timestamp; // seconds since the epoch
    std::string root; // the key of its root in the store
    std::string file; // as it was named when opened
    CountingsLacked lacked;
};

enum class ImportOutcome { Read, RootAlreadyThere, Stopped };

// What reading an export may hold: its items with their paths, the names of
// the open directories' entries (to tell two of one name) and the open
// directories, at most floor bytes and perByte for each byte read so far
// (decompressed). A scan of the tree holds the same items: the floor lets a
// chain of directories some ten thousand deep open, as its paths grow with
// the square of its depth.
struct ImportBudget {
    std::uint64_t floor = std::uint64_t(256) << 20;
    std::uint64_t perByte = 64;
    // Whether the store also holds each directory's own files by type and
    // age, as a scan gathers them; what only wants the figures goes faster.
    bool fileStats = true;
};

struct ImportRead {
    ImportOutcome outcome = ImportOutcome::Read;
    SnapshotInfo info;
};

// Reads an export in the JSON format of ncdu and gdu (major version 1; plain,
// gzip or zstd) into items below the item keyed parent (an empty parent: as
// the store's root). The tree's directories and large files become items as
// a scan of it makes them, by Global::ClusterSize and Global::FileThreshold:
// each file counts its apparent length, a directory that could not be read is
// given up, an excluded one is empty. On any failure items is as it was.
// A host, if given, is pumped while the file is read (by time, by bytes read
// and by entries), and its Stop ends the reading (Stopped, items as they
// were). A name longer than 4,096 bytes, a string longer than 64 KiB and a
// tree that would take more than the budget are refused as they are read.
// A failure is of the file: the system's error, or what is wrong and where
// (the byte offset) in words. A search (find) also looks at every entry,
// and the store then holds directories only, with no statistics.
Result<ImportRead> ImportSnapshot(ItemStore& items, const std::string& file, const Text& parent,
    ScanHost* host = nullptr, const ImportBudget& budget = {}, FindCollector* find = nullptr);

// Reads no further than the name of the export's root: Read with info.root
// the key it would have, or the failure ImportSnapshot meets before it.
Result<ImportRead> ReadSnapshotRoot(const std::string& file, ScanHost* host = nullptr);

} // namespace velmora
