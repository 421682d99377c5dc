/*
 * Runs the window's commands on the session's store and spreads each change of that store to the
 * list, the title and the tool windows. Most command handlers first ask Allowed, which takes its
 * answer from StateOf, the same function that enables the controls. Work that reads the disk goes
 * through the session's Run, which pumps events by way of HandleEvents, so handlers here can be
 * entered while a scan is still further up the stack. Figures come back through ShowNode, which
 * fills the list and then refreshes the windows that are open. Those windows are made on first
 * use, hidden rather than destroyed, and checked for null wherever they are used.
 */
#include "ui/MainWindow.h"

#include "model/Global.h"
#include "scan/Go.h"
#include "scan/Recalculate.h"
#include "shell/ItemCommands.h"
#include "snapshot/Compare.h"
#include "ui/ColourByMenu.h"
#include "ui/EventPump.h"
#include "ui/FileAgesWindow.h"
#include "ui/FileTypesDialog.h"
#include "ui/FileTypesWindow.h"
#include "ui/FindResultsWindow.h"
#include "ui/GrowthWindow.h"
#include "ui/HistoryWindow.h"
#include "ui/LargestFilesWindow.h"
#include "ui/MessageBox.h"
#include "ui/NodeView.h"
#include "ui/OptionsDialog.h"
#include "ui/TreemapWindow.h"
#include "ui/WatchLoop.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QStringList>

#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTableView>

namespace velmora {

// The watch and the controls are made before UpdateActions, which dereferences the Go button and
// the Counting menu. The session gets its view last: from then on it can call back into the list,
// the panels and the watch, so all of them must exist by then.
MainWindow::MainWindow(const QString& commandLine, ScanSession& session, std::unique_ptr<Desktop> desktop)
    : Items(session.Items)
    , m_session(session)
    , m_desktop(std::move(desktop))
    , m_view(new QTableView(this))
    , m_list(m_view)
    , m_panels(statusBar())
    , m_progress(statusBar()) {
    m_watch = new WatchLoop(m_session, this);
    connect(m_watch, &WatchLoop::Updated, this, &MainWindow::FollowLiveUpdate);
    connect(m_watch, &WatchLoop::StateChanged, this, &MainWindow::ShowWatchState);
    BuildControls(commandLine);
    UpdateActions();
    m_session.Show(this);
}

// The history's thread is waited for while the members are still there. The watch is a child
// object that QObject would delete too, but only after this class's members are gone, so it is
// deleted here. The session outlives the window and must not keep a pointer to it, hence the null
// view.
MainWindow::~MainWindow() {
    EndHistoryReading();
    delete m_watch;
    m_watch = nullptr;
    m_session.Show(nullptr);
}

// Where Run returns false nothing is refreshed, and the title, the Growth window and the history
// keep what they showed. During the scan ShowNode tells the Growth window Scanning; the Settled
// here is the closing word once the figures stand still.
template <typename Scan> void MainWindow::RunScan(Scan scan) {
    if (!m_session.Run(scan))
        return;
    ShowCounting();
    if (m_growth)
        m_growth->Follow(Items, GrowthWindow::Moment::Settled);
    HistoryFollowsStore();
}

void MainWindow::Go() {
    if (!Allowed(Command::Go))
        return;
    bool fresh = false;
    // The lambda runs before RunScan returns, so capturing the local by reference holds. fresh
    // stays false for a text without a path, and then the watch, the snapshot list and the tool
    // windows are left as they were.
    RunScan([this, &fresh] {
        const std::string start = m_startDir->text().toStdString();
        // Go refuses a text of no path and leaves the store, a snapshot's too.
        if (!StartPaths(start).empty()) {
            fresh = true;
            // The watch begins before ScanStart reads anything and is told Started only after the
            // whole run has returned.
            m_watch->Begin();
            m_session.ForgetSnapshots();
            m_snapshotFiles.clear();
            // Noted as Made because the whole store is about to be replaced; the two recalculating
            // methods use Recounted, as they renew a part of it. Compare later relies on this
            // record through AllBy.
            m_figures.Made(FigureCounting::Now());
            if (m_treemap)
                m_treemap->View().ShowFirstItem();
            if (m_largest)
                m_largest->Clear();
            if (m_fileTypes)
                m_fileTypes->Clear();
            if (m_fileAges)
                m_fileAges->Clear();
        }
        m_session.ScanStart(start);
        // A tree not read whole is no picture of the disk to keep exact.
        if (fresh && Items.LastPending() != 0)
            m_watch->End();
    });
    if (fresh)
        m_watch->Started();
    ShowWatchState();
}

void MainWindow::Recalculate() {
    if (!Allowed(Command::Recalculate))
        return;
    // Noted before the run, since RunScan ends by building the title from this record.
    m_figures.Recounted(FigureCounting::Now());
    RunScan([this] {
        if (const std::optional<Row> row = ItemRow())
            RecalculateCommand(Items, m_session, m_session.Reader(), row->path.view(), row->type.view());
    });
}

// Asks no state of its own: a caller that needs the command's refusal shown must go through
// Allowed first.
void MainWindow::RecalculateDirectory(const std::string& directory) {
    m_figures.Recounted(FigureCounting::Now());
    RunScan([&] { velmora::Recalculate(Items, m_session, m_session.Reader(), directory); });
}

void MainWindow::Options() {
    if (!Allowed(Command::Options))
        return;
    OptionsDialog dialog(this, m_session);
    dialog.exec();
    ShowFreeSpace(m_panels);
}

void MainWindow::FileTypeCategories() {
    FileTypesDialog dialog(this, m_session);
    dialog.exec();
}

// A result being acted on goes before the right-clicked row, and that one before the list's
// selection. StateOf uses the same choice, so the row that was checked is the row the command then
// gets.
std::optional<Row> MainWindow::ItemRow() const {
    if (m_onResult)
        return ResultRow();
    return m_popupRow ? m_popupRow : m_list.SelectedRow();
}

namespace {

std::optional<SelectedItem> Selected(const std::optional<Row>& row) {
    if (!row)
        return std::nullopt;
    return SelectedItem { row->path.str(), row->type.str() };
}

} // namespace

// Success is silent; a failure's own message goes to the session's Warn.
void MainWindow::SayMissing(const Result<void>& started) {
    if (started)
        return;
    m_session.Warn(started.Error().Message());
}

void MainWindow::OpenItem() {
    if (Allowed(Command::OpenItem))
        SayMissing(velmora::OpenItem(*m_desktop, Selected(ItemRow())));
}

void MainWindow::ExploreItem() {
    if (Allowed(Command::ExploreItem))
        SayMissing(velmora::ExploreItem(*m_desktop, Selected(ItemRow())));
}

void MainWindow::CommandPrompt() {
    if (Allowed(Command::CommandPrompt))
        SayMissing(velmora::CommandPrompt(*m_desktop, Selected(ItemRow())));
}

// Works on a copy of the session's mover, so the session's own walk stays unwrapped and a second
// call does not wrap it twice.
TrashMover MainWindow::PumpingMover() {
    // The window answers while a large directory is walked for its links, and
    // nothing may change the store meanwhile, as during a scan.
    TrashMover mover = m_session.trash;
    mover.links = [this, walk = m_session.trash.links](const TrashItem& item, const TrashCheck& check,
                      const FileRule& rule, const std::function<bool()>& goOn) {
        // Starts as stopped: if Run returns without having called the walk, the caller sees an
        // unfinished search for links, not one that found none.
        LinksOutside found { .stopped = true };
        m_session.Run([&] { found = walk(item, check, rule, goOn); });
        return found;
    };
    return mover;
}

void MainWindow::MoveToTrash() {
    if (!Allowed(Command::MoveToTrash))
        return;
    // ItemRow is dereferenced without a test because Allowed lets the command through only when
    // there is a row. Anything that loosens that condition in StateOf must add a test here.
    MoveToTrashCommand(Items, m_session, ItemRow()->path.view(), PumpingMover());
}

void MainWindow::OpenSnapshot() {
    const QStringList files = QFileDialog::getOpenFileNames(this, QStringLiteral("Open Snapshot"), QString(),
        QStringLiteral("Exports (*.json *.gz *.zst *.ncdu);;All files (*)"));
    OpenSnapshotFiles(files);
}

bool MainWindow::OpenSnapshotFiles(const QStringList& files) {
    if (!Allowed(Command::OpenSnapshot))
        return false;
    // The two lists run in parallel: paths[i] is the name given to the session, absolute[i] the
    // same file by a path that survives a change of working directory.
    std::vector<std::string> paths;
    std::vector<std::string> absolute;
    for (const QString& file : files) {
        paths.push_back(QFile::encodeName(file).toStdString());
        absolute.push_back(QFile::encodeName(QFileInfo(file).absoluteFilePath()).toStdString());
    }
    const bool opened = m_session.OpenSnapshots(paths);
    if (opened) {
        // A snapshot is not on this disk.
        m_watch->End();
        // Those read, in their order: a root given twice is skipped.
        m_snapshotFiles.clear();
        // Matches by the name as it was passed in. With a.json and b.json given and only b.json
        // read, i = 0 does not match, i = 1 does, and the list holds just the absolute path of
        // b.json. The break keeps a file that was named twice from being added twice for one
        // snapshot.
        for (const SnapshotInfo& info : m_session.Snapshots())
            for (std::size_t i = 0; i < paths.size(); ++i)
                if (paths[i] == info.file) {
                    m_snapshotFiles.push_back(absolute[i]);
                    break;
                }
        m_figures.Made(FigureCounting::Now());
        ShowCounting();
        if (m_treemap) {
            m_treemap->View().ShowFirstItem();
            m_treemap->View().Refresh(true);
        }
        if (m_growth)
            m_growth->Follow(Items, GrowthWindow::Moment::Settled);
        HistoryFollowsStore();
    }
    return opened;
}

void MainWindow::CompareWithSnapshot() {
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Compare with Snapshot"), QString(),
        QStringLiteral("Exports (*.json *.gz *.zst *.ncdu);;All files (*)"));
    if (!file.isEmpty())
        CompareWithSnapshotFile(file);
}

// The export is read into a store of its own, so the one on show is not touched. A refusal, a
// failed read or a failed comparison returns false before anything is replaced, and an earlier
// comparison stays up.
bool MainWindow::CompareWithSnapshotFile(const QString& file) {
    if (!Allowed(Command::Compare))
        return false;
    auto then = std::make_unique<ItemStore>();
    SnapshotInfo info;
    const bool read = m_session.ReadSnapshot(QFile::encodeName(file).toStdString(), *then, info);
    if (!read)
        return false;
    // The pointer is handed to m_compared further down, but the store itself stays at the same
    // address, so what was compared here lives on until the next comparison replaces it.
    const Result<Comparison> comparison = Compare(*then, Items);
    if (!comparison) {
        m_session.Warn(comparison.Error().Message());
        return false;
    }
    // Kept: each live update compares anew.
    m_compared = std::move(then);
    if (!m_growth) {
        m_growth = new GrowthWindow(this);
        // A gone item shows the view of the nearest directory still there.
        m_growth->onClick = [this](const Text& path) {
            // An empty key means that no directory above the item is left either; the click then
            // does nothing.
            if (const std::string_view key = NearestInStore(Items, path.view()); !key.empty())
                ShowViewOf(Text(key));
        };
    }
    const std::string taken = SnapshotTaken(info);
    m_growth->Show(*comparison, QString::fromUtf8(taken.data(), static_cast<qsizetype>(taken.size())), Items);
    return true;
}

// Tells three cases apart: a disabled control, a command that runs, and an enabled control whose
// command explains why it does not run. A default CommandState is enabled and runs. The enabled
// part must not depend on the row, because UpdateActions is not called when the selection changes.
MainWindow::CommandState MainWindow::StateOf(Command command) const {
    // A second scan would change the store under the running one; the
    // Counting entries would change how it counts halfway.
    const bool scanning = m_session.Scanning();
    // A search runs as a scan does; it tells what waits for it in its own words.
    const std::string running = m_searching ? "A search is running" : "A scan is running";
    const std::optional<Row> row = ItemRow();
    // A snapshot's item is not on this machine's disk to be done anything to.
    const std::string inSnapshot = row && !m_session.Snapshots().empty()
        ? row->path.str() + " is in a snapshot, not on this machine's disk: it cannot be "
        : std::string();
    // An item command, its control always enabled: it acts on the row.
    const auto onRow = [&](const char* what) {
        // Without a row the refusal is empty, so the command does nothing and says nothing. With a
        // snapshot open and the row /data, Open Item gives "/data is in a snapshot, not on this
        // machine's disk: it cannot be opened."
        return inSnapshot.empty() ? CommandState { true, row.has_value(), {} }
                                  : CommandState { true, false, inSnapshot + what + "." };
    };
    // The history's reading counts by the settings in force, on its own thread.
    const std::string readingHistory = ReadingHistory() ? "The history is being read: " : "";
    switch (command) {
    case Command::Go:
    case Command::OpenSnapshot:
        return { !scanning, !scanning, {} };
    case Command::Counting:
        if (!readingHistory.empty())
            return { !scanning, false,
                readingHistory + "change how files are counted once it has been read, or stop it." };
        return { !scanning, !scanning, {} };
    case Command::Find:
        // Asked only at rest: while a scan runs an empty store may just not be filled yet, and the
        // disabled state below applies.
        if (!scanning && Items.Count() == 0)
            return { true, false, "Nothing is scanned yet: Go first, then find files in what it read." };
        return { !scanning, !scanning, {} };
    case Command::History:
        if (!scanning && Items.Count() == 0)
            return { true, false,
                "Nothing is scanned or opened yet: Go or open a snapshot first, then read the history of what "
                "it shows." };
        return { !scanning, !scanning, {} };
    case Command::Options:
        // A search counts by the options it began with; a scan reads them as it goes.
        if (m_searching)
            return { false, false, {} };
        // Reached during a plain scan as well, where the dialog may be opened; a search or a
        // history being read is what holds it back.
        if (!readingHistory.empty())
            return { true, false, readingHistory + "change the options once it has been read, or stop it." };
        return {};
    case Command::Recalculate:
        if (!inSnapshot.empty())
            return { !scanning, false, inSnapshot + "recalculated." };
        return { !scanning, !scanning && row, {} };
    case Command::OpenItem:
        return onRow("opened");
    case Command::ExploreItem:
        return onRow("explored");
    case Command::CommandPrompt:
        return onRow("given a terminal");
    case Command::MoveToTrash:
        // Enabled during a scan: the Delete key says why it waits.
        if (scanning)
            return { true, false, running + ": nothing can be moved to the trash until it has ended." };
        return onRow("moved to the trash");
    case Command::Compare:
        // The figures to compare change while a scan runs.
        if (scanning)
            return { true, false, running + ": compare with a snapshot once it has ended." };
        // The export is counted by the settings now: so must the figures shown be.
        if (!m_figures.AllBy(FigureCounting::Now()))
            return { true, false,
                "The figures shown were counted by other settings than those in force now "
                "(Options or Counting changed since): Go again, then compare." };
        return {};
    }
    return {};
}

// Takes only the enabled half of each state. That half is the same for any row, which is why the
// results window's entries can be set here although StateOf looks at the list's row at this
// moment.
void MainWindow::UpdateActions() {
    m_go->setEnabled(StateOf(Command::Go).enabled);
    m_counting->setEnabled(StateOf(Command::Counting).enabled);
    for (const auto& [command, action] : m_actions)
        action->setEnabled(StateOf(command).enabled);
    for (const auto& [command, action] : m_resultActions)
        action->setEnabled(StateOf(command).enabled);
}

// Handlers call this even though their control may be disabled, since keys and events pumped
// during a scan can reach them as well. A warning appears only where StateOf gives a reason.
bool MainWindow::Allowed(Command command) {
    const CommandState state = StateOf(command);
    if (!state.runs && !state.refusal.empty())
        m_session.Warn(state.refusal);
    return state.runs;
}

// The flag is changed first because SaveCounting takes no argument and can only save what is in
// force. If the write fails the user is told, and the new setting still holds for this run.
void MainWindow::SetCounting(bool& flag, bool on) {
    flag = on;
    if (const Result<void> saved = SaveCounting(); !saved)
        m_session.MessageBox(SettingsNotWritten(saved.Error().Message()));
}

// As with SetCounting, the choice is shown before it is saved and is kept when saving fails.
void MainWindow::SetSizes(Sizes sizes) {
    ShowSizes(sizes);
    if (const Result<void> saved = SaveSizes(); !saved)
        m_session.MessageBox(SettingsNotWritten(saved.Error().Message()));
}

// Both parts are optional. With a note N and some directories unwatched the title ends in " (N; "
// followed by kNotAllWatched and ")"; with neither it is the bare caption, without brackets.
void MainWindow::ShowCounting() {
    std::string note = m_figures.Note(m_session.Snapshots());
    if (!m_watch->AllWatched())
        note += (note.empty() ? "" : "; ") + std::string(kNotAllWatched);
    setWindowTitle(QString::fromUtf8(kCaption)
        + (note.empty() ? QString() : QStringLiteral(" (") + QString::fromStdString(note) + u')'));
}

// Can be called from inside the scan's own event pump, so it asks for the stop and returns; the
// scan ends later, when control is back in it. Live updates end as well.
void MainWindow::Stop() {
    m_session.RequestStop();
    m_watch->End();
}

void MainWindow::ExpandAllRows() {
    // No single item's view is on show now; with this empty ShowTreemap marks nothing.
    m_shown = Text();
    velmora::ExpandAll(m_list, Items);
}

void MainWindow::Hints() {
    MessageBoxRequest request;
    request.text = "Velmora now supports processing multiple paths.\r\n"
                   "Separate the paths with semicolons: /;/home;/mnt/data \r\n"
                   "(Undefined results will occur if Velmora processes the same \r\n"
                   "path multiple times, as in /usr;/usr/share).";
    request.title = kAppTitle;
    m_session.MessageBox(request);
}

void MainWindow::ExitProgram() {
    close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Ends the program at once, also from inside a scan: the scan stops at its
    // next pump, every later run stops at its first, and the main loop quits.
    m_session.End();
    m_watch->End();
    EndHistoryReading();
    event->accept();
    // Each window's place is saved only while it is open; one that was hidden earlier, or never
    // made, is passed over.
    if (m_treemap && m_treemap->isVisible())
        m_treemap->SaveGeometry();
    if (m_largest && m_largest->isVisible())
        m_largest->SaveGeometry();
    if (m_growth && m_growth->isVisible())
        m_growth->SaveGeometry();
    if (m_fileTypes && m_fileTypes->isVisible())
        m_fileTypes->SaveGeometry();
    if (m_fileAges && m_fileAges->isVisible())
        m_fileAges->SaveGeometry();
    if (m_find && m_find->isVisible())
        m_find->SaveGeometry();
    if (m_history && m_history->isVisible())
        m_history->SaveGeometry();
    if (m_historyGrowth && m_historyGrowth->isVisible())
        m_historyGrowth->SaveGeometry();
    hide();
    QCoreApplication::quit();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    ApplyResizeRule();
}

// The text is kept rather than written straight to the panel, so that ShowWatchState can compose
// the panel again when only the watch's words change.
void MainWindow::ShowStatusText(const std::string& text) {
    m_statusText = text;
    ShowWatchState();
}

void MainWindow::ClearList() {
    m_shown = Text();
    m_list.Clear();
}

// For changed figures; walking to another item needs only ShowListOf. The treemap is refreshed
// before it is marked, so the mark is set on the new picture.
void MainWindow::ShowNode(std::string_view key) {
    ShowListOf(key);
    // A scan's refresh or end, a Recalculate's end, a snapshot opened: the
    // figures changed.
    if (m_treemap) {
        m_treemap->View().Refresh(m_session.Scanning());
        MarkInTreemap(key);
    }
    if (m_growth)
        m_growth->Follow(Items, m_session.Scanning() ? GrowthWindow::Moment::Scanning : GrowthWindow::Moment::Settled);
    if (m_largest)
        m_largest->Follow();
}

void MainWindow::ShowListOf(std::string_view key) {
    m_shown = Text(key);
    // Filling selects a row, and the flag keeps the history from following that selection. It must
    // be down again before ShowInHistory, which is meant to act on the view's item.
    m_listFilling = true;
    FillNodeView(m_list, m_panels, Items, key);
    m_listFilling = false;
    ShowInHistory(m_shown);
    // Walking and every change of the figures (ShowNode) come through here.
    if (m_fileTypes)
        m_fileTypes->Follow(m_shown);
    if (m_fileAges)
        m_fileAges->Follow(m_shown);
}

void MainWindow::MarkInTreemap(std::string_view key) {
    if (m_treemap)
        m_treemap->View().Mark(key);
}

void MainWindow::ShowTreemap(bool shown) {
    if (!shown) {
        if (m_treemap)
            m_treemap->hide();
        return;
    }
    if (!m_treemap) {
        m_treemap = new TreemapWindow(Items, this);
        TreemapView& view = m_treemap->View();
        // The menu may have been changed before the window existed, so a new view takes the
        // colouring from it.
        view.SetColourBy(m_colourBy->Value());
        view.onClick = [this](const tItem& item) { ShowViewOf(item.sPath); };
        view.onMenu = [this](const tItem& item, const QPoint& globalAt) {
            PopupItemMenu(RowOf(item, Items.Parent(item)), globalAt);
        };
        // Closed by its own frame: the entry follows.
        connect(m_treemap, &TreemapWindow::Hidden, this, [this] {
            // When the main window itself is hidden, the windows that go with it were not closed
            // by the user, and the entry keeps its check.
            if (!isVisible())
                return;
            const QSignalBlocker quiet(m_treemapEntry);
            m_treemapEntry->setChecked(false);
        });
    }
    {
        // The entry is set to match the window without emitting its signals, so whatever listens
        // to it is not run again from here.
        const QSignalBlocker quiet(m_treemapEntry);
        m_treemapEntry->setChecked(true);
    }
    m_treemap->show();
    m_treemap->raise();
    // The store may have changed while the window was hidden, so the picture is made again on each
    // showing, and then marked.
    m_treemap->View().Refresh();
    if (!m_shown.empty())
        MarkInTreemap(m_shown);
}

void MainWindow::ShowLargestFiles(bool shown) {
    if (!shown) {
        if (m_largest)
            m_largest->hide();
        return;
    }
    if (!m_largest) {
        m_largest = new LargestFilesWindow(Items, this);
        m_largest->onClick = [this](const Text& path) { ShowFileInList(path); };
        // The figures as the store has them now, as a row of the list would give them.
        m_largest->onMenu = [this](const Text& path, const QPoint& globalAt) {
            // The window may still list a path that has left the store; Find then gives null and
            // no menu opens.
            if (const tItem* item = Items.Find(path))
                PopupItemMenu(RowOf(*item, Items.Parent(*item)), globalAt);
        };
        // Closed by its own frame: the entry follows.
        connect(m_largest, &LargestFilesWindow::Hidden, this, [this] {
            if (!isVisible())
                return;
            const QSignalBlocker quiet(m_largestEntry);
            m_largestEntry->setChecked(false);
        });
    }
    {
        const QSignalBlocker quiet(m_largestEntry);
        m_largestEntry->setChecked(true);
    }
    m_largest->show();
    m_largest->raise();
}

// Shared by the windows that follow the shown item. Window must be built from the store and a
// parent, derive from ToolWindow for the Hidden signal, and offer onLocated and Follow. The
// pointer is taken by reference so that the member itself is set. The lambda for Hidden copies the
// entry's pointer, as it outlives this call.
template <typename Window> void MainWindow::ShowStatsWindow(Window*& window, QAction* entry, bool shown) {
    if (!shown) {
        if (window)
            window->hide();
        return;
    }
    if (!window) {
        window = new Window(Items, this);
        window->onLocated = [this](const Text& path) {
            if (Items.Find(path))
                ShowViewOf(path);
        };
        connect(window, &ToolWindow::Hidden, this, [this, entry] {
            if (!isVisible())
                return;
            const QSignalBlocker quiet(entry);
            entry->setChecked(false);
        });
        // Needed once, at creation: from then on ShowListOf passes each new item on, also while
        // the window is hidden.
        window->Follow(m_shown);
    }
    {
        const QSignalBlocker quiet(entry);
        entry->setChecked(true);
    }
    window->show();
    window->raise();
}

void MainWindow::ShowFileTypes(bool shown) {
    ShowStatsWindow(m_fileTypes, m_fileTypesEntry, shown);
}

void MainWindow::ShowFileAges(bool shown) {
    ShowStatsWindow(m_fileAges, m_fileAgesEntry, shown);
}

Answer MainWindow::ShowPrompt(const MessageBoxRequest& request) {
    return ShowMessageBox(this, request);
}

// Called by the session in the middle of a scan. PumpEvents can run any handler of this window
// before it returns, so the state read before it may be out of date afterwards. Pumped is emitted
// last, when those events have been handled.
void MainWindow::HandleEvents() {
    if (m_treemap)
        m_treemap->View().Pumped();
    PumpEvents();
    emit Pumped();
}

} // namespace velmora
