#pragma once

#include "base/Result.h"
#include "platform/DirWatch.h"
#include "scan/Live.h"
#include "ui/ScanSession.h"

#include <QObject>
#include <QTimer>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace velmora {

// Tools > Watch for Changes, kept in the settings store (section Settings,
// key WatchForChanges: "1", the default, or "0").
bool LoadWatchForChanges();
Result<void> SaveWatchForChanges(bool on);

// The window's side of live updates: after a Go of this machine it watches
// what the Go read, waits on the watch's descriptor and on one single-shot
// timer for the next due time (nothing runs while nothing changes), and
// recalculates what is due as a run of the session, so that a Go, a
// Recalculate or a search under way keeps the changes for after it. The
// recalculations leave the list alone and ask nothing: the window follows
// them when told Updated.
class WatchLoop final : public QObject {
    Q_OBJECT

public:
    explicit WatchLoop(ScanSession& session, QObject* parent = nullptr);
    ~WatchLoop() override;

    // Tools > Watch for Changes; off ends the watch, on watches from the next Go.
    bool On() const { return m_on; }
    void SetOn(bool on);

    // A Go of this machine begins: the old watch ends, and a new one (when
    // on) is given the Go's reads.
    void Begin();
    // The Go has ended: the changes are waited for. A limit of watches
    // reached is told once (through the session's message boxes).
    void Started();
    // The watch ends (Stop, a snapshot opened, the window closed); during a
    // run, once it has ended.
    void End();
    // Called whenever a run of the session begins or ends.
    void ScanningChanged();

    bool Watching() const { return m_watch != nullptr; }
    // Changes taken in and not yet recalculated, also those held during a run.
    bool Pending() const { return !m_held.empty() || (m_live && m_live->Pending()); }
    // Nothing is timed: only a change on disk wakes the loop.
    bool Idle() const { return !m_timer.isActive(); }
    std::size_t Watched() const;
    // Part of the tree is not watched (the limit, or an error): it is
    // recalculated at each RefreshTime instead.
    bool AllWatched() const;
    // The status bar's words: "Watching N directories", after an update
    // "Updated HH:MM:SS" before them; empty when not watching, or when the
    // reads offered nothing to watch.
    std::string StatusText() const;

    // How a watch is made; tests give their own.
    std::function<std::unique_ptr<DirWatch>()> makeWatch = MakeDirWatch;
    // Seconds between a directory's last change and its recalculation.
    double settleSeconds = 0.5;

signals:
    // Due directories were recalculated: the windows show the figures anew.
    void Updated(std::size_t recalculated);
    // What StatusText and AllWatched say may have changed.
    void StateChanged();

private:
    void Readable();
    void Due();
    void Schedule();
    void Drop();
    void TellLimit();

    ScanSession& m_session;
    bool m_on = true;
    std::unique_ptr<DirWatch> m_watch;
    std::unique_ptr<LiveUpdates> m_live;
    QSocketNotifier* m_notifier = nullptr;
    QTimer m_timer;
    // Changes that came during a run, taken in once it has ended.
    std::vector<WatchChange> m_held;
    bool m_endAfterRun = false;
    bool m_limitTold = false;
    std::string m_updated;
};

} // namespace velmora
