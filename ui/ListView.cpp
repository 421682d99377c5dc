#include "ui/ListView.h"

#include <QHeaderView>
#include <QTableView>

namespace velmora {

void SetUpListView(QTableView& view) {
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setSelectionMode(QAbstractItemView::SingleSelection);
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
    view.setShowGrid(false);
    view.setWordWrap(false);
    // Paths of one tree differ at their ends: cut at the right, rows look alike.
    view.setTextElideMode(Qt::ElideMiddle);
    // Rows of one fixed height: laying out a million of them costs nothing.
    QHeaderView* rows = view.verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(view.fontMetrics().height() + 4);
}

} // namespace velmora
