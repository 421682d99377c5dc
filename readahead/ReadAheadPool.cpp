#include "readahead/ReadAheadPool.h"

#include "base/Paths.h"

#include <algorithm>
#include <cstring>

#include <pthread.h>

namespace velmora {

namespace {

constexpr std::size_t kMaxQueued = 1 << 16;
constexpr std::size_t kMaxTake = 8;
constexpr std::size_t kSpentBatch = 256;
constexpr std::size_t kKeptEntries = 1024;
constexpr std::size_t kKeptChunks = 2;
inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// The lock is held for a few set operations at a time: a thread that finds
// it taken spins a little before it sleeps, since a sleep and a wake-up cost
// more than the wait.
void Acquire(std::unique_lock<std::mutex>& lock) {
    for (int i = 0; i < 200; ++i) {
        if (lock.try_lock())
            return;
        Pause();
    }
    lock.lock();
}

struct Locked {
    explicit Locked(std::mutex& mutex)
        : lock(mutex, std::defer_lock) {
        Acquire(lock);
    }
    std::unique_lock<std::mutex> lock;
};

} // namespace

void FinishPart(Part& part, SharedDirReader& reader, std::string_view directory) {
    part.state.TakeOrAwait();
    if (std::any_of(part.entries.begin(), part.entries.end(), [](const DirEntry& entry) { return entry.lengthUnread; }))
        reader.ReadLengths(directory, part.entries);
}

void EntryList::Append(std::span<const DirEntry> batch) {
    std::size_t length = names.size();
    for (const DirEntry& entry : batch)
        length += entry.name.size();
    // Sized once for the usual directory of one batch; a larger one grows as
    // a vector does, not by a batch at a time.
    const auto grow = [](auto& v, std::size_t size) {
        if (size > v.capacity())
            v.reserve(std::max(size, 2 * v.capacity()));
    };
    const char* const before = names.data();
    grow(names, length);
    // The names copied so far moved with the buffer.
    if (names.data() != before)
        for (DirEntry& entry : entries)
            entry.name = std::string_view(names.data() + (entry.name.data() - before), entry.name.size());
    grow(entries, entries.size() + batch.size());
    for (const DirEntry& entry : batch) {
        const std::size_t at = names.size();
        names.append(entry.name);
        entries.push_back(entry);
        entries.back().name = std::string_view(names.data() + at, entry.name.size());
    }
}

Listing::Listing(std::string_view directory, std::string_view name, RootPtr r, ScanPlace pl, FileRule fr,
    std::shared_ptr<const FileTest> t, DirWatch* w)
    : root(std::move(r))
    , place(pl)
    , rule(fr)
    , test(std::move(t))
    , watch(w) {
    const bool separator = !name.empty() && NeedsSeparator(directory);
    const std::size_t length = directory.size() + (separator ? 1 : 0) + name.size();
    char* p = m_inlinePath;
    if (length > kInlinePath) {
        m_longPath.resize(length);
        p = m_longPath.data();
    }
    directory.copy(p, directory.size());
    if (separator)
        p[directory.size()] = '/';
    name.copy(p + length - name.size(), name.size());
    path = std::string_view(p, length);
}

Listing::~Listing() {
    if (!children.empty()) {
        std::destroy(children.begin(), children.end());
        ListingArena::Release(children.data());
    }
    if (!entries.empty())
        ListingArena::Release(entries.data());
}

void Listing::Keep(const EntryList& read, ListingArena& arena) {
    if (read.entries.empty())
        return;
    const std::size_t entryBytes = read.entries.size() * sizeof(DirEntry);
    char* block = static_cast<char*>(arena.Allocate(entryBytes + read.names.size()));
    auto* kept = reinterpret_cast<DirEntry*>(block);
    char* names = block + entryBytes;
    std::memcpy(names, read.names.data(), read.names.size());
    std::uninitialized_copy(read.entries.begin(), read.entries.end(), kept);
    // The names moved with the block.
    for (std::size_t i = 0; i < read.entries.size(); ++i)
        kept[i].name = std::string_view(names + (read.entries[i].name.data() - read.names.data()), kept[i].name.size());
    entries = std::span<DirEntry>(kept, read.entries.size());
    blockBytes = entryBytes + read.names.size();
}

void Listing::MakeChildren(std::size_t count, ListingArena& arena) {
    if (count == 0)
        return;
    auto* made = static_cast<ListingPtr*>(arena.Allocate(count * sizeof(ListingPtr)));
    std::uninitialized_default_construct_n(made, count);
    children = std::span<ListingPtr>(made, count);
}

void SoonestQueue::Insert(const ListingPtr& listing) {
    // By the keys at hand: no listing's line is fetched.
    const auto later = [](const Entry& entry, const Listing& l) {
        return entry.place == l.place ? std::less<const Listing*>()(&l, entry.listing.get())
                                      : l.place.Before(entry.place);
    };
    // Most go in among the last few.
    auto at = m_entries.end();
    for (int i = 0; i < 8 && at != m_entries.begin(); ++i) {
        const auto before = std::prev(at);
        if (later(*before, *listing)) {
            m_entries.insert(at, { listing->place, listing });
            return;
        }
        at = before;
    }
    at = std::lower_bound(m_entries.begin(), at, *listing, later);
    m_entries.insert(at, { listing->place, listing });
}

ListingPtr SoonestQueue::TakeLatest() {
    ListingPtr listing = std::move(m_entries.front().listing);
    m_entries.pop_front();
    return listing;
}

ListingPtr SoonestQueue::TakeSoonest() {
    ListingPtr listing = std::move(m_entries.back().listing);
    m_entries.pop_back();
    return listing;
}

struct ReadAheadPool::Task {
    ListingPtr listing;
    HandOver::State state = HandOver::Reading;
    bool requeued = false;
};

ReadAheadPool::ReadAheadPool(
    DirReaderFactory factory, unsigned threads, const ReadAheadLimits& limits, FollowUp followUp)
    : m_factory(std::move(factory))
    , m_followUp(std::move(followUp))
    , m_coreWorkers(threads)
    , m_maxWorkers(threads + threads * limits.diskWorkers)
    // Every worker may be reading at once: what they hold in flight stays
    // within twice the cap.
    , m_perDirectory(std::clamp<std::size_t>(limits.heldEntries / m_maxWorkers, 1, limits.entriesPerDirectory))
    , m_splitEntries(std::max<std::size_t>(limits.splitEntries, 1))
    , m_budget(limits.heldEntries) {
    Locked locked(m_mutex);
    for (unsigned i = 0; i < threads; ++i)
        StartWorker();
}

ReadAheadPool::~ReadAheadPool() {
    {
        Locked locked(m_mutex);
        m_quit = true;
    }
    WakeAll();
    for (std::thread& worker : m_workers)
        worker.join();
}

void ReadAheadPool::Submit(const ListingPtr& listing) {
    bool queued;
    {
        Locked locked(m_mutex);
        queued = Queue(listing);
    }
    if (queued)
        Wake(1);
}

void ReadAheadPool::Submit(const PartPtr& part) {
    {
        Locked locked(m_mutex);
        m_partQueue.push_back(part);
    }
    Wake(1);
}

void ReadAheadPool::Taken(ListingPtr listing) {
    if (const std::optional<std::size_t> released = m_budget.Taken(listing->entries.size()))
        Release(*released);
    Recycle(std::move(listing));
}

void ReadAheadPool::Abandon(std::vector<ListingPtr>& listings) {
    if (listings.empty())
        return;
    std::size_t released = 0;
    {
        Locked locked(m_mutex);
        while (!listings.empty()) {
            ListingPtr listing = std::move(listings.back());
            listings.pop_back();
            if (!listing || listing->abandoned)
                continue;
            listing->abandoned = true;
            listing->state.Claim(HandOver::Taken);
            if (!listing->counted)
                continue;
            released += listing->entries.size();
            listings.insert(listings.end(), listing->children.begin(), listing->children.end());
        }
    }
    Release(released);
}

void ReadAheadPool::NewRun() {
    Locked locked(m_mutex);
    m_spentShared.insert(
        m_spentShared.end(), std::make_move_iterator(m_spent.begin()), std::make_move_iterator(m_spent.end()));
    m_spent.clear();
    m_generation.fetch_add(1, std::memory_order_relaxed);
    m_queue.Clear();
    m_partQueue.clear();
    m_budget.Reset();
}

// A workers' allocation freed on the taker's thread takes the lock of the
// worker's heap: the workers free what the taker is done with, a batch at a
// time.
void ReadAheadPool::Recycle(ListingPtr listing) {
    m_spent.push_back(std::move(listing));
    if (m_spent.size() < kSpentBatch)
        return;
    {
        Locked locked(m_mutex);
        m_spentShared.insert(
            m_spentShared.end(), std::make_move_iterator(m_spent.begin()), std::make_move_iterator(m_spent.end()));
    }
    m_spent.clear();
    m_workToDo.notify_one();
}

void ReadAheadPool::Release(std::size_t entries) {
    if (!m_budget.Release(entries))
        return;
    {
        Locked locked(m_mutex);
        m_budget.Reopen();
    }
    WakeAll();
}

// Under the lock.
void ReadAheadPool::StartWorker() {
    const std::size_t index = m_workers.size();
    ListingArena& arena = m_arenas.emplace_back();
    m_workers.emplace_back([this, index, &arena, reader = m_factory()]() mutable { Work(*reader, arena, index); });
}

// Under the lock, after a worker's turn of reading. A thread that had to
// sleep while reading waited for the disk; while most turns do, more
// requests in flight are what helps, so more workers are started and take
// part, up to the limit. Once the data comes from memory again they rest,
// since more threads than cores only slow the reading down then.
void ReadAheadPool::CountWaiting(bool waited) {
    const bool began = m_diskWait.Count(waited);
    if (!m_diskWait.Waiting())
        return;
    if (!m_quit && m_workers.size() < m_maxWorkers)
        StartWorker();
    if (began)
        m_diskWorkToDo.notify_all();
}

void ReadAheadPool::WakeAll() {
    m_workToDo.notify_all();
    m_diskWorkToDo.notify_all();
}

// Wakes up to n workers for new work. The workers for a waiting disk wait
// apart, so that a wake-up meant for a worker that may work is never spent
// on one that may not.
void ReadAheadPool::Wake(std::size_t n) {
    const bool disk = m_diskWait.WaitingSeen();
    for (std::size_t i = 0; i < n; ++i) {
        m_workToDo.notify_one();
        if (disk)
            m_diskWorkToDo.notify_one();
    }
}

// Under the lock. When too many are queued, the one wanted last is left to
// the taker; what is listed to follow it is still read ahead.
bool ReadAheadPool::Queue(const ListingPtr& listing) {
    if (m_queue.Size() >= kMaxQueued) {
        if (!SoonestQueue::Sooner(*listing, m_queue.Latest())) {
            listing->state.Claim(HandOver::LeftToScan);
            return false;
        }
        // Let go under the lock: one not yet read holds nothing to free.
        m_queue.TakeLatest()->state.Claim(HandOver::LeftToScan);
    }
    m_queue.Insert(listing);
    return true;
}

// One worker's own, kept from one turn to the next.
struct ReadAheadPool::Worker {
    Worker(SharedDirReader& r, ListingArena& a, bool disk, std::mutex& mutex)
        : reader(r)
        , arena(a)
        , forDisk(disk)
        , lock(mutex, std::defer_lock) { }

    SharedDirReader& reader;
    ListingArena& arena;
    EntryList read; // a listing's entries as they are read, its buffers kept
    EntryList merged; // the same, put together from parts
    std::vector<DirEntry> head; // the part read by the worker itself
    std::vector<PartPtr> parts;
    const bool forDisk; // started for a waiting disk: works only while it waits
    std::unique_lock<std::mutex> lock;
    SleepSample sleeps;
    std::string aliased; // a path, its buffer kept from one listing to the next
    std::uint64_t readerGeneration = 0; // the run the reader's descriptors belong to
    // A turn's: the listings taken, the run and the count of workers then,
    // and what the listings list to follow.
    std::vector<Task> tasks;
    std::vector<Task> settled; // the turn's before, to be handed on
    std::vector<ListingPtr> dropped; // let go outside the lock
    ListingPtr next; // to be read in the next turn, queued nowhere
    std::uint64_t generation = 0;
    std::size_t workers = 0;
};

void ReadAheadPool::Work(SharedDirReader& reader, ListingArena& arena, std::size_t index) {
    pthread_setname_np(pthread_self(), "velmora-read");
    Worker worker(reader, arena, index >= m_coreWorkers, m_mutex);
    Acquire(worker.lock);
    std::condition_variable& workToDo = worker.forDisk ? m_diskWorkToDo : m_workToDo;
    for (;;) {
        if (!Ready(worker)) {
            DropDescriptors(worker);
            workToDo.wait(worker.lock, [&] { return Ready(worker); });
        }
        if (m_quit)
            return;
        if (worker.readerGeneration != m_generation.load(std::memory_order_relaxed))
            DropDescriptors(worker);
        else if (!m_partQueue.empty()) // the taker is at these, or nearly: they come first
            ReadPart(worker);
        else if (!m_spentShared.empty())
            FreeSpent(worker);
        else
            ReadListings(worker);
    }
}

bool ReadAheadPool::Ready(const Worker& worker) const {
    if (m_quit)
        return true;
    if (worker.forDisk && !m_diskWait.Waiting())
        return false;
    return !m_partQueue.empty() || !m_spentShared.empty() || (!m_queue.Empty() && !m_budget.Full());
}

// Descriptors the reader holds keep a mount busy and may name what has been
// renamed since: none are kept while waiting or into the next run.
void ReadAheadPool::DropDescriptors(Worker& worker) {
    // Nor is the memory of a scan's peak kept once nothing is left to read.
    const bool idle = m_queue.Empty() && m_partQueue.empty();
    worker.lock.unlock();
    worker.reader.EndRun();
    if (idle)
        worker.arena.Trim(kKeptChunks);
    Acquire(worker.lock);
    worker.readerGeneration = m_generation.load(std::memory_order_relaxed);
}

void ReadAheadPool::ReadPart(Worker& worker) {
    PartPtr part = std::move(m_partQueue.front());
    m_partQueue.pop_front();
    if (!part->state.Claim(HandOver::Reading))
        return;
    worker.lock.unlock();
    worker.sleeps.Begin();
    worker.reader.ReadLengths(part->directory, part->entries);
    const std::optional<bool> slept = worker.sleeps.Slept();
    part->state.Publish(HandOver::Done);
    Acquire(worker.lock);
    if (slept)
        CountWaiting(*slept);
}

void ReadAheadPool::FreeSpent(Worker& worker) {
    std::vector<ListingPtr> spent;
    spent.swap(m_spentShared);
    worker.lock.unlock();
    spent.clear();
    Acquire(worker.lock);
}

// Turns: listings taken under the lock, read outside it, and what they list
// to follow queued under it again, the next turn's listings taken then too,
// so that a turn takes the lock once; each turn's listings are handed on
// as soon as the lock is left.
void ReadAheadPool::ReadListings(Worker& worker) {
    TakeListings(worker);
    std::size_t wake = 0;
    for (;;) {
        worker.lock.unlock();
        worker.dropped.clear();
        Wake(wake);
        PublishRead(worker);
        const std::optional<bool> slept = ReadTaken(worker);
        std::size_t queued = 0;
        Acquire(worker.lock);
        if (slept)
            CountWaiting(*slept);
        if (m_generation.load(std::memory_order_relaxed) == worker.generation) {
            queued = MergeFollowing(worker, SettleRead(worker));
            m_budget.CheckFull();
        }
        worker.settled.swap(worker.tasks);
        // Wake only whom there is work for: a storm of wake-ups costs more than the reading.
        wake = std::min(queued, worker.workers) - std::min<std::size_t>(queued, 1);
        if (!GoesOn(worker)) {
            if (worker.next && Queue(worker.next))
                wake = std::min(wake + 1, worker.workers);
            worker.next.reset();
            break;
        }
        TakeListings(worker);
    }
    worker.lock.unlock();
    worker.dropped.clear();
    Wake(wake);
    PublishRead(worker);
    Acquire(worker.lock);
}

// Under the lock: whether the worker's next step is another turn of listings.
bool ReadAheadPool::GoesOn(const Worker& worker) const {
    return !m_quit && m_partQueue.empty() && m_spentShared.empty() && (worker.next || !m_queue.Empty())
        && !m_budget.Full() && worker.readerGeneration == m_generation.load(std::memory_order_relaxed)
        && (!worker.forDisk || m_diskWait.Waiting());
}

// The ones wanted first; several at a time where there are plenty, so the
// workers take the lock less often.
void ReadAheadPool::TakeListings(Worker& worker) {
    const std::size_t take = std::clamp<std::size_t>(m_queue.Size() / (2 * m_workers.size()), 1, kMaxTake);
    worker.tasks.clear();
    if (worker.next) {
        if (worker.next->state.Claim(HandOver::Reading))
            worker.tasks.push_back({ std::move(worker.next) });
        worker.next.reset();
    }
    while (worker.tasks.size() < take && !m_queue.Empty()) {
        ListingPtr listing = m_queue.TakeSoonest();
        if (listing->state.Claim(HandOver::Reading))
            worker.tasks.push_back({ std::move(listing) });
        else
            worker.dropped.push_back(std::move(listing));
    }
    worker.generation = m_generation.load(std::memory_order_relaxed);
    worker.workers = m_workers.size();
}

// Outside the lock. Whether the turn slept, when it was sampled.
std::optional<bool> ReadAheadPool::ReadTaken(Worker& worker) {
    worker.sleeps.Begin();
    std::size_t read = 0;
    for (Task& task : worker.tasks) {
        // A run that has ended wants nothing more read.
        if (m_generation.load(std::memory_order_relaxed) != worker.generation) {
            task.state = HandOver::LeftToScan;
            continue;
        }
        // What one turn holds in flight is bounded: the rest go back.
        if (read >= m_perDirectory) {
            task.state = HandOver::Queued;
            continue;
        }
        worker.read.names.clear();
        worker.read.entries.clear();
        task.state = ReadWhole(worker, *task.listing);
        read += worker.read.entries.size();
        if (task.state == HandOver::Done) {
            m_followUp(*task.listing, worker.read, worker.arena);
            task.listing->Keep(worker.read, worker.arena);
        }
        // A large directory's buffers go, rather than stay with every worker.
        if (worker.read.entries.capacity() > kKeptEntries)
            worker.read = {};
    }
    return worker.sleeps.Slept();
}

// Under the lock, in the run the turn was taken in: those put back are queued
// again, those read whole held. Returns how many were queued.
std::size_t ReadAheadPool::SettleRead(Worker& worker) {
    std::size_t queued = 0;
    for (Task& task : worker.tasks) {
        if (task.state == HandOver::Queued) {
            // Queued again before it is found in the queue.
            task.listing->state.Publish(HandOver::Queued);
            task.requeued = true;
            queued += Queue(task.listing) ? 1 : 0;
        }
        // One nobody will take is neither counted nor followed.
        if (task.state != HandOver::Done)
            continue;
        if (task.listing->abandoned)
            continue;
        m_budget.Hold(task.listing->entries.size());
        task.listing->counted = true;
    }
    return queued;
}

// Under the lock: what follows into the queue, those wanted last beyond its
// bound left to the taker. Returns `queued` with those that went in.
std::size_t ReadAheadPool::MergeFollowing(Worker& worker, std::size_t queued) {
    // The soonest below the directory read last is the worker's next: its
    // reader still holds that directory, so the kernel resolves one name.
    const Task* last = nullptr;
    for (const Task& task : worker.tasks)
        if (task.state == HandOver::Done && !task.listing->abandoned)
            last = &task;
    for (const Task& task : worker.tasks) {
        if (task.state != HandOver::Done || task.listing->abandoned)
            continue;
        std::span<ListingPtr> children = task.listing->children;
        if (&task == last && !children.empty()) {
            worker.next = children.back();
            children = children.first(children.size() - 1);
        }
        for (const ListingPtr& child : children)
            queued += Queue(child) ? 1 : 0;
    }
    return queued;
}

// Outside the lock: the turn's listings to whoever owns them next.
void ReadAheadPool::PublishRead(Worker& worker) {
    for (Task& task : worker.settled) {
        if (task.requeued)
            continue;
        // Put back in a run that has ended: nobody wants it.
        if (task.state == HandOver::Queued)
            task.state = HandOver::LeftToScan;
        task.listing->state.Publish(task.state);
    }
    worker.settled.clear();
}

// Outside the lock: the lengths of a large directory read in parts, as those
// of a directory the taker reads itself are, the first part and whatever
// nobody took yet by the worker itself, so that one large directory does not
// keep the taker waiting for one worker.
void ReadAheadPool::ReadLengthsShared(Worker& worker, std::string_view path) {
    EntryList& into = worker.read;
    const std::string shared = worker.reader.PathForLengths();
    if (shared.empty()) {
        worker.reader.ReadLengths(path, into.entries);
        return;
    }
    const std::span<const DirEntry> all(into.entries);
    worker.parts.clear();
    for (std::size_t at = m_splitEntries; at < all.size(); at += m_splitEntries) {
        auto part = std::make_shared<Part>();
        part->Append(all.subspan(at, std::min(m_splitEntries, all.size() - at)));
        part->directory = shared;
        worker.parts.push_back(std::move(part));
    }
    {
        Locked locked(m_mutex);
        m_partQueue.insert(m_partQueue.end(), worker.parts.begin(), worker.parts.end());
    }
    Wake(worker.parts.size());
    worker.head.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(m_splitEntries));
    worker.reader.ReadLengths(path, worker.head);
    // The others take parts from the front: the worker from the back.
    for (auto part = worker.parts.rbegin(); part != worker.parts.rend(); ++part)
        if ((*part)->state.Claim(HandOver::Taken))
            worker.reader.ReadLengths(path, (*part)->entries);
    worker.merged.names.clear();
    worker.merged.entries.clear();
    worker.merged.Append(worker.head);
    for (const PartPtr& part : worker.parts) {
        FinishPart(*part, worker.reader, path);
        worker.merged.Append(part->entries);
    }
    // Copied back, not swapped: a short string keeps its names inside itself.
    into.names.clear();
    into.entries.clear();
    into.Append(worker.merged.entries);
    worker.parts.clear();
}

void ReadAheadPool::UseWatch(DirWatch* watch) {
    const std::unique_lock changing(m_watchUse);
    m_watchInUse = watch;
}

// Fills the listing; nobody looks at it while it is being read. The names
// come first, so a directory found too large costs no lengths.
HandOver::State ReadAheadPool::ReadWhole(Worker& worker, Listing& listing) {
    SharedDirReader& reader = worker.reader;
    std::string& aliased = worker.aliased;
    EntryList& into = worker.read;
    // One the worker cannot open, the taker opens itself: its reader goes
    // from the directory's parent, so a rename above does not stop it, and a
    // failure it meets is its own.
    std::string_view path = listing.path;
    std::size_t rootLength = listing.root->path.size();
    if (!listing.root->alias.empty()) {
        aliased.assign(listing.root->alias).append(std::string_view(listing.path).substr(rootLength));
        path = aliased;
        rootLength = listing.root->alias.size();
    }
    reader.SetFileRule(listing.rule);
    if (!reader.Open(path, rootLength, kNotTold))
        return HandOver::LeftToScan;
    if (listing.watch) {
        const std::shared_lock adding(m_watchUse);
        // A listing of a run whose watch went: whoever takes it under a
        // watch reads it again.
        if (listing.watch == m_watchInUse)
            reader.WatchOpen(*listing.watch, listing.path);
        else
            listing.watch = nullptr;
    }
    listing.device = reader.Device();
    for (;;) {
        const Result<std::span<const DirEntry>> read = reader.ReadNames();
        if (!read) {
            listing.readError = read.Error().error;
            break;
        }
        const std::span<const DirEntry> batch = *read;
        if (batch.empty())
            break;
        if (into.entries.size() + batch.size() > m_perDirectory) {
            reader.Close();
            return HandOver::LeftToScan;
        }
        into.Append(batch);
    }
    if (into.entries.size() >= 2 * m_splitEntries)
        ReadLengthsShared(worker, path);
    else
        reader.ReadLengths(path, into.entries);
    reader.Close();
    return HandOver::Done;
}

} // namespace velmora
