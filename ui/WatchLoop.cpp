#include "ui/WatchLoop.h"

#include "platform/Clock.h"
#include "platform/SettingsStore.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace velmora {

namespace {

constexpr const char* kApplication = "Velmora";
constexpr const char* kSection = "Settings";
constexpr const char* kKey = "WatchForChanges";

} // namespace

bool LoadWatchForChanges() {
    return ReadSetting(kApplication, kSection, kKey).value_or("1") != "0";
}

Result<void> SaveWatchForChanges(bool on) {
    return WriteSettings(kApplication, kSection, { { kKey, on ? "1" : "0" } });
}

WatchLoop::WatchLoop(ScanSession& session, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_on(LoadWatchForChanges()) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &WatchLoop::Due);
}

WatchLoop::~WatchLoop() {
    Drop();
}

void WatchLoop::SetOn(bool on) {
    m_on = on;
    if (!on)
        End();
}

void WatchLoop::Begin() {
    // The Go's reads have not begun: nothing reads into the old watch.
    Drop();
    m_limitTold = false;
    m_updated.clear();
    if (!m_on)
        return;
    m_watch = makeWatch();
    m_live = std::make_unique<LiveUpdates>(settleSeconds);
    m_session.SetWatch(m_watch.get());
}

void WatchLoop::Started() {
    if (!m_watch)
        return;
    if (m_watch->Descriptor() >= 0) {
        m_notifier = new QSocketNotifier(m_watch->Descriptor(), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &WatchLoop::Readable);
    }
    // Timed from now: the first recount comes a RefreshTime after the Go.
    m_live->MarkUnwatched(m_watch->Unwatched(), MonotonicSeconds());
    emit StateChanged();
    TellLimit();
    Schedule();
}

void WatchLoop::End() {
    if (!m_watch)
        return;
    // The run under way reads into the watch: it goes once the run has ended.
    if (m_session.Scanning()) {
        m_endAfterRun = true;
        m_timer.stop();
        return;
    }
    Drop();
    emit StateChanged();
}

void WatchLoop::Drop() {
    m_timer.stop();
    delete m_notifier;
    m_notifier = nullptr;
    m_session.SetWatch(nullptr);
    m_watch.reset();
    m_live.reset();
    m_held.clear();
    m_endAfterRun = false;
}

void WatchLoop::ScanningChanged() {
    if (!m_watch || m_session.Scanning())
        return;
    if (m_endAfterRun) {
        Drop();
        emit StateChanged();
        return;
    }
    // Only now: taken during a run, they would change what it walks.
    if (!m_held.empty()) {
        m_live->Take(m_held, MonotonicSeconds());
        m_held.clear();
    }
    Schedule();
}

void WatchLoop::Readable() {
    if (!m_watch)
        return;
    std::vector<WatchChange> changes = m_watch->Take();
    if (m_session.Scanning()) {
        m_held.insert(m_held.end(), std::make_move_iterator(changes.begin()), std::make_move_iterator(changes.end()));
        return;
    }
    m_live->Take(changes, MonotonicSeconds());
    Schedule();
}

void WatchLoop::Schedule() {
    if (!m_watch || m_endAfterRun)
        return;
    // A run left unfinished (a question cancelled): a recalculation would
    // resume it, so nothing is due until a run of the user's ends.
    if (m_session.Items.LastPending() != 0) {
        m_timer.stop();
        return;
    }
    const double now = MonotonicSeconds();
    const std::optional<double> due = m_live->NextDue();
    if (!due) {
        m_timer.stop();
        return;
    }
    // Rounded up: a timer that fires a little early would find nothing due.
    const double wait = std::max(0.0, *due - now);
    m_timer.start(static_cast<int>(std::min(std::ceil(wait * 1000), 1e9)));
}

void WatchLoop::Due() {
    if (!m_watch)
        return;
    // A run under way: the end of it looks again.
    if (m_session.Scanning())
        return;
    std::size_t recalculated = 0;
    DirWatch& watch = *m_watch;
    LiveUpdates& live = *m_live;
    m_session.Run(
        [&] { recalculated = live.RunDue(m_session.Items, m_session, m_session.Reader(), watch, MonotonicSeconds()); });
    // Ended meanwhile (Stop, the window closed).
    if (!m_watch)
        return;
    if (recalculated > 0) {
        const std::time_t now = std::time(nullptr);
        std::tm local {};
        localtime_r(&now, &local);
        m_updated = UpdatedText(local.tm_hour, local.tm_min, local.tm_sec);
        emit Updated(recalculated);
    }
    emit StateChanged();
    TellLimit();
    Schedule();
}

void WatchLoop::TellLimit() {
    if (m_limitTold || !m_watch || !m_watch->LimitReached())
        return;
    m_limitTold = true;
    // The box's own loop may end the watch (Stop, the window closed).
    m_session.MessageBox(WatchLimitReached(m_watch->Limit()));
}

std::size_t WatchLoop::Watched() const {
    return m_watch ? m_watch->Watched() : 0;
}

bool WatchLoop::AllWatched() const {
    return !m_watch || (!m_watch->LimitReached() && m_watch->Unwatched().empty());
}

std::string WatchLoop::StatusText() const {
    // A reader that adds nothing (a test's scripted tree) offers nothing to watch.
    if (!m_watch || (m_watch->Watched() == 0 && m_watch->Unwatched().empty()))
        return {};
    const std::string watching = WatchingText(m_watch->Watched());
    return m_updated.empty() ? watching : m_updated + ". " + watching;
}

} // namespace velmora
