#pragma once

#include "model/Text.h"
#include "snapshot/History.h"
#include "ui/ToolWindow.h"

#include <cstdint>
#include <functional>
#include <optional>

class QChart;
class QChartView;
class QDateTimeAxis;
class QLabel;
class QLineSeries;
class QListWidget;
class QPushButton;
class QTableView;
class QValueAxis;

namespace velmora {

class HistoryTable;

// An item's figures now, from the store of a scan of this machine.
struct HistoryToday {
    std::int64_t time = 0; // seconds since the epoch
    double size = 0;
    std::int32_t files = 0;
};

// A directory's or listed file's size over time, from a folder of snapshots:
// a chart of its size and files at each snapshot where it is there (and
// today's figures where known), below it the table of its root's snapshots,
// and the folder's files left out with why. It shows the item it is given;
// the main window gives it the item its list has selected. It keeps its size
// and place.
class HistoryWindow final : public ToolWindow {
    Q_OBJECT

public:
    explicit HistoryWindow(QWidget* parent);

    // A reading of the folder begins: what was shown goes, Stop is offered.
    void Begin(const QString& folder);
    void Progress(const HistoryProgress& progress);
    // The reading ended, read whole or stopped.
    void Finish(History history);
    // The folder could not be read, in words for the user.
    void Failed(const QString& why);
    // The item to show and its figures now, where known.
    void ShowItem(const Text& path, const std::optional<HistoryToday>& today);

    bool Reading() const { return m_reading; }
    const Text& ItemPath() const { return m_path; }
    const History& Read() const { return m_history; }

    // Stop while the folder is read.
    std::function<void()> onStop;
    // Show Growth with two snapshots chosen, older first.
    std::function<void(const HistoryEntry& older, const HistoryEntry& newer)> onShowGrowth;

    QChart& Chart() { return *m_chart; }
    QLineSeries& SizeSeries() { return *m_size; }
    QLineSeries& FilesSeries() { return *m_files; }
    // Bytes in one unit of the size axis.
    double SizeUnit() const { return m_unit; }
    QTableView& Table() { return *m_table; }
    HistoryTable& TableModel() { return *m_model; }

private:
    // The rows of the item's root, then the chart.
    void Redraw();
    // The chart of the rows and today's figures.
    void DrawChart();
    void ShowLeftOut();
    void ShowGrowth();
    void SelectionChanged();

    QLabel* m_status;
    QPushButton* m_stop;
    QChartView* m_chartView;
    QChart* m_chart;
    QLineSeries* m_size;
    QLineSeries* m_files;
    QDateTimeAxis* m_timeAxis;
    QValueAxis* m_sizeAxis;
    QValueAxis* m_filesAxis;
    QTableView* m_table;
    HistoryTable* m_model;
    QPushButton* m_growth;
    QLabel* m_leftOutLabel;
    QListWidget* m_leftOut;

    QString m_folder;
    History m_history;
    bool m_reading = false;
    Text m_path;
    std::optional<HistoryToday> m_today;
    double m_unit = 1;
};

} // namespace velmora
