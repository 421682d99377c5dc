// How the window takes the mouse and the keys: clicks on the list's rows and
// headers, and keys that would otherwise reach the wrong control.
#include "ui/MainWindow.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTableView>

#include <utility>

namespace velmora {

namespace {

// Alt and a letter that reaches a control is the access key of a disabled
// control (Go during a scan) or no access key at all: enabled ones are taken
// as shortcuts before the focused control sees the key.
bool StrayAccessKey(const QKeyEvent& key) {
    const Qt::KeyboardModifiers modifiers = key.modifiers();
    return (modifiers & Qt::AltModifier) && !(modifiers & (Qt::ControlModifier | Qt::MetaModifier))
        && !key.text().isEmpty() && key.text().front().isPrint();
}

} // namespace

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // The box would type the letter, and the next Go scan that path.
    if (watched == m_startDir && event->type() == QEvent::KeyPress && StrayAccessKey(*static_cast<QKeyEvent*>(event)))
        return true;
    if (watched == m_view) {
        if (event->type() == QEvent::KeyPress && ListKey(*static_cast<QKeyEvent*>(event)))
            return true;
        // Some window systems send the Menu key as a context menu event of its own.
        if (event->type() == QEvent::ContextMenu
            && static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
            PopupItemMenuAtSelection();
            return true;
        }
    }
    if (watched == m_view->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            m_secondClick = false; // should a prompt have taken the double click's release
            auto* mouse = static_cast<QMouseEvent*>(event);
            ListMousePress(mouse->button(), mouse->position().toPoint());
        } else if (event->type() == QEvent::MouseButtonDblClick) {
            // The double click's second press and its release: the first
            // click has acted, and its view put another row under the
            // pointer. The view would take this as a press on that row.
            m_secondClick = true;
            return true;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            if (std::exchange(m_secondClick, false))
                return true;
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QModelIndex index = m_view->indexAt(mouse->position().toPoint());
            if (index.isValid())
                RowClick(index.row(), mouse->globalPosition().toPoint());
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::ListMousePress(Qt::MouseButton button, const QPoint& at) {
    iButton = button == Qt::LeftButton ? 1 : button == Qt::RightButton ? 2 : button == Qt::MiddleButton ? 4 : 0;
    if (iButton == 2) {
        const QModelIndex index = m_view->indexAt(at);
        if (index.isValid())
            m_view->selectionModel()->setCurrentIndex(
                index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
}

void MainWindow::RowClick(int row, const QPoint& globalAt) {
    if (iButton == 1)
        ShowViewOf(m_list.Model().RowAt(row).path);
    else if (iButton == 2)
        PopupItemMenu(m_list.Model().RowAt(row), globalAt);
}

void MainWindow::ShowViewOf(const Text& key) {
    // A copy: clearing the list drops the row the key may come from.
    const Text held = key;
    ClearList();
    ShowListOf(held);
    MarkInTreemap(held);
}

void MainWindow::ShowParentView() {
    const tItem* shown = Items.Find(m_shown);
    if (shown && !shown->sParent.empty())
        ShowViewOf(shown->sParent);
}

void MainWindow::ShowFileInList(const Text& path) {
    const tItem* file = Items.Find(path);
    if (!file)
        return;
    // Copies: the view of the directory drops the rows they may come from.
    const Text held = path;
    const Text directory = file->sParent;
    if (directory.empty())
        return;
    ShowViewOf(directory);
    for (int row = 0; row < m_list.Count(); ++row)
        if (m_list.Model().RowAt(row).path == held) {
            m_list.SelectRow(row);
            break;
        }
}

void MainWindow::PopupItemMenu(const Row& row, const QPoint& globalAt) {
    // The entries act on this row, even if a refresh during a scan selects
    // another while the menu is up.
    m_popupRow = row;
    m_itemMenu->popup(globalAt);
}

void MainWindow::PopupItemMenuAtSelection() {
    const std::optional<Row> row = m_list.SelectedRow();
    if (!row || m_itemMenu->isVisible())
        return;
    const QModelIndex index = m_view->selectionModel()->selectedRows().front();
    m_view->scrollTo(index);
    PopupItemMenu(*row, m_view->viewport()->mapToGlobal(m_view->visualRect(index).bottomLeft()));
}

bool MainWindow::ListKey(const QKeyEvent& key) {
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::NoModifier) {
        switch (key.key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (const std::optional<Row> row = m_list.SelectedRow())
                ShowViewOf(row->path);
            return true;
        case Qt::Key_Backspace:
            ShowParentView();
            return true;
        case Qt::Key_Menu:
            PopupItemMenuAtSelection();
            return true;
        case Qt::Key_Home:
            m_list.SelectRow(0);
            return true;
        case Qt::Key_End:
            m_list.SelectRow(m_list.Count() - 1);
            return true;
        default:
            return false;
        }
    }
    if (modifiers == Qt::AltModifier && key.key() == Qt::Key_Up) {
        ShowParentView();
        return true;
    }
    if (modifiers == Qt::ShiftModifier && key.key() == Qt::Key_F10) {
        PopupItemMenuAtSelection();
        return true;
    }
    return false;
}

void MainWindow::HeaderClick(int column) {
    if (column == m_list.SortKey())
        m_list.SetSortOrder(1 - m_list.SortOrder());
    else
        m_list.SetSortKey(column);
}

} // namespace velmora
