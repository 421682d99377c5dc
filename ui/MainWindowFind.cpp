// Find Files: the dialog, the search run as a scan runs, and the item
// commands on its results.
#include "ui/MainWindow.h"

#include "scan/Find.h"
#include "scan/Recalculate.h"
#include "shell/ItemCommands.h"
#include "ui/FindHost.h"
#include "ui/FindResultsWindow.h"
#include "ui/FindTrash.h"
#include "ui/NumberText.h"

#include <QAction>
#include <QMenu>
#include <QSignalBlocker>
#include <QTableView>

#include <cmath>

namespace velmora {

namespace {

// Hands each batch to the results window as the search gives it.
class WindowSink final : public FindSink {
public:
    // The sink holds only a reference, so the window must outlive it.
    explicit WindowSink(FindResultsWindow& window)
        : m_window(window) { }
    void Add(std::vector<Found>& batch) override { m_window.Add(batch); }

private:
    FindResultsWindow& m_window;
};

std::optional<SelectedItem> Picked(const std::optional<Row>& row) {
    if (!row)
        return std::nullopt;
    return SelectedItem { row->path.str(), row->type.str() };
}

} // namespace

// Null when the store is empty. The pointer leads into the store, so a caller that lets events run
// in between copies the path first, as FindFiles and RunFind do.
const tItem* MainWindow::ShownDirectory() const {
    const tItem* shown = Items.Find(m_shown);
    // After Expand All the list shows no one view: the first root's, as at first.
    if (!shown && Items.Count() > 0)
        shown = Items.Item(1).get();
    if (shown && shown->sType == TypeFile())
        shown = Items.Parent(*shown);
    return shown;
}

void MainWindow::FindFiles() {
    if (!Allowed(Command::Find))
        return;
    const tItem* shown = ShownDirectory();
    if (!shown)
        return;
    // Held: no item is read once the dialog's own loop has run.
    const QString shownPath = TextToQString(shown->sPath);
    const bool shownWhole = IsEntireSystem(*shown);
    FindFields last = m_findFields;
    // The default unit goes in only while both sizes are empty. Once either is filled in, say a
    // smallest size of 10, both units stay as last chosen, or the 10 would come to mean another
    // size.
    if (last.minSize.isEmpty() && last.maxSize.isEmpty())
        last.minUnit = last.maxUnit = DefaultSizeUnit();
    FindDialog dialog(this, m_session, last, shownPath);
    const int answer = dialog.exec();
    // Kept even when the dialog is cancelled, so the next one opens with what was entered last.
    m_findFields = dialog.Fields();
    if (answer != QDialog::Accepted || !dialog.Matcher())
        return;
    // Makes the words for the results window: "*.iso" in /srv, say, or everything in the whole
    // scan when no name was given.
    QString what
        = m_findFields.name.isEmpty() ? QStringLiteral("everything") : QStringLiteral("\"") + m_findFields.name + u'"';
    what += QStringLiteral(" in ")
        + (m_findFields.where == FindWhere::WholeScan || shownWhole ? QStringLiteral("the whole scan") : shownPath);
    RunFind(*dialog.Matcher(), m_findFields.where, what);
}

void MainWindow::MakeFindWindow() {
    m_find = new FindResultsWindow(this);
    m_find->onClick = [this](const Found& found) { ShowResult(found); };
    // m_findHost is set only while RunFind is searching, so a Stop at another time finds null and
    // does nothing.
    m_find->onStop = [this] {
        if (m_findHost)
            m_findHost->RequestStop();
    };
    QMenu& menu = m_find->ItemMenu();
    const auto add = [&](const char* name, const QString& caption, Command command) {
        auto* action = new QAction(caption, m_find);
        action->setObjectName(QString::fromLatin1(name));
        menu.addAction(action);
        connect(action, &QAction::triggered, this, [this, command] { OnResult(command); });
        m_resultActions.emplace_back(command, action);
        return action;
    };
    add("mnuOpen", QStringLiteral("&Open"), Command::OpenItem);
    add("mnuExplore", QStringLiteral("&Explore"), Command::ExploreItem);
    add("mnuRecalculate", QStringLiteral("&Recalculate"), Command::Recalculate);
    add("mnuPrompt", QStringLiteral("&Command Prompt"), Command::CommandPrompt);
    menu.addSeparator();
    QAction* trash = add("mnuTrash", QStringLiteral("Move to &Trash"), Command::MoveToTrash);
    // Delete on the results only, as on the list.
    trash->setShortcut(QKeySequence(Qt::Key_Delete));
    trash->setShortcutContext(Qt::WidgetShortcut);
    // A widget shortcut works only on a widget that holds the action and has the focus, so the
    // table gets the action besides the menu.
    m_find->List().addAction(trash);
}

void MainWindow::RunFind(const FindMatcher& matcher, FindWhere where, const QString& what) {
    if (!m_find)
        MakeFindWindow();
    m_find->Begin(what);
    m_find->show();
    m_find->raise();
    const tItem* shown = ShownDirectory();
    // For the whole scan, below stays empty and starts lists the roots; otherwise both name the
    // one directory shown. The search on disk uses starts, the one in snapshots uses below.
    const bool whole = where == FindWhere::WholeScan || !shown || IsEntireSystem(*shown);
    // Held as paths: the store is not read once the search pumps.
    const std::string below = whole ? std::string() : shown->sPath.str();
    std::vector<std::string> starts;
    if (!whole) {
        starts.push_back(below);
    } else if (const tItem& first = *Items.Item(1); IsEntireSystem(first)) {
        // The item for the entire system gives way to the items directly under it: with /home and
        // /srv there, starts holds these two.
        for (const ItemPtr& item : Items)
            if (item->sParent == first.sPath)
                starts.push_back(item->sPath.str());
    } else {
        starts.push_back(first.sPath.str());
    }
    FindHost host(m_session);
    host.onPump = onFindPump;
    WindowSink sink(*m_find);
    FindSummary summary;
    std::string failure;
    // Points to an object on this stack, so it is cleared before host goes, or a later Stop would
    // reach a dead one.
    m_findHost = &host;
    m_searching = true;
    m_session.Run([&] {
        if (m_session.Snapshots().empty()) {
            summary = FindOnDisk(starts, matcher, host, m_session.Reader(), sink);
            return;
        }
        // A failed read leaves summary at its defaults and fills failure; Finish gets both either
        // way.
        Result<FindSummary> read = FindInSnapshots(m_snapshotFiles, below, matcher, host, sink);
        if (read)
            summary = *read;
        else
            failure = "cannot read " + read.Error().Message();
    });
    m_searching = false;
    m_findHost = nullptr;
    UpdateActions();
    m_find->Finish(summary, failure);
}

void MainWindow::ShowResult(const Found& found) {
    // A directory is shown by its own view, a file by its directory's. If that is gone the loop
    // climbs: for /a/b/c.txt with /a/b gone, the view becomes /a.
    std::string view = found.directory ? found.path : DirectoryOf(found.path);
    // Gone from the store since (a Recalculate, Move to Trash, another Go): the nearest still there.
    while (!view.empty() && !Items.Find(view)) {
        if (view == "/")
            return;
        view = DirectoryOf(view);
    }
    if (view.empty())
        return;
    ShowViewOf(Text(view));
    for (int row = 0; row < m_list.Count(); ++row)
        if (m_list.Model().RowAt(row).path == found.path) {
            m_list.SelectRow(row);
            break;
        }
}

std::optional<Row> MainWindow::ResultRow() const {
    const std::optional<Found> found = m_find ? m_find->Selected() : std::nullopt;
    if (!found)
        return std::nullopt;
    if (const tItem* item = Items.Find(found->path))
        return RowOf(*item, Items.Parent(*item));
    // Made from the result alone, for a path that has no item in the store: only path, type and
    // size are set, the rest keeps its defaults.
    Row row;
    row.path = Text(found->path);
    row.type = found->directory ? TypeDir() : TypeFile();
    row.size = static_cast<double>(found->size);
    return row;
}

void MainWindow::OnResult(Command command) {
    // The flag is up only while the command is checked and the row and result are fetched, and
    // down again before a command runs. The result is a copy, so it holds while Recalculate or
    // Move to Trash changes the results window.
    m_onResult = true;
    const bool allowed = Allowed(command);
    const std::optional<Row> row = ItemRow();
    const std::optional<Found> found = m_find->Selected();
    m_onResult = false;
    if (!allowed || !row || !found)
        return;
    switch (command) {
    case Command::OpenItem:
        // The namespace is spelled out because inside the class the plain name finds the member
        // function OpenItem, which hides the free one.
        SayMissing(velmora::OpenItem(*m_desktop, Picked(row)));
        break;
    case Command::ExploreItem:
        SayMissing(velmora::ExploreItem(*m_desktop, Picked(row)));
        break;
    case Command::CommandPrompt:
        SayMissing(velmora::CommandPrompt(*m_desktop, Picked(row)));
        break;
    case Command::Recalculate:
        RecalculateResult(*found);
        break;
    case Command::MoveToTrash:
        TrashResult(*found);
        break;
    default:
        break;
    }
}

void MainWindow::RecalculateResult(const Found& found) {
    const std::string directory = found.directory ? found.path : DirectoryOf(found.path);
    const tItem* item = Items.Find(directory);
    if (!item || item->sType == TypeFile() || IsEntireSystem(*item)) {
        m_session.Warn(directory + " is not in the list any more: Go again, then recalculate it.");
        return;
    }
    RecountForResults(directory);
}

void MainWindow::RecountForResults(const std::string& directory) {
    const tItem* item = Items.Find(directory);
    if (!item)
        return;
    // Read before the recount, which may replace or drop the item; hence the second lookup. A
    // directory going from 1000 to 400 is reported as -600, one that is gone afterwards not at
    // all.
    const double before = item->nSize;
    RecalculateDirectory(directory);
    if (const tItem* after = Items.Find(directory))
        m_find->Recounted(directory, std::llround(after->nSize - before));
}

void MainWindow::TrashResult(const Found& found) {
    if (const tItem* item = Items.Find(found.path)) {
        // The size is noted first, as a moved item may no longer be in the store to be asked.
        const double before = item->nSize;
        if (MoveToTrashCommand(Items, m_session, found.path, PumpingMover()) == TrashOutcome::Moved)
            m_find->Removed(found.path, std::llround(before));
        return;
    }
    if (MoveFoundFileToTrash(Items, m_session, found, PumpingMover()) != TrashOutcome::Moved)
        return;
    // Reported with 0 because the recount that follows reports the change in size for the
    // directory.
    m_find->Removed(found.path, 0);
    // Its size is in its directory's figures, which no item of its own can
    // take out: a Recalculate counts what is left.
    RecountForResults(DirectoryOf(found.path));
}

} // namespace velmora
