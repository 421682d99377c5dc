#pragma once

#include <algorithm>
#include <atomic>
#include <optional>

#include <sys/resource.h>

namespace velmora {

// Whether reading waits for the disk, from the workers' turns of reading: a
// score of those that slept less those that did not, within bounds, so a few
// turns decide it and a long run of either does not take as long to undo.
class DiskWaitDetector {
public:
    // Under the pool's lock, after a sampled turn. True when reading has just
    // begun to wait for the disk.
    bool Count(bool slept) {
        const bool was = Waiting();
        m_score = std::clamp(m_score + (slept ? 1 : -1), 0, kScoreMax);
        m_waitingSeen.store(Waiting(), std::memory_order_relaxed);
        return Waiting() && !was;
    }
    // Under the lock.
    bool Waiting() const { return m_score >= kWaiting; }
    // Without the lock: Waiting() as last counted.
    bool WaitingSeen() const { return m_waitingSeen.load(std::memory_order_relaxed); }

private:
    static constexpr int kScoreMax = 16;
    static constexpr int kWaiting = 4;
    int m_score = 0;
    std::atomic<bool> m_waitingSeen { false };
};

// Whether a turn of reading had to sleep, which a thread that waits for the
// disk does: its count of voluntary switches, read every few turns only, as
// reading it is a system call of its own.
class SleepSample {
public:
    void Begin() {
        m_taken = ++m_turns % kSampleEvery == 0;
        if (m_taken)
            m_switches = Switches();
    }
    std::optional<bool> Slept() const {
        if (!m_taken)
            return std::nullopt;
        return Switches() != m_switches;
    }

private:
    static constexpr unsigned kSampleEvery = 8;
    static long Switches() {
        rusage usage {};
        getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_nvcsw;
    }
    unsigned m_turns = 0;
    bool m_taken = false;
    long m_switches = 0;
};

} // namespace velmora
