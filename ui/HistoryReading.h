#pragma once

#include "base/Result.h"
#include "scan/ScanHost.h"
#include "snapshot/History.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmora {

// What a reading of a history folder ended with: the history, or the
// failure of the folder itself.
struct HistoryOutcome {
    std::optional<Failure> failure;
    History history;
};

// A history folder read on a thread of its own: listed, then the exports of
// the roots read one after the other. Only the stop flag and queued calls to
// this object cross between the threads; the callbacks run on the thread
// that made it, and never once it is gone. Destroying it stops the reading
// and waits for the thread.
class HistoryReading final : public QObject {
    Q_OBJECT

public:
    // Called on the reading thread before each export, once its progress is
    // posted, with the host the reading is stopped through; for tests that
    // hold the reading there.
    using ThreadHook = std::function<void(const HistoryProgress&, ScanHost&)>;

    HistoryReading(std::string folder, std::vector<std::string> roots, ThreadHook hook = {});
    ~HistoryReading() override;
    HistoryReading(const HistoryReading&) = delete;
    HistoryReading& operator=(const HistoryReading&) = delete;

    void Start();
    // The reading ends at its next look at the flag; onDone still follows.
    void RequestStop() { m_stop.store(true); }
    // Started and its outcome not yet handed over.
    bool Running() const { return m_running; }

    std::function<void(const HistoryProgress&)> onProgress;
    std::function<void(HistoryOutcome&)> onDone;

private:
    void Read();

    // Set before the thread starts, then only read by it.
    const std::string m_folder;
    const std::vector<std::string> m_roots;
    const ThreadHook m_hook;
    std::atomic<bool> m_stop { false };
    // This object's thread only.
    bool m_running = false;
    std::thread m_thread;
};

} // namespace velmora
