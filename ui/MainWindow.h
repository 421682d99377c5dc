#pragma once

#include "model/Global.h"
#include "model/ItemStore.h"
#include "platform/Desktop.h"
#include "ui/FigureCounting.h"
#include "ui/FindDialog.h"
#include "ui/HistoryReading.h"
#include "ui/ReportList.h"
#include "ui/ScanSession.h"
#include "ui/Sizes.h"
#include "ui/StatusPanels.h"
#include "ui/StatusProgress.h"

#include <QMainWindow>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

class QTableView;

namespace velmora {

class ColourByMenu;
class FileAgesWindow;
class FileTypesWindow;
class FindHost;
class FindResultsWindow;
struct Found;
class GrowthWindow;
class HistoryWindow;
struct HistoryToday;
class LargestFilesWindow;
class TreemapWindow;
class WatchLoop;

// The window's caption; the title adds how the figures shown were counted.
inline constexpr const char* kCaption = "Velmora build 3.26beta";

// The program's one window. It shows a scan session's store and runs every
// command on it; it keeps the last mouse button on the list. A scan runs
// inside the Go handler and pumps this window's events through the session,
// so the window answers while it runs.
class MainWindow : public QMainWindow, public SessionView {
    Q_OBJECT

public:
    // commandLine is the program's arguments joined by spaces; desktop is how
    // the item commands reach the system (the real one unless a test gives
    // another). The session outlives the window.
    MainWindow(
        const QString& commandLine, ScanSession& session, std::unique_ptr<Desktop> desktop = MakeSystemDesktop());
    ~MainWindow() override;

    // Commands, as the controls and menus run them.
    void Go();
    void Stop();
    void ExpandAllRows();
    void Hints();
    void ExitProgram();
    void Recalculate();
    void Options();
    void FileTypeCategories();
    void OpenItem();
    void ExploreItem();
    void CommandPrompt();
    void MoveToTrash();
    // File > Open Snapshot: a file dialog, then OpenSnapshotFiles.
    void OpenSnapshot();
    bool OpenSnapshotFiles(const QStringList& files);
    // File > Compare with Snapshot: a file dialog, then CompareWithSnapshotFile,
    // which shows what changed since the export in the Growth window.
    void CompareWithSnapshot();
    bool CompareWithSnapshotFile(const QString& file);
    // The Growth window, once a comparison was shown; null before.
    GrowthWindow* Growth() const { return m_growth; }
    // File > History: a folder dialog, then OpenHistoryFolder, which reads
    // the folder's snapshots of the store's roots on a thread of its own and
    // shows the history of the item selected in the list.
    void OpenHistory();
    bool OpenHistoryFolder(const QString& folder);
    // The history window, once a folder was opened; null before.
    HistoryWindow* HistoryView() const { return m_history; }
    // The growth between two of the history's snapshots; null before.
    GrowthWindow* HistoryGrowth() const { return m_historyGrowth; }
    bool ReadingHistory() const { return m_historyReading && m_historyReading->Running(); }
    // Called on the reading thread before each snapshot; tests hold it here.
    HistoryReading::ThreadHook onHistoryThread;
    // View > Treemap: shows or closes the treemap window.
    void ShowTreemap(bool shown);
    // The treemap window, once it was first shown; null before.
    TreemapWindow* Treemap() const { return m_treemap; }
    // Tools > Largest Files: shows or closes the largest files' window.
    void ShowLargestFiles(bool shown);
    // That window, once it was first shown; null before.
    LargestFilesWindow* Largest() const { return m_largest; }
    // Tools > File Types and File Ages: show or close their windows, which
    // follow the item whose view the list shows.
    void ShowFileTypes(bool shown);
    void ShowFileAges(bool shown);
    // Those windows, once first shown; null before.
    FileTypesWindow* FileTypes() const { return m_fileTypes; }
    FileAgesWindow* FileAges() const { return m_fileAges; }

    // Tools > Find Files: the dialog, then the search, its results in a
    // window of their own that fills as it runs. While it runs the window
    // answers; what would change the store or how it counts waits.
    void FindFiles();
    // That window, once a search ran; null before.
    FindResultsWindow* FindResults() const { return m_find; }
    bool Searching() const { return m_searching; }
    // Called at every pump of a search with its number; tests stop it here.
    std::function<void(int pump)> onFindPump;

    bool Scanning() const { return m_session.Scanning(); }
    // Tools > Watch for Changes: what follows the disk after a Go.
    WatchLoop& Watch() { return *m_watch; }
    void SetWatchForChanges(bool on);
    // The session's store.
    ItemStore& Items;
    std::int16_t iButton = 0;

    // SessionView
    void ClearList() override;
    void ShowNode(std::string_view key) override;
    void ShowStatusText(const std::string& text) override;
    Answer ShowPrompt(const MessageBoxRequest& request) override;
    void HandleEvents() override;
    void ScanningChanged() override;
    void ShowProgress(const std::optional<ProgressEstimate>& estimate) override { m_progress.Show(estimate); }

    // Sizes in twips, as the resize rule reads and sets them.
    int OuterHeightTwips() const;
    int OuterWidthTwips() const;
    ReportList& List1() { return m_list; }
    StatusPanels& StatusBar1() { return m_panels; }
    const StatusProgress& Progress() const { return m_progress; }

signals:
    // A pump that let the window handle its events; for measurements.
    void Pumped();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls(const QString& commandLine);
    void BuildMenus();
    void ApplyResizeRule();
    void ListMousePress(Qt::MouseButton button, const QPoint& at);
    void RowClick(int row, const QPoint& globalAt);
    // Keys on the list; true when the key was the list's.
    bool ListKey(const QKeyEvent& key);
    void ShowViewOf(const Text& key);
    // The list's view of the item, as ShowNode without what a scan's refresh
    // also asks of the treemap.
    void ShowListOf(std::string_view key);
    void MarkInTreemap(std::string_view key);
    void ShowParentView();
    // The view of a listed file's directory, the file's row selected.
    void ShowFileInList(const Text& path);
    void PopupItemMenu(const Row& row, const QPoint& globalAt);
    void PopupItemMenuAtSelection();
    void HeaderClick(int column);
    // Due directories were recalculated: every window shows the store anew
    // and keeps its view, selection, sort and scroll; a view whose item left
    // shows its nearest ancestor still there.
    void FollowLiveUpdate();
    // The list's view (or Expand All) made anew, its selection and scroll kept.
    void RefillList();
    // Panel 1 with the watch's words, and the title.
    void ShowWatchState();
    // Runs a scan, then shows how its figures were counted.
    template <typename Scan> void RunScan(Scan scan);

    ScanSession& m_session;
    std::unique_ptr<Desktop> m_desktop;
    QTableView* m_view;
    ReportList m_list;
    StatusPanels m_panels;
    StatusProgress m_progress;
    QLabel* m_start = nullptr;
    QLineEdit* m_startDir = nullptr;
    QPushButton* m_go = nullptr;
    QPushButton* m_stop = nullptr;
    QPushButton* m_expandAll = nullptr;
    QMenu* m_itemMenu = nullptr;
    QMenu* m_counting = nullptr;
    WatchLoop* m_watch = nullptr;
    QAction* m_watchEntry = nullptr;
    // Panel 1's text as the session gave it; the watch's words follow it
    // while no scan runs.
    std::string m_statusText;
    QAction* m_treemapEntry = nullptr;
    TreemapWindow* m_treemap = nullptr;
    ColourByMenu* m_colourBy = nullptr;
    GrowthWindow* m_growth = nullptr;
    QAction* m_largestEntry = nullptr;
    LargestFilesWindow* m_largest = nullptr;
    QAction* m_fileTypesEntry = nullptr;
    FileTypesWindow* m_fileTypes = nullptr;
    QAction* m_fileAgesEntry = nullptr;
    FileAgesWindow* m_fileAges = nullptr;
    // Made on first show, the entry following a close by the window's frame.
    template <typename Window> void ShowStatsWindow(Window*& window, QAction* entry, bool shown);
    // A counting setting changed from the menu, kept in the settings store.
    void SetCounting(bool& flag, bool on);
    // View > Sizes, kept in the settings store.
    void SetSizes(Sizes sizes);
    // The title, with how the figures shown were counted where that is not
    // by length at every link into every mount.
    void ShowCounting();

    // The commands whose state follows the scan, the snapshots shown and the
    // row the item commands act on.
    enum class Command {
        Go,
        Recalculate,
        Counting,
        OpenItem,
        ExploreItem,
        CommandPrompt,
        MoveToTrash,
        OpenSnapshot,
        Compare,
        Find,
        History,
        Options
    };
    struct CommandState {
        bool enabled = true; // its control can be used
        bool runs = true; // it acts now
        // Why it does not, where a user can still reach it (a key, an entry
        // left enabled so that it says so); empty when it does nothing quietly.
        std::string refusal;
    };
    // The one place that decides a command's state, both for its control and
    // for its handler.
    CommandState StateOf(Command command) const;
    // Sets every command's control as StateOf has it. Only a scan beginning or
    // ending changes what is enabled: the other refusals speak.
    void UpdateActions();
    // True when the command acts now; else shows why not, if there is a why.
    bool Allowed(Command command);
    // The menu entries and the command each runs.
    std::vector<std::pair<Command, QAction*>> m_actions;
    // How the figures shown were counted.
    FigureCounting m_figures;
    std::optional<Row> m_popupRow;
    bool m_secondClick = false;
    // The item whose view the list shows; empty when it shows none (after
    // Expand All, or cleared).
    Text m_shown;
    // A message naming the program an item command found missing, if any.
    void SayMissing(const Result<void>& started);
    // The row the Item menu's entries act on: the one right-clicked while the
    // pop-up is up, else the selected one.
    std::optional<Row> ItemRow() const;

    // Find Files (ui/MainWindowFind.cpp).
    void RunFind(const FindMatcher& matcher, FindWhere where, const QString& what);
    void MakeFindWindow();
    // The directory the list's view is of, for the item shown.
    const tItem* ShownDirectory() const;
    // The view of the result's directory (a directory result: its own), the
    // result selected where it is an item.
    void ShowResult(const Found& found);
    // An item command on the results window's selected result.
    void OnResult(Command command);
    std::optional<Row> ResultRow() const;
    void RecalculateResult(const Found& found);
    void TrashResult(const Found& found);
    // Recalculates the directory, the results' totals above it following.
    void RecountForResults(const std::string& directory);
    // Recalculate of a directory as the Item menu runs it, without a question.
    void RecalculateDirectory(const std::string& directory);
    // The mover of Move to Trash, its walk for links run as a scan.
    TrashMover PumpingMover();
    FindResultsWindow* m_find = nullptr;
    QAction* m_findEntry = nullptr;
    std::vector<std::pair<Command, QAction*>> m_resultActions;
    FindFields m_findFields;
    bool m_searching = false;
    FindHost* m_findHost = nullptr;
    // While an item command asks its state for a result, not the list's row.
    bool m_onResult = false;
    // The exports the store was opened from, by paths that hold when the
    // working directory changes (Command Prompt changes it).
    std::vector<std::string> m_snapshotFiles;
    // The export the Growth window compares with, while live updates may
    // change the figures compared.
    std::unique_ptr<ItemStore> m_compared;

    // File > History (ui/MainWindowHistory.cpp).
    void MakeHistoryWindow();
    // The item the history shows: the list's selected row, else its view's.
    Text HistoryItem() const;
    // The history window shows the item, with its figures now where the
    // store is a whole scan of this machine.
    void ShowInHistory(const Text& path);
    // The store changed: the figures now are taken again.
    void HistoryFollowsStore();
    std::optional<HistoryToday> TodayOf(std::string_view path) const;
    void ShowHistoryGrowth(const HistoryEntry& older, const HistoryEntry& newer);
    // Stops the reading, if any, and waits for its thread.
    void EndHistoryReading();
    HistoryWindow* m_history = nullptr;
    std::unique_ptr<HistoryReading> m_historyReading;
    GrowthWindow* m_historyGrowth = nullptr;
    // The newer of the two snapshots the history's growth window compares.
    std::unique_ptr<ItemStore> m_historyNewer;
    // While the list fills a view: the history follows the view's item, not
    // the row the filling selects first.
    bool m_listFilling = false;
};

} // namespace velmora
