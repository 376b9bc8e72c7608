// The parts of the hand-off that work on asset records and run the drag; the
// drag needs the source widget, so this is the one file here that includes a
// widget header.
#include "HelperFunctions.h"

#include "AssetClass.h"
#include "LocalClientClass.h"
#include "RegistryHelperClass.h"

#include <QDebug>
#include <QDrag>
#include <QIcon>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <memory>

QString HelperFunctions::packageFilePath(const AssetClass *asset, PackageSpelling spelling)
{
    return packageFilePath(asset->getFileExtractPath(), asset->getFileExtractCorrectName(true), spelling);
}

HelperFunctions::BundleHandOff HelperFunctions::bundleHandOff(AssetClass *bundle, BundleListFolder folder)
{
    bundle->setBundle();
    QString extractDir = HelperClass::getExtractDir();
    if (folder == MergeListFolder)
        extractDir.replace(QLatin1Char('\\'), QLatin1Char('/'));

    QStringList members;
    for (const AssetClass *member : bundle->getBundleAssets())
        members << packageFilePath(member, DragSpelling);

    const QString listPath = bundleListFilePath(extractDir, bundle->getPostTitle());
    QString why;
    if (writeBundleListFile(listPath, members, &why))
        return {listPath, QString()};
    if (members.isEmpty())
        return {QString(), QStringLiteral("Bundle \"%1\": %2, and it has no member to hand over instead")
                               .arg(bundle->getPostTitle(), why)};
    return {members.first(), why};
}

bool HelperFunctions::isReadyForHandOff(AssetClass *asset)
{
    return asset->getFileDownloadedStatus() && asset->getFileMd5CheckedStatus() && asset->getFileExtractedStatus();
}

bool HelperFunctions::BuildDropData(QWidget *source, AssetClass *asset, QByteArray &payload)
{
    if (!asset || !isReadyForHandOff(asset))
        return false;

    tagNIMRA_DROPDATA data;
    QList<AssetClass *> packages;
    switch (asset->getModelType()) {
    case AssetBasic::SCAN:
    case AssetBasic::MODEL:
        data.kind = DropGeometry;
        packages << asset;
        break;
    case AssetBasic::MATERIAL:
        data.kind = DropMaterial;
        packages << asset;
        break;
    case AssetBasic::BUNDLE:
        asset->setBundle();
        data.kind = DropBundle;
        packages = asset->getBundleAssets();
        break;
    default:
        return false;
    }

    for (AssetClass *package : qAsConst(packages)) {
        NimraDropRecord record;
        if (!fillDropRecord(source, package->getFileExtractPath(), package->getFileExtractCorrectName(true),
                            package->getFileExtension(), record))
            return false;
        data.records.append(record);
    }

    char *buffer = nullptr;
    const qint64 size = AllocateDropdata(&data, &buffer);
    if (size == 0) {
        qDebug() << "drop payload: a package name, extension or FBX path is too long for its field";
        return false;
    }
    payload = QByteArray(buffer, int(size));
    delete[] buffer;
    return true;
}

QMimeData *HelperFunctions::dragMimeData(QWidget *source, AssetClass *asset, int clientType)
{
    auto mime = std::make_unique<QMimeData>();
    if (clientType != SketchUpClient) {
        QByteArray payload;
        if (!BuildDropData(source, asset, payload))
            return nullptr;
        mime->setData(dropMimeType(), payload);
    } else if (asset->isModelABundle()) {
        const BundleHandOff handOff = bundleHandOff(asset, DragListFolder);
        if (!handOff.problem.isEmpty())
            qWarning() << handOff.problem;
        if (handOff.path.isEmpty())
            return nullptr;
        mime->setUrls({QUrl::fromLocalFile(handOff.path)});
    } else {
        mime->setUrls({QUrl::fromLocalFile(packageFilePath(asset, DragSpelling))});
    }
    return mime.release();
}

void HelperFunctions::dragAndDrop(QWidget *source, QMouseEvent *event, AssetClass *asset, QPoint *pressPosition)
{
    if (!event || !asset || !isDragStart(event->buttons(), event->pos(), pressPosition))
        return;
    if (!isReadyForHandOff(asset))
        return;
    event->accept();

    const KivLocalClientType client = KivLocalServerListener::getClientType(false);
    QMimeData *mime = dragMimeData(source, asset, client);
    if (!mime)
        return;

    QPointer<QDrag> drag = new QDrag(source);
    drag->setMimeData(mime);
    const QIcon thumbnail = asset->getThumbnail();
    if (!thumbnail.isNull() && !thumbnail.availableSizes().isEmpty())
        drag->setPixmap(thumbnail.pixmap(thumbnail.availableSizes().first()));
    const Qt::DropAction action = drag->exec(Qt::CopyAction, Qt::CopyAction);
    if (drag)
        drag->deleteLater();
    finishDrop(action, client);
}

void HelperFunctions::finishDrop(Qt::DropAction action, int clientType)
{
    // SketchUp takes the dropped files itself; the message with no path only
    // tells the extension that nothing is left to import.
    if (action == Qt::CopyAction && clientType == SketchUpClient)
        KivLocalServerListener::getInstance()->addToImport(QString(), QString());
}
