// File > History: the history window, its reading on a thread of its own,
// and the growth between two of its snapshots.
#include "ui/MainWindow.h"

#include "snapshot/Compare.h"
#include "ui/GrowthWindow.h"
#include "ui/HistoryTable.h"
#include "ui/HistoryWindow.h"
#include "ui/NodeView.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

namespace velmora {

namespace {

// Where the scheduled snapshots go, when it is there: systemd's state
// directory of a user, which systemd before 256 (Debian 12 has 252) puts in
// the configuration directory.
QString SnapshotsFolder() {
    const auto base = [](const char* variable, const char* fallback) {
        QString directory = qEnvironmentVariable(variable);
        if (directory.isEmpty() || !QDir::isAbsolutePath(directory))
            directory = QDir::homePath() + QLatin1String(fallback);
        return directory + QStringLiteral("/velmora/snapshots");
    };
    for (const QString& folder : { base("XDG_STATE_HOME", "/.local/state"), base("XDG_CONFIG_HOME", "/.config") })
        if (QFileInfo(folder).isDir())
            return folder;
    return QString();
}

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

void MainWindow::OpenHistory() {
    if (!Allowed(Command::History))
        return;
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("History"), SnapshotsFolder());
    if (!folder.isEmpty())
        OpenHistoryFolder(folder);
}

bool MainWindow::OpenHistoryFolder(const QString& folder) {
    if (!Allowed(Command::History))
        return false;
    // One reading at a time: the one before stops.
    EndHistoryReading();
    if (!m_history)
        MakeHistoryWindow();
    const QString absolute = QFileInfo(folder).absoluteFilePath();
    m_history->Begin(absolute);
    m_history->show();
    m_history->raise();
    ShowInHistory(HistoryItem());
    m_historyReading
        = std::make_unique<HistoryReading>(QFile::encodeName(absolute).toStdString(), RootsOf(Items), onHistoryThread);
    m_historyReading->onProgress = [this](const HistoryProgress& progress) { m_history->Progress(progress); };
    m_historyReading->onDone = [this](HistoryOutcome& outcome) {
        if (outcome.failure)
            m_history->Failed(FromUtf8("Cannot read the history folder " + outcome.failure->Message()));
        else
            m_history->Finish(std::move(outcome.history));
    };
    m_historyReading->Start();
    return true;
}

void MainWindow::MakeHistoryWindow() {
    m_history = new HistoryWindow(this);
    m_history->onStop = [this] {
        if (m_historyReading)
            m_historyReading->RequestStop();
    };
    m_history->onShowGrowth
        = [this](const HistoryEntry& older, const HistoryEntry& newer) { ShowHistoryGrowth(older, newer); };
    // Closed: nobody looks at what is still being read.
    connect(m_history, &ToolWindow::Hidden, this, [this] { EndHistoryReading(); });
}

void MainWindow::EndHistoryReading() {
    const bool unfinished = ReadingHistory();
    m_historyReading.reset();
    if (unfinished && m_history)
        m_history->Failed(QStringLiteral("Stopped: the window was closed before the snapshots were read."));
}

Text MainWindow::HistoryItem() const {
    if (const std::optional<Row> row = m_list.SelectedRow())
        return row->path;
    return m_shown;
}

std::optional<HistoryToday> MainWindow::TodayOf(std::string_view path) const {
    // A snapshot's figures, a scan's under way and a stopped one's are no
    // picture of the disk today.
    if (!m_session.Snapshots().empty() || m_session.Scanning() || Items.LastPending() != 0)
        return std::nullopt;
    const tItem* item = Items.Find(path);
    if (!item)
        return std::nullopt;
    return HistoryToday { QDateTime::currentSecsSinceEpoch(), item->nSize,
        item->sType == TypeFile() ? 1 : item->iFiles };
}

void MainWindow::ShowInHistory(const Text& path) {
    if (m_history && m_history->isVisible())
        m_history->ShowItem(path, TodayOf(path));
}

void MainWindow::HistoryFollowsStore() {
    if (m_history)
        ShowInHistory(m_history->ItemPath());
}

void MainWindow::ShowHistoryGrowth(const HistoryEntry& older, const HistoryEntry& newer) {
    if (m_session.Scanning()) {
        m_session.Warn("A scan is running: show the growth once it has ended.");
        return;
    }
    ItemStore then;
    auto now = std::make_unique<ItemStore>();
    SnapshotInfo thenInfo;
    SnapshotInfo nowInfo;
    if (!m_session.ReadSnapshot(older.file, then, thenInfo) || !m_session.ReadSnapshot(newer.file, *now, nowInfo))
        return;
    const Result<Comparison> comparison = Compare(then, *now);
    if (!comparison) {
        m_session.Warn(comparison.Error().Message());
        return;
    }
    if (!m_historyGrowth) {
        // Of two snapshots, not of the store: main store events pass it by.
        m_historyGrowth = new GrowthWindow(this, "HistoryGrowth");
        m_historyGrowth->setObjectName(QStringLiteral("HistoryGrowthWindow"));
        // An item gone from the store shows the view of the nearest directory still there.
        m_historyGrowth->onClick = [this](const Text& path) {
            if (const std::string_view key = NearestInStore(Items, path.view()); !key.empty())
                ShowViewOf(Text(key));
        };
    }
    // Kept while the window shows it.
    m_historyNewer = std::move(now);
    m_historyGrowth->Show(
        *comparison, FromUtf8(SnapshotTaken(thenInfo) + " until " + SnapshotTaken(nowInfo)), *m_historyNewer);
    m_historyGrowth->setWindowTitle(
        QStringLiteral("Velmora Growth: %1 to %2").arg(LocalTimeText(older.time), LocalTimeText(newer.time)));
}

} // namespace velmora
