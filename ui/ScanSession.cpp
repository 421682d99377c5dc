/*
 * Runs one scan or snapshot read at a time and keeps the view answering meanwhile. Run marks the
 * work as under way; the work is given this session and can call back for the clock, pumps,
 * questions and the stop flag. Events are handled inside Pump, so a click can come back into this
 * class while a scan is still on the stack. Status texts set during a run wait for a pump, a
 * question or the end of the run.
 */
#include "ui/ScanSession.h"

#include "platform/Clock.h"
#include "scan/Go.h"
#include "snapshot/OpenSnapshots.h"

#include <ctime>

namespace velmora {

namespace {

// Between two pumps that handle events; Stop and clicks are still seen within
// ten milliseconds, and a scan costs at most a hundred pumps a second.
constexpr double kPumpInterval = 0.010;
constexpr double kStatusInterval = 0.1;

} // namespace

ScanSession::ScanSession(std::unique_ptr<DirReader> reader)
    : m_reader(std::move(reader)) { }

// Refuses work asked for from an event handled inside a run: scan is then not called. The watch is
// lent to the reader for the run alone.
bool ScanSession::Run(const std::function<void()>& scan) {
    if (m_scanning)
        return false;
    m_scanning = true;
    m_reader->SetWatch(m_watch);
    if (m_view)
        m_view->ScanningChanged();
    scan();
    m_reader->SetWatch(nullptr);
    m_scanning = false;
    if (m_view)
        m_view->ScanningChanged();
    ShowStatus();
    return true;
}

void ScanSession::SetWatch(DirWatch* watch) {
    m_watch = watch;
    if (m_scanning)
        m_reader->SetWatch(watch);
}

std::string SnapshotTaken(const SnapshotInfo& info) {
    std::string text = info.file;
    std::string notCounted = NotCounted(info.lacked);
    if (!notCounted.empty())
        notCounted += ": the export lacks the data";
    std::tm local {};
    char stamp[64];
    // The 0 is never printed: the test below sends a missing timestamp to the "unknown time" text
    // first.
    const auto when = static_cast<std::time_t>(info.timestamp.value_or(0));
    if (!info.timestamp || !localtime_r(&when, &local)
        || std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M", &local) == 0)
        return text + " (taken at an unknown time" + (notCounted.empty() ? "" : "; ") + notCounted + ")";
    text.append(", taken ").append(stamp);
    if (!notCounted.empty())
        text.append(" (").append(notCounted).append(")");
    return text;
}

// Reads into a fresh store and moves it to Items after success, so a failed or stopped read leaves
// the items and the list as they were. False also when a run is under way, as the lambda is then
// not called.
bool ScanSession::OpenSnapshots(const std::vector<std::string>& files) {
    if (files.empty())
        return false;
    bool read = false;
    const std::string before = m_status;
    Run([&] {
        ItemStore fresh;
        Result<OpenedSnapshots> opened = ReadSnapshots(fresh, *this, files);
        if (!opened) {
            SetStatusText(before);
            Warn("Cannot open the snapshot " + opened.Error().Message());
            return;
        }
        if (opened->stopped) {
            SetStatusText(before);
            return;
        }
        if (opened->read.empty())
            return;
        Items = std::move(fresh);
        m_previous.Keep(Items);
        m_snapshots = std::move(opened->read);
        std::string status = m_snapshots.size() == 1 ? "Snapshot " : "Snapshots ";
        for (std::size_t i = 0; i < m_snapshots.size(); ++i)
            status.append(i ? "; " : "").append(SnapshotTaken(m_snapshots[i]));
        SetStatusText(status);
        ClearList();
        ShowNode(Items.Item(1)->sPath);
        read = true;
    });
    return read;
}

// Fills the caller's store and leaves Items and the list alone. info is written only when the
// result is true.
bool ScanSession::ReadSnapshot(const std::string& file, ItemStore& into, SnapshotInfo& info) {
    bool read = false;
    const std::string before = m_status;
    Run([&] {
        Result<OpenedSnapshots> opened = ReadSnapshots(into, *this, { file });
        SetStatusText(before);
        if (!opened) {
            Warn("Cannot open the snapshot " + opened.Error().Message());
            return;
        }
        if (opened->stopped || opened->read.empty())
            return;
        info = opened->read.front();
        read = true;
    });
    return read;
}

void ScanSession::ScanStart(std::string_view startText) {
    const std::vector<std::string> roots = ScannedRoots(startText);
    // A text of no path is refused: no scan to show.
    if (roots.empty()) {
        ScanStartText(Items, *this, *m_reader, startText);
        return;
    }
    // Begin works from what m_previous kept of the last read, so m_previous is replaced after the
    // scan, not before. m_progressing lets Pump and MessageBox show estimates in between.
    progress.Begin(roots, m_previous, MonotonicSeconds());
    m_progressing = true;
    ScanStartText(Items, *this, *m_reader, startText);
    m_progressing = false;
    if (m_view)
        m_view->ShowProgress(std::nullopt);
    // Nothing pending: read whole, not stopped.
    m_previous.Keep(Items);
}

// iStop alone could be reset by ClearStop; m_ending makes it 1 again there, and also silences Pump
// and has questions answered with Cancel.
void ScanSession::End() {
    m_ending = true;
    iStop = 1;
}

void ScanSession::SetStatusText(const std::string& text) {
    m_status = text;
    m_statusPending = true;
    if (!m_scanning)
        ShowStatus();
}

void ScanSession::ShowStatus() {
    // Without a view the text stays pending, so a later call can still show it.
    if (!m_statusPending || !m_view)
        return;
    m_statusPending = false;
    m_view->ShowStatusText(m_status);
}

void ScanSession::ClearList() {
    if (m_view)
        m_view->ClearList();
}

void ScanSession::ShowNode(std::string_view key) {
    if (m_view)
        m_view->ShowNode(key);
}

void ScanSession::Refresh() {
    ClearList();
    if (Items.Count() > 0)
        ShowNode(Items.Item(1)->sPath);
}

void ScanSession::Pump() {
    if (m_ending || !m_view)
        return;
    // The scan has usually just read the clock for its refresh check.
    const double now = m_clockFresh ? m_clock : MonotonicSeconds();
    // One reading serves one pump: used again, it would hold now still and keep the interval from
    // passing.
    m_clockFresh = false;
    if (now - m_lastPump < kPumpInterval)
        return;
    // A new status text costs a repaint; ten a second are all an eye can follow.
    if (now - m_lastStatus >= kStatusInterval) {
        ShowStatus();
        if (m_progressing)
            m_view->ShowProgress(progress.Estimate(now));
        m_lastStatus = now;
    }
    m_view->HandleEvents();
    // Read anew, as handling events takes time: the interval counts from their end, so slow events
    // do not starve the scan.
    m_lastPump = MonotonicSeconds();
}

void ScanSession::ClearStop() {
    iStop = m_ending ? 1 : 0;
}

bool ScanSession::StopRequested() {
    return iStop == 1;
}

Answer ScanSession::Ask(const Prompt& prompt) {
    return MessageBox(MessageFor(prompt));
}

Answer ScanSession::MessageBox(const MessageBoxRequest& request) {
    if (m_ending)
        return Answer::Cancel;
    ShowStatus();
    // The window stands still while it asks: it shows where the scan stopped.
    if (m_progressing && m_view)
        m_view->ShowProgress(progress.Estimate(MonotonicSeconds()));
    // answerPrompt, when set, takes the view's place, also where there is no view.
    if (answerPrompt)
        return answerPrompt(request);
    return m_view ? m_view->ShowPrompt(request) : Answer::Cancel;
}

double ScanSession::Clock() {
    m_clock = MonotonicSeconds();
    m_clockFresh = true;
    return m_clock;
}

} // namespace velmora
