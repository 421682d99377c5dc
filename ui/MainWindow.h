#pragma once

#include "model/ItemStore.h"
#include "platform/Desktop.h"
#include "platform/DirReader.h"
#include "platform/ReadAheadReader.h"
#include "scan/ScanHost.h"
#include "ui/ReportList.h"
#include "ui/StatusPanels.h"

#include <QMainWindow>

#include <memory>

class QAction;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;

// The program's one window. It owns the item store, the stop flag and the
// last mouse button on the list, provides the window services of the scan,
// and dispatches every command. A scan runs inside the Go handler and pumps
// this window's events, so the window answers while it runs.
class MainWindow : public QMainWindow, public ScanHost {
    Q_OBJECT

public:
    // commandLine is the program's arguments joined by spaces; reader is how
    // the scans read directories and desktop how the item commands reach the
    // system (the real ones unless a test gives others).
    explicit MainWindow(const QString& commandLine,
        std::unique_ptr<DirReader> reader = MakeReadAheadReader(MakeSystemDirReader, AvailableCores()),
        std::unique_ptr<Desktop> desktop = MakeSystemDesktop());
    ~MainWindow() override;

    // Commands, as the controls and menus run them.
    void Go();
    void Stop();
    void ExpandAllRows();
    void Hints();
    void ExitProgram();
    void Recalculate();
    void Options();
    void OpenItem();
    void ExploreItem();
    void CommandPrompt();

    bool Scanning() const { return m_scanning; }
    ItemStore Items;
    std::int16_t iStop = 0;
    std::int16_t iButton = 0;

    // ScanHost
    void SetStatusText(const std::string& text) override;
    void ClearList() override;
    void ShowNode(std::string_view key) override;
    void Refresh() override;
    void Pump() override;
    void ClearStop() override;
    bool StopRequested() override;
    Answer MessageBox(const MessageBoxRequest& request) override;
    double Clock() override;

    // Sizes in twips, as the resize rule reads and sets them.
    int OuterHeightTwips() const;
    int OuterWidthTwips() const;
    ReportList& List1() { return m_list; }
    StatusPanels& StatusBar1() { return m_panels; }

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
    void ShowParentView();
    void PopupItemMenu(const Row& row, const QPoint& globalAt);
    void PopupItemMenuAtSelection();
    void HeaderClick(int column);
    // Runs a scan with Go and Recalculate refused until it ends.
    template <typename Scan> void RunScan(Scan scan);

    std::unique_ptr<DirReader> m_reader;
    std::unique_ptr<Desktop> m_desktop;
    QTableView* m_view;
    ReportList m_list;
    StatusPanels m_panels;
    QLabel* m_start = nullptr;
    QLineEdit* m_startDir = nullptr;
    QPushButton* m_go = nullptr;
    QPushButton* m_stop = nullptr;
    QPushButton* m_expandAll = nullptr;
    QMenu* m_itemMenu = nullptr;
    QAction* m_recalculate = nullptr;
    std::optional<Row> m_popupRow;
    bool m_secondClick = false;
    // The item whose view the list shows; empty when it shows none (after
    // Expand All, or cleared).
    Text m_shown;
    void ShowStatus();
    // A message naming the program an item command found missing, if any.
    void SayMissing(const std::optional<std::string>& message);
    // The row the Item menu's entries act on: the one right-clicked while the
    // pop-up is up, else the selected one.
    std::optional<Row> ItemRow() const;

    bool m_scanning = false;
    std::string m_status;
    bool m_statusPending = false;
    double m_clock = 0;
    bool m_clockFresh = false;
    bool m_ending = false;
    double m_lastPump = 0;
    double m_lastStatus = 0;
};
