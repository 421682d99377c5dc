#include "platform/ReadAheadReader.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <sched.h>

namespace {

constexpr std::size_t kMaxUpcoming = 1 << 16;
constexpr std::size_t kBatch = 4096;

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

// One directory read whole by a worker: its entries in the kernel's order
// with their names kept in one buffer, and the failure met, if any.
struct Listing {
    enum class State { Queued, Reading, Done, LeftToScan };
    State state = State::Queued;
    Place place;
    int openError = 0;
    int readError = 0; // met after the entries
    std::string names;
    std::vector<DirEntry> entries; // names point into `names` once Done
};

class ReadAheadReader final : public DirReader {
public:
    ReadAheadReader(DirReaderFactory factory, unsigned threads, ReadAheadLimits limits)
        : m_own(factory())
        , m_limits(limits) {
        for (unsigned i = 0; i < threads; ++i)
            m_workers.emplace_back([this, reader = factory()]() mutable { Work(*reader); });
    }

    ~ReadAheadReader() override {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_workToDo.notify_all();
        for (std::thread& worker : m_workers)
            worker.join();
    }

    void Upcoming(std::string_view path) override {
        // A directory a worker read had its subdirectories queued by it already.
        if (m_current)
            return;
        {
            std::lock_guard lock(m_mutex);
            if (!Expect(std::string(path), ChildPlace(m_currentPlace, m_found++)))
                return;
        }
        m_workToDo.notify_one();
    }

    void EndRun() override {
        m_own->EndRun();
        std::lock_guard lock(m_mutex);
        ++m_generation;
        m_upcoming.clear();
        m_listings.clear();
        m_held = 0;
        m_full = false;
    }

    int Open(std::string_view path) override {
        Close();
        const std::string key(path);
        std::unique_lock lock(m_mutex);
        m_found = 0;
        m_currentPlace.clear();
        auto it = m_listings.find(key);
        if (it != m_listings.end()) {
            std::shared_ptr<Listing> listing = it->second;
            m_currentPlace = listing->place;
            if (listing->state == Listing::State::Queued)
                m_upcoming.erase({ listing->place, key });
            // A worker is at it: waiting costs less than reading it again.
            m_awaited = listing.get();
            m_readDone.wait(lock, [&] { return listing->state != Listing::State::Reading; });
            m_awaited = nullptr;
            m_listings.erase(key);
            if (listing->state == Listing::State::Done) {
                m_held -= listing->entries.size();
                // Workers held back by the cap go on once a quarter of it is free,
                // not one at a time for every directory the scan takes.
                const bool resume = m_full && m_held < m_limits.heldEntries / 4 * 3;
                if (resume)
                    m_full = false;
                lock.unlock();
                if (resume)
                    m_workToDo.notify_all();
                if (listing->openError)
                    return listing->openError;
                m_current = std::move(listing);
                m_next = 0;
                return 0;
            }
        }
        lock.unlock();
        m_passThrough = true;
        return m_own->Open(path);
    }

    std::span<const DirEntry> Read(int& error) override {
        if (m_passThrough)
            return m_own->Read(error);
        error = 0;
        if (!m_current)
            return {};
        const std::vector<DirEntry>& entries = m_current->entries;
        if (m_next == entries.size()) {
            error = m_current->readError;
            return {};
        }
        const std::size_t count = std::min(kBatch, entries.size() - m_next);
        std::span<const DirEntry> batch(entries.data() + m_next, count);
        m_next += count;
        return batch;
    }

    void Close() override {
        if (m_passThrough)
            m_own->Close();
        m_passThrough = false;
        m_current.reset();
    }

private:
    static std::string ChildPath(std::string path, std::string_view name) {
        AppendSeparator(path);
        path.append(name);
        return path;
    }

    // Queues path to be read ahead unless it is known already; under the lock.
    bool Expect(std::string path, Place place) {
        if (m_listings.count(path))
            return false;
        auto listing = std::make_shared<Listing>();
        listing->place = place;
        if (m_upcoming.size() == kMaxUpcoming) {
            // The one the scan would open last is left for it to read itself;
            // its place stays known, so what it holds is still read ahead.
            auto last = std::prev(m_upcoming.end());
            if (!(std::make_pair(place, path) < *last)) {
                listing->state = Listing::State::LeftToScan;
                m_listings.emplace(std::move(path), std::move(listing));
                return false;
            }
            m_listings.at(last->second)->state = Listing::State::LeftToScan;
            m_upcoming.erase(last);
        }
        m_listings.emplace(path, std::move(listing));
        m_upcoming.emplace(std::move(place), std::move(path));
        return true;
    }

    void Work(DirReader& reader) {
        struct Task {
            std::string path;
            std::shared_ptr<Listing> listing;
            Listing::State state = Listing::State::Reading;
            std::vector<std::pair<std::string, Place>> children;
        };
        std::vector<Task> tasks;
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_workToDo.wait(lock, [&] {
                if (m_held >= m_limits.heldEntries)
                    m_full = true;
                return m_quit || (!m_upcoming.empty() && !m_full);
            });
            if (m_quit)
                return;
            // The ones the scan will open first; several at a time where there
            // are plenty, so the workers take the lock less often.
            const std::size_t take = std::clamp<std::size_t>(m_upcoming.size() / (2 * m_workers.size()), 1, 8);
            tasks.clear();
            for (std::size_t i = 0; i < take; ++i) {
                auto first = m_upcoming.begin();
                Task task { first->second, m_listings.at(first->second), Listing::State::Reading, {} };
                m_upcoming.erase(first);
                task.listing->state = Listing::State::Reading;
                tasks.push_back(std::move(task));
            }
            const std::uint64_t generation = m_generation;
            lock.unlock();

            for (Task& task : tasks) {
                task.state = ReadWhole(reader, task.path, *task.listing);
                // Workers read from all over the tree: no descriptors kept.
                reader.EndRun();
                if (task.state != Listing::State::Done)
                    continue;
                // The scan will take these next, the last found first: the
                // workers need not wait for it to tell of them.
                std::uint32_t found = 0;
                for (const DirEntry& entry : task.listing->entries) {
                    if (entry.isDir && entry.name != "." && entry.name != "..")
                        task.children.emplace_back(
                            ChildPath(task.path, entry.name), ChildPlace(task.listing->place, found++));
                }
            }

            lock.lock();
            std::size_t queued = 0;
            bool awaited = false;
            for (Task& task : tasks) {
                task.listing->state = task.state;
                awaited = awaited || m_awaited == task.listing.get();
                if (generation != m_generation || task.state != Listing::State::Done)
                    continue;
                m_held += task.listing->entries.size();
                for (auto& [path, place] : task.children)
                    queued += Expect(std::move(path), std::move(place)) ? 1 : 0;
            }
            lock.unlock();
            // Wake only whom there is work for: a storm of wake-ups costs more than the reading.
            if (awaited)
                m_readDone.notify_one();
            for (std::size_t i = 1; i < queued && i < m_workers.size(); ++i)
                m_workToDo.notify_one();
            lock.lock();
        }
    }

    // Fills the listing outside the lock: nobody looks at it while it is being
    // read, and the state set under the lock afterwards publishes it.
    Listing::State ReadWhole(DirReader& reader, const std::string& path, Listing& listing) {
        std::vector<std::size_t> offsets;
        listing.openError = reader.Open(path);
        bool tooBig = false;
        while (!listing.openError) {
            std::span<const DirEntry> batch = reader.Read(listing.readError);
            if (batch.empty())
                break;
            if (listing.entries.size() + batch.size() > m_limits.entriesPerDirectory) {
                tooBig = true;
                break;
            }
            for (const DirEntry& entry : batch) {
                offsets.push_back(listing.names.size());
                listing.names.append(entry.name);
                listing.entries.push_back(entry);
            }
        }
        reader.Close();
        if (tooBig) {
            listing.entries = {};
            listing.names = {};
            return Listing::State::LeftToScan;
        }
        // Only now, with every name in, do the names stay where they are.
        const std::string_view names(listing.names);
        for (std::size_t i = 0; i < listing.entries.size(); ++i)
            listing.entries[i].name = names.substr(offsets[i], listing.entries[i].name.size());
        return Listing::State::Done;
    }

    std::unique_ptr<DirReader> m_own;
    ReadAheadLimits m_limits;

    std::mutex m_mutex;
    std::condition_variable m_workToDo;
    std::condition_variable m_readDone;
    // Directories to read ahead, the one the scan opens first at the front.
    std::set<std::pair<Place, std::string>> m_upcoming;
    std::unordered_map<std::string, std::shared_ptr<Listing>> m_listings;
    std::size_t m_held = 0;
    bool m_full = false; // the cap was reached; the workers wait for room
    // The listing the scan waits for, if it waits.
    const Listing* m_awaited = nullptr;
    std::uint64_t m_generation = 0;
    bool m_quit = false;
    std::vector<std::thread> m_workers;

    // The scan's side: the directory open, its place, the subdirectories it told of.
    std::shared_ptr<Listing> m_current;
    Place m_currentPlace;
    std::uint32_t m_found = 0;
    std::size_t m_next = 0;
    bool m_passThrough = false;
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
