#include "platform/ReadAheadReader.h"

#include "platform/HandOver.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <climits>
#include <sched.h>
#include <sys/resource.h>

namespace {

constexpr std::size_t kMaxQueued = 1 << 16;
constexpr std::size_t kBatch = 4096;
constexpr std::size_t kSpentBatch = 256;
constexpr int kDiskScoreMax = 16;
constexpr int kDiskBound = 4;

// Where a directory comes in the scan's order: the scan goes depth first and
// takes the subdirectory found last first, so a directory's place is the list
// of its ancestors' sibling numbers counted from the last found, compared
// element by element.
using Place = std::vector<std::uint32_t>;

Place ChildPlace(const Place& parent, std::uint32_t foundAs) {
    Place place = parent;
    place.push_back(UINT32_MAX - foundAs);
    return place;
}

// Entries copied out of a reader's buffer, their names kept together.
struct EntryList {
    std::string names;
    std::vector<DirEntry> entries; // names point into `names` once settled
    std::vector<std::size_t> offsets;

    void Append(std::span<const DirEntry> batch) {
        for (const DirEntry& entry : batch) {
            offsets.push_back(names.size());
            names.append(entry.name);
            entries.push_back(entry);
        }
    }
    // Only now, with every name in, do the names stay where they are.
    void Settle() {
        const std::string_view all(names);
        for (std::size_t i = 0; i < entries.size(); ++i)
            entries[i].name = all.substr(offsets[i], entries[i].name.size());
        offsets = {};
    }
};

// How workers reach the directories below one root: by the path of the
// descriptor the scan's reader resolved the root to for the run, so every
// thread reads the same tree should a link in the root be turned elsewhere.
struct RootRef {
    std::string path; // as the directories' paths begin with it
    std::string alias; // empty: by the paths themselves
};
using RootPtr = std::shared_ptr<const RootRef>;

// One directory to be read ahead, owned as its hand-over says: a worker
// (Reading, then Done or LeftToScan) or the scan (Taken, read itself). The
// fields below `state` belong to its owner.
struct Listing : EntryList {
    Listing(std::string p, RootPtr r, Place pl)
        : path(std::move(p))
        , root(std::move(r))
        , place(std::move(pl)) { }

    const std::string path;
    const RootPtr root;
    const Place place;
    HandOver state;
    int readError = 0; // met after the entries
    // Under the lock: its entries are on the held count; the scan will not open it.
    bool counted = false;
    bool abandoned = false;
    // Its subdirectories in the order found, known to the scan once it takes this one.
    std::vector<std::shared_ptr<Listing>> children;
};
using ListingPtr = std::shared_ptr<Listing>;

// A batch of a directory the scan reads itself, whose lengths a worker reads
// while the scan handles the batches before it; owned as a Listing is.
struct Part : EntryList {
    HandOver state;
    std::string directory;
};
using PartPtr = std::shared_ptr<Part>;

// A path too long for one system call costs a worker a call per component
// (it holds no ancestor where the scan does), and so deep a tree is read one
// directory after the other anyway: such a directory is the scan's to read.
bool ReadAhead(std::string_view path) {
    return path.size() < PATH_MAX;
}

struct ByPlace {
    bool operator()(const ListingPtr& a, const ListingPtr& b) const {
        if (a->place != b->place)
            return a->place < b->place;
        return std::less<const Listing*>()(a.get(), b.get());
    }
};

// The scan's thread takes no lock for a directory read ahead: it finds the
// listing in a map of its own and waits on the listing alone. Only the
// workers share the queue, each taking the lock twice for a handful of
// directories.
class ReadAheadReader final : public DirReader {
public:
    ReadAheadReader(DirReaderFactory factory, unsigned threads, ReadAheadLimits limits)
        : m_factory(std::move(factory))
        , m_own(m_factory())
        , m_limits(limits)
        , m_coreWorkers(threads)
        , m_maxWorkers(threads + threads * limits.diskWorkers)
        // Every worker may be reading at once: what they hold in flight stays
        // within twice the cap.
        , m_perDirectory(std::clamp<std::size_t>(limits.heldEntries / m_maxWorkers, 1, limits.entriesPerDirectory)) {
        std::lock_guard lock(m_mutex);
        for (unsigned i = 0; i < threads; ++i)
            StartWorker();
    }

    ~ReadAheadReader() override {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        WakeAll();
        for (std::thread& worker : m_workers)
            worker.join();
    }

    DirToken Upcoming(std::string_view path) override {
        if (!ReadAhead(path) || !m_root)
            return kNotTold;
        if (m_current) {
            // A directory a worker read had its subdirectories queued by it
            // already, in the order the scan tells of them; one the scan did
            // not take is passed over.
            const auto& children = m_current->children;
            while (m_nextChild < children.size() && children[m_nextChild]->path != path)
                m_notTaken.push_back(children[m_nextChild++]);
            if (m_nextChild == children.size())
                return kNotTold;
            return Know(children[m_nextChild++]);
        }
        const ListingPtr listing
            = std::make_shared<Listing>(std::string(path), m_root, ChildPlace(m_currentPlace, m_found++));
        const DirToken token = Know(listing);
        bool queued;
        {
            std::lock_guard lock(m_mutex);
            queued = Queue(listing);
        }
        if (queued)
            Wake(1);
        return token;
    }

    void EndRun() override {
        Close();
        m_known.clear();
        m_spent.clear();
        {
            std::lock_guard lock(m_mutex);
            m_generation.fetch_add(1, std::memory_order_relaxed);
            m_queue.clear();
            m_partQueue.clear();
            m_held.store(0);
            m_full = false;
            m_fullSeen.store(false);
        }
        // After the workers were told: the root's descriptor goes with it,
        // and what a worker still reads through it is dropped unread.
        m_own->EndRun();
        m_root.reset();
    }

    int Open(std::string_view path, std::size_t rootLength, DirToken told) override {
        Close();
        m_found = 0;
        const std::string_view root = path.substr(0, rootLength);
        if (!m_root || m_root->path != root)
            m_root = std::make_shared<RootRef>(RootRef { std::string(root), m_own->PathForRoot(root) });
        auto it = m_known.find(told);
        if (it == m_known.end() || it->second->path != path || it->second->root != m_root) {
            m_currentPlace.clear();
            return OpenOwn(path);
        }
        ListingPtr listing = std::move(it->second);
        m_known.erase(it);
        m_currentPlace = listing->place;

        if (listing->state.TakeOrAwait() != HandOver::Done)
            return OpenOwn(path);
        Release(listing->entries.size());
        m_current = std::move(listing);
        m_next = 0;
        m_nextChild = 0;
        return 0;
    }

    std::span<const DirEntry> Read(int& error) override {
        if (m_passThrough)
            return ReadOwn(error);
        error = 0;
        if (!m_current)
            return {};
        const std::vector<DirEntry>& entries = m_current->entries;
        if (m_next == entries.size()) {
            error = m_current->readError;
            m_failed = error != 0;
            return {};
        }
        const std::size_t count = std::min(kBatch, entries.size() - m_next);
        std::span<const DirEntry> batch(entries.data() + m_next, count);
        m_next += count;
        return batch;
    }

    void Close() override {
        AbandonNotTaken();
        if (m_passThrough)
            m_own->Close();
        m_passThrough = false;
        if (m_current)
            Discard(std::move(m_current));
        // Parts no worker has begun are read by nobody.
        for (const PartPtr& part : m_parts)
            part->state.Claim(HandOver::Taken);
        m_parts.clear();
        m_part.reset();
        m_ownEnded = false;
        m_ownError = 0;
    }

private:
    // Subdirectories of the directory being closed that the scan will not
    // open, with all that was read ahead below them, come off the held count
    // and out of the work: those it did not take (a key already stored), and
    // all it took from a directory whose reading failed part way, which the
    // scan takes back.
    void AbandonNotTaken() {
        if (m_current) {
            const auto& children = m_current->children;
            m_notTaken.insert(
                m_notTaken.end(), children.begin() + static_cast<std::ptrdiff_t>(m_nextChild), children.end());
            m_nextChild = children.size();
        }
        if (m_failed) {
            for (const DirToken token : m_toldOf) {
                auto it = m_known.find(token);
                if (it == m_known.end())
                    continue;
                m_notTaken.push_back(std::move(it->second));
                m_known.erase(it);
            }
        }
        m_toldOf.clear();
        m_failed = false;
        if (m_notTaken.empty())
            return;
        std::size_t released = 0;
        {
            std::lock_guard lock(m_mutex);
            while (!m_notTaken.empty()) {
                ListingPtr listing = std::move(m_notTaken.back());
                m_notTaken.pop_back();
                if (listing->abandoned)
                    continue;
                listing->abandoned = true;
                listing->state.Claim(HandOver::Taken);
                if (!listing->counted)
                    continue;
                released += listing->entries.size();
                m_notTaken.insert(m_notTaken.end(), listing->children.begin(), listing->children.end());
            }
        }
        Release(released);
    }

    // A workers' allocation freed on the scan's thread takes the lock of the
    // worker's heap: the workers free what the scan is done with, a batch at
    // a time.
    void Discard(ListingPtr listing) {
        m_spent.push_back(std::move(listing));
        if (m_spent.size() < kSpentBatch)
            return;
        {
            std::lock_guard lock(m_mutex);
            m_spentShared.insert(
                m_spentShared.end(), std::make_move_iterator(m_spent.begin()), std::make_move_iterator(m_spent.end()));
        }
        m_spent.clear();
        m_workToDo.notify_one();
    }

    // Under the lock.
    void StartWorker() {
        const std::size_t index = m_workers.size();
        m_workers.emplace_back([this, index, reader = m_factory()]() mutable { Work(*reader, index); });
    }

    // Under the lock, after a worker's turn of reading. A thread that had to
    // sleep while reading waited for the disk; while most turns do, more
    // requests in flight are what helps, so more workers are started and take
    // part, up to the limit. Once the data comes from memory again they rest,
    // since more threads than cores only slow the reading down then.
    void CountWaiting(bool waited) {
        const bool wasWaiting = DiskBound();
        m_diskScore = std::clamp(m_diskScore + (waited ? 1 : -1), 0, kDiskScoreMax);
        m_diskBound.store(DiskBound(), std::memory_order_relaxed);
        if (!DiskBound())
            return;
        if (!m_quit && m_workers.size() < m_maxWorkers)
            StartWorker();
        if (!wasWaiting)
            m_diskWorkToDo.notify_all();
    }
    bool DiskBound() const { return m_diskScore >= kDiskBound; }

    void WakeAll() {
        m_workToDo.notify_all();
        m_diskWorkToDo.notify_all();
    }

    // Wakes up to n workers for new work. The workers for a waiting disk wait
    // apart, so that a wake-up meant for a worker that may work is never
    // spent on one that may not.
    void Wake(std::size_t n) {
        const bool disk = m_diskBound.load(std::memory_order_relaxed);
        for (std::size_t i = 0; i < n; ++i) {
            m_workToDo.notify_one();
            if (disk)
                m_diskWorkToDo.notify_one();
        }
    }

    static long VoluntarySwitches() {
        rusage usage {};
        getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_nvcsw;
    }

    // A directory the scan told of, under a token of this run.
    DirToken Know(ListingPtr listing) {
        const DirToken token = ++m_lastToken;
        m_known.emplace(token, std::move(listing));
        m_toldOf.push_back(token);
        return token;
    }

    int OpenOwn(std::string_view path) {
        m_passThrough = true;
        m_ownPath.assign(path);
        return m_own->Open(path, m_root->path.size(), kNotTold);
    }

    // A directory the scan reads itself: its names are read a few batches
    // ahead and, where a batch has enough of them, the workers read the
    // lengths meanwhile. So a directory too large to be read ahead whole is
    // still read on every core, holding no more than those batches.
    std::span<const DirEntry> ReadOwn(int& error) {
        error = 0;
        for (;;) {
            while (m_parts.size() < m_limits.partsAhead && !m_ownEnded)
                ReadOwnNames();
            if (m_parts.empty()) {
                error = m_ownError;
                m_failed = error != 0;
                return {};
            }
            m_part = std::move(m_parts.front());
            m_parts.pop_front();
            m_part->state.TakeOrAwait();
            // Those of a batch no worker took, or one could not reach the
            // directory for, are read here.
            if (std::any_of(m_part->entries.begin(), m_part->entries.end(),
                    [](const DirEntry& entry) { return entry.lengthUnread; }))
                m_own->ReadLengths(m_ownPath, m_part->entries);
            // Every entry of the batch may have gone meanwhile.
            if (!m_part->entries.empty())
                return m_part->entries;
        }
    }

    void ReadOwnNames() {
        int error = 0;
        std::span<const DirEntry> batch = m_own->ReadNames(error);
        if (batch.empty()) {
            m_ownEnded = true;
            m_ownError = error;
            return;
        }
        auto part = std::make_shared<Part>();
        part->Append(batch);
        part->Settle();
        const auto unread = std::count_if(
            part->entries.begin(), part->entries.end(), [](const DirEntry& entry) { return entry.lengthUnread; });
        // Workers reach the directory only by the path the scan's reader
        // names for its descriptor: its own path may lead elsewhere by now.
        if (static_cast<std::size_t>(unread) >= m_limits.splitEntries)
            part->directory = m_own->PathForLengths();
        if (part->directory.empty()) {
            part->state.Preset(HandOver::Taken);
        } else {
            {
                std::lock_guard lock(m_mutex);
                m_partQueue.push_back(part);
            }
            Wake(1);
        }
        m_parts.push_back(std::move(part));
    }

    static std::string ChildPath(std::string path, std::string_view name) {
        AppendSeparator(path);
        path.append(name);
        return path;
    }

    // The scan took entries off the held count. Workers held back by the cap
    // go on once a quarter of it is free, not one at a time for every
    // directory the scan takes.
    void Release(std::size_t entries) {
        const std::size_t held = m_held.fetch_sub(entries) - entries;
        if (!m_fullSeen.load(std::memory_order_relaxed) || held >= m_limits.heldEntries / 4 * 3)
            return;
        {
            std::lock_guard lock(m_mutex);
            m_full = false;
            m_fullSeen.store(false);
        }
        WakeAll();
    }

    // Under the lock. When too many are queued, the one the scan would open
    // last is left for it to read itself; its place stays known, so what it
    // holds is still read ahead.
    bool Queue(const ListingPtr& listing) {
        if (m_queue.size() >= kMaxQueued) {
            auto last = std::prev(m_queue.end());
            const ListingPtr& evicted = ByPlace()(listing, *last) ? *last : listing;
            evicted->state.Claim(HandOver::LeftToScan);
            if (evicted == listing)
                return false;
            m_queue.erase(last);
        }
        m_queue.insert(listing);
        return true;
    }

    void Work(SharedDirReader& reader, std::size_t index) {
        // The workers started for a waiting disk work only while it waits.
        const bool forDisk = index >= m_coreWorkers;
        struct Task {
            ListingPtr listing;
            HandOver::State state = HandOver::Reading;
            bool requeued = false;
        };
        std::vector<Task> tasks;
        std::uint64_t readerGeneration = 0;
        std::unique_lock lock(m_mutex);
        std::condition_variable& workToDo = forDisk ? m_diskWorkToDo : m_workToDo;
        auto ready = [&] {
            if (m_quit)
                return true;
            if (forDisk && !DiskBound())
                return false;
            return !m_partQueue.empty() || !m_spentShared.empty() || (!m_queue.empty() && !m_full);
        };
        // Descriptors the reader holds keep a mount busy and may name what
        // has been renamed since: none are kept while waiting or into the
        // next run.
        auto dropDescriptors = [&] {
            lock.unlock();
            reader.EndRun();
            lock.lock();
            readerGeneration = m_generation.load(std::memory_order_relaxed);
        };
        for (;;) {
            if (!ready()) {
                dropDescriptors();
                workToDo.wait(lock, ready);
            }
            if (m_quit)
                return;
            if (readerGeneration != m_generation.load(std::memory_order_relaxed)) {
                dropDescriptors();
                continue;
            }
            // The scan is at these, or nearly: they come first.
            if (!m_partQueue.empty()) {
                PartPtr part = std::move(m_partQueue.front());
                m_partQueue.pop_front();
                if (!part->state.Claim(HandOver::Reading))
                    continue;
                lock.unlock();
                const long switches = VoluntarySwitches();
                reader.ReadLengths(part->directory, part->entries);
                const bool waited = VoluntarySwitches() != switches;
                part->state.Publish(HandOver::Done);
                lock.lock();
                CountWaiting(waited);
                continue;
            }
            if (!m_spentShared.empty()) {
                std::vector<ListingPtr> spent;
                spent.swap(m_spentShared);
                lock.unlock();
                spent.clear();
                lock.lock();
                continue;
            }
            // The ones the scan will open first; several at a time where there
            // are plenty, so the workers take the lock less often.
            const std::size_t take = std::clamp<std::size_t>(m_queue.size() / (2 * m_workers.size()), 1, 8);
            tasks.clear();
            while (tasks.size() < take && !m_queue.empty()) {
                ListingPtr listing = std::move(m_queue.extract(m_queue.begin()).value());
                if (listing->state.Claim(HandOver::Reading))
                    tasks.push_back({ std::move(listing) });
            }
            const std::uint64_t generation = m_generation.load(std::memory_order_relaxed);
            const std::size_t workers = m_workers.size();
            lock.unlock();
            // A thread that had to sleep while reading waited for the disk.
            const long switches = VoluntarySwitches();

            std::size_t read = 0;
            for (Task& task : tasks) {
                // A run that has ended wants nothing more read.
                if (m_generation.load(std::memory_order_relaxed) != generation) {
                    task.state = HandOver::LeftToScan;
                    continue;
                }
                // What one turn holds in flight is bounded: the rest go back.
                if (read >= m_perDirectory) {
                    task.state = HandOver::Queued;
                    continue;
                }
                Listing& listing = *task.listing;
                task.state = ReadWhole(reader, listing);
                read += listing.entries.size();
                if (task.state != HandOver::Done)
                    continue;
                // The scan will take these next, the last found first: the
                // workers need not wait for it to tell of them.
                std::uint32_t found = 0;
                for (const DirEntry& entry : listing.entries) {
                    if (!entry.isDir || entry.name == "." || entry.name == "..")
                        continue;
                    std::string path = ChildPath(listing.path, entry.name);
                    if (ReadAhead(path))
                        listing.children.push_back(std::make_shared<Listing>(
                            std::move(path), listing.root, ChildPlace(listing.place, found++)));
                }
            }

            const bool waited = VoluntarySwitches() != switches;
            std::size_t queued = 0;
            lock.lock();
            CountWaiting(waited);
            if (m_generation.load(std::memory_order_relaxed) == generation) {
                for (Task& task : tasks) {
                    if (task.state == HandOver::Queued) {
                        // Queued again before it is found in the queue.
                        task.listing->state.Publish(HandOver::Queued);
                        task.requeued = true;
                        queued += Queue(task.listing) ? 1 : 0;
                    }
                    // One the scan has given up on is neither counted nor followed.
                    if (task.state != HandOver::Done || task.listing->abandoned)
                        continue;
                    m_held.fetch_add(task.listing->entries.size());
                    task.listing->counted = true;
                    for (const ListingPtr& child : task.listing->children)
                        queued += Queue(child) ? 1 : 0;
                }
                // Only here does the held count grow: the workers wait for room from now on.
                if (m_held.load() >= m_limits.heldEntries) {
                    m_full = true;
                    m_fullSeen.store(true);
                }
            }
            lock.unlock();
            // Wake only whom there is work for: a storm of wake-ups costs more than the reading.
            Wake(std::min(queued, workers) - std::min<std::size_t>(queued, 1));
            for (Task& task : tasks) {
                if (task.requeued)
                    continue;
                // Put back in a run that has ended: nobody wants it.
                if (task.state == HandOver::Queued)
                    task.state = HandOver::LeftToScan;
                task.listing->state.Publish(task.state);
            }
            tasks.clear();
            lock.lock();
        }
    }

    // Fills the listing; nobody looks at it while it is being read. The
    // names come first, so a directory found too large costs no lengths.
    HandOver::State ReadWhole(SharedDirReader& reader, Listing& listing) {
        // One the worker cannot open, the scan opens itself: its reader goes
        // from the directory's parent, so a rename above does not stop it,
        // and a failure it meets is its own.
        std::string aliased;
        std::string_view path = listing.path;
        std::size_t rootLength = listing.root->path.size();
        if (!listing.root->alias.empty()) {
            aliased = listing.root->alias + listing.path.substr(rootLength);
            path = aliased;
            rootLength = listing.root->alias.size();
        }
        if (reader.Open(path, rootLength, kNotTold) != 0)
            return HandOver::LeftToScan;
        bool tooBig = false;
        for (;;) {
            std::span<const DirEntry> batch = reader.ReadNames(listing.readError);
            if (batch.empty())
                break;
            if (listing.entries.size() + batch.size() > m_perDirectory) {
                tooBig = true;
                break;
            }
            listing.Append(batch);
        }
        if (tooBig) {
            reader.Close();
            static_cast<EntryList&>(listing) = {};
            return HandOver::LeftToScan;
        }
        listing.Settle();
        reader.ReadLengths(path, listing.entries);
        reader.Close();
        return HandOver::Done;
    }

    DirReaderFactory m_factory;
    std::unique_ptr<SharedDirReader> m_own;
    ReadAheadLimits m_limits;
    const std::size_t m_coreWorkers;
    const std::size_t m_maxWorkers;
    const std::size_t m_perDirectory; // entries in a directory read ahead whole, and in one turn

    std::mutex m_mutex;
    std::condition_variable m_workToDo;
    std::condition_variable m_diskWorkToDo; // for the workers started for a waiting disk
    // Directories to read ahead, the one the scan opens first at the front.
    std::set<ListingPtr, ByPlace> m_queue;
    std::deque<PartPtr> m_partQueue;
    std::vector<ListingPtr> m_spentShared; // for a worker to free
    bool m_full = false; // the cap was reached; the workers wait for room
    bool m_quit = false;
    // Changed under the lock; read without it to drop a finished run's work.
    std::atomic<std::uint64_t> m_generation { 0 };
    std::atomic<std::size_t> m_held { 0 };
    std::atomic<bool> m_fullSeen { false }; // m_full, for the scan to see without the lock
    std::vector<std::thread> m_workers; // grows under the lock until m_quit
    // Turns of reading that waited, less those that did not, within bounds.
    int m_diskScore = 0;
    std::atomic<bool> m_diskBound { false }; // DiskBound(), to be seen without the lock

    // The scan's side, its own thread only: the directories of this run it
    // told of, by their tokens, and the directory open. The path is still
    // compared before a listing is used.
    std::unordered_map<DirToken, ListingPtr> m_known;
    DirToken m_lastToken = kNotTold;
    std::vector<ListingPtr> m_spent;
    ListingPtr m_current;
    Place m_currentPlace;
    // The root of the directory open, and so of those it tells of, and how
    // workers reach it.
    RootPtr m_root;
    std::uint32_t m_found = 0;
    std::size_t m_next = 0;
    std::size_t m_nextChild = 0;
    bool m_passThrough = false;
    // The directory's subdirectories the scan told of, and whether its
    // reading failed; those of its children the scan passed over.
    std::vector<DirToken> m_toldOf;
    bool m_failed = false;
    std::vector<ListingPtr> m_notTaken;
    // The directory the scan reads itself, and its batches read ahead.
    std::string m_ownPath;
    std::deque<PartPtr> m_parts;
    PartPtr m_part; // the batch handed out last
    bool m_ownEnded = false;
    int m_ownError = 0;
};

} // namespace

std::unique_ptr<DirReader> MakeReadAheadReader(DirReaderFactory factory, unsigned threads, ReadAheadLimits limits) {
    if (threads < 2)
        return factory();
    return std::make_unique<ReadAheadReader>(std::move(factory), threads, limits);
}

unsigned AvailableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}
