#pragma once

#include "readahead/DiskWait.h"
#include "readahead/HandOver.h"
#include "readahead/HeldBudget.h"
#include "readahead/ReadAheadReader.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora {

// Entries copied out of a reader's buffer, their names kept together.
struct EntryList {
    std::string names;
    std::vector<DirEntry> entries; // names point into `names`

    void Append(std::span<const DirEntry> batch);
};

// How workers reach the directories below one root: by the path of the
// descriptor the scan's reader resolved the root to for the run, so every
// thread reads the same tree should a link in the root be turned elsewhere.
struct RootRef {
    std::string path; // as the directories' paths begin with it
    std::string alias; // empty: by the paths themselves
    std::uint64_t device = 0; // 0: unknown
};
using RootPtr = std::shared_ptr<const RootRef>;

// When a listing is wanted, among those queued: the smaller first, compared
// element by element.
using Priority = std::vector<std::uint32_t>;

// One directory to be read ahead, owned as its hand-over says: a worker
// (Reading, then Done or LeftToScan) or the scan (Taken, read itself). The
// fields below `state` belong to its owner.
struct Listing : EntryList {
    Listing(std::string p, RootPtr r, Priority pr, FileRule fr, std::shared_ptr<const FileTest> t, DirWatch* w)
        : path(std::move(p))
        , root(std::move(r))
        , priority(std::move(pr))
        , rule(fr)
        , test(std::move(t))
        , watch(w) { }

    const std::string path;
    const RootPtr root;
    const Priority priority;
    HandOver state;
    int readError = 0; // met after the entries
    DirDevice device;
    // Under the pool's lock: its entries are on the held count; nobody will take it.
    bool counted = false;
    bool abandoned = false;
    // What is to be read after it, as whoever asked for it listed it once it was read.
    std::vector<std::shared_ptr<Listing>> children;
    // The asker's, carried along: the rule its files are summed by, what
    // was summed, and how many entries come before those summed.
    FileRule rule;
    // A search's, and the summed files that passed it.
    std::shared_ptr<const FileTest> test;
    // The run's watch (null: none): whoever opens the directory adds it, before reading it.
    DirWatch* watch;
    FoundBlock passed;
    SummedFiles summed;
    OwnFiles own; // the summed files by type and age; summed.own names it
    std::size_t handedOut = 0;
};
using ListingPtr = std::shared_ptr<Listing>;

// A batch of a directory somebody reads themselves, whose lengths a worker
// reads meanwhile; owned as a Listing is.
struct Part : EntryList {
    HandOver state;
    std::string directory;
};
using PartPtr = std::shared_ptr<Part>;

// Worker threads that read the listings and parts they are given, the
// listing wanted soonest first, and then what was listed to follow each one.
// They hold at most a cap of entries read and not yet taken, and more of them
// are started while reading waits for the disk. All calls come from one
// thread, the one that takes what was read.
class ReadAheadPool {
public:
    // Lists in a listing just read, on a worker's thread, what is to be read
    // after it, each with its priority.
    using FollowUp = std::function<void(Listing&)>;

    ReadAheadPool(DirReaderFactory factory, unsigned threads, const ReadAheadLimits& limits, FollowUp followUp);
    ~ReadAheadPool();
    ReadAheadPool(const ReadAheadPool&) = delete;
    ReadAheadPool& operator=(const ReadAheadPool&) = delete;

    void Submit(const ListingPtr& listing);
    void Submit(const PartPtr& part);
    // Done with a listing: its entries come off the held count now, its
    // memory goes back later, on a worker's thread.
    void Taken(ListingPtr listing);
    // Nobody will take these, nor anything listed after them.
    void Abandon(std::vector<ListingPtr>& listings);
    // Forget all queued; what is being read is dropped.
    void NewRun();
    // The watch the workers add to from now on (null: none), once none is
    // adding to the one before: that one may be gone as soon as this returns.
    void UseWatch(DirWatch* watch);

private:
    struct Task;
    struct Worker;
    void StartWorker();
    void CountWaiting(bool waited);
    void WakeAll();
    void Wake(std::size_t n);
    void Release(std::size_t entries);
    void Recycle(ListingPtr listing);
    bool Queue(const ListingPtr& listing);
    // A worker's loop and its steps, each entered and left under the lock.
    void Work(SharedDirReader& reader, std::size_t index);
    bool Ready(const Worker& worker) const;
    void DropDescriptors(Worker& worker);
    void ReadPart(Worker& worker);
    void FreeSpent(Worker& worker);
    void ReadListings(Worker& worker);
    void TakeListings(Worker& worker);
    std::optional<bool> ReadTaken(Worker& worker);
    void GatherFollowing(Worker& worker);
    std::size_t SettleRead(Worker& worker);
    std::size_t MergeFollowing(Worker& worker, std::size_t queued);
    void PublishRead(Worker& worker);
    HandOver::State ReadWhole(SharedDirReader& reader, Listing& listing, std::string& aliased);

    struct BySoonest {
        bool operator()(const ListingPtr& a, const ListingPtr& b) const;
    };
    using Queued = std::set<ListingPtr, BySoonest>;

    DirReaderFactory m_factory;
    FollowUp m_followUp;
    const std::size_t m_coreWorkers;
    const std::size_t m_maxWorkers;
    const std::size_t m_perDirectory; // entries in a directory read ahead whole, and in one turn

    std::mutex m_mutex;
    // Shared while a worker adds to a watch; alone while the watch changes.
    std::shared_mutex m_watchUse;
    DirWatch* m_watchInUse = nullptr; // under m_watchUse
    std::condition_variable m_workToDo;
    std::condition_variable m_diskWorkToDo; // for the workers started for a waiting disk
    Queued m_queue;
    std::deque<PartPtr> m_partQueue;
    std::vector<ListingPtr> m_spentShared; // for a worker to free
    bool m_quit = false;
    // Changed under the lock; read without it to drop a finished run's work.
    std::atomic<std::uint64_t> m_generation { 0 };
    HeldBudget m_budget;
    std::vector<std::thread> m_workers; // grows under the lock until m_quit
    DiskWaitDetector m_diskWait;

    std::vector<ListingPtr> m_spent; // the taker's, handed to the workers a batch at a time
};

} // namespace velmora
