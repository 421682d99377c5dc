// Live updates: Tools > Watch for Changes, and every window following the
// figures as the watch recalculates what changed on disk.
#include "ui/MainWindow.h"

#include "snapshot/Compare.h"
#include "ui/FileAgesWindow.h"
#include "ui/FileTypesWindow.h"
#include "ui/GrowthWindow.h"
#include "ui/LargestFilesWindow.h"
#include "ui/MessageBox.h"
#include "ui/NodeView.h"
#include "ui/TreemapWindow.h"
#include "ui/WatchLoop.h"

#include <QAction>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTableView>

namespace velmora {

void MainWindow::SetWatchForChanges(bool on) {
    m_watch->SetOn(on);
    {
        const QSignalBlocker quiet(m_watchEntry);
        m_watchEntry->setChecked(on);
    }
    if (const Result<void> saved = SaveWatchForChanges(on); !saved)
        m_session.MessageBox(SettingsNotWritten(saved.Error().Message()));
    ShowWatchState();
}

void MainWindow::ShowWatchState() {
    std::string text = m_statusText;
    // A scan's own words stand alone while it runs.
    if (const std::string watch = m_watch->StatusText(); !watch.empty() && !m_session.Scanning())
        text.append(text.empty() ? "" : ". ").append(watch);
    m_panels.SetText(1, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    ShowCounting();
}

void MainWindow::ScanningChanged() {
    UpdateActions();
    m_watch->ScanningChanged();
}

void MainWindow::FollowLiveUpdate() {
    m_figures.Recounted(FigureCounting::Now());
    RefillList();
    // In steps: a large tree's picture is made anew without holding the window up.
    if (m_treemap)
        m_treemap->View().Refresh(true);
    if (m_largest)
        m_largest->Follow();
    if (m_growth) {
        // Compared anew where the figures are all counted as the export was.
        std::optional<Comparison> comparison;
        if (m_compared && m_figures.AllBy(FigureCounting::Now()))
            if (Result<Comparison> made = Compare(*m_compared, Items))
                comparison = std::move(*made);
        if (comparison)
            m_growth->Recompared(*comparison, Items);
        else
            m_growth->Follow(Items, GrowthWindow::Moment::Settled);
    }
    HistoryFollowsStore();
    ShowCounting();
}

void MainWindow::RefillList() {
    // After Expand All the list shows no one view, but every item.
    const bool expanded = m_shown.empty() && m_list.Count() > 0;
    if (m_shown.empty() && !expanded)
        return;
    const std::optional<Row> selected = m_list.SelectedRow();
    const int down = m_view->verticalScrollBar()->value();
    const int across = m_view->horizontalScrollBar()->value();
    if (expanded) {
        velmora::ExpandAll(m_list, Items);
    } else {
        std::string_view key = NearestInStore(Items, m_shown);
        if (key.empty() && Items.Count() > 0)
            key = Items.Item(1)->sPath.view();
        // A copy: clearing the list drops m_shown, which key may point into.
        const Text shown(key);
        ClearList();
        if (!shown.empty())
            ShowListOf(shown);
    }
    // The row selected before, or the nearest of its ancestors listed; the
    // treemap's mark follows the selection.
    if (selected) {
        std::string_view want = selected->path.view();
        int found = -1;
        while (found < 0 && !want.empty()) {
            for (int row = 0; row < m_list.Count(); ++row)
                if (m_list.Model().RowAt(row).path.view() == want) {
                    found = row;
                    break;
                }
            const std::size_t slash = want.find_last_of('/');
            want = slash == std::string_view::npos || want.size() == 1 ? std::string_view()
                                                                       : want.substr(0, slash == 0 ? 1 : slash);
        }
        if (found >= 0)
            m_list.SelectRow(found);
    }
    m_view->verticalScrollBar()->setValue(down);
    m_view->horizontalScrollBar()->setValue(across);
}

} // namespace velmora
