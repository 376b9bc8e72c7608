/*
 * Holds the right-click and drag steps the asset views share; both read the asset from the index
 * through AssetRole, so neither depends on the view's own type.
 */
#include "AssetViewSupport.h"

#include "AssetClass.h"
#include "AssetModelRole.h"
#include "HelperFunctions.h"
#include "RightClickMenu.h"

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>

namespace AssetViewSupport
{
void runContextMenu(QAbstractItemView *view, RightClickMenu *menu, const QModelIndexList &selected,
                    QContextMenuEvent *event)
{
    const QModelIndex first = selected.isEmpty() ? QModelIndex() : selected.first();
    if (!menu || !first.isValid())
        return;
    // The actions must fit this asset before CreateMenu builds the menu from them.
    menu->menuFinalisation(first.data(AssetRole).value<AssetClass *>(), first.data(SubscriptionRole).toBool());
    QMenu *contextMenu = menu->CreateMenu(view);
    menu->SetMenuPosition(event->globalPos());
    // exec blocks until the menu closes. The menu is then deleted from the event loop, after
    // handlers still using it have returned.
    contextMenu->exec(event->globalPos());
    contextMenu->deleteLater();
}

void dragFromPress(QAbstractItemView *view, QMouseEvent *event, QPoint *pressPoint)
{
    // The asset pressed is the one dragged, wherever the move that starts the
    // drag lands (on a neighbour, or between tiles).
    const QModelIndex pressed = view->indexAt(*pressPoint);
    if (!(event->buttons() & Qt::LeftButton) || !pressed.isValid())
        return;
    HelperFunctions::dragAndDrop(view, event, pressed.data(AssetRole).value<AssetClass *>(), pressPoint);
}
} // namespace AssetViewSupport
