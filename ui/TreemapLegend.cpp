/*
 * Draws the legend as one row of coloured squares with names. SetEntries stores the list and asks
 * for a new layout and repaint; the size hints, Shown and paintEvent all measure through
 * EntryWidth and kGap, so what is counted as fitting is what gets painted.
 */
#include "ui/TreemapLegend.h"

#include <QPainter>

namespace velmora {

namespace {

constexpr int kGap = 10;

QColor ToQColor(const Colour& c) {
    return QColor::fromRgbF(static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b));
}

} // namespace

TreemapLegend::TreemapLegend(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("TreemapLegend"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TreemapLegend::SetEntries(std::vector<LegendEntry> entries) {
    // An unchanged list costs neither a layout nor a repaint.
    if (entries == m_entries)
        return;
    m_entries = std::move(entries);
    QStringList names;
    for (const LegendEntry& entry : m_entries)
        names << entry.name;
    setToolTip(names.join(u'\n'));
    // The size hint depends on the entries, so the layout has to ask for it again.
    updateGeometry();
    update();
}

int TreemapLegend::EntryWidth(const LegendEntry& entry) const {
    const QFontMetrics metrics = fontMetrics();
    // The square is as high as a capital, then a space and the name.
    return metrics.ascent() + metrics.averageCharWidth() + metrics.horizontalAdvance(entry.name);
}

int TreemapLegend::Shown() const {
    int used = 0;
    int shown = 0;
    for (const LegendEntry& entry : m_entries) {
        // The gap counts only between entries. With widths 50 and 40 and a gap of 10, two entries
        // need 100 pixels; at 95 only the first is shown.
        used += (shown ? kGap : 0) + EntryWidth(entry);
        if (used > width())
            break;
        ++shown;
    }
    return shown;
}

QSize TreemapLegend::sizeHint() const {
    int width = 0;
    for (const LegendEntry& entry : m_entries)
        width += (width ? kGap : 0) + EntryWidth(entry);
    return { width, fontMetrics().height() };
}

// Room for the first entry is enough, so a layout may squeeze the legend and later entries drop
// out whole.
QSize TreemapLegend::minimumSizeHint() const {
    return { m_entries.empty() ? 0 : EntryWidth(m_entries.front()), fontMetrics().height() };
}

void TreemapLegend::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QFontMetrics metrics = fontMetrics();
    // Two pixels less than the ascent, and drawn from x + 1, the square keeps a pixel free on both
    // sides.
    const int side = metrics.ascent() - 2;
    const int top = (height() - side) / 2;
    const int shown = Shown();
    int x = 0;
    for (int i = 0; i < shown; ++i) {
        const LegendEntry& entry = m_entries[static_cast<std::size_t>(i)];
        painter.fillRect(QRect(x + 1, top, side, side), ToQColor(entry.colour));
        painter.setPen(palette().color(QPalette::WindowText));
        // A one-pixel outline reaches one pixel past its rectangle to the right and below, so it
        // is shrunk to stay on the square.
        painter.drawRect(QRect(x + 1, top, side, side).adjusted(0, 0, -1, -1));
        // This offset must match the part of EntryWidth before the name, or names would run into
        // the next entry.
        const int textX = x + metrics.ascent() + metrics.averageCharWidth();
        painter.drawText(QRect(textX, 0, width() - textX, height()),
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, entry.name);
        x += EntryWidth(entry) + kGap;
    }
}

} // namespace velmora
