#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <utility>
#include <vector>

namespace velmora {

// Below this many items a step on one thread is done before threads would start.
inline constexpr std::size_t kParallelLeast = 1 << 15;

// Threads kept between steps: a step of a few milliseconds would spend a
// good part of them starting and joining its threads.
class Crew {
public:
    static Crew& Shared() {
        // Never freed: its threads wait on it until the process ends.
        static Crew* const crew = new Crew;
        return *crew;
    }
    // run() on `helpers` threads of the crew besides the caller's; false,
    // and nothing run, while another call has the crew.
    bool Run(std::size_t helpers, const std::function<void()>& run) {
        std::unique_lock lock(m_mutex);
        if (m_job)
            return false;
        while (m_threads < helpers) {
            std::thread(&Crew::Serve, this).detach();
            ++m_threads;
        }
        m_job = &run;
        m_wanted = helpers;
        m_taken = 0;
        m_finished = 0;
        ++m_generation;
        lock.unlock();
        m_wake.notify_all();
        run();
        lock.lock();
        m_done.wait(lock, [&] { return m_finished == m_wanted; });
        m_job = nullptr;
        return true;
    }

private:
    void Serve() {
        std::unique_lock lock(m_mutex);
        std::uint64_t seen = 0;
        for (;;) {
            m_wake.wait(lock, [&] { return m_generation != seen && m_taken < m_wanted; });
            seen = m_generation;
            ++m_taken;
            const std::function<void()>& job = *m_job;
            lock.unlock();
            job();
            lock.lock();
            if (++m_finished == m_wanted)
                m_done.notify_one();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    const std::function<void()>* m_job = nullptr;
    std::size_t m_threads = 0;
    std::size_t m_wanted = 0;
    std::size_t m_taken = 0;
    std::size_t m_finished = 0;
    std::uint64_t m_generation = 0;
};

// work(part) for every part, on up to `threads` threads taking the next.
inline void InParallel(std::size_t parts, unsigned threads, const std::function<void(std::size_t)>& work) {
    std::atomic<std::size_t> next { 0 };
    const std::function<void()> run = [&] {
        for (std::size_t part; (part = next.fetch_add(1)) < parts;)
            work(part);
    };
    const std::size_t helpers = std::max<std::size_t>(std::min<std::size_t>(threads, parts), 1) - 1;
    if (helpers == 0) {
        run();
        return;
    }
    // A step within a step, or beside one, has threads of its own.
    if (Crew::Shared().Run(helpers, run))
        return;
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < helpers; ++i)
        workers.emplace_back(run);
    run();
    for (std::thread& worker : workers)
        worker.join();
}

// The part-th of `parts` even ranges of [0, size).
inline std::pair<std::size_t, std::size_t> Range(std::size_t size, std::size_t parts, std::size_t part) {
    return { size * part / parts, size * (part + 1) / parts };
}

// One part for a few items, one a thread for many.
inline std::size_t PartsFor(std::size_t items, unsigned threads) {
    return items < kParallelLeast ? 1 : std::max(1u, threads);
}

// An array of plain records left unwritten until the threads that fill it
// do: its pages are first touched there, side by side, and not zeroed first
// on one thread.
template <typename T> class Unfilled {
public:
    Unfilled() = default;
    explicit Unfilled(std::size_t size)
        : m_items(std::make_unique_for_overwrite<T[]>(size))
        , m_size(size)
        , m_capacity(size) { }
    // Longer, what it holds kept; the room doubling, so that one filled a
    // little at a time is copied a few times only.
    void Grow(std::size_t size) {
        if (size > m_capacity) {
            m_capacity = std::max(2 * m_capacity, size);
            auto grown = std::make_unique_for_overwrite<T[]>(m_capacity);
            std::copy(begin(), end(), grown.get());
            m_items = std::move(grown);
        }
        m_size = std::max(m_size, size);
    }
    T& operator[](std::size_t i) { return m_items[i]; }
    const T& operator[](std::size_t i) const { return m_items[i]; }
    T* begin() { return m_items.get(); }
    T* end() { return m_items.get() + m_size; }
    const T* begin() const { return m_items.get(); }
    const T* end() const { return m_items.get() + m_size; }
    std::size_t size() const { return m_size; }
    std::span<T> Span() { return { m_items.get(), m_size }; }

private:
    std::unique_ptr<T[]> m_items;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

// A sample sort: buckets bounded by items of a sample, several a thread so
// an uneven one does not hold up the rest. The items must be distinct under
// `less` for the buckets to come out even.
template <typename T, typename Less> void SortInParallel(std::span<T> items, const Less& less, unsigned threads) {
    const std::size_t n = items.size();
    const std::size_t parts = PartsFor(n, threads);
    if (parts == 1) {
        std::sort(items.begin(), items.end(), less);
        return;
    }
    const std::size_t buckets = 4 * parts;
    std::vector<T> sample;
    for (std::size_t i = 0; i < n; i += std::max<std::size_t>(1, n / (buckets * 64)))
        sample.push_back(items[i]);
    std::sort(sample.begin(), sample.end(), less);
    std::vector<T> splitters;
    for (std::size_t b = 1; b < buckets; ++b)
        splitters.push_back(sample[b * sample.size() / buckets]);
    Unfilled<std::uint16_t> bucketOf(n);
    std::vector<std::vector<std::size_t>> counts(parts, std::vector<std::size_t>(buckets));
    InParallel(parts, threads, [&](std::size_t part) {
        const auto [from, to] = Range(n, parts, part);
        for (std::size_t i = from; i < to; ++i) {
            const auto b = std::upper_bound(splitters.begin(), splitters.end(), items[i], less) - splitters.begin();
            bucketOf[i] = static_cast<std::uint16_t>(b);
            ++counts[part][static_cast<std::size_t>(b)];
        }
    });
    std::vector<std::size_t> starts(buckets + 1);
    std::vector<std::vector<std::size_t>> at(parts, std::vector<std::size_t>(buckets));
    std::size_t running = 0;
    for (std::size_t b = 0; b < buckets; ++b) {
        starts[b] = running;
        for (std::size_t part = 0; part < parts; ++part) {
            at[part][b] = running;
            running += counts[part][b];
        }
    }
    starts[buckets] = running;
    Unfilled<T> sorted(n);
    InParallel(parts, threads, [&](std::size_t part) {
        const auto [from, to] = Range(n, parts, part);
        for (std::size_t i = from; i < to; ++i)
            sorted[at[part][bucketOf[i]]++] = items[i];
    });
    InParallel(buckets, threads, [&](std::size_t b) {
        T* const first = sorted.begin() + starts[b];
        T* const last = sorted.begin() + starts[b + 1];
        std::sort(first, last, less);
        std::copy(first, last, items.begin() + static_cast<std::ptrdiff_t>(starts[b]));
    });
}

// The same sort over items made by `produce` rather than read from an array,
// each written once, straight to its bucket: produce(from, to, take) calls
// take(item) for the items [from, to) in their order, on any thread.
template <typename T, typename Produce, typename Less>
Unfilled<T> SortProduced(std::size_t n, const Produce& produce, const Less& less, unsigned threads) {
    Unfilled<T> sorted(n);
    const std::size_t parts = PartsFor(n, threads);
    if (parts == 1) {
        std::size_t at = 0;
        produce(0, n, [&](const T& item) { sorted[at++] = item; });
        std::sort(sorted.begin(), sorted.end(), less);
        return sorted;
    }
    const std::size_t buckets = 4 * parts;
    std::vector<T> sample;
    for (std::size_t i = 0; i < n; i += std::max<std::size_t>(1, n / (buckets * 64)))
        produce(i, i + 1, [&](const T& item) { sample.push_back(item); });
    std::sort(sample.begin(), sample.end(), less);
    std::vector<T> splitters;
    for (std::size_t b = 1; b < buckets; ++b)
        splitters.push_back(sample[b * sample.size() / buckets]);
    const auto bucketOf = [&](const T& item) {
        return static_cast<std::size_t>(
            std::upper_bound(splitters.begin(), splitters.end(), item, less) - splitters.begin());
    };
    std::vector<std::vector<std::size_t>> at(parts, std::vector<std::size_t>(buckets));
    InParallel(parts, threads, [&](std::size_t part) {
        const auto [from, to] = Range(n, parts, part);
        produce(from, to, [&](const T& item) { ++at[part][bucketOf(item)]; });
    });
    std::vector<std::size_t> starts(buckets + 1);
    std::size_t running = 0;
    for (std::size_t b = 0; b < buckets; ++b) {
        starts[b] = running;
        for (std::size_t part = 0; part < parts; ++part)
            running += std::exchange(at[part][b], running);
    }
    starts[buckets] = running;
    InParallel(parts, threads, [&](std::size_t part) {
        const auto [from, to] = Range(n, parts, part);
        produce(from, to, [&](const T& item) { sorted[at[part][bucketOf(item)]++] = item; });
    });
    InParallel(buckets, threads,
        [&](std::size_t b) { std::sort(sorted.begin() + starts[b], sorted.begin() + starts[b + 1], less); });
    return sorted;
}

} // namespace velmora
