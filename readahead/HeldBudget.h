#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <utility>

namespace velmora {

// The entries read ahead and not yet taken, against a cap. Only the workers
// add to the count, under the pool's lock, and only then is the cap found
// reached; from then on they wait for room, which the taker gives back once a
// quarter of the cap is free. The taker's side needs no lock.
class HeldBudget {
public:
    explicit HeldBudget(std::size_t cap)
        : m_cap(cap) { }

    // Under the pool's lock: a listing read whole, its entries held.
    void Hold(std::size_t entries) { m_held.fetch_add(entries); }
    // Under the lock, once a turn's listings are held.
    void CheckFull() {
        if (m_held.load() >= m_cap) {
            m_full = true;
            m_fullSeen.store(true);
        }
    }
    // Under the lock: the workers wait for room.
    bool Full() const { return m_full; }

    // The taker's, for a listing taken: what comes off the count now, or
    // nothing while the taken are gathered, since one shared count changed
    // for every listing would be a cache line fought over.
    std::optional<std::size_t> Taken(std::size_t entries) {
        m_unreleased += entries;
        if (m_unreleased < m_cap / 16 && !m_fullSeen.load(std::memory_order_relaxed))
            return std::nullopt;
        return std::exchange(m_unreleased, 0);
    }
    // The taker's: entries off the count. True when the workers waiting for
    // room may go on: the caller then reopens the budget under the lock and
    // wakes them, not one at a time for every listing taken.
    bool Release(std::size_t entries) {
        const std::size_t held = m_held.fetch_sub(entries) - entries;
        return m_fullSeen.load(std::memory_order_relaxed) && held < m_cap / 4 * 3;
    }
    // Under the lock.
    void Reopen() {
        m_full = false;
        m_fullSeen.store(false);
    }
    // Under the lock, from the taker: a new run holds nothing.
    void Reset() {
        m_held.store(0);
        m_unreleased = 0;
        Reopen();
    }

private:
    const std::size_t m_cap;
    bool m_full = false; // under the lock
    std::atomic<std::size_t> m_held { 0 };
    std::atomic<bool> m_fullSeen { false }; // m_full, for the taker to see without the lock
    std::size_t m_unreleased = 0; // the taker's: taken and not yet off the count
};

} // namespace velmora
