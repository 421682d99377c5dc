#pragma once

#include "platform/DirReader.h"

#include <functional>
#include <memory>

namespace velmora {

// Makes one directory reader; called once for the scan's own thread and once
// for every worker, each of which reads with its own.
using DirReaderFactory = std::function<std::unique_ptr<SharedDirReader>()>;

struct ReadAheadLimits {
    // Entries held ahead of the scan, over all directories read ahead.
    std::size_t heldEntries = 1 << 18;
    // A directory larger than this, or than the held entries' share of
    // every worker, is left to the scan to read itself.
    std::size_t entriesPerDirectory = 1 << 16;
    // Of a directory the scan reads itself: batches of names read ahead of
    // it, and the lengths to read in a batch for the workers to take it.
    std::size_t partsAhead = 16;
    std::size_t splitEntries = 256;
    // Further workers per thread, started while reading waits for the disk.
    unsigned diskWorkers = 3;
};

// A reader whose worker threads read ahead the directories the scan will open
// next: those it was told of last (the pending items at the highest
// positions), each read whole, its entries and their lengths, and then the
// subdirectories found there, as the scan will take them. The scan still
// gets every directory's entries in the kernel's order and every failure where
// it meets it; only the waiting for the disk moves to the workers. A directory
// the scan reads itself still has its lengths read by the workers. With fewer
// than two threads no worker is started and the scan reads itself.
std::unique_ptr<DirReader> MakeReadAheadReader(
    DirReaderFactory factory, unsigned threads, ReadAheadLimits limits = ReadAheadLimits());

} // namespace velmora
