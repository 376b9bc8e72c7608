// One main window over a small catalogue in the store: the window's widgets by
// object name, its models, and assets that the tests shape flag by flag.
#pragma once

#include "AssetClass.h"
#include "Corvane.h"
#include "DataClass.h"
#include "DataFilterMain.h"
#include "DataModel.h"
#include "HandOffFixture.h"
#include "LoginFormClass.h"
#include "RemoteClientCommunication.h"

#include <QDialog>
#include <QLabel>
#include <QItemSelectionModel>
#include <QtTest>
#include <memory>

class WindowFixture
{
public:
    HandOffFixture files;
    std::unique_ptr<Corvane> window;

    bool setUp() { return files.setUp(); }

    Corvane* open()
    {
        window = std::make_unique<Corvane>(nullptr);
        return window.get();
    }

    void close()
    {
        // Records and tags go first (a deleted tag leaves its tree), inside a
        // reset so that no view asks for a row that is gone.
        if (window)
            model()->setModelBeginReset();
        files.clear();
        if (window)
            model()->setModelEndReset();
        window.reset();
        DataClass* store = DataClass::getSingleInstance();
        // The trees took the terms they showed with them; what is left is pointers.
        store->getCategoriesList()->clear();
        store->getTagsList()->clear();
        const QSignalBlocker blocker(store);
        store->setClientBalance(0.0);
        store->setClientSubscription(false);
        store->setUserType(DataClass::RegularUser);
        store->setLoadStatus(false);
    }

    template <typename T = QWidget>
    T* ui(const char* name) const
    {
        return window->findChild<T*>(QLatin1String(name));
    }

    DataFilterMain* mainFilter() const { return dynamic_cast<DataFilterMain*>(ui<QAbstractItemView>("ICON_VIEW")->model()); }
    DataModel* model() const { return dynamic_cast<DataModel*>(mainFilter()->sourceModel()); }
    QAbstractItemModel* queueFilter() const { return ui<QAbstractItemView>("DOWNLOAD_TABLE")->model(); }
    RemoteClientClass* commandClient() const { return window->findChild<RemoteClientClass*>(QStringLiteral("CommSocket")); }
    LoginFormClass* loginDialog() const
    {
        for (LoginFormClass* dialog : window->findChildren<LoginFormClass*>())
            if (dialog->isVisible())
                return dialog;
        return nullptr;
    }

    // A session as a successful login opens it (buying needs one).
    void logIn() { window->loginResult(true, QStringLiteral("test-session")); }

    // The open login dialog goes away without a result (no log-out, no exit).
    void dismissLogin()
    {
        if (LoginFormClass* dialog = loginDialog())
            dialog->QDialog::done(QDialog::Rejected);
    }

    // A catalogue asset that is not downloaded: owned or not, at a price.
    AssetClass* catalogueAsset(qint64 postId, const QString& title, double price, bool owned = false)
    {
        AssetClass* asset = files.makeAsset(QStringLiteral("file%1").arg(postId), title, AssetBasic::MODEL);
        asset->setPostId(postId);
        asset->setMongoId(QStringLiteral("doc%1").arg(postId));
        asset->setPrice(price);
        asset->setFileOwnedStatus(owned);
        asset->setFileDownloadedStatus(false);
        asset->setFileMd5CheckedStatus(false);
        asset->setFileExtractedStatus(false);
        return asset;
    }

    // The assets made so far reach the views as a new list, ordered by name.
    void publish()
    {
        QList<AssetClass*>* list = DataClass::getSingleInstance()->getAssetsList();
        const QList<AssetClass*> assets = *list;
        model()->setModelBeginReset(); // empties the list, as before a posts reply
        *list = assets;
        model()->setModelEndReset();
        DataClass::getSingleInstance()->assetsListLoaded();
        mainFilter()->sort(0, Qt::AscendingOrder);
    }

    int rowOf(const AssetClass* asset) const
    {
        for (int row = 0; row < mainFilter()->rowCount(); ++row)
            if (mainFilter()->index(row, 0).data(AssetRole).value<AssetClass*>() == asset)
                return row;
        return -1;
    }

    // Selects the asset's row in the tiles view, as a click would.
    void select(const AssetClass* asset)
    {
        const QModelIndex index = mainFilter()->index(rowOf(asset), 0);
        ui<QAbstractItemView>("ICON_VIEW")->selectionModel()->select(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    static bool showsPicture(QLabel* label, const char* resource)
    {
        return label->pixmap(Qt::ReturnByValue).toImage() == QPixmap(QLatin1String(resource)).toImage();
    }

    static QByteArray readDebugLog() { return readLog("_Quessel_Loggs.log"); }
    static QByteArray readLoaderLog() { return readLog("_Quessel_Loader.log"); }

private:
    static QByteArray readLog(const char* name)
    {
        QFile file(HelperClass::getDebugDir() + QLatin1Char('/') + QLatin1String(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};
