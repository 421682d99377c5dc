#include "ui/HistoryReading.h"

#include "platform/Clock.h"

#include <memory>
#include <new>
#include <system_error>

namespace velmora {

namespace {

// The reading thread's host: nothing to show and nothing to pump, its stop
// the reading's flag. ClearStop leaves the flag: a Stop given before an
// export begins still holds for it.
class ThreadHost final : public ScanHost {
public:
    explicit ThreadHost(const std::atomic<bool>& stop)
        : m_stop(stop) { }
    void SetStatusText(const std::string&) override { }
    void ClearList() override { }
    void ShowNode(std::string_view) override { }
    void Refresh() override { }
    void Pump() override { }
    void ClearStop() override { }
    bool StopRequested() override { return m_stop.load(std::memory_order_relaxed); }
    // Nobody to ask on this thread: the reading goes on as after a No.
    Answer Ask(const Prompt&) override { return Answer::No; }
    double Clock() override { return MonotonicSeconds(); }

private:
    const std::atomic<bool>& m_stop;
};

} // namespace

HistoryReading::HistoryReading(std::string folder, std::vector<std::string> roots, ThreadHook hook)
    : m_folder(std::move(folder))
    , m_roots(std::move(roots))
    , m_hook(std::move(hook)) { }

HistoryReading::~HistoryReading() {
    RequestStop();
    if (m_thread.joinable())
        m_thread.join();
    // What the thread posted and was not handled yet goes with this object.
}

void HistoryReading::Start() {
    try {
        m_thread = std::thread([this] { Read(); });
        m_running = true;
    } catch (const std::system_error& error) {
        HistoryOutcome outcome;
        outcome.failure
            = Failure::Said(std::string("no thread could be started to read it: ") + error.what(), m_folder);
        if (onDone)
            onDone(outcome);
    }
}

void HistoryReading::Read() {
    ThreadHost host(m_stop);
    // Shared: a queued call's functor is copied.
    auto outcome = std::make_shared<HistoryOutcome>();
    try {
        Result<HistoryFolder> listed = ListHistoryFolder(m_folder, &host);
        if (!listed) {
            outcome->failure = listed.Error();
        } else {
            outcome->history = ReadHistory(*listed, m_roots, &host, [this, &host](const HistoryProgress& progress) {
                QMetaObject::invokeMethod(
                    this,
                    [this, progress] {
                        if (onProgress)
                            onProgress(progress);
                    },
                    Qt::QueuedConnection);
                if (m_hook)
                    m_hook(progress, host);
            });
        }
    } catch (const std::bad_alloc&) {
        *outcome = HistoryOutcome();
        outcome->failure = Failure::Said("there is not enough memory to read it", m_folder);
    } catch (const std::system_error& error) {
        *outcome = HistoryOutcome();
        outcome->failure = Failure::Said(std::string("a thread could not be started: ") + error.what(), m_folder);
    }
    QMetaObject::invokeMethod(
        this,
        [this, outcome] {
            m_running = false;
            if (onDone)
                onDone(*outcome);
        },
        Qt::QueuedConnection);
}

} // namespace velmora
