#pragma once

#include "readahead/DiskWait.h"
#include "readahead/HandOver.h"
#include "readahead/HeldBudget.h"
#include "readahead/ListingArena.h"
#include "readahead/ReadAheadReader.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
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

// Where a listing comes in the scan's order: a span of keys, the smaller
// wanted sooner, out of which its subdirectories get spans of their own in
// the order the scan takes them. A directory the scan reads itself starts an
// epoch, wanted before every older one: the scan is there now, so what is
// below it comes first, and it gets the whole key space, which its
// subdirectories, their count unknown as they are found, take 32 bits of.
// Subdirectories past what the bits of an epoch can tell apart share a key,
// and come in no set order among themselves: only the reading ahead is the
// worse for it.
struct ScanPlace {
    __extension__ typedef unsigned __int128 Key;
    std::uint64_t epoch = 0;
    Key at = 0;
    Key span = ~Key(0);

    // The subdirectory found as `found` of `count`: the scan takes the one
    // found last first.
    ScanPlace Child(std::uint64_t found, std::uint64_t count) const {
        const Key width = span / count;
        return { epoch, at + width * (count - 1 - found), width };
    }
    // Of a directory whose subdirectories are told of as they are found.
    ScanPlace Child(std::uint32_t found) const { return Child(found, std::uint64_t(1) << 32); }
    bool Before(const ScanPlace& other) const { return epoch != other.epoch ? epoch > other.epoch : at < other.at; }
    bool operator==(const ScanPlace& other) const { return epoch == other.epoch && at == other.at; }
};

struct Listing;
using ListingPtr = std::shared_ptr<Listing>;

// Listings made and freed on several threads, most of them on the workers:
// each thread keeps those it freed for the next it makes, up to a bound,
// rather than going to the heap every time.
template <class T> struct ListingCache {
    using value_type = T;
    ListingCache() = default;
    template <class U> ListingCache(const ListingCache<U>&) { }
    T* allocate(std::size_t n) {
        std::vector<void*>& kept = Kept();
        if (n != 1 || kept.empty())
            return static_cast<T*>(::operator new(n * sizeof(T)));
        T* p = static_cast<T*>(kept.back());
        kept.pop_back();
        return p;
    }
    void deallocate(T* p, std::size_t n) {
        std::vector<void*>& kept = Kept();
        if (n != 1 || kept.size() >= kBound)
            return ::operator delete(p);
        kept.push_back(p);
    }
    template <class U> bool operator==(const ListingCache<U>&) const { return true; }

private:
    static constexpr std::size_t kBound = 256;
    struct Kept_ : std::vector<void*> {
        ~Kept_() {
            for (void* p : *this)
                ::operator delete(p);
        }
    };
    static std::vector<void*>& Kept() {
        thread_local Kept_ kept;
        return kept;
    }
};

template <class... Args> ListingPtr MakeListing(Args&&... args) {
    return std::allocate_shared<Listing>(ListingCache<Listing>(), std::forward<Args>(args)...);
}

// One directory to be read ahead, owned as its hand-over says: a worker
// (Reading, then Done or LeftToScan) or the scan (Taken, read itself). The
// fields below `state` belong to its owner. It may wait long to be taken,
// so it comes from a cache of its own (ListingCache), its path within it;
// what it holds for a short time once it is read, its entries and its
// subdirectories, comes from the arena of the worker that read it.
struct Listing {
    // The path of name in directory (an empty name: directory itself).
    Listing(std::string_view directory, std::string_view name, RootPtr r, ScanPlace pl, FileRule fr,
        std::shared_ptr<const FileTest> t, DirWatch* w);
    ~Listing();
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;

    std::string_view path; // as it was made, in m_inlinePath where it fits

private:
    static constexpr std::size_t kInlinePath = 120;
    char m_inlinePath[kInlinePath];
    std::string m_longPath;

public:
    const RootPtr root;
    const ScanPlace place;
    HandOver state;
    // Entries and their names, in one block of an arena.
    std::span<DirEntry> entries;
    std::size_t blockBytes = 0;
    int readError = 0; // met after the entries
    DirDevice device;
    // Under the pool's lock: its entries are on the held count; nobody will take it.
    bool counted = false;
    bool abandoned = false;
    // What is to be read after it, as whoever asked for it listed it once it was read.
    std::span<ListingPtr> children;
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

    // The entries read, into a block of the arena; their names with them.
    void Keep(const EntryList& read, ListingArena& arena);
    // Its subdirectories, space for count of them in the arena; made by the caller.
    void MakeChildren(std::size_t count, ListingArena& arena);
};

// The listings waiting to be read, kept in the scan's order, the latest
// wanted first: what a worker lists to follow what it read is wanted about
// as soon as that was, so it goes in near the back, where the soonest are
// taken from; when too many wait, the latest leave from the front.
class SoonestQueue {
public:
    static bool Sooner(const Listing& a, const Listing& b) {
        return a.place == b.place ? std::less<const Listing*>()(&a, &b) : a.place.Before(b.place);
    }
    std::size_t Size() const { return m_entries.size(); }
    bool Empty() const { return m_entries.empty(); }
    void Clear() { m_entries.clear(); }
    void Insert(const ListingPtr& listing);
    const Listing& Latest() const { return *m_entries.front().listing; }
    ListingPtr TakeLatest();
    ListingPtr TakeSoonest();

private:
    struct Entry {
        ScanPlace place; // the listing's, at hand without a miss
        ListingPtr listing;
    };
    std::deque<Entry> m_entries;
};

// A batch of a directory somebody reads themselves, whose lengths a worker
// reads meanwhile; owned as a Listing is.
struct Part : EntryList {
    HandOver state;
    std::string directory;
};
using PartPtr = std::shared_ptr<Part>;

// Waits for a part somebody else may be reading, then reads with the reader
// that has its directory open what nobody took or could reach.
void FinishPart(Part& part, SharedDirReader& reader, std::string_view directory);

// Worker threads that read the listings and parts they are given, the
// listing wanted soonest first, and then what was listed to follow each one.
// They hold at most a cap of entries read and not yet taken, and more of them
// are started while reading waits for the disk. All calls come from one
// thread, the one that takes what was read.
class ReadAheadPool {
public:
    // Lists in a listing just read, on a worker's thread, what is to be read
    // after it, each with its place, from the entries read, which it may
    // reorder; the worker's arena is for the listings it makes.
    using FollowUp = std::function<void(Listing&, EntryList& read, ListingArena& arena)>;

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
    void Work(SharedDirReader& reader, ListingArena& arena, std::size_t index);
    bool Ready(const Worker& worker) const;
    void DropDescriptors(Worker& worker);
    void ReadPart(Worker& worker);
    void FreeSpent(Worker& worker);
    void ReadListings(Worker& worker);
    bool GoesOn(const Worker& worker) const;
    void TakeListings(Worker& worker);
    std::optional<bool> ReadTaken(Worker& worker);
    std::size_t SettleRead(Worker& worker);
    std::size_t MergeFollowing(Worker& worker, std::size_t queued);
    void PublishRead(Worker& worker);
    HandOver::State ReadWhole(Worker& worker, Listing& listing);
    void ReadLengthsShared(Worker& worker, std::string_view path);

    DirReaderFactory m_factory;
    FollowUp m_followUp;
    const std::size_t m_coreWorkers;
    const std::size_t m_maxWorkers;
    const std::size_t m_perDirectory; // entries in a directory read ahead whole, and in one turn
    const std::size_t m_splitEntries; // lengths read in one part of a large directory

    // One for each worker, grown under the lock; they outlive every listing.
    std::deque<ListingArena> m_arenas;
    std::mutex m_mutex;
    // Shared while a worker adds to a watch; alone while the watch changes.
    std::shared_mutex m_watchUse;
    DirWatch* m_watchInUse = nullptr; // under m_watchUse
    std::condition_variable m_workToDo;
    std::condition_variable m_diskWorkToDo; // for the workers started for a waiting disk
    SoonestQueue m_queue;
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
