#include "ui/ReportList.h"

#include "ui/ListView.h"
#include "ui/Sizes.h"
#include "ui/Twips.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QStyle>
#include <QTableView>

namespace velmora {

ReportList::ReportList(QTableView* view)
    : m_view(view)
    , m_model(new RowModel(view)) {
    m_view->setModel(m_model);
    SetUpListView(*m_view);
    m_view->setCornerButtonEnabled(false);
    // Tab goes on to the next control; the arrow keys move within the list.
    m_view->setTabKeyNavigation(false);
    // Header clicks are the window's to handle; the list sorts when told.
    m_view->setSortingEnabled(false);
    QHeaderView* columns = m_view->horizontalHeader();
    columns->setSectionsClickable(true);
    columns->setHighlightSections(false);
    columns->setStretchLastSection(false);
    QObject::connect(&SizesNotice::Instance(), &SizesNotice::Changed, m_view, [this] {
        m_model->SizesChanged();
        FitNumbers();
    });
}

void ReportList::AddColumn(const QString& header, int widthTwips, Align align) {
    m_model->AddColumn(header, align == Align::Right ? Qt::AlignRight : Qt::AlignLeft);
    const int column = m_model->columnCount() - 1;
    m_view->horizontalHeader()->resizeSection(column, TwipsToPixels(widthTwips));
    FitHeader(column);
}

void ReportList::FitHeader(int column) {
    // The sort arrow takes its room from the text: the style's measure, taken
    // with the arrow shown, leaves room for both.
    QHeaderView* header = m_view->horizontalHeader();
    if (header->isSortIndicatorShown() && header->sectionSize(column) < header->sectionSizeHint(column))
        header->resizeSection(column, header->sectionSizeHint(column));
}

void ReportList::FitColumn(int column, const QString& sample) {
    // The cell's margins and the room for the header's sort arrow.
    const int needed = m_view->fontMetrics().horizontalAdvance(sample)
        + 2 * m_view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_view) + 8;
    QHeaderView* header = m_view->horizontalHeader();
    if (header->sectionSize(column) < needed)
        header->resizeSection(column, needed);
}

void ReportList::SetSorted(bool sorted) {
    m_sorted = sorted;
    m_view->horizontalHeader()->setSortIndicatorShown(sorted);
    for (int column = 0; column < m_model->columnCount(); ++column)
        FitHeader(column);
    Resort();
}

void ReportList::SetSortKey(int column) {
    m_sortKey = column;
    Resort();
}

void ReportList::SetSortOrder(int order) {
    m_sortOrder = order;
    Resort();
}

void ReportList::Resort() {
    if (!m_sorted)
        return;
    const Qt::SortOrder order = m_sortOrder == 1 ? Qt::DescendingOrder : Qt::AscendingOrder;
    m_view->horizontalHeader()->setSortIndicator(m_sortKey, order);
    m_model->sort(m_sortKey, order);
}

void ReportList::Clear() {
    m_model->Clear();
}

void ReportList::AddRows(std::vector<Row> rows) {
    m_model->Append(std::move(rows));
    FitNumbers();
    Resort();
}

void ReportList::FitNumbers() {
    // A number wider than its column shows whole, never cut to "...".
    for (int column = 0; column < m_model->columnCount(); ++column) {
        const QString widest = m_model->WidestText(column);
        if (!widest.isEmpty())
            FitColumn(column, widest);
    }
}

void ReportList::SelectRow(int row) {
    if (row < 0 || row >= m_model->rowCount())
        return;
    const QModelIndex index = m_model->index(row, 0);
    m_view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_view->scrollTo(index);
}

std::optional<Row> ReportList::SelectedRow() const {
    const QModelIndexList rows = m_view->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return std::nullopt;
    return m_model->RowAt(rows.front().row());
}

int ReportList::HeightTwips() const {
    return PixelsToTwips(m_view->height());
}

int ReportList::WidthTwips() const {
    return PixelsToTwips(m_view->width());
}

} // namespace velmora
