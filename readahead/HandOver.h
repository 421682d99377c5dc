#pragma once

#include <atomic>

namespace velmora {

// Who has a piece of read-ahead work (a directory, or a batch of one): nobody
// yet, a worker, or the scan. Whoever moves it out of Queued owns it. A
// worker fills the work before it publishes Done, and nobody else looks at it
// before seeing Done; the scan waits while a worker reads rather than read
// it again.
class HandOver {
public:
    enum State : int { Queued, Reading, Done, LeftToScan, Taken };

    // Moves it out of Queued, for the first who asks only.
    bool Claim(State by) {
        int queued = Queued;
        return m_state.compare_exchange_strong(queued, by, std::memory_order_acquire);
    }
    // The owner hands it on, and wakes the scan if it waits for it.
    void Publish(State to) {
        m_state.store(to, std::memory_order_release);
        m_state.notify_all();
    }
    // The scan's side: Taken when nobody had claimed it, else the state the
    // worker that had settled it in.
    State TakeOrAwait() {
        for (;;) {
            if (Claim(Taken))
                return Taken;
            const int now = m_state.load(std::memory_order_acquire);
            if (now == Reading)
                m_state.wait(Reading, std::memory_order_acquire);
            else if (now != Queued)
                return static_cast<State>(now);
        }
    }
    // Before anyone else can see it.
    void Preset(State to) { m_state.store(to, std::memory_order_relaxed); }

private:
    std::atomic<int> m_state { Queued };
};

} // namespace velmora
