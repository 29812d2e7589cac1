#include "HXHostTableView.h"

#include <QKeyEvent>

HXHostTableView::HXHostTableView(QWidget *parent)
    : QTableView(parent)
{
    // Rows are the unit here: Tab moves on to the next pane instead of along the cells.
    setTabKeyNavigation(false);
}

bool HXHostTableView::isDeleteKey(const QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    return (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) && modifiers == Qt::NoModifier;
}

bool HXHostTableView::event(QEvent *event)
{
    // Keep the delete keys from application shortcuts: the table acts on them itself.
    if (event->type() == QEvent::ShortcutOverride && isDeleteKey(static_cast<QKeyEvent *>(event))) {
        event->accept();
        return true;
    }
    return QTableView::event(event);
}

void HXHostTableView::keyPressEvent(QKeyEvent *event)
{
    if (isDeleteKey(event)) {
        event->accept();
        Q_EMIT deleteSelectedHostsRequested();
        return;
    }
    QTableView::keyPressEvent(event);
}
