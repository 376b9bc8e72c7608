#include "RightClickMenu.h"

#include "AssetClass.h"
#include "DataClass.h"

#include <QAction>
#include <QCheckBox>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QWidgetAction>

namespace
{
// The texts the per-asset entries have until an asset relabels them; every menu
// starts from them, so that no menu tells of the asset before it.
const char kBuyText[] = QT_TRANSLATE_NOOP("RightClickMenu", "&Buy Asset");
const char kDownloadText[] = QT_TRANSLATE_NOOP("RightClickMenu", "&Download");
const char kMd5Text[] = QT_TRANSLATE_NOOP("RightClickMenu", "Check &MD5");
const char kExtractText[] = QT_TRANSLATE_NOOP("RightClickMenu", "&Extract");

// The holder becomes the action's parent and so deletes it. An empty key sequence means no
// shortcut, and an empty icon path leaves the action without an icon.
QAction *newAction(QObject *holder, const QString &text, const QKeySequence &shortcut = QKeySequence(),
                   const QString &icon = QString())
{
    auto *action = new QAction(text, holder);
    action->setShortcut(shortcut);
    if (!icon.isEmpty())
        action->setIcon(QIcon(icon));
    return action;
}
} // namespace

RightClickMenu::RightClickMenu(QWidget *parent)
    : QObject(parent)
{
    // Each action has its own shortcut, and every shortcut has a modifier: a bare
    // key would fire while the user types into the search field.
    buyAction = newAction(this, tr(kBuyText), QKeySequence(Qt::CTRL + Qt::Key_B));
    refreshBalanceAction = newAction(this, tr("&Refresh Balance"), QKeySequence(Qt::CTRL + Qt::Key_R));
    downloadAction = newAction(this, tr(kDownloadText), QKeySequence(Qt::CTRL + Qt::Key_D));
    md5Action = newAction(this, tr(kMd5Text), QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_C));
    extractAction = newAction(this, tr(kExtractText), QKeySequence(Qt::CTRL + Qt::Key_E));
    mergeAction = newAction(this, tr("&Merge"), QKeySequence(Qt::CTRL + Qt::Key_M),
                            QStringLiteral(":/BUTTONS/Resources/merge_button_50x50.png"));
    mergeAction->setText(QStringLiteral("Merge to scene"));
    xrefAction = newAction(this, tr("&XRef"), QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_X),
                           QStringLiteral(":/BUTTONS/Resources/xref_button_50x50.png"));
    xrefAction->setText(QStringLiteral("XRef to scene"));
    replaceAction = newAction(this, tr("&Replace"), QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_M),
                              QStringLiteral(":/BUTTONS/Resources/replace_button_50x50.png"));
    replaceAction->setText(QStringLiteral("Replace in scene"));
    confirmationWidgetAction = new QWidgetAction(this);
    confirmAction = newAction(this, tr("Confirm"));
    clearCacheAction = newAction(this, tr("Clear images cache"));
    reloadAction = newAction(this, tr("Reload data"));
    betaUpdateAction = newAction(this, tr("Check for beta updates"));
}

void RightClickMenu::menuFinalisation(AssetClass *asset, bool subscription)
{
    m_subscription = subscription;
    if (!asset)
        return;

    buyAction->setText(tr(kBuyText));
    downloadAction->setText(tr(kDownloadText));
    downloadAction->setIcon(QIcon());
    md5Action->setText(tr(kMd5Text));
    extractAction->setText(tr(kExtractText));
    buyAction->setEnabled(false);
    refreshBalanceAction->setEnabled(!subscription);
    for (QAction *action : {downloadAction, md5Action, extractAction, mergeAction, xrefAction, replaceAction})
        action->setEnabled(false);

    if (!asset->getFileOwnedStatus() && !subscription) {
        // The rule of the window's buy button; an entry that cannot buy says why.
        if (!m_loggedIn)
            buyAction->setText(QStringLiteral("&Buy Asset (log in first)"));
        else if (!DataClass::getSingleInstance()->canClientBuyTheAsset(asset))
            buyAction->setText(QStringLiteral("&Buy Asset (balance too low)"));
        else
            buyAction->setEnabled(true);
        return;
    }

    const bool queued = asset->getFileQueedStatus();
    const bool downloaded = asset->getFileDownloadedStatus();
    if (!queued && !downloaded) {
        downloadAction->setIcon(QIcon(QStringLiteral(":/BUTTONS/Resources/queue_btn_pushed.png")));
        downloadAction->setText(QStringLiteral("Download asset"));
        downloadAction->setEnabled(true);
    } else if (queued) {
        downloadAction->setIcon(QIcon(QStringLiteral(":/BUTTONS/Resources/queue_btn.png")));
        downloadAction->setText(QStringLiteral("Asset queed"));
    } else {
        downloadAction->setIcon(QIcon(QStringLiteral(":/BUTTONS/Resources/queue_btn.png")));
        downloadAction->setText(QStringLiteral("Asset downloaded"));

        const bool checked = asset->getFileMd5CheckedStatus();
        md5Action->setText(checked ? QStringLiteral("MD5 Checked") : QStringLiteral("Check MD5"));
        md5Action->setEnabled(!checked);

        const bool extracted = asset->getFileExtractedStatus();
        extractAction->setText(extracted ? QStringLiteral("File extracted") : QStringLiteral("Extract file"));
        extractAction->setEnabled(!extracted);
        for (QAction *action : {mergeAction, xrefAction, replaceAction})
            action->setEnabled(extracted);
    }
}

QMenu *RightClickMenu::CreateMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    // The flag is the one from the last menuFinalisation call; under a subscription there is
    // nothing to buy and no balance to refresh.
    if (!m_subscription) {
        menu->addAction(buyAction);
        menu->addAction(refreshBalanceAction);
        menu->addSeparator();
    }
    menu->addAction(downloadAction);
    menu->addAction(md5Action);
    menu->addAction(extractAction);
    menu->addSeparator();
    menu->addAction(mergeAction);
    if (m_admin) {
        // A child of the menu, so it is deleted along with it.
        auto *admin = new QMenu(QStringLiteral("Administrator menu"), menu);
        admin->addAction(clearCacheAction);
        admin->addSeparator();
        admin->addAction(betaUpdateAction);
        menu->addMenu(admin);
    }
    return menu;
}

QMenu *RightClickMenu::CreateConfirmationMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("buyConfirmationMenu"));
    menu->setTitle(tr("Purchase confirmation"));

    auto *box = new QCheckBox(tr("Use real money"));
    box->setObjectName(QStringLiteral("tmpConfirmationCheckbox"));
    box->setCheckable(true);
    box->setChecked(false);

    // confirmAction is shared by all confirmation menus and may still be enabled from the last
    // one. Resetting it together with the unticked box makes each purchase need a new tick.
    confirmAction->setEnabled(false);
    confirmAction->setText(tr("Confirm and buy."));
    // The connection ends when the box is deleted, so repeated menus do not pile up connections on
    // confirmAction.
    connect(box, &QCheckBox::toggled, confirmAction, &QAction::setEnabled);
    // Replaces (and deletes) the box of an earlier confirmation menu.
    confirmationWidgetAction->setDefaultWidget(box);

    menu->addAction(confirmationWidgetAction);
    menu->addSeparator();
    menu->addAction(confirmAction);
    return menu;
}

void RightClickMenu::setAdmin(bool admin)
{
    // Takes effect with the next CreateMenu call; a menu already built keeps its entries.
    m_admin = admin;
}

void RightClickMenu::setLoggedIn(bool loggedIn)
{
    m_loggedIn = loggedIn;
}

void RightClickMenu::SetMenuPosition(QPoint position)
{
    // Only remembered for GetMenuPosition; no menu is moved.
    m_menuPosition = position;
}

QPoint RightClickMenu::GetMenuPosition() const
{
    return m_menuPosition;
}
