#include "ExtendedListView.h"

#include "AssetViewSupport.h"

#include <QMouseEvent>

ExtendedListView::ExtendedListView(QWidget *parent)
    : QListView(parent)
{
    setAcceptDrops(false);
    // The tile under the pointer shows its accent frame: the view learns of it from
    // its viewport's hover events, which the platform styles do not ask for here.
    viewport()->setAttribute(Qt::WA_Hover);
}

void ExtendedListView::setMenuActions(RightClickMenu *menu)
{
    m_menu = menu;
}

void ExtendedListView::contextMenuEvent(QContextMenuEvent *event)
{
    AssetViewSupport::runContextMenu(this, m_menu, selectedIndexes(), event);
}

void ExtendedListView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_pressPoint = event->pos();
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid())
        setCurrentIndex(index);
    QListView::mousePressEvent(event);
}

void ExtendedListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The first press made the tile current, which opened its editor over it; the
    // standard handling then takes the second press for a press on the editor and
    // never reports the double click, which queues the asset.
    const QModelIndex index = indexAt(event->pos());
    if (event->button() == Qt::LeftButton && index.isValid()) {
        emit doubleClicked(index);
        event->accept();
        return;
    }
    QListView::mouseDoubleClickEvent(event);
}

void ExtendedListView::mouseMoveEvent(QMouseEvent *event)
{
    // The standard move handling is left out on purpose: a held button neither
    // extends the selection nor starts the view's own drag.
    AssetViewSupport::dragFromPress(this, event, &m_pressPoint);
}
