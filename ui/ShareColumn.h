#pragma once

#include "ui/ReportList.h"

#include <QObject>
#include <QStyledItemDelegate>
#include <QTimer>

#include <functional>
#include <string>
#include <utility>

class QAction;

namespace velmora {

// Paints a cell of the "% of Parent" column, or any share of 0 to 1 that
// share gives for a cell: a bar as long as the share, in the palette's
// highlight colour, and the cell's text at the right.
class ShareBarDelegate final : public QStyledItemDelegate {
public:
    ShareBarDelegate(const RowModel& model, QObject* parent)
        : ShareBarDelegate([&model](const QModelIndex& index) { return model.RowAt(index.row()).share; }, parent) { }
    ShareBarDelegate(std::function<double(const QModelIndex&)> share, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_share(std::move(share)) { }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    std::function<double(const QModelIndex&)> m_share;
};

// The list's "% of Parent" column: after Size, hidden, painted with bars.
// It is the model's last column, so the others keep their numbers.
void SetUpShareColumn(ReportList& list);

// View > Share Column: shows or hides the column, and keeps that and the
// width the user gives it in the settings (group View). A failed write of the
// entry's state goes to notKept with the store's reason; a width not kept is
// no loss worth a message.
class ShareColumn final : public QObject {
    Q_OBJECT

public:
    ShareColumn(ReportList& list, QAction* entry, std::function<void(const std::string&)> notKept);
    ~ShareColumn() override;

private:
    void Show(bool shown);
    void KeepWidth();

    ReportList& m_list;
    QAction* m_entry;
    std::function<void(const std::string&)> m_notKept;
    // Our own resizes (hiding, showing, the width loaded) are no user's.
    bool m_placing = false;
    // A drag resizes many times a second: the width is written once it rests,
    // or as the window goes (when the header may be gone already).
    QTimer m_keepWidth;
    int m_width = 0;
};

} // namespace velmora
