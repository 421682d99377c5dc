/*
 * Paints share cells as a bar with right-aligned text, and ties the list's share column to a
 * checkable menu entry and the settings store. The constructor restores the stored width and
 * visibility before it connects its signals, so restoring writes nothing back. Afterwards a toggle
 * is written at once, while a dragged width waits for a timer. m_placing lets the resize handler
 * tell the program's own changes from a drag.
 */
#include "ui/ShareColumn.h"

#include "platform/SettingsStore.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QTableView>

#include <algorithm>
#include <charconv>

namespace velmora {

namespace {

constexpr const char* kApplication = "Velmora";
constexpr const char* kSection = "View";

// Narrower than this the bar leaves the text its room.
constexpr int kLeastBar = 4;

} // namespace

// The style draws the cell with its text emptied, then bar and text go on top; left in, the text
// would be drawn twice.
void ShareBarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const QString text = cell.text;
    cell.text.clear();
    const QWidget* widget = cell.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // Background, selection and focus as any cell has them.
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);

    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect inside = cell.rect.adjusted(margin, 0, -margin, 0);
    // The text's room is that of the widest share, so bars of one column line up.
    const int textWidth = std::min(inside.width(), cell.fontMetrics.horizontalAdvance(ShareText(1)));
    const QRect textRect(inside.right() - textWidth + 1, inside.top(), textWidth, inside.height());
    const QRect barRoom(inside.left(), inside.top() + 3, inside.width() - textWidth - 2 * margin, inside.height() - 6);
    const bool selected = cell.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = cell.state & QStyle::State_Enabled
        ? (cell.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive)
        : QPalette::Disabled;
    if (barRoom.width() >= kLeastBar && barRoom.height() > 0) {
        const double share = std::clamp(m_share(index), 0.0, 1.0);
        QRect bar = barRoom;
        // Adding 0.5 rounds to the nearest pixel: in 80 pixels a share of 0.33 gives 26.9, cut to
        // 26, and 0.004 gives 0.82, so no bar.
        bar.setWidth(static_cast<int>(barRoom.width() * share + 0.5));
        // On a selected row the highlight is the background: the bar takes its text's colour.
        painter->fillRect(bar, cell.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Highlight));
    }
    painter->save();
    painter->setPen(cell.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(textRect, Qt::AlignRight | Qt::AlignVCenter, text);
    painter->restore();
}

void SetUpShareColumn(ReportList& list) {
    QTableView* view = list.View();
    // The view as parent owns the delegate, since setItemDelegateForColumn takes no ownership.
    view->setItemDelegateForColumn(RowModel::ShareColumn, new ShareBarDelegate(list.Model(), view));
    QHeaderView* header = view->horizontalHeader();
    // Just the visual place moves: with Size shown at 1 and this column at 5, it goes to 2, while
    // its RowModel number still addresses it.
    header->moveSection(header->visualIndex(RowModel::ShareColumn), header->visualIndex(RowModel::SizeColumn) + 1);
    header->setSectionHidden(RowModel::ShareColumn, true);
}

ShareColumn::ShareColumn(ReportList& list, QAction* entry, std::function<void(const std::string&)> notKept)
    : QObject(list.View())
    , m_list(list)
    , m_entry(entry)
    , m_notKept(std::move(notKept)) {
    QHeaderView* header = m_list.View()->horizontalHeader();
    if (const std::optional<std::string> width = ReadSetting(kApplication, kSection, "ShareColumnWidth")) {
        int pixels = 0;
        // "120" is taken but "120px" is not, because parsing has to end at the last character.
        const auto [end, error] = std::from_chars(width->data(), width->data() + width->size(), pixels);
        // A width no one could have dragged to loads as the default.
        if (error == std::errc() && end == width->data() + width->size() && pixels >= header->minimumSectionSize()
            && pixels <= 10000) {
            m_placing = true;
            header->resizeSection(RowModel::ShareColumn, pixels);
            m_placing = false;
        }
    }
    m_entry->setCheckable(true);
    Show(ReadSetting(kApplication, kSection, "ShareColumn") == "1");

    m_keepWidth.setSingleShot(true);
    m_keepWidth.setInterval(300);
    connect(&m_keepWidth, &QTimer::timeout, this, &ShareColumn::KeepWidth);
    connect(header, &QHeaderView::sectionResized, this, [this](int column, int, int size) {
        // Hiding a section reports size 0, which must not replace the width to keep.
        if (column == RowModel::ShareColumn && !m_placing && size > 0) {
            m_width = size;
            // Starting a running timer begins its 300 ms anew, so a steady drag ends in one write.
            m_keepWidth.start();
        }
    });
    connect(m_entry, &QAction::toggled, this, [this](bool shown) {
        Show(shown);
        if (const Result<void> kept = WriteSettings(kApplication, kSection, { { "ShareColumn", shown ? "1" : "0" } });
            !kept)
            m_notKept(kept.Error().Message());
    });
}

ShareColumn::~ShareColumn() {
    if (m_keepWidth.isActive())
        KeepWidth();
}

void ShareColumn::Show(bool shown) {
    {
        // Unblocked, a setChecked that changes the state would emit toggled, whose handler calls
        // Show() again and writes the setting.
        const QSignalBlocker quiet(m_entry);
        m_entry->setChecked(shown);
    }
    // The header emits sectionResized during the call, so the flag has to enclose it.
    m_placing = true;
    m_list.View()->horizontalHeader()->setSectionHidden(RowModel::ShareColumn, !shown);
    m_placing = false;
}

void ShareColumn::KeepWidth() {
    m_keepWidth.stop();
    (void)WriteSettings(kApplication, kSection, { { "ShareColumnWidth", std::to_string(m_width) } });
}

} // namespace velmora
