/*
 * Runs the main window around one asset model seen through three filters: the browsing views, the
 * favorites and the download queue. A selection in any of those lists sets m_currentIndex, and the
 * details, the buttons, buying, downloading and the hand-off to a host application work from it.
 * Replies reach the window as signals of the store, the command client, the download controller
 * and the local server. Set-up order matters: models go to the views before their selection models
 * are connected, and the clients are created and connected before they start.
 */
#include "Corvane.h"

#include "ui_Corvane.h"

#include "AssetClass.h"
#include "AssetModelRole.h"
#include "CategoriesTreeClass.h"
#include "DataClass.h"
#include "DataFilterPeriphery.h"
#include "DetailsWidgetForm.h"
#include "DownloadController.h"
#include "DownloaderButtonWidget.h"
#include "ExtendedListView.h"
#include "ExtendedTableView.h"
#include "HelperFunctions.h"
#include "LocalClientClass.h"
#include "LoginFormClass.h"
#include "RemoteClientCommunication.h"
#include "RightClickMenu.h"
#include "TermTaxonomyClass.h"
#include "SettingsForm.h"
#include "xmlToMaxscriptMap.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMouseEvent>
#include <QProcess>
#include <QSortFilterProxyModel>
#include <QSslSocket>

namespace {

const char kRedLight[] = ":/ICONS/Resources/signal_red_20x20.png";
const char kOrangeLight[] = ":/ICONS/Resources/signal_orange_20x20.png";
const char kGreenLight[] = ":/ICONS/Resources/signal_green_20x20.png";

// The loading sequence queued on every successful login, one command at a time.
struct LoadingStep
{
    ClientJsonCommand command;
    qint64 tries;
};
// loginResult queues these in this order: the category and tag lists come before their relations,
// and the cache is saved last, after the loads. The first two commands get 20 tries, the others 3.
const LoadingStep kLoadingSequence[] = {
    {CmdLsCategoriesList, 20},
    {CmdLsPosts, 20},
    {CmdGetBalance, 3},
    {CmdLsCategoriesRelation, 3},
    {CmdLsOwnedAssets, 3},
    {CmdLsFilesGroups, 3},
    {CmdLsDetails, 3},
    {CmdLsTagsList, 3},
    {CmdLsTagsRelation, 3},
    {CmdSaveCache, 3},
};

// Reads the asset through AssetRole, so an index of any of the filters will do without being
// mapped to the source first. An invalid index gives null, which callers must test for.
AssetClass* assetOf(const QModelIndex& index)
{
    if (!index.isValid())
        return nullptr;
    return index.data(AssetRole).value<AssetClass*>();
}

} // namespace

Corvane::Corvane(QWidget* parent)
    : QMainWindow(parent),
      ui(new Ui_Corvane),
      m_model(parent),
      m_mainFilter(parent),
      m_favoritesFilter(new DataFilterPeriphery(parent, PeripheryFavorites)),
      m_queueFilter(new DataFilterPeriphery(parent, PeripheryQueue)),
      m_store(DataClass::getSingleInstance()),
      m_menu(new RightClickMenu(parent)),
      m_tileDelegate(nullptr)
{
    // Zero point of the times in the loader log; a successful login moves it.
    m_referenceTime = QDateTime::currentMSecsSinceEpoch();

    ui->setupUi(this);
    // What the server or a local client sent is shown as it is, never as markup.
    ui->BOTTOM_STATUS->setTextFormat(Qt::PlainText);
    ui->DWNLD_STATUS_LBL->setTextFormat(Qt::PlainText);
    ui->NAME->setTextFormat(Qt::PlainText);

    ui->XREF_BTN->hide();
    ui->MERGE_BTN->hide();
    ui->REPLACE_BTN->hide();
    ui->BUY_BTN->hide();
    ui->DOWNLOAD_BTN->hide();
    ui->top_frame->hide();

    // Created after setupUi because it reads the position of DOWNLOAD_TOOLS. It belongs to no
    // layout: paintEvent gives it its real place.
    m_queueButton = new DownloaderButtonWidget(ui->DOWNLOAD_TOOLS->x(), ui->DOWNLOAD_TOOLS->y(), this);

    initialization();
}

Corvane::~Corvane()
{
    // The side lists outlive the window when it was never closed; their last
    // signals (their source model goes first) must not reach it.
    for (QObject* list : {static_cast<QObject*>(m_favoritesFilter), static_cast<QObject*>(m_queueFilter)})
        if (list)
            disconnect(list, nullptr, this, nullptr);
    disconnect(&m_mainFilter, nullptr, this, nullptr);
    if (m_debugLog.isOpen())
        m_debugLog.close();
    if (m_loaderLog.isOpen())
        m_loaderLog.close();
}

void Corvane::initialization()
{
    // The window is not on screen yet, so ICON_VIEW counts as not visible and this toggle settles
    // on the tiles. No asset is current, so no selection is carried over.
    viewTypeChange();

    m_model.setDataModel();
    m_mainFilter.setSourceModel(&m_model);
    m_favoritesFilter->setSourceModel(&m_model);
    m_queueFilter->setSourceModel(&m_model);

    // Details are refreshed from the main filter's changes even when the current asset was picked
    // in another list; IndexSelectionUpdate maps the index across.
    connect(&m_mainFilter, &QAbstractItemModel::dataChanged, this, &Corvane::IndexSelectionUpdate);

    ui->ICON_VIEW->setModel(&m_mainFilter);
    ui->ICON_VIEW->setMenuActions(m_menu);
    ui->ICON_VIEW->setItemDelegate(&m_tileDelegate);
    ui->TABLE_VIEW->setModel(&m_mainFilter);
    ui->TABLE_VIEW->adjustSize();
    ui->TABLE_VIEW->setColumnWidth(0, 220);
    ui->TABLE_VIEW->setMenuActions(m_menu);
    ui->FAVORITES_LIST->setModel(m_favoritesFilter);
    ui->DOWNLOAD_TABLE->setModel(m_queueFilter);

    // Has to follow the setModel calls above: setModel gives a view a new selection model, and
    // connections made to an earlier one would not hear the user's selections.
    uiItemsConnect();

    ui->DOWNLOAD_VIEW->hide();
    ui->DetailsPanelWidget->setDataModel(&m_model);

    const QString host = HelperClass::getSocketIpAddress();
    const quint16 port = HelperClass::getSocketPortNumber().toUShort();
    m_commandClient = new RemoteClientClass(this, host, port, QStringLiteral("CommSocket"), &m_model);
    m_downloadController = new DownloadController(this, 3, host, port, m_queueFilter);
    m_localServer = KivLocalServerListener::getInstance();

    m_debugLog.setFileName(HelperClass::getDebugDir() + QStringLiteral("/_Quessel_Loggs.log"));
    if (m_debugLog.open()) {
        QByteArray head;
        head += QStringLiteral("SSL_Library_Compiled::Version::%1::%2\n")
                    .arg(QSslSocket::sslLibraryBuildVersionNumber())
                    .arg(QSslSocket::sslLibraryBuildVersionString())
                    .toUtf8();
        head += QStringLiteral("SSL_Library__Runtime::Version::%1::%2\n")
                    .arg(QSslSocket::sslLibraryVersionNumber())
                    .arg(QSslSocket::sslLibraryVersionString())
                    .toUtf8();
        for (const QString& path : QCoreApplication::libraryPaths())
            head += (QStringLiteral("App_Library_Paths::") + path + QLatin1Char('\n')).toUtf8();
        m_debugLog.write(QByteArray(), head);
    }
    m_loaderLog.setFileName(HelperClass::getDebugDir() + QStringLiteral("/_Quessel_Loader.log"));
    m_loaderLog.open();

    // Connected before the client and the server start, so that their first state changes and log
    // lines already reach the window and the open logs.
    communicationConnect();

    m_commandClient->start();
    m_localServer->startServer();

    const QString user = userName();
    if (!user.isEmpty()) {
        ui->BOTTOM_STATUS->setText(QStringLiteral("Welcome back: ") + user);
        ui->NAME->setText(user);
    }
    // The store read the cache file before the log was open: a file it could
    // not read whole (and kept aside) is told now, over the greeting.
    const QString cacheProblem = m_store->cacheFileProblem();
    if (!cacheProblem.isEmpty()) {
        debugText(QStringLiteral("Cache:WARNING: ") + cacheProblem + QLatin1Char('\n'));
        ui->BOTTOM_STATUS->setText(m_store->cacheFileNote());
    }

    // Opens the login dialog as the last step; the dialog needs m_commandClient, and open()
    // returns at once, so the constructor can finish.
    onUserButtonReleased();
}

void Corvane::uiItemsConnect()
{
    // These connections must stand before categoriesListLoaded and tagsListLoaded are called
    // below, or the trees would miss the fill from the cache.
    connect(m_store, &DataClass::fillCategoriesTreeItems, ui->CATEGORIES_TREE, &CategoriesTreeClass::InsertTaxonomyItems);
    connect(m_store, &DataClass::fillTagsTreeItems, ui->TAGS_LIST_VIEW, &CategoriesTreeClass::InsertTaxonomyItems);
    connect(m_store, &DataClass::fillAssetsItemsList, this, &Corvane::insertListItems);
    connect(m_store, &DataClass::balanceChanged, this, &Corvane::onBalanceChanged);
    connect(m_store, &DataClass::statusMessage, this, &Corvane::statusMessageUpdate);
    connect(m_store, &DataClass::newItemInQuee, m_queueButton, &DownloaderButtonWidget::StartBlinking);
    connect(m_store, &DataClass::newItemInQuee, m_queueFilter, &DataFilterPeriphery::newDownloadItem);
    // Buttons and details follow the current asset through every change of a list:
    // queued, downloaded, bought, filtered out.
    for (QAbstractItemModel* list : {static_cast<QAbstractItemModel*>(&m_mainFilter),
                                     static_cast<QAbstractItemModel*>(m_favoritesFilter),
                                     static_cast<QAbstractItemModel*>(m_queueFilter)}) {
        connect(list, &QAbstractItemModel::rowsInserted, this, &Corvane::followCurrentAsset);
        connect(list, &QAbstractItemModel::rowsRemoved, this, &Corvane::followCurrentAsset);
        connect(list, &QAbstractItemModel::layoutChanged, this, &Corvane::followCurrentAsset);
        connect(list, &QAbstractItemModel::modelReset, this, &Corvane::followCurrentAsset);
    }
    connect(m_queueFilter, &QAbstractItemModel::dataChanged, this, &Corvane::followCurrentAsset);
    connect(m_store, &DataClass::newItemInQuee, this, &Corvane::followCurrentAsset);

    // A catalogue loaded from the cache file fills both trees before any login.
    m_store->categoriesListLoaded();
    m_store->tagsListLoaded();

    // The confirmation menu opens six pixels below the button's lower left corner. Buying from the
    // context menu uses that menu's own position instead.
    connect(ui->BUY_BTN, &QPushButton::released, this, [this] {
        buyButtonRelease(ui->BUY_BTN->mapToGlobal(QPoint(0, ui->BUY_BTN->height() + 6)));
    });
    connect(ui->DOWNLOAD_BTN, &QPushButton::released, this, &Corvane::IconViewDoubleClick);
    connect(ui->TILES_BTN, &QPushButton::released, this, &Corvane::viewTypeChange);
    connect(ui->LIST_BTN, &QPushButton::released, this, &Corvane::viewTypeChange);
    connect(ui->MERGE_BTN, &QPushButton::released, this, &Corvane::onMrgButtonReleased);
    connect(ui->XREF_BTN, &QPushButton::released, this, &Corvane::onXRefButtonReleased);
    connect(ui->REPLACE_BTN, &QPushButton::released, this, &Corvane::onReplaceButtonReleased);
    connect(ui->USER_BTN, &QPushButton::released, this, &Corvane::onUserButtonReleased);
    connect(ui->SETTINGS_BTN, &QPushButton::released, this, &Corvane::onSettingsButtonReleased);
    connect(m_queueButton, &DownloaderButtonWidget::ButtonToggledSignal, this, &Corvane::downloadViewButtonToggled);
    connect(ui->SEARCH, &QLineEdit::textChanged, &m_mainFilter, &DataFilterMain::setSearchPattern);
    connect(ui->ICON_VIEW, &QAbstractItemView::doubleClicked, this, &Corvane::IconViewDoubleClicked);
    connect(ui->TABLE_VIEW, &QAbstractItemView::doubleClicked, this, &Corvane::IconViewDoubleClicked);
    connect(ui->CATEGORIES_TREE, &QTreeWidget::itemSelectionChanged, this, &Corvane::categoriesTreeSelectionChanged);
    connect(ui->PLAY_BTN, &QPushButton::released, this, &Corvane::downloadResumeButton);
    connect(ui->PAUSE_BTN, &QPushButton::released, this, &Corvane::downloadPauseButton);
    connect(ui->DEL_BTN, &QPushButton::released, this, &Corvane::downloadDeleteButton);
    connect(ui->FILTER_COMBOBOX, SIGNAL(currentIndexChanged(int)), this, SLOT(filterComboBoxChanged(int)));
    connect(ui->ICON_VIEW->selectionModel(), &QItemSelectionModel::selectionChanged, this, &Corvane::IndexSelectionChanged);
    connect(ui->TABLE_VIEW->selectionModel(), &QItemSelectionModel::selectionChanged, this, &Corvane::IndexSelectionChanged);
    connect(ui->FAVORITES_LIST->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &Corvane::IndexSelectionChanged);
    connect(ui->DOWNLOAD_TABLE->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &Corvane::IndexSelectionChanged);
    connect(ui->TAGS_LIST_VIEW->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &Corvane::TagFilterSelectionChanged);
    // Changing the tool box page drops the tag filter, with the same empty list that the first row
    // of the tags gives.
    connect(ui->toolBox, &QToolBox::currentChanged, this, [this] { m_mainFilter.setTagsList({}); });
    connect(m_menu->mergeAction, SIGNAL(triggered()), this, SLOT(onMrgButtonReleased()));
    connect(m_menu->xrefAction, SIGNAL(triggered()), this, SLOT(onXRefButtonReleased()));
    connect(m_menu->replaceAction, SIGNAL(triggered()), this, SLOT(onReplaceButtonReleased()));
    connect(m_menu->downloadAction, SIGNAL(triggered()), this, SLOT(IconViewDoubleClick()));
    // The menu's handlers look up the current asset when they are triggered, so they follow the
    // selection and do nothing when there is none.
    connect(m_menu->md5Action, &QAction::triggered, this, [this] {
        if (AssetClass* asset = currentAsset())
            asset->checkDownloadedMd5();
    });
    connect(m_menu->extractAction, &QAction::triggered, this, [this] {
        if (AssetClass* asset = currentAsset())
            asset->checkFileExtractedStatus(true);
    });
    connect(m_menu->buyAction, &QAction::triggered, this, [this] { buyButtonRelease(m_menu->GetMenuPosition()); });
    connect(m_menu->refreshBalanceAction, &QAction::triggered, this,
            [this] { m_commandClient->addCommand(CmdGetBalance, {}, 3); });
    connect(m_menu->confirmAction, &QAction::triggered, this, &Corvane::confirmBuyButtonRelease);
    connect(m_menu->clearCacheAction, &QAction::triggered, m_store, &DataClass::clearCache);
    connect(m_menu->betaUpdateAction, &QAction::triggered, this, &Corvane::performAdministrativUpdate);
}

void Corvane::communicationConnect()
{
    if (m_commandClient) {
        connect(m_commandClient, &RemoteSocketClass::appendText, this, &Corvane::appendText);
        connect(m_commandClient, &RemoteSocketClass::debugText, this, &Corvane::debugText);
        connect(m_commandClient, &RemoteSocketClass::changedState, this, &Corvane::remoteConnected);
        connect(m_commandClient, &RemoteSocketClass::encryptedLoggedIn, this, &Corvane::remoteConnected);
        connect(m_commandClient, &RemoteClientClass::loginResult, this, &Corvane::loginResult);
        connect(m_commandClient, &RemoteClientClass::statusMsg, this, &Corvane::statusMessageLoader);
        if (m_downloadController) {
            connect(m_commandClient, &RemoteClientClass::fileNamesLoaded, m_downloadController,
                    &DownloadController::setSocketToken);
            // A key the server refused is dropped by the transfers too, until the next login.
            connect(m_commandClient, &RemoteClientClass::sessionEnded, m_downloadController,
                    &DownloadController::endSession);
            // Closes a loop: refused downloads make the command client check its session, and if
            // that session has ended, sessionEnded comes back to the controller through
            // endSession.
            connect(m_downloadController, &DownloadController::downloadsRefused, m_commandClient,
                    &RemoteClientClass::checkSession);
            connect(m_downloadController, &DownloadController::progress, this, &Corvane::downloadProgressUpdate);
            connect(m_downloadController, &DownloadController::ControllerDebugText, this, &Corvane::debugText);
        }
    }
    if (m_localServer) {
        connect(m_localServer, &KivLocalServerListener::changedState, this, &Corvane::localConnected);
        connect(m_localServer, &KivLocalServerListener::debugText, this, &Corvane::debugText);
    }
}

void Corvane::loginWindowInitialization()
{
    // A fresh dialog is made for every opening. A login runs from the dialog's tryConnecting into
    // the client's command queue, and the client's loginResult then goes both to this window and
    // to the dialog. The dialog can also report a result of its own through emitLoginResult, which
    // ends in the same slot of this window.
    LoginFormClass* dialog = new LoginFormClass(this, m_commandClient->isUserLoggedIn());
    m_loginDialog = dialog;
    connect(dialog, &LoginFormClass::emitLoginResult, this, &Corvane::loginResult);
    connect(dialog, &LoginFormClass::tryConnecting, m_commandClient, &RemoteClientClass::addCommand);
    // Only the user name is kept, for a name to show when nothing could be stored.
    connect(dialog, &LoginFormClass::tryConnecting, this,
            [this](ClientJsonCommand command, const QStringList& params, qlonglong) {
                if (command == CmdLogin && !params.isEmpty())
                    m_sessionUserName = HelperClass::userNameOfLogin(params.first());
            });
    connect(m_commandClient, &RemoteClientClass::loginResult, dialog, &LoginFormClass::loginResult);
    connect(dialog, &QDialog::finished, this, [this](int result) {
        if (result == QDialog::Accepted)
            ui->NAME->setText(userName());
    });
    dialog->setWindowModality(Qt::WindowModal);
}

void Corvane::onUserButtonReleased()
{
    loginWindowInitialization();
    // open() returns while the dialog is up, so the command client's replies go on being handled
    // and the login can complete. The settings dialog below uses exec(), which returns when it is
    // closed.
    m_loginDialog->open();
}

void Corvane::onSettingsButtonReleased()
{
    m_settingsDialog = new SettingsForm(this);
    m_settingsDialog->setWindowModality(Qt::ApplicationModal);
    m_settingsDialog->exec();
}

void Corvane::onReplaceButtonReleased() {}

void Corvane::downloadProgressUpdate(int) {}

QString Corvane::userName() const
{
    // The stored name wins; the name typed at the last login attempt fills in when none is stored.
    const QString stored = HelperClass::getUserName();
    return stored.isEmpty() ? m_sessionUserName : stored;
}

// ---------------------------------------------------------------- logs and lights

void Corvane::appendText(QByteArray text)
{
    if (!m_debugLog.isOpen())
        return;
    // No line end is added here, so callers end their text with one themselves.
    m_debugLog.write(QDateTime::currentDateTime().toString(QStringLiteral("yyyy.MM.dd::hh:mm:ss::")).toUtf8(), text);
}

void Corvane::debugText(QString text)
{
    appendText(text.toUtf8());
}

void Corvane::statusMessageLoader(QString msg, QString sender)
{
    // Each line carries two times in milliseconds: since the reference time, and since the
    // previous message. Messages 1200 and 1500 ms after the reference give "1500 : 300 :" for the
    // second. The old value has to be saved before m_elapsed is overwritten.
    m_previousElapsed = m_elapsed;
    m_elapsed = QDateTime::currentMSecsSinceEpoch() - m_referenceTime;
    if (m_loaderLog.isOpen()) {
        const QString line = QStringLiteral("%1 : %2 :").arg(m_elapsed).arg(m_elapsed - m_previousElapsed) + sender
                             + QStringLiteral(": ") + msg + QLatin1Char('\n');
        m_loaderLog.write(QByteArray(), line.toUtf8());
    }
    ui->BOTTOM_STATUS->setText(msg);
}

void Corvane::statusMessageUpdate(QString status)
{
    ui->BOTTOM_STATUS->setText(status);
}

void Corvane::localConnected()
{
    ui->LED_LOCAL_LBL->setPixmap(QPixmap(QLatin1String(m_localServer->isConnected() ? kGreenLight : kRedLight)));
}

void Corvane::remoteConnected()
{
    const char* text;
    const char* light;
    // The client's state is asked afresh instead of being taken from the signal, because several
    // signals end here. The tests go from the weakest state to the strongest: no connection is
    // red, a connection without encryption or without a login is orange, and green needs all
    // three.
    if (!m_commandClient->IsConnected(QAbstractSocket::ConnectedState)) {
        text = "Disconnected from Zembra server.";
        light = kRedLight;
    } else if (!m_commandClient->IsEncrypted()) {
        text = "Connected with Zembra server. Waiting for encrypted SSL.";
        light = kOrangeLight;
    } else if (m_commandClient->isUserLoggedIn()) {
        text = "SSL connected with Zembra server. Logged in.";
        light = kGreenLight;
    } else {
        text = "SSL connected with Zembra server. Not logged in.";
        light = kOrangeLight;
    }
    ui->DWNLD_STATUS_LBL->setText(QLatin1String(text));
    ui->LED_REMOTE_LBL->setPixmap(QPixmap(QLatin1String(light)));
}

void Corvane::viewTypeChange()
{
    // Read once before anything changes, as the lines below alter it. Both view buttons come here
    // and flip to the view not shown; the checked states are then set to match, whatever the click
    // did to them.
    const bool iconViewShown = ui->ICON_VIEW->isVisible();
    ui->TILES_BTN->setChecked(!iconViewShown);
    ui->LIST_BTN->setChecked(iconViewShown);
    ui->TABLE_VIEW->setVisible(iconViewShown);
    ui->ICON_VIEW->setVisible(!iconViewShown);
    // Must come after the visibility changes, since it asks the table for its new state.
    m_model.setIconViewVisible(!ui->TABLE_VIEW->isVisible());
    showCurrentAssetIn(iconViewShown ? static_cast<QAbstractItemView*>(ui->TABLE_VIEW)
                                     : static_cast<QAbstractItemView*>(ui->ICON_VIEW));
}

void Corvane::showCurrentAssetIn(QAbstractItemView* view)
{
    // Each view keeps a selection of its own: the one just shown takes over the
    // asset the details show, wherever it was chosen.
    AssetClass* asset = currentAsset();
    QItemSelectionModel* selection = view->selectionModel();
    if (!asset || !selection)
        return;
    const QModelIndex shown = selection->currentIndex();
    // Nothing is done when the view already highlights the asset, which spares a needless
    // selection change and a scroll the user did not ask for.
    if (assetOf(shown) == asset && selection->isSelected(shown))
        return;
    // A row in the store's asset list is taken as the same row in m_model, so the two must keep
    // the same order. The filter then gives the row in the view, or an invalid index when the
    // asset is filtered out.
    const int sourceRow = m_store->getAssetsList()->indexOf(asset);
    const QModelIndex index = m_mainFilter.mapFromSource(m_model.index(sourceRow, 0));
    if (!index.isValid()) {
        // The details stay as they are: IndexSelectionChanged ignores a change that selects
        // nothing.
        selection->clearSelection(); // filtered out here: no other asset is highlighted
        return;
    }
    // The selection change reaches IndexSelectionChanged, so m_currentIndex becomes an index of
    // m_mainFilter even when the asset was picked in the favorites or the queue.
    selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view->scrollTo(index);
}

// ---------------------------------------------------------------- window handling

void Corvane::mousePressEvent(QMouseEvent* event)
{
    // A left press starts one of two gestures: on the details panel a drag of the current asset,
    // elsewhere a move of the window unless it is maximized. m_pressPosition is in window
    // coordinates for the first and in screen coordinates for the second, so m_pressInDetails must
    // always be set along with it.
    if (event->button() == Qt::LeftButton) {
        DetailsWidgetForm* panel = ui->DetailsPanelWidget;
        if (panel->rect().contains(panel->mapFromGlobal(event->globalPos()))) {
            panel->setSelectedIndex(m_currentIndex);
            m_pressInDetails = true;
            m_leftButtonHeld = true;
            m_pressPosition = event->pos();
        } else if (!isMaximized()) {
            m_pressInDetails = false;
            m_leftButtonHeld = true;
            m_pressPosition = event->globalPos();
            m_windowPositionAtPress = pos();
        }
    }
    QMainWindow::mousePressEvent(event);
}

void Corvane::mouseMoveEvent(QMouseEvent* event)
{
    if (m_leftButtonHeld) {
        if (m_currentIndex.isValid() && m_pressInDetails) {
            HelperFunctions::dragAndDrop(this, event, currentAsset(), &m_pressPosition);
        } else if ((event->buttons() & Qt::LeftButton) && !m_pressInDetails) {
            // Screen coordinates are needed because the window moves under the pointer. Pressed at
            // (500, 300) with the window at (100, 50), a pointer at (520, 310) gives (20, 10);
            // that is 30 in all, more than the usual drag distance of 10, so the window goes to
            // (120, 60). Smaller moves are taken as an unsteady click.
            const QPoint delta = event->globalPos() - m_pressPosition;
            if (delta.manhattanLength() > QApplication::startDragDistance()) {
                move(m_windowPositionAtPress + delta);
                event->accept();
                return;
            }
        }
    }
    QMainWindow::mouseMoveEvent(event);
}

void Corvane::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_leftButtonHeld = false;
    QMainWindow::mouseReleaseEvent(event);
}

void Corvane::mouseDoubleClickEvent(QMouseEvent* event)
{
    setWindowState(isMaximized() ? Qt::WindowNoState : Qt::WindowMaximized);
    QMainWindow::mouseDoubleClickEvent(event);
}

void Corvane::paintEvent(QPaintEvent* event)
{
    // The queue button floats over the layouts, so its place is worked out again at each paint.
    // The anchor is its lower right corner: two pixels above the bottom of CENTER, higher by the
    // download view's height while that is shown, and halfway across frame_2.
    QPoint anchor;
    anchor.setY(ui->CENTER->mapTo(ui->centralwidget, ui->CENTER->rect().bottomRight()).y() - 2);
    if (ui->DOWNLOAD_VIEW->isVisible())
        anchor.ry() -= ui->DOWNLOAD_VIEW->height();
    anchor.setX(ui->frame_2->mapTo(ui->centralwidget, ui->frame_2->rect().bottomRight()).x() - ui->frame_2->width() / 2);
    // QRect built from two corners includes both, hence the + 1: a button 40 wide with its anchor
    // at x = 200 starts at 161 and covers 161 to 200, again 40. Without it the button would grow
    // by a pixel at every paint.
    const QPoint topLeft(anchor.x() - m_queueButton->width() + 1, anchor.y() - m_queueButton->height() + 1);
    m_queueButton->topLeftPoint = topLeft;
    m_queueButton->bottomRightPoint = anchor;
    m_queueButton->setGeometry(QRect(topLeft, anchor));
    QMainWindow::paintEvent(event);
}

void Corvane::closeEvent(QCloseEvent* event)
{
    // The window goes at once; the cache file, seconds of work at a large
    // catalogue, is written after it, whole before the process can end (the
    // event loop only ends once the close has returned).
    hide();
    // The cache is written only when the store reports its load status as true; otherwise the
    // existing file is left as it is.
    if (m_store && m_store->getLoadStatus())
        m_store->saveWrappedModel(QString());
    if (m_favoritesFilter)
        m_favoritesFilter->deleteLater();
    if (m_queueFilter)
        m_queueFilter->deleteLater();
    // Set to null so that a second close event and the destructor pass over filters already due
    // for deletion.
    m_favoritesFilter = nullptr;
    m_queueFilter = nullptr;
    event->accept();
}

// ---------------------------------------------------------------- login

void Corvane::loginResult(bool success, QString theSesionKey)
{
    if (success) {
        ui->BOTTOM_STATUS->setText(QStringLiteral("Logged in OK"));
        ui->NAME->setText(userName());
        // The key is set before the loading commands are queued, so none of them can go out
        // without it.
        m_commandClient->setSessionKey(theSesionKey);
        m_referenceTime = QDateTime::currentMSecsSinceEpoch();
        for (const LoadingStep& step : kLoadingSequence)
            m_commandClient->addCommand(step.command, {}, step.tries);
        const bool admin = m_store->getUserType() != DataClass::RegularUser;
        m_menu->setAdmin(admin);
        ui->XREF_BTN->setVisible(admin);
        m_menu->setLoggedIn(true);
        // The buy button depends on being logged in, so it is evaluated again for the asset
        // already on show.
        followCurrentAsset();
        return;
    }
    // The client is reset only if it still counts as logged in; after a failed attempt there is no
    // session to end. The key is emptied in both cases.
    if (m_commandClient->isUserLoggedIn())
        m_commandClient->resetClass();
    m_commandClient->setSessionKey(QString());
    ui->BOTTOM_STATUS->setText(QStringLiteral("Logged OUT"));
    // Nothing of the ended session stays on show: not its user, not its balance
    // (the next login reads its own), and nothing can be bought without one. The
    // balance's change re-evaluates the buttons.
    m_menu->setLoggedIn(false);
    ui->NAME->setText(QStringLiteral("LOGGED OUT"));
    // The subscription goes first: the balance's change runs onBalanceChanged, which reads the
    // subscription to choose between the subscriber text and the credits.
    m_store->setClientSubscription(false);
    m_store->setClientBalance(0.0);
    // A session the server refused ends while no login dialog is open: the user
    // is asked to log in again. A failed attempt or a log-out comes from an open
    // dialog, which shows its own outcome.
    if (!m_loginDialog || !m_loginDialog->isVisible())
        onUserButtonReleased();
}

// ---------------------------------------------------------------- browsing

void Corvane::categoriesTreeSelectionChanged()
{
    const QList<QTreeWidgetItem*> selected = ui->CATEGORIES_TREE->selectedItems();
    // Losing the selection, as when the tree is cleared for a refill, keeps the category filter
    // last set.
    if (selected.isEmpty())
        return;
    QList<qint64> ids;
    // Walks the selected term's whole subtree with a stack of its own, so choosing a parent also
    // lets the assets of its descendants through. A term with two children, one of which has a
    // child itself, gives four ids.
    QList<QTreeWidgetItem*> stack{selected.first()};
    while (!stack.isEmpty()) {
        QTreeWidgetItem* item = stack.takeLast();
        if (auto* term = dynamic_cast<TermTaxonomyClass*>(item))
            ids.append(term->getTermTaxonomyId());
        for (int i = 0; i < item->childCount(); ++i)
            stack.append(item->child(i));
    }
    m_mainFilter.setCategoriesList(ids);
}

void Corvane::TagFilterSelectionChanged(QItemSelection selected, QItemSelection)
{
    if (selected.indexes().isEmpty() || !selected.indexes().first().isValid())
        return;
    // The list stays empty for the first row, which lifts the tag filter; any other row filters by
    // the one tag selected.
    QList<qint64> ids;
    if (selected.indexes().first().row() != 0) {
        const QList<QTreeWidgetItem*> items = ui->TAGS_LIST_VIEW->selectedItems();
        if (!items.isEmpty()) {
            if (auto* term = dynamic_cast<TermTaxonomyClass*>(items.first()))
                ids.append(term->getTermTaxonomyId());
        }
    }
    m_mainFilter.setTagsList(ids);
}

void Corvane::filterComboBoxChanged(int index)
{
    m_mainFilter.setFilterOption(index, ui->FILTER_COMBOBOX->itemText(index));
}

void Corvane::insertListItems(QList<AssetClass*>*)
{
    // The list's header shows the order in force, so that a first click on another
    // column sorts it ascending. The header only shows it: the sort follows here.
    {
        // With its signals blocked the header cannot start a sort of its own when the indicator
        // changes; the one sort is the explicit call below, and its column and order must match
        // the indicator's.
        const QSignalBlocker quiet(ui->TABLE_VIEW->horizontalHeader());
        ui->TABLE_VIEW->horizontalHeader()->setSortIndicator(5, Qt::DescendingOrder);
    }
    ui->TABLE_VIEW->horizontalHeader()->viewport()->update();
    m_mainFilter.sort(5, Qt::DescendingOrder);
    // With no row passing the filter there is nothing to select, and the selections are left
    // alone.
    if (m_mainFilter.rowCount() == 0)
        return;
    const QModelIndex first = m_mainFilter.index(0, 0);
    const auto flags = QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    // Current as well as selected: the tiles view opens the tile's editor, its heart.
    ui->ICON_VIEW->selectionModel()->setCurrentIndex(first, flags);
    // Both views show m_mainFilter, so the same index serves both, and the hidden view is already
    // in step when the user switches to it.
    ui->TABLE_VIEW->selectionModel()->setCurrentIndex(first, flags);
}

// ---------------------------------------------------------------- selection and details

AssetClass* Corvane::currentAsset() const
{
    return assetOf(m_currentIndex);
}

// Translates the current asset's index into another list, going through the source model the
// filters share. Row 2 of the favorites may be row 40 of the source and row 7 of the main list.
// The result is invalid when there is no current asset, when the lists have different sources, or
// when the target filters the asset out.
QModelIndex Corvane::currentIndexIn(const QAbstractItemModel* model) const
{
    if (!m_currentIndex.isValid() || !model)
        return QModelIndex();
    if (m_currentIndex.model() == model)
        return m_currentIndex;
    const auto* from = qobject_cast<const QSortFilterProxyModel*>(m_currentIndex.model());
    const auto* to = qobject_cast<const QSortFilterProxyModel*>(model);
    if (!from || !to || from->sourceModel() != to->sourceModel())
        return QModelIndex();
    return to->mapFromSource(from->mapToSource(m_currentIndex));
}

bool Corvane::isLoggedIn() const
{
    return m_commandClient && m_commandClient->isUserLoggedIn();
}

void Corvane::followCurrentAsset()
{
    // A valid index gets its buttons evaluated again. When the index has become invalid because
    // its row left the list, the details are cleared once; m_currentAssetShown keeps later list
    // changes from repeating that.
    if (m_currentIndex.isValid())
        fillAssetDetailsButton(m_currentIndex);
    else if (m_currentAssetShown)
        showNoCurrentAsset();
}

void Corvane::showNoCurrentAsset()
{
    m_currentAssetShown = false;
    ui->BUY_BTN->setEnabled(false);
    ui->BUY_BTN->hide();
    ui->DOWNLOAD_BTN->hide();
    ui->DetailsPanelWidget->showNoAsset();
}

void Corvane::IndexSelectionChanged(QItemSelection selected, QItemSelection)
{
    const QModelIndexList indexes = selected.indexes();
    // A change that only deselects is ignored, so the details keep the last asset chosen. This
    // slot serves the tiles, the table, the favorites and the queue, and the latest selection
    // among them wins.
    if (indexes.isEmpty() || !indexes.first().isValid())
        return;
    m_currentIndex = indexes.first();
    fillAssetDetailsFrame();
}

void Corvane::fillAssetDetailsFrame()
{
    if (!m_currentIndex.isValid())
        return;
    m_currentAssetShown = true;
    ui->DetailsPanelWidget->setDetailsWidget(m_currentIndex);
    fillAssetDetailsButton(m_currentIndex);
    // Previews that are already loaded are shown now; those that arrive later come through
    // IndexSelectionUpdate with PreviewIconsRole.
    if (!m_currentIndex.data(PreviewIconsRole).isNull())
        ui->DetailsPanelWidget->setDetailsWidgetDecorator(m_currentIndex);
}

void Corvane::IndexSelectionUpdate(QModelIndex topLeft, QModelIndex bottomRight, QVector<int> roles)
{
    // A reply announces all the rows it changed in one range (no roles named: every
    // value may have changed), whichever list the current asset was picked in.
    const QModelIndex current = currentIndexIn(topLeft.model());
    // Only rows are compared: the current index may stand in any column, while a change concerns
    // the asset of the whole row.
    if (!current.isValid() || current.row() < topLeft.row() || current.row() > bottomRight.row())
        return;
    // The order of the tests decides: previews refresh just the pictures, a change of ownership
    // refills the whole frame, and the rest refreshes texts and buttons. An empty role list
    // contains none of the roles asked for and so lands in the last branch.
    if (roles.contains(PreviewIconsRole)) {
        ui->DetailsPanelWidget->setDetailsWidgetDecorator(m_currentIndex);
    } else if (roles.contains(OwnedRole)) {
        fillAssetDetailsFrame();
    } else if (!roles.contains(Qt::DecorationRole)) { // a thumbnail leaves the texts as they are
        ui->DetailsPanelWidget->setDetailsWidget(m_currentIndex);
        fillAssetDetailsButton(m_currentIndex);
    }
}

void Corvane::fillAssetDetailsButton(QModelIndex selected)
{
    if (!selected.isValid())
        return;
    const double price = selected.data(PriceRole).toDouble();
    ui->DetailsPanelWidget->setPriceLabelText(selected.data(PriceTextRole).toString());
    // Starts from Buy shown and Download hidden; the cases below change that. An asset covered by
    // a subscription or owned loses Buy and offers Download, unless it is already downloaded or
    // queued, when neither button remains. Otherwise a price of 0 reads "add" and a higher one
    // "buy", and either is enabled only if the purchase rule allows it.
    ui->BUY_BTN->show();
    ui->DOWNLOAD_BTN->hide();
    bool mayDownload = selected.data(SubscriptionRole).toBool();
    if (!mayDownload)
        mayDownload = selected.data(OwnedRole).toBool();
    // The context menu's rule: a session and the store's purchase rule.
    const bool mayBuy = isLoggedIn() && m_store->canClientBuyTheAsset(assetOf(selected));
    if (mayDownload) {
        ui->BUY_BTN->setEnabled(false);
        ui->BUY_BTN->hide();
        const bool done = selected.data(DownloadedRole).toBool() || selected.data(QueuedRole).toBool();
        ui->DOWNLOAD_BTN->setVisible(!done);
    } else if (price <= 0) {
        ui->BUY_BTN->setEnabled(mayBuy);
        ui->BUY_BTN->setText(QStringLiteral("add"));
    } else {
        ui->BUY_BTN->setText(QStringLiteral("buy"));
        ui->BUY_BTN->setEnabled(mayBuy);
    }
}

void Corvane::onBalanceChanged(double newBalance)
{
    // A subscriber sees no figure; otherwise a balance of 12.5 reads " 12.50 credits".
    if (m_store->getClientSubscription())
        ui->BALANCE->setText(QStringLiteral(" SUBSCRIBER"));
    else
        ui->BALANCE->setText(QLatin1Char(' ') + QString::number(newBalance, 'f', 2) + QStringLiteral(" credits"));
    // What the client may buy can depend on the balance, so the current asset's buttons are
    // evaluated again.
    if (m_currentIndex.isValid())
        fillAssetDetailsButton(m_currentIndex);
}

// ---------------------------------------------------------------- buying

void Corvane::buyButtonRelease(QPoint confirmationPos)
{
    AssetClass* asset = currentAsset();
    if (!asset)
        return;
    if (!isLoggedIn()) {
        statusMessageUpdate(QStringLiteral("Log in first"));
        return;
    }
    if (!m_store->canClientBuyTheAsset(asset)) {
        // The store's refusal says why ("Balance too low", "You already own the asset").
        m_store->tryToBuyTheAsset(asset, false, false);
        return;
    }
    // A free asset costs no credits and goes straight to the store, without a confirmation.
    if (asset->getPrice() <= 0) {
        m_store->tryToBuyTheAsset(asset, false, false);
        return;
    }
    // Remembered before either way on, because confirmBuyButtonRelease reads the asset from here
    // and not from the current selection.
    m_purchaseAsset = asset;
    // Users who turned the prompt off, and subscribers, skip the menu and confirm at once.
    if (!HelperClass::getUserShowPromt() || m_store->getClientSubscription()) {
        confirmBuyButtonRelease();
        return;
    }
    QMenu* confirmation = m_menu->CreateConfirmationMenu(ui->BUY_BTN);
    confirmation->exec(confirmationPos);
    confirmation->deleteLater();
    // exec has returned, so a confirmed purchase has already gone through confirmBuyButtonRelease.
    // This clears the asset when the menu was dismissed instead, so that it cannot be bought by a
    // later confirmation.
    m_purchaseAsset.clear();
}

void Corvane::confirmBuyButtonRelease()
{
    // Only the asset Buy was pressed for; a refresh while the menu was open may
    // have made another one current.
    AssetClass* asset = m_purchaseAsset.data();
    // Cleared before the store is called, so one press of Buy leads to at most one purchase. A
    // confirmation with no purchase pending finds null and does nothing.
    m_purchaseAsset.clear();
    if (asset)
        m_store->tryToBuyTheAsset(asset, false, false);
}

// ---------------------------------------------------------------- queue

void Corvane::IconViewDoubleClicked(QModelIndex index)
{
    // The queue filter follows by itself: the store's newItemInQuee reaches its
    // newDownloadItem.
    if (AssetClass* asset = assetOf(index))
        m_store->tryAddingAssetToQuee(asset);
}

void Corvane::IconViewDoubleClick()
{
    // The download button and the menu's download action carry no index, so they use the current
    // one; an invalid index yields no asset and nothing is queued.
    IconViewDoubleClicked(m_currentIndex);
}

void Corvane::downloadQueueEdit(const QVariant& value, int role)
{
    QItemSelectionModel* selection = ui->DOWNLOAD_TABLE->selectionModel();
    if (!selection || !selection->hasSelection())
        return;
    const QModelIndexList indexes = selection->selectedIndexes();
    if (indexes.isEmpty() || !indexes.first().isValid())
        return;
    // The edit goes to the queue filter through setData, where role and value together name the
    // action: under QueuedRole false resumes and true pauses, and false under Qt::EditRole
    // deletes. Only the first selected index is edited, and the model has to keep these three
    // cases apart.
    ui->DOWNLOAD_TABLE->model()->setData(indexes.first(), value, role);
}

void Corvane::downloadResumeButton()
{
    downloadQueueEdit(false, QueuedRole);
}

void Corvane::downloadPauseButton()
{
    downloadQueueEdit(true, QueuedRole);
}

void Corvane::downloadDeleteButton()
{
    downloadQueueEdit(false, Qt::EditRole);
}

void Corvane::downloadViewButtonToggled(bool toggled)
{
    ui->DOWNLOAD_VIEW->setVisible(toggled);
}

// ---------------------------------------------------------------- hand-off

void Corvane::onMrgButtonReleased()
{
    // Checked before the asset: without a connected local client there is nobody to hand a file
    // to, and the log says so.
    if (!m_localServer->isConnected()) {
        debugText(QStringLiteral("Merge error! Can't merge, local client got disconnected\n"));
        return;
    }
    AssetClass* asset = currentAsset();
    if (!asset)
        return;
    if (KivLocalServerListener::getClientType(false) != SketchUpClient)
        return;
    // A single asset is handed over as one package path. A bundle goes on below, where a list of
    // its members is handed over instead.
    if (!asset->isModelABundle()) {
        m_localServer->addToImport(QString(),
                                   HelperFunctions::packageFilePath(asset, HelperFunctions::MergeSpelling));
        return;
    }
    // setBundle has to run before the members are read; a bundle that still lists none is reported
    // in the status line and the log, and nothing is sent.
    asset->setBundle();
    if (asset->getBundleAssets().isEmpty()) {
        statusMessageUpdate(DataClass::bundleListsNoAssets());
        debugText(QStringLiteral("Merge error! The bundle \"%1\" has no member, nothing was sent\n")
                       .arg(asset->getPostTitle()));
        return;
    }
    const HelperFunctions::BundleHandOff handOff = HelperFunctions::bundleHandOff(asset, HelperFunctions::MergeListFolder);
    // A problem does not stop the hand-off by itself: it is logged, and whatever path came with it
    // is still sent. Only an empty path sends nothing.
    if (!handOff.problem.isEmpty())
        debugText(QStringLiteral("Merge: %1\n").arg(handOff.problem));
    if (!handOff.path.isEmpty())
        m_localServer->addToImport(QString(), handOff.path);
}

void Corvane::onXRefButtonReleased()
{
    if (m_store->getUserType() <= 0)
        return;
    if (!m_localServer->isConnected()) {
        debugText(QStringLiteral("Merge error! Can't merge, local client got disconnected\n"));
        return;
    }
    AssetClass* asset = currentAsset();
    // The parser reads the extracted files, so the asset has to be both downloaded and extracted;
    // anything but a zip package is turned away next.
    if (!asset || !asset->checkDownloadedState(false) || !asset->getFileExtractedStatus())
        return;
    if (asset->getFileExtension().compare(QLatin1String("zip"), Qt::CaseInsensitive) != 0)
        return;
    XmlToMaxscriptMap* map = new XmlToMaxscriptMap(this);
    // The material list and the model share one base name in the extract folder: for a base of
    // "chair" these are chair.xml and chair.fbx.
    const QString base = asset->getFileExtractCorrectName(true);
    const bool parsed = map->loadMaterialList(asset->getFileExtractPath(), base + QStringLiteral(".xml"));
    if (!parsed) {
        debugText(QStringLiteral("Error! Parser returned false!\n"));
    } else if (KivLocalServerListener::getClientType(false) == MaxClient && !map->isMaterial()) {
        const QString fbx = asset->getFileExtractPath() + QLatin1Char('/') + base + QStringLiteral(".fbx");
        // A script is built and sent only for a Max client and a package that is not a pure
        // material; for the rest, a successful parse ends here without a message.
        const QString script = map->maxscriptBuildConverter(fbx, QString());
        m_localServer->send(KivLocalServerListener::localMessage(QStringLiteral("kivRawMaxscript"), script));
    }
    map->deleteLater();
}

// ---------------------------------------------------------------- beta update

void Corvane::performAdministrativUpdate()
{
    const QString repository = HelperClass::getBetaRepositoryAddress();
    // An empty address means that the configured one was not https; the tool is then not started
    // at all.
    if (repository.isEmpty()) {
        statusMessageUpdate(QStringLiteral("Beta update: the shop's address is not an https address"));
        debugText(QStringLiteral("Beta update not started: the shop's address is not an https address\n"));
        return;
    }
    const QString tool = HelperClass::getInstallMaintenance();
    const QStringList arguments{QStringLiteral("--updater"), QStringLiteral("--setTempRepository"), repository};
    // Started detached, so the maintenance tool keeps running after this program has ended.
    if (!QProcess::startDetached(tool, arguments)) {
        statusMessageUpdate(QStringLiteral("Beta update: the maintenance tool could not be started"));
        debugText(QStringLiteral("Beta update not started: %1 could not be started\n").arg(tool));
        return;
    }
    // Closes only once the tool has started; a failed start leaves the window open with its
    // message. Closing goes through closeEvent, so the cache is still written.
    close();
}
