#include "ExtendedTableView.h"

#include "AssetViewSupport.h"

#include <QMouseEvent>

ExtendedTableView::ExtendedTableView(QWidget *parent)
    : QTableView(parent)
{
    setAcceptDrops(false);
}

void ExtendedTableView::setMenuActions(RightClickMenu *menu)
{
    m_menu = menu;
}

void ExtendedTableView::contextMenuEvent(QContextMenuEvent *event)
{
    AssetViewSupport::runContextMenu(this, m_menu, selectedIndexes(), event);
}

void ExtendedTableView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_pressPoint = event->pos();
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid())
        selectRow(index.row());
    QTableView::mousePressEvent(event);
}

void ExtendedTableView::mouseMoveEvent(QMouseEvent *event)
{
    // The standard move handling is left out on purpose: a held button neither
    // extends the selection nor starts the view's own drag.
    AssetViewSupport::dragFromPress(this, event, &m_pressPoint);
}
