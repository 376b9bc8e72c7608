#ifndef ASSETVIEWSUPPORT_H
#define ASSETVIEWSUPPORT_H

#include <QModelIndex>

class QAbstractItemView;
class QContextMenuEvent;
class QMouseEvent;
class QPoint;
class RightClickMenu;

// What the tiles view and the list view do alike on a right click and a drag.
namespace AssetViewSupport
{
// Prepares the holder's actions for the asset of the view's first selected index and
// runs its context menu at the event's global position; without a menu or a
// selection nothing happens.
void runContextMenu(QAbstractItemView *view, RightClickMenu *menu, const QModelIndexList &selected,
                    QContextMenuEvent *event);
// With the left button held after a press on an asset, hands the move to the drag
// of that asset into a host application.
void dragFromPress(QAbstractItemView *view, QMouseEvent *event, QPoint *pressPoint);
} // namespace AssetViewSupport

#endif // ASSETVIEWSUPPORT_H
