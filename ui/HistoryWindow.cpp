/*
 * Shows how one item's size and file count moved across a folder of snapshots, as a chart over a
 * table. The caller drives it: Begin empties the history, Progress updates the status line, and
 * Finish or Failed ends the reading, while ShowItem may change the item at any point in between.
 * These paths meet in Redraw, which fills the table model from the history and the item's path;
 * DrawChart then plots the model's rows plus today's figures. Stop and Show Growth are handed out
 * through callbacks, so the window itself neither reads folders nor compares snapshots.
 */
#include "ui/HistoryWindow.h"

#include "ui/HistoryTable.h"
#include "ui/ListView.h"
#include "ui/NumberText.h"
#include "ui/Sizes.h"

#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineSeries>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QStringList>
#include <QTableView>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <array>

namespace velmora {

namespace {

constexpr const char* kSection = "History";
constexpr std::int64_t kDaySeconds = 24 * 60 * 60;

// The unit the size axis counts in: the largest power of 1024 the largest
// size reaches, so its labels stay short.
std::pair<double, const char*> SizeUnitFor(double largest) {
    static constexpr std::array<const char*, 6> names { "bytes", "KiB", "MiB", "GiB", "TiB", "PiB" };
    double unit = 1;
    std::size_t step = 0;
    // With a largest size of 5,000,000 the unit grows from 1 to 1024 to 1,048,576 and stops, as
    // 5,000,000 is below 1024 times that: the axis counts in MiB. Exactly 1024 already gives KiB,
    // and sizes beyond the last name stay in PiB.
    while (step + 1 < names.size() && largest >= unit * 1024) {
        unit *= 1024;
        ++step;
    }
    return { unit, names[step] };
}

QString FileText(const std::string& file) {
    return TextToQString(Text(file));
}

QString RootsText(const std::vector<std::string>& roots) {
    QStringList names;
    for (const std::string& root : roots)
        names.push_back(FileText(root));
    return names.join(QStringLiteral(", "));
}

} // namespace

HistoryWindow::HistoryWindow(QWidget* parent)
    : ToolWindow(kSection, parent)
    , m_status(new QLabel(this))
    , m_stop(new QPushButton(QStringLiteral("&Stop"), this))
    , m_chart(new QChart)
    // The chart takes the series and axes.
    , m_size(new QLineSeries)
    , m_files(new QLineSeries)
    , m_timeAxis(new QDateTimeAxis)
    , m_sizeAxis(new QValueAxis)
    , m_filesAxis(new QValueAxis)
    , m_table(new QTableView(this))
    , m_model(new HistoryTable(this))
    , m_growth(new QPushButton(QStringLiteral("Show &Growth"), this))
    , m_leftOutLabel(new QLabel(this))
    , m_leftOut(new QListWidget(this)) {
    setObjectName(QStringLiteral("HistoryWindow"));
    setWindowTitle(QStringLiteral("Velmora History"));

    m_size->setName(QStringLiteral("Size"));
    m_files->setName(QStringLiteral("Files"));
    for (QLineSeries* series : { m_size, m_files }) {
        series->setPointsVisible(true);
        m_chart->addSeries(series);
    }
    m_chart->addAxis(m_timeAxis, Qt::AlignBottom);
    m_chart->addAxis(m_sizeAxis, Qt::AlignLeft);
    m_chart->addAxis(m_filesAxis, Qt::AlignRight);
    // A series can be attached only to an axis of its own chart, so both are added above first.
    // Size and files share the time axis but have a value axis each, since bytes and counts have
    // no common scale.
    m_size->attachAxis(m_timeAxis);
    m_size->attachAxis(m_sizeAxis);
    m_files->attachAxis(m_timeAxis);
    m_files->attachAxis(m_filesAxis);
    m_filesAxis->setTitleText(QStringLiteral("Files"));
    m_filesAxis->setLabelFormat(QStringLiteral("%.0f"));
    // The chart view owns the chart.
    m_chartView = new QChartView(m_chart, this);
    m_chartView->setObjectName(QStringLiteral("HistoryChart"));
    m_chartView->setRenderHint(QPainter::Antialiasing);
    m_chartView->setMinimumHeight(220);

    m_status->setObjectName(QStringLiteral("HistoryStatus"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    m_stop->setObjectName(QStringLiteral("HistoryStop"));
    m_stop->hide();
    connect(m_stop, &QPushButton::clicked, this, [this] {
        if (onStop)
            onStop();
    });

    m_table->setObjectName(QStringLiteral("HistoryTable"));
    m_table->setModel(m_model);
    SetUpListView(*m_table);
    // Two snapshots chosen are compared.
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->resizeSection(HistoryTable::TimeColumn, 170);
    // The selection model for these rows exists only once setModel has run, so this connection
    // must come after it.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &HistoryWindow::SelectionChanged);
    m_growth->setObjectName(QStringLiteral("HistoryShowGrowth"));
    m_growth->setEnabled(false);
    connect(m_growth, &QPushButton::clicked, this, &HistoryWindow::ShowGrowth);

    m_leftOutLabel->setObjectName(QStringLiteral("HistoryLeftOutLabel"));
    m_leftOut->setObjectName(QStringLiteral("HistoryLeftOut"));
    m_leftOut->setMaximumHeight(90);
    m_leftOutLabel->hide();
    m_leftOut->hide();

    auto* top = new QHBoxLayout;
    top->addWidget(m_status, 1);
    top->addWidget(m_stop);
    auto* lower = new QWidget(this);
    auto* below = new QVBoxLayout(lower);
    below->setContentsMargins(0, 0, 0, 0);
    below->addWidget(m_table, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_growth);
    below->addLayout(buttons);
    below->addWidget(m_leftOutLabel);
    below->addWidget(m_leftOut);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(m_chartView);
    split->addWidget(lower);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    layout->addLayout(top);
    layout->addWidget(split, 1);
    setCentralWidget(client);

    connect(&SizesNotice::Instance(), &SizesNotice::Changed, m_model, &HistoryTable::SizesChanged);
    // With no item and no history yet this leaves an empty table and a chart of one day around
    // now, its value axes running from 0 to 1.
    Redraw();
    Place(QSize(760, 640));
}

void HistoryWindow::Begin(const QString& folder) {
    m_folder = folder;
    // The item and today's figures stay, so the chart keeps today's point during the reading.
    // ShowLeftOut and Redraw both read m_history and must follow this reset.
    m_history = History();
    m_reading = true;
    setWindowTitle(QStringLiteral("Velmora History: ") + folder);
    m_status->setText(QStringLiteral("Reading the snapshots in %1...").arg(folder));
    m_stop->setEnabled(true);
    m_stop->show();
    ShowLeftOut();
    Redraw();
}

void HistoryWindow::Progress(const HistoryProgress& progress) {
    // Progress that arrives after Finish or Failed must not overwrite their closing words.
    if (!m_reading)
        return;
    m_status->setText(QStringLiteral("Reading snapshot %1 of %2: %3")
                          .arg(progress.done + 1)
                          .arg(progress.total)
                          .arg(FileText(progress.file)));
}

void HistoryWindow::Finish(History history) {
    m_history = std::move(history);
    m_reading = false;
    m_stop->hide();
    const std::size_t read = m_history.Snapshots().size();
    const QString roots = RootsText(m_history.Roots());
    // Asked before the empty case, so a reading stopped before its first snapshot says that 0
    // snapshots were read, not that the folder has none.
    if (m_history.Stopped())
        m_status->setText(QStringLiteral("Stopped: %1 of %2 read from %3.")
                              .arg(read == 1 ? QStringLiteral("1 snapshot") : QStringLiteral("%1 snapshots").arg(read))
                              .arg(roots, m_folder));
    else if (read == 0)
        m_status->setText(QStringLiteral("No snapshot of %1 in %2.").arg(roots, m_folder));
    else
        m_status->setText(QStringLiteral("%1 of %2 in %3.")
                              .arg(read == 1 ? QStringLiteral("1 snapshot") : QStringLiteral("%1 snapshots").arg(read))
                              .arg(roots, m_folder));
    ShowLeftOut();
    Redraw();
}

// The history is left as Begin emptied it, so the table comes up empty and only today's point can
// be in the chart.
void HistoryWindow::Failed(const QString& why) {
    m_reading = false;
    m_stop->hide();
    m_status->setText(why);
    ShowLeftOut();
    Redraw();
}

void HistoryWindow::ShowItem(const Text& path, const std::optional<HistoryToday>& today) {
    // The same item with new figures today keeps the rows chosen.
    const bool same = path == m_path;
    m_path = path;
    m_today = today;
    // Only Redraw resets the model, and a reset drops the selection; DrawChart just reads the rows
    // as they are.
    if (same)
        DrawChart();
    else
        Redraw();
}

void HistoryWindow::ShowLeftOut() {
    m_leftOut->clear();
    const std::vector<HistorySkip>& skipped = m_history.Skipped();
    for (const HistorySkip& skip : skipped)
        m_leftOut->addItem(FileText(skip.file) + QStringLiteral(": ")
            + QString::fromUtf8(skip.why.data(), static_cast<qsizetype>(skip.why.size())));
    m_leftOutLabel->setText(skipped.size() == 1 ? QStringLiteral("Left out: 1 file")
                                                : QStringLiteral("Left out: %1 files").arg(skipped.size()));
    m_leftOutLabel->setVisible(!skipped.empty());
    m_leftOut->setVisible(!skipped.empty());
}

void HistoryWindow::Redraw() {
    m_model->SetRows(
        m_path.empty() ? std::vector<HistoryRow>() : HistoryRows(m_history, m_history.SeriesOf(m_path.view())));
    // Resetting the model clears the selection without a selectionChanged signal, so the button
    // has to be turned off here.
    m_growth->setEnabled(false);
    DrawChart();
}

void HistoryWindow::DrawChart() {

    struct Point {
        std::int64_t time;
        double size;
        double files;
    };
    std::vector<Point> points;
    // Snapshots without the item give no point, so the line runs straight from the last one before
    // the gap to the first one after it.
    for (int at = 0; at < m_model->rowCount(); ++at)
        if (const HistoryRow& row = m_model->RowAt(at); row.present)
            points.push_back({ row.time, row.size, static_cast<double>(row.files) });
    if (m_today)
        points.push_back({ m_today->time, m_today->size, static_cast<double>(m_today->files) });

    double largest = 0;
    double most = 0;
    std::int64_t first = points.empty() ? QDateTime::currentSecsSinceEpoch() : points.front().time;
    std::int64_t last = first;
    // Today's point is last in the list, yet its time may be earlier than a snapshot's, so the
    // time range is searched for, not read off the first and last point.
    for (const Point& point : points) {
        largest = std::max(largest, point.size);
        most = std::max(most, point.files);
        first = std::min(first, point.time);
        last = std::max(last, point.time);
    }
    const auto [unit, unitName] = SizeUnitFor(largest);
    m_unit = unit;
    QList<QPointF> sizes;
    QList<QPointF> files;
    for (const Point& point : points) {
        // QDateTimeAxis places points by milliseconds since the epoch, while the rows hold
        // seconds.
        const auto at = static_cast<double>(point.time) * 1000;
        sizes.append(QPointF(at, point.size / unit));
        files.append(QPointF(at, point.files));
    }
    m_size->replace(sizes);
    m_files->replace(files);

    // A lone point, or points of one moment, stand in the middle of a day.
    if (last - first < 60) {
        // Half a day goes on each side: a single point at 1,000,000 gives 956,800 to 1,043,200,
        // where the bare times would give a range of no width.
        first -= kDaySeconds / 2;
        last += kDaySeconds / 2;
    }
    m_timeAxis->setRange(QDateTime::fromSecsSinceEpoch(first), QDateTime::fromSecsSinceEpoch(last));
    // Counted after the widening, so a lone point has a span of 86,400 seconds and its labels show
    // hours and minutes.
    m_timeAxis->setFormat(
        last - first <= 2 * kDaySeconds ? QStringLiteral("MM-dd HH:mm") : QStringLiteral("yyyy-MM-dd"));
    // A tenth is left free above the highest point: 5 GiB gives 0 to 5.5. With nothing above 0 the
    // axis ends at 1, so its range is not empty.
    m_sizeAxis->setRange(0, largest > 0 ? largest / unit * 1.1 : 1);
    m_sizeAxis->setTitleText(QStringLiteral("Size (%1)").arg(QString::fromLatin1(unitName)));
    m_filesAxis->setRange(0, most > 0 ? most * 1.1 : 1);
    m_chart->setTitle(m_path.empty() ? QString() : TextToQString(m_path));
}

void HistoryWindow::SelectionChanged() {
    m_growth->setEnabled(m_table->selectionModel()->selectedRows().size() == 2);
}

void HistoryWindow::ShowGrowth() {
    QModelIndexList chosen = m_table->selectionModel()->selectedRows();
    if (chosen.size() != 2 || !onShowGrowth)
        return;
    // selectedRows promises no order. Indexes compare by row first and the rows are in time order,
    // so after sorting the first is the older.
    std::sort(chosen.begin(), chosen.end());
    // A row's snapshot number is an index into this very history; it holds because Begin and
    // Finish call Redraw after replacing the history.
    const std::vector<HistoryEntry>& snapshots = m_history.Snapshots();
    // Copies: showing the growth pumps, and a new reading may replace the history.
    const HistoryEntry older = snapshots[m_model->RowAt(chosen[0].row()).snapshot];
    const HistoryEntry newer = snapshots[m_model->RowAt(chosen[1].row()).snapshot];
    onShowGrowth(older, newer);
}

} // namespace velmora
