#include "ui/MainWindow.h"

#include "platform/Clock.h"
#include "scan/Go.h"
#include "scan/Recalculate.h"
#include "shell/ItemCommands.h"
#include "ui/MessageBox.h"
#include "ui/NodeView.h"
#include "ui/OptionsDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>

namespace {

// Between two pumps that handle events; Stop and clicks are still seen within
// ten milliseconds, and a scan costs at most a hundred pumps a second.
constexpr double kPumpInterval = 0.010;
constexpr double kStatusInterval = 0.1;

} // namespace

MainWindow::MainWindow(const QString& commandLine, std::unique_ptr<DirReader> reader, std::unique_ptr<Desktop> desktop)
    : m_reader(std::move(reader))
    , m_desktop(std::move(desktop))
    , m_view(new QTableView(this))
    , m_list(m_view)
    , m_panels(statusBar()) {
    BuildControls(commandLine);
}

MainWindow::~MainWindow() = default;

template <typename Scan> void MainWindow::RunScan(Scan scan) {
    // A second scan would change the store under the running one.
    if (m_scanning)
        return;
    m_scanning = true;
    m_go->setEnabled(false);
    m_recalculate->setEnabled(false);
    scan();
    m_scanning = false;
    ShowStatus();
    m_go->setEnabled(true);
    m_recalculate->setEnabled(true);
}

void MainWindow::Go() {
    RunScan([this] { ::Go(Items, *this, *m_reader, m_startDir->text().toStdString()); });
}

void MainWindow::Recalculate() {
    RunScan([this] {
        const std::optional<Row> row = ItemRow();
        if (row)
            RecalculateCommand(Items, *this, *m_reader, row->path.view(), row->type.view());
    });
}

void MainWindow::Options() {
    OptionsDialog dialog(this, *this);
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
    MessageBox(request);
}

void MainWindow::OpenItem() {
    SayMissing(::OpenItem(*m_desktop, Selected(ItemRow())));
}

void MainWindow::ExploreItem() {
    SayMissing(::ExploreItem(*m_desktop, Selected(ItemRow())));
}

void MainWindow::CommandPrompt() {
    SayMissing(::CommandPrompt(*m_desktop, Selected(ItemRow())));
}

void MainWindow::Stop() {
    iStop = 1;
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
    MessageBox(request);
}

void MainWindow::ExitProgram() {
    close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Ends the program at once, also from inside a scan: the scan stops at its
    // next pump, every later run stops at its first, and the main loop quits.
    m_ending = true;
    iStop = 1;
    event->accept();
    hide();
    QCoreApplication::quit();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    ApplyResizeRule();
}

void MainWindow::SetStatusText(const std::string& text) {
    // During a scan the text reaches the panel when the window next handles
    // its events: a scan reads directories far faster than a panel can show them.
    m_status = text;
    m_statusPending = true;
    if (!m_scanning)
        ShowStatus();
}

void MainWindow::ShowStatus() {
    if (!m_statusPending)
        return;
    m_statusPending = false;
    m_panels.SetText(1, QString::fromUtf8(m_status.data(), static_cast<qsizetype>(m_status.size())));
}

void MainWindow::ClearList() {
    m_shown = Text();
    m_list.Clear();
}

void MainWindow::ShowNode(std::string_view key) {
    m_shown = Text(key);
    ::ShowNode(m_list, m_panels, Items, key);
}

void MainWindow::Refresh() {
    ClearList();
    if (Items.Count() > 0)
        ShowNode(Items.Item(1)->sPath);
}

void MainWindow::Pump() {
    if (m_ending)
        return;
    // The scan has usually just read the clock for its refresh check.
    const double now = m_clockFresh ? m_clock : MonotonicSeconds();
    m_clockFresh = false;
    if (now - m_lastPump < kPumpInterval)
        return;
    // A new status text costs a repaint; ten a second are all an eye can follow.
    if (now - m_lastStatus >= kStatusInterval) {
        ShowStatus();
        m_lastStatus = now;
    }
    PumpEvents();
    m_lastPump = MonotonicSeconds();
    emit Pumped();
}

void MainWindow::ClearStop() {
    iStop = m_ending ? 1 : 0;
}

bool MainWindow::StopRequested() {
    return iStop == 1;
}

Answer MainWindow::MessageBox(const MessageBoxRequest& request) {
    if (m_ending)
        return Answer::Cancel;
    ShowStatus();
    return ShowMessageBox(this, request);
}

double MainWindow::Clock() {
    m_clock = MonotonicSeconds();
    m_clockFresh = true;
    return m_clock;
}
