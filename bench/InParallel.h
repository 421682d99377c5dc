#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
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

// Spinning a while (two milliseconds), then no more: for a wait that is
// most often short, where sleeping and being woken would take longer.
class Spin {
public:
    bool Again() {
        if ((++m_rounds & 63) == 0 && std::chrono::steady_clock::now() > m_until)
            return false;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
        return true;
    }

private:
    std::chrono::steady_clock::time_point m_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
    unsigned m_rounds = 0;
};

// Threads that meet again and again, each time the last to arrive running
// `completion` before all go on. They spin before they sleep (see Spin).
template <typename Completion> class Meeting {
public:
    Meeting(std::size_t threads, Completion completion)
        : m_threads(threads)
        , m_completion(std::move(completion)) { }
    void ArriveAndWait() {
        const std::uint64_t round = m_round.load(std::memory_order_acquire);
        if (m_arrived.fetch_add(1, std::memory_order_acq_rel) + 1 == m_threads) {
            m_completion();
            m_arrived.store(0, std::memory_order_relaxed);
            m_round.fetch_add(1, std::memory_order_release);
            m_round.notify_all();
            return;
        }
        for (Spin spin; m_round.load(std::memory_order_acquire) == round;)
            if (!spin.Again())
                m_round.wait(round, std::memory_order_acquire);
    }

private:
    const std::size_t m_threads;
    Completion m_completion;
    alignas(64) std::atomic<std::size_t> m_arrived { 0 };
    alignas(64) std::atomic<std::uint64_t> m_round { 0 };
};

// Threads kept between steps: a step of a few milliseconds would spend a
// good part of them starting and joining its threads. Between steps they
// spin a while before they sleep, so that steps one after another find them
// awake: waking a dozen sleeping threads takes a good part of a millisecond.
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
        std::unique_lock own(m_busy, std::try_to_lock);
        if (!own)
            return false;
        while (m_threads < helpers) {
            std::thread(&Crew::Serve, this).detach();
            ++m_threads;
        }
        // What a helper reads once it has taken its place.
        m_job = &run;
        m_wanted.store(helpers, std::memory_order_relaxed);
        m_finished.store(0, std::memory_order_relaxed);
        m_taken.store(0, std::memory_order_release);
        m_generation.fetch_add(1, std::memory_order_release);
        m_generation.notify_all();
        run();
        for (Spin spin;;) {
            const std::size_t finished = m_finished.load(std::memory_order_acquire);
            if (finished == helpers)
                break;
            if (!spin.Again())
                m_finished.wait(finished, std::memory_order_acquire);
        }
        m_job = nullptr;
        return true;
    }

private:
    void Serve() {
        std::uint64_t seen = 0;
        for (;;) {
            std::uint64_t generation;
            for (Spin spin; (generation = m_generation.load(std::memory_order_acquire)) == seen;)
                if (!spin.Again())
                    m_generation.wait(seen, std::memory_order_acquire);
            seen = generation;
            // One that woke too late for a step finds its places taken, or
            // takes one of the next step: m_taken is set after its job.
            if (m_taken.fetch_add(1, std::memory_order_acq_rel) >= m_wanted.load(std::memory_order_relaxed))
                continue;
            (*m_job)();
            if (m_finished.fetch_add(1, std::memory_order_acq_rel) + 1 == m_wanted.load(std::memory_order_relaxed))
                m_finished.notify_one();
        }
    }

    std::mutex m_busy;
    std::size_t m_threads = 0; // under m_busy
    const std::function<void()>* m_job = nullptr;
    std::atomic<std::size_t> m_wanted { 0 };
    std::atomic<std::size_t> m_taken { 0 };
    std::atomic<std::size_t> m_finished { 0 };
    std::atomic<std::uint64_t> m_generation { 0 };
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

} // namespace velmora
