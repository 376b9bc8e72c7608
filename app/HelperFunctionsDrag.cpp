// The drag itself: it runs on the source widget and reports the drop to the
// local server, so this is the one file of the hand-off that includes a widget
// header.
#include "HelperFunctions.h"

#include "AssetClass.h"
#include "LocalClientClass.h"

#include <QDrag>
#include <QIcon>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>

#include <memory>

bool HelperFunctions::BuildDropData(QWidget *source, AssetClass *asset, QByteArray &payload)
{
    return buildDropPayload(source, asset, payload);
}

QMimeData *HelperFunctions::dragMimeData(QWidget *source, AssetClass *asset, int clientType)
{
    auto mime = std::make_unique<QMimeData>();
    if (clientType != SketchUpClient) {
        QByteArray payload;
        if (!BuildDropData(source, asset, payload))
            return nullptr;
        mime->setData(dropMimeType(), payload);
    } else {
        const QList<QUrl> urls = sketchUpUrls(asset);
        if (urls.isEmpty())
            return nullptr;
        mime->setUrls(urls);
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

    // The delivered path is read now: after the drop the drag belongs to Qt.
    const QList<QUrl> urls = mime->urls();
    // Qt owns the drag from exec() on and releases it when the window system
    // has finished the transfer: under X11 the drop target asks for the data
    // after exec() returned, and a drag released here would hand it nothing.
    auto *drag = new QDrag(source);
    drag->setMimeData(mime);
    const QIcon thumbnail = asset->getThumbnail();
    if (!thumbnail.isNull() && !thumbnail.availableSizes().isEmpty())
        drag->setPixmap(thumbnail.pixmap(thumbnail.availableSizes().first()));
    const Qt::DropAction action = drag->exec(Qt::CopyAction, Qt::CopyAction);
    finishDrop(action, client, urls.isEmpty() ? QString() : urls.first().toLocalFile());
}

void HelperFunctions::finishDrop(Qt::DropAction action, int clientType, const QString &droppedPath)
{
    // The extension imports what the drop delivered: the package or the
    // bundle list file.
    if (action == Qt::CopyAction && clientType == SketchUpClient && !droppedPath.isEmpty())
        KivLocalServerListener::getInstance()->addToImport(QString(), droppedPath);
}
