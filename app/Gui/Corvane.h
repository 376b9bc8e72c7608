#ifndef CORVANE_H
#define CORVANE_H

#include "DataFilterMain.h"
#include "DataModel.h"
#include "ListDelegateItem.h"
#include "LogFile.h"
#include "RegistryHelperClass.h"

#include <QFile>
#include <QItemSelection>
#include <QMainWindow>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QPointer>
#include <QVector>

class AssetClass;
class QAbstractItemView;
class DataClass;
class DataFilterPeriphery;
class DetailsWidgetForm;
class DownloadController;
class DownloaderButtonWidget;
class KivLocalServerListener;
class LoginFormClass;
class RemoteClientClass;
class RightClickMenu;
class SettingsForm;
class Ui_Corvane;

// The main window: it wires the form, the catalogue model, the server link and
// the local server together, writes the debug and loader logs, shows the
// connection lights and runs the user's flows (login, browsing, buying, the
// download queue and the hand-off to the host application).
class Corvane : public QMainWindow
{
    Q_OBJECT

public:
    explicit Corvane(QWidget* parent = nullptr);
    ~Corvane() override;

    // The asset the flows act on, or null: the asset of the latest selection,
    // followed through re-sorts and re-filters, null once its row is gone.
    AssetClass* currentAsset() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

public slots:
    // Logs, status line and lights.
    void appendText(QByteArray text);
    void debugText(QString text);
    void statusMessageLoader(QString msg, QString sender);
    void statusMessageUpdate(QString status);
    void localConnected();
    void remoteConnected();
    void viewTypeChange();
    void onUserButtonReleased();
    void onSettingsButtonReleased();
    void onReplaceButtonReleased();
    void downloadProgressUpdate(int value);

    // Flows.
    void loginResult(bool success, QString theSesionKey);
    void categoriesTreeSelectionChanged();
    void TagFilterSelectionChanged(QItemSelection selected, QItemSelection deselected);
    void filterComboBoxChanged(int index);
    void insertListItems(QList<AssetClass*>* theAssetsList);
    void IndexSelectionChanged(QItemSelection selected, QItemSelection deselected);
    void IndexSelectionUpdate(QModelIndex topLeft, QModelIndex bottomRight, QVector<int> roles);
    void fillAssetDetailsFrame();
    void fillAssetDetailsButton(QModelIndex selected);
    void onBalanceChanged(double newBalance);
    void buyButtonRelease(QPoint confirmationPos);
    void confirmBuyButtonRelease();
    void IconViewDoubleClick();
    void IconViewDoubleClicked(QModelIndex index);
    void downloadResumeButton();
    void downloadPauseButton();
    void downloadDeleteButton();
    void downloadViewButtonToggled(bool toggled);
    void onMrgButtonReleased();
    void onXRefButtonReleased();
    void performAdministrativUpdate();

private:
    void initialization();
    void uiItemsConnect();
    void communicationConnect();
    void loginWindowInitialization();
    void downloadQueueEdit(const QVariant& value, int role);
    // The current asset's index in `model` (the main filter or a side list, all over
    // the table model); invalid when the asset has no row there.
    QModelIndex currentIndexIn(const QAbstractItemModel* model) const;
    // After a list changed: the buttons follow the current asset's state, and an
    // asset that left its list leaves the details panel and the buttons empty.
    void followCurrentAsset();
    void showNoCurrentAsset();
    // Whether a session is open, so that buying can be sent.
    bool isLoggedIn() const;
    void showCurrentAssetIn(QAbstractItemView* view);
    // The stored user name, or the one of this session's login when nothing
    // could be stored (no cipher key in the installation).
    QString userName() const;

    HelperClass m_settings;
    DownloaderButtonWidget* m_queueButton = nullptr;
    LogFile m_debugLog;
    LogFile m_loaderLog;
    qint64 m_referenceTime = 0;
    qint64 m_elapsed = 0;
    qint64 m_previousElapsed = 0;
    Ui_Corvane* ui = nullptr;
    QPointer<LoginFormClass> m_loginDialog;
    SettingsForm* m_settingsDialog = nullptr;
    RemoteClientClass* m_commandClient = nullptr;
    DownloadController* m_downloadController = nullptr;
    KivLocalServerListener* m_localServer = nullptr;
    DataModel m_model;
    DataFilterMain m_mainFilter;
    DataFilterPeriphery* m_favoritesFilter = nullptr;
    DataFilterPeriphery* m_queueFilter = nullptr;
    DataClass* m_store = nullptr;
    RightClickMenu* m_menu = nullptr;
    ListDelegateItem m_tileDelegate;
    QPersistentModelIndex m_currentIndex;
    QPoint m_pressPosition;
    QPoint m_windowPositionAtPress;
    bool m_pressInDetails = false;
    bool m_leftButtonHeld = false;
    // The details panel and the buttons show the current asset (not the empty state).
    bool m_currentAssetShown = false;

    // The asset that Buy was pressed for: the confirmation buys this one, not
    // whatever is current when the menu closes; null once it is deleted.
    QPointer<AssetClass> m_purchaseAsset;
    // The user name sent with the latest login request (never the password).
    QString m_sessionUserName;
};

#endif // CORVANE_H
