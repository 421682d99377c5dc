#pragma once

#include "model/ItemStore.h"
#include "platform/DirReader.h"
#include "platform/DirWatch.h"
#include "scan/MoveToTrash.h"
#include "scan/Progress.h"
#include "scan/ScanHost.h"
#include "snapshot/Import.h"
#include "ui/FigureCounting.h"
#include "ui/Messages.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The snapshot's file and when it was taken, as the status bar names it, and
// the countings in force it could not be counted by.
std::string SnapshotTaken(const SnapshotInfo& info);

// What a scan session asks of the window that shows it.
class SessionView {
public:
    virtual ~SessionView() = default;

    virtual void ClearList() = 0;
    // The view of the item under key in the list, and the free-space report.
    virtual void ShowNode(std::string_view key) = 0;
    virtual void ShowStatusText(const std::string& text) = 0;
    virtual Answer ShowPrompt(const MessageBoxRequest& request) = 0;
    // Lets the window handle its pending events.
    virtual void HandleEvents() = 0;
    // A scan (a Go, a Recalculate, a snapshot read) began or ended.
    virtual void ScanningChanged() { }
    // Where a Go stands, as often as the status text; nullopt once it ended.
    virtual void ShowProgress(const std::optional<ProgressEstimate>&) { }
};

// The scans of one window: the item store, the reader, the stop flag, and the
// pacing of what a scan asks of the window. It is the scans' host; the window
// shows what it is told and runs the commands. A scan pumps the window's
// events at most every ten milliseconds and hands it the status text ten
// times a second, so the window answers within milliseconds while a scan
// reads directories far faster than a panel could show them.
class ScanSession final : public ScanHost, public MessageBoxes {
public:
    explicit ScanSession(std::unique_ptr<DirReader> reader);

    void Show(SessionView* view) { m_view = view; }

    ItemStore Items;
    DirReader& Reader() { return *m_reader; }

    // Runs a scan unless one runs already (it would change the store under
    // the running one); false when refused.
    bool Run(const std::function<void()>& scan);
    bool Scanning() const { return m_scanning; }
    // What every run's reads add their directories to (null: none); a run
    // under way gets it at once.
    void SetWatch(DirWatch* watch);
    void RequestStop() { iStop = 1; }
    // The program ends: the scan stops at its next pump, every later run
    // stops at its first, and prompts answer Cancel unseen.
    void End();
    // Hands the window the status text held back during a scan.
    void ShowStatus();
    // Scans the start text as Go does, its progress shown meanwhile; once
    // it was read whole, its roots' figures measure the next Go of them.
    void ScanStart(std::string_view startText);
    // The progress of a Go; tests put their own measure of a top here.
    ProgressEstimator progress;

    // Makes the exports the store, as Go makes its start paths the store.
    // They are read whole into a new store first: on a failure the message
    // says why, and the store and the list stay as they were. False when
    // nothing was opened.
    bool OpenSnapshots(const std::vector<std::string>& files);
    // Reads one export into a store of its own for a comparison, the host
    // pumped meanwhile; the message says why when it cannot, and nothing
    // else changes. False when not read (also when stopped).
    bool ReadSnapshot(const std::string& file, ItemStore& into, SnapshotInfo& info);
    // What the store was read from; empty when it is a scan of this machine.
    const std::vector<SnapshotInfo>& Snapshots() const { return m_snapshots; }
    // A scan of this machine begins.
    void ForgetSnapshots() { m_snapshots.clear(); }

    // How Move to Trash reaches the disk; tests put a stand-in here.
    TrashMover trash;

    // Answers prompts instead of the window's message boxes when set.
    std::function<Answer(const MessageBoxRequest&)> answerPrompt;

    // ScanHost
    void SetStatusText(const std::string& text) override;
    void ClearList() override;
    void ShowNode(std::string_view key) override;
    void Refresh() override;
    void Pump() override;
    void ClearStop() override;
    bool StopRequested() override;
    // In the window's words.
    Answer Ask(const Prompt& prompt) override;
    double Clock() override;
    ScanCounts* Counts() override { return m_progressing ? &progress.counts : nullptr; }

    // A message box of the window's own, paced as the prompts are.
    Answer MessageBox(const MessageBoxRequest& request) override;

private:
    std::unique_ptr<DirReader> m_reader;
    DirWatch* m_watch = nullptr;
    SessionView* m_view = nullptr;
    std::vector<SnapshotInfo> m_snapshots;
    PreviousFigures m_previous;
    bool m_progressing = false;
    std::int16_t iStop = 0;
    bool m_scanning = false;
    bool m_ending = false;
    std::string m_status;
    bool m_statusPending = false;
    // The clock as the scan read it last, for the pump that follows.
    double m_clock = 0;
    bool m_clockFresh = false;
    double m_lastPump = 0;
    double m_lastStatus = 0;
};

} // namespace velmora
