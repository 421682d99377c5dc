/*
 * Turns a scan's estimate into a progress bar and a line of text in the status bar. Both widgets
 * start hidden, and Show alone decides from each estimate which of them appear and whether the
 * text tells the time left or the counts.
 */
#include "ui/StatusProgress.h"

#include "ui/NumberText.h"

#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>

namespace velmora {

namespace {

// Steps of the bar: a tenth of a percent shows a large scan moving.
constexpr int kSteps = 1000;

// Exactly 1 takes the singular; 0 takes the plural, as in "0 files".
QString Counted(double count, const char* one, const char* many) {
    return FigureText(count) + QLatin1Char(' ') + QLatin1String(count == 1 ? one : many);
}

} // namespace

StatusProgress::StatusProgress(QStatusBar* bar)
    : m_bar(new QProgressBar(bar))
    , m_label(new QLabel(bar)) {
    m_bar->setObjectName(QStringLiteral("ScanProgress"));
    m_label->setObjectName(QStringLiteral("ScanProgressText"));
    m_bar->setRange(0, kSteps);
    m_bar->setMaximumWidth(m_bar->fontMetrics().horizontalAdvance(QStringLiteral("0")) * 20);
    m_label->setTextFormat(Qt::PlainText);
    // As the panels: of fixed height, a new text does not lay the bar out again.
    m_bar->setFixedHeight(m_label->sizeHint().height());
    m_label->setFixedHeight(m_label->sizeHint().height());
    // Index 1 is just after the first panel, so that panel must already be in the bar; the label
    // then takes index 2, after the progress bar.
    bar->insertWidget(1, m_bar);
    bar->insertWidget(2, m_label);
    m_bar->hide();
    m_label->hide();
}

void StatusProgress::Show(const std::optional<ProgressEstimate>& estimate) {
    if (!estimate) {
        m_bar->hide();
        m_label->hide();
        return;
    }
    if (estimate->fraction) {
        // The cast truncates: a fraction of 0.4567 gives step 456 of 1000.
        m_bar->setValue(static_cast<int>(*estimate->fraction * kSteps));
        m_bar->show();
    } else {
        m_bar->hide();
    }
    // The time left needs both values; with a fraction alone the bar stands beside the counts.
    m_label->setText(estimate->fraction && estimate->secondsLeft
            ? QString::fromStdString(TimeLeftText(*estimate->secondsLeft))
            : CountsText(estimate->counts));
    m_label->show();
}

QString CountsText(const ScanCounts& counts) {
    return Counted(static_cast<double>(counts.directories), "directory", "directories") + QStringLiteral(", ")
        + Counted(static_cast<double>(counts.files), "file", "files") + QStringLiteral(", ") + SizeFigure(counts.bytes);
}

} // namespace velmora
