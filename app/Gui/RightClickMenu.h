#ifndef RIGHTCLICKMENU_H
#define RIGHTCLICKMENU_H

#include <QObject>
#include <QPoint>

class AssetClass;
class QAction;
class QMenu;
class QWidget;
class QWidgetAction;

// Holds the actions that apply to one asset and builds the transient menus from
// them: the asset context menu and the purchase confirmation. The main window
// connects the actions to what they do.
class RightClickMenu : public QObject
{
    Q_OBJECT
public:
    explicit RightClickMenu(QWidget *parent = nullptr);

    // Enables, disables and relabels the actions for one asset, starting from their
    // first texts; a null asset only stores the subscription flag. Buying needs a
    // session and the store's purchase rule (`canClientBuyTheAsset`).
    void menuFinalisation(AssetClass *asset, bool subscription);
    // New menus with `parent` as their parent; the caller runs and deletes them.
    QMenu *CreateMenu(QWidget *parent);
    QMenu *CreateConfirmationMenu(QWidget *parent);

    void setAdmin(bool admin);
    bool isAdmin() const { return m_admin; }
    // Whether a session is open: without one the buy entry stays off.
    void setLoggedIn(bool loggedIn);
    void SetMenuPosition(QPoint position);
    QPoint GetMenuPosition() const;

    QAction *buyAction;
    QAction *refreshBalanceAction;
    QAction *downloadAction;
    QAction *md5Action;
    QAction *extractAction;
    QAction *mergeAction;
    QAction *xrefAction;
    QAction *replaceAction;
    QAction *clearCacheAction;
    QAction *reloadAction;
    QAction *betaUpdateAction;
    QWidgetAction *confirmationWidgetAction;
    QAction *confirmAction;

private:
    bool m_subscription = false;
    QPoint m_menuPosition;
    bool m_admin = false;
    bool m_loggedIn = false;
};

#endif // RIGHTCLICKMENU_H
