/*
 * Turns a right click or a drag in an item view into an action on the asset stored under
 * AssetRole, so that a view only has to pass on its own event, menu and press point.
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
    menu->menuFinalisation(first.data(AssetRole).value<AssetClass *>(), first.data(SubscriptionRole).toBool());
    QMenu *contextMenu = menu->CreateMenu(view);
    menu->SetMenuPosition(event->globalPos());
    // exec() blocks until the menu closes, so the menu must live up to here; deleteLater then
    // leaves its deletion to the event loop.
    contextMenu->exec(event->globalPos());
    contextMenu->deleteLater();
}

void dragFromPress(QAbstractItemView *view, QMouseEvent *event, QPoint *pressPoint)
{
    if (!(event->buttons() & Qt::LeftButton) || !view->indexAt(*pressPoint).isValid())
        return;
    auto *asset = view->indexAt(event->pos()).data(AssetRole).value<AssetClass *>();
    HelperFunctions::dragAndDrop(view, event, asset, pressPoint);
}
} // namespace AssetViewSupport
