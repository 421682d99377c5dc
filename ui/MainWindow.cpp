#include "ui/MainWindow.h"

#include "model/Global.h"
#include "scan/Go.h"
#include "scan/Recalculate.h"
#include "shell/ItemCommands.h"
#include "snapshot/Compare.h"
#include "ui/EventPump.h"
#include "ui/GrowthWindow.h"
#include "ui/MessageBox.h"
#include "ui/NodeView.h"
#include "ui/OptionsDialog.h"
#include "ui/TreemapWindow.h"

#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QStringList>

#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTableView>

MainWindow::MainWindow(const QString& commandLine, ScanSession& session, std::unique_ptr<Desktop> desktop)
    : Items(session.Items)
    , m_session(session)
    , m_desktop(std::move(desktop))
    , m_view(new QTableView(this))
    , m_list(m_view)
    , m_panels(statusBar()) {
    BuildControls(commandLine);
    m_session.Show(this);
}

MainWindow::~MainWindow() {
    m_session.Show(nullptr);
}

template <typename Scan> void MainWindow::RunScan(Scan scan) {
    // A second scan would change the store under the running one.
    if (m_session.Scanning())
        return;
    HoldCommands(true);
    m_session.Run(scan);
    HoldCommands(false);
    ShowCounting();
    if (m_growth)
        m_growth->Follow(Items, GrowthWindow::Moment::Settled);
}

void MainWindow::Go() {
    RunScan([this] {
        const std::string start = m_startDir->text().toStdString();
        // Go refuses a text of no path and leaves the store, a snapshot's too.
        if (!StartPaths(start).empty()) {
            m_session.ForgetSnapshots();
            m_countedBy = CountingNow();
            m_roundedBy = { Global::ClusterSize, Global::FileThreshold };
            m_mixedCounting = false;
            if (m_treemap)
                m_treemap->View().ShowFirstItem();
        }
        ::Go(Items, m_session, m_session.Reader(), start);
    });
}

void MainWindow::Recalculate() {
    if (InSnapshot(ItemRow(), "recalculated"))
        return;
    // Figures recounted by another counting than the others were made by.
    if (CountingNow() != m_countedBy)
        m_mixedCounting = true;
    RunScan([this] {
        const std::optional<Row> row = ItemRow();
        if (row)
            RecalculateCommand(Items, m_session, m_session.Reader(), row->path.view(), row->type.view());
    });
}

void MainWindow::Options() {
    OptionsDialog dialog(this, m_session);
    dialog.exec();
    ShowFreeSpace(m_panels);
}

std::optional<Row> MainWindow::ItemRow() const {
    return m_popupRow ? m_popupRow : m_list.SelectedRow();
}

namespace {

std::optional<SelectedItem> Selected(const std::optional<Row>& row) {
    if (!row)
        return std::nullopt;
    return SelectedItem { row->path.str(), row->type.str() };
}

} // namespace

void MainWindow::SayMissing(const std::optional<std::string>& message) {
    if (!message)
        return;
    MessageBoxRequest request;
    request.text = *message;
    request.icon = Icon::Warning;
    m_session.MessageBox(request);
}

bool MainWindow::InSnapshot(const std::optional<Row>& row, const char* what) {
    if (!row || m_session.Snapshots().empty())
        return false;
    MessageBoxRequest request;
    request.text = row->path.str() + " is in a snapshot, not on this machine's disk: it cannot be " + what + ".";
    request.icon = Icon::Warning;
    m_session.MessageBox(request);
    return true;
}

void MainWindow::OpenItem() {
    if (!InSnapshot(ItemRow(), "opened"))
        SayMissing(::OpenItem(*m_desktop, Selected(ItemRow())));
}

void MainWindow::ExploreItem() {
    if (!InSnapshot(ItemRow(), "explored"))
        SayMissing(::ExploreItem(*m_desktop, Selected(ItemRow())));
}

void MainWindow::CommandPrompt() {
    if (!InSnapshot(ItemRow(), "given a terminal"))
        SayMissing(::CommandPrompt(*m_desktop, Selected(ItemRow())));
}

void MainWindow::MoveToTrash() {
    if (m_session.Scanning()) {
        MessageBoxRequest request;
        request.text = "A scan is running: nothing can be moved to the trash until it has ended.";
        request.icon = Icon::Warning;
        m_session.MessageBox(request);
        return;
    }
    const std::optional<Row> row = ItemRow();
    if (!row || InSnapshot(row, "moved to the trash"))
        return;
    MoveToTrashCommand(Items, m_session, row->path.view(), m_session.trash);
}

void MainWindow::OpenSnapshot() {
    const QStringList files = QFileDialog::getOpenFileNames(this, QStringLiteral("Open Snapshot"), QString(),
        QStringLiteral("Exports (*.json *.gz *.zst *.ncdu);;All files (*)"));
    OpenSnapshotFiles(files);
}

bool MainWindow::OpenSnapshotFiles(const QStringList& files) {
    if (m_session.Scanning())
        return false;
    std::vector<std::string> paths;
    for (const QString& file : files)
        paths.push_back(QFile::encodeName(file).toStdString());
    HoldCommands(true);
    const bool opened = m_session.OpenSnapshots(paths);
    HoldCommands(false);
    if (opened) {
        m_countedBy = CountingNow();
        m_roundedBy = { Global::ClusterSize, Global::FileThreshold };
        m_mixedCounting = false;
        ShowCounting();
        if (m_treemap) {
            m_treemap->View().ShowFirstItem();
            m_treemap->View().Refresh(true);
        }
        if (m_growth)
            m_growth->Follow(Items, GrowthWindow::Moment::Settled);
    }
    return opened;
}

void MainWindow::CompareWithSnapshot() {
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Compare with Snapshot"), QString(),
        QStringLiteral("Exports (*.json *.gz *.zst *.ncdu);;All files (*)"));
    if (!file.isEmpty())
        CompareWithSnapshotFile(file);
}

bool MainWindow::CompareWithSnapshotFile(const QString& file) {
    // The figures to compare change while a scan runs.
    if (m_session.Scanning()) {
        MessageBoxRequest request;
        request.text = "A scan is running: compare with a snapshot once it has ended.";
        request.icon = Icon::Warning;
        m_session.MessageBox(request);
        return false;
    }
    // The export is counted by the settings now: so must the figures shown be.
    if (m_mixedCounting || CountingNow() != m_countedBy
        || m_roundedBy != std::pair { Global::ClusterSize, Global::FileThreshold }) {
        MessageBoxRequest request;
        request.text = "The figures shown were counted by other settings than those in force now "
                       "(Options or Counting changed since): Go again, then compare.";
        request.icon = Icon::Warning;
        m_session.MessageBox(request);
        return false;
    }
    ItemStore then;
    SnapshotInfo info;
    HoldCommands(true);
    const bool read = m_session.ReadSnapshot(QFile::encodeName(file).toStdString(), then, info);
    HoldCommands(false);
    if (!read)
        return false;
    const Comparison comparison = Compare(then, Items);
    if (!comparison.error.empty()) {
        MessageBoxRequest request;
        request.text = comparison.error;
        request.icon = Icon::Warning;
        m_session.MessageBox(request);
        return false;
    }
    if (!m_growth) {
        m_growth = new GrowthWindow(this);
        // A gone item shows the view of the nearest directory still there.
        m_growth->onClick = [this](const Text& path) {
            std::string_view key = path.view();
            while (!Items.Find(key)) {
                const std::size_t slash = key.find_last_of('/');
                if (slash == std::string_view::npos || key.size() == 1)
                    return;
                key = key.substr(0, slash == 0 ? 1 : slash);
            }
            ShowViewOf(Text(key));
        };
    }
    const std::string taken = SnapshotTaken(info);
    m_growth->Show(comparison, QString::fromUtf8(taken.data(), static_cast<qsizetype>(taken.size())), Items);
    return true;
}

void MainWindow::HoldCommands(bool held) {
    m_go->setEnabled(!held);
    m_recalculate->setEnabled(!held);
    m_counting->setEnabled(!held);
}

void MainWindow::SetCounting(bool& flag, bool on) {
    flag = on;
    if (const std::string error = SaveCounting(); !error.empty())
        m_session.MessageBox(SettingsNotWritten(error));
}

MainWindow::Counting MainWindow::CountingNow() {
    return { Global::DiskUsage, Global::HardLinksOnce, Global::OneFileSystem };
}

void MainWindow::ShowCounting() {
    // What the snapshots shown lack is named apart: they were not counted so.
    CountingsLacked lacked;
    for (const SnapshotInfo& snapshot : m_session.Snapshots()) {
        lacked.diskUsage |= snapshot.lacked.diskUsage;
        lacked.linksOnce |= snapshot.lacked.linksOnce;
        lacked.oneFileSystem |= snapshot.lacked.oneFileSystem;
    }
    QStringList ways;
    if (m_countedBy.diskUsage && !lacked.diskUsage)
        ways << QStringLiteral("by disk usage");
    if (m_countedBy.linksOnce && !lacked.linksOnce)
        ways << QStringLiteral("hard links once");
    if (m_countedBy.oneFileSystem && !lacked.oneFileSystem)
        ways << QStringLiteral("one file system");
    QString title = ways.join(QStringLiteral(", "));
    if (lacked.Any()) {
        title += (title.isEmpty() ? QString() : QStringLiteral("; ")) + QString::fromStdString(NotCounted(lacked))
            + (m_session.Snapshots().size() == 1 ? QStringLiteral(": the snapshot lacks the data")
                                                 : QStringLiteral(": a snapshot lacks the data"));
    }
    if (m_mixedCounting)
        title = QStringLiteral("counted in several ways: Go again");
    setWindowTitle(
        QStringLiteral("Velmora build 3.26beta") + (title.isEmpty() ? QString() : QStringLiteral(" (") + title + u')'));
}

void MainWindow::Stop() {
    m_session.RequestStop();
}

void MainWindow::ExpandAllRows() {
    m_shown = Text();
    ::ExpandAll(m_list, Items);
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
    event->accept();
    if (m_treemap && m_treemap->isVisible())
        m_treemap->SaveGeometry();
    hide();
    QCoreApplication::quit();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    ApplyResizeRule();
}

void MainWindow::ShowStatusText(const std::string& text) {
    m_panels.SetText(1, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void MainWindow::ClearList() {
    m_shown = Text();
    m_list.Clear();
}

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
}

void MainWindow::ShowListOf(std::string_view key) {
    m_shown = Text(key);
    ::ShowNode(m_list, m_panels, Items, key);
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
        view.onClick = [this](const tItem& item) { ShowViewOf(item.sPath); };
        view.onMenu = [this](const tItem& item, const QPoint& globalAt) { PopupItemMenu(RowOf(item), globalAt); };
        // Closed by its own frame: the entry follows.
        connect(m_treemap, &TreemapWindow::Hidden, this, [this] {
            if (!isVisible())
                return;
            const QSignalBlocker quiet(m_treemapEntry);
            m_treemapEntry->setChecked(false);
        });
    }
    {
        const QSignalBlocker quiet(m_treemapEntry);
        m_treemapEntry->setChecked(true);
    }
    m_treemap->show();
    m_treemap->raise();
    m_treemap->View().Refresh();
    if (!m_shown.empty())
        MarkInTreemap(m_shown);
}

Answer MainWindow::ShowPrompt(const MessageBoxRequest& request) {
    return ShowMessageBox(this, request);
}

void MainWindow::HandleEvents() {
    if (m_treemap)
        m_treemap->View().Pumped();
    PumpEvents();
    emit Pumped();
}
