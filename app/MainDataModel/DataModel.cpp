/*
 * Presents the asset records held by the DataClass singleton as a flat table of six columns and
 * fetches their pictures when a view asks for them. The model keeps no rows of its own: each read
 * looks up the record by row number. A picture missing from the record is sought in the cache
 * folder and then requested from the server, with its identity stamped on the request. The
 * manager's finished signal brings the reply to resourceLoaded, which finds the asset again, lets
 * a worker decode and store the body, and attaches the result with a change signal. setDataModel
 * makes these connections, so it has to run before replies can be handled.
 */
#include "DataModel.h"

#include "AssetClass.h"
#include "BoundedPicture.h"
#include "DataClass.h"
#include "KivTlsConfiguration.h"
#include "RegistryHelperClass.h"
#include "SafePath.h"
#include "kivFileTransfer.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPixmap>
#include <QTimer>
#include <QtConcurrent>
#include <QFutureWatcher>

namespace
{
// Every kind other than a thumbnail gets the preview bounds.
PictureBounds boundsOf(int kind)
{
    return kind == DataModel::ThumbnailImage ? BoundedPicture::thumbnailBounds() : BoundedPicture::previewBounds();
}

// A null image becomes a null icon, which callers test for. QPixmap belongs to the GUI thread,
// which is why the worker hands back a QImage and this conversion happens afterwards.
QIcon iconOf(const QImage &image)
{
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

// A cached picture over the bounds leaves the cache: otherwise every start would
// pay for it again, with no server at all.
QIcon loadCachedIcon(const QString &path, int kind)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return QIcon();
    QString refusal;
    const QImage image = BoundedPicture::decodeFile(path, boundsOf(kind), &refusal);
    // An empty file is not removed: resourceLoaded leaves one behind when a request fails for a
    // reason other than size.
    if (image.isNull() && QFileInfo(path).size() > 0) {
        qDebug().noquote() << QStringLiteral("Cached picture %1 dropped: %2").arg(path, refusal);
        QFile::remove(path);
    }
    return iconOf(image);
}

QString cacheFile(const QString &name)
{
    // Gives an empty path when the name yields no usable path component; loadCachedIcon then
    // reports no picture and resourceLoaded drops the reply.
    const QString component = safePathComponent(name);
    return component.isEmpty() ? QString() : HelperClass::getCacheDir() + QLatin1Char('/') + component;
}

// Set on a reply that was ended for its size.
const char kRefusedProperty[] = "corvaneRefusedPicture";

// What a worker made of a picture's body: its cache file written (or removed
// again when the picture was refused), and the decoded image.
struct StoredPicture
{
    // True once the file could be opened, even if the picture was then refused. It separates a
    // cache folder that cannot be written from a picture that does not decode.
    bool written = false;
    QImage image;
    QString refusal;
};

// Nothing of a refused picture is kept: the cache holds only what shows.
StoredPicture storePicture(const QString &target, const QByteArray &body, const PictureBounds &bounds)
{
    StoredPicture stored;
    QFile file(target);
    // Opening comes before decoding, so no decoding is spent on a picture that could not be
    // stored.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return stored;
    stored.written = true;
    stored.image = BoundedPicture::decode(body, bounds, &stored.refusal);
    if (stored.image.isNull()) {
        file.remove();
        return stored;
    }
    // The finished handler logs any refusal that is not empty, so a decoded picture must carry
    // none.
    stored.refusal.clear();
    file.write(body);
    file.close();
    return stored;
}

// Names one preview request. The line breaks keep the parts apart: without them id "a1" with
// preview 2 and id "a" with preview 12 would both start with "a12". The file name is included so
// that a changed picture at the same position counts as a new request.
QString previewKey(const QString &documentId, int previewNumber, const QString &name)
{
    return documentId + QLatin1Char('\n') + QString::number(previewNumber) + QLatin1Char('\n') + name;
}
} // namespace

DataModel::DataModel(QObject *parent)
    : QAbstractTableModel(parent)
    , m_manager(new QNetworkAccessManager(this))
{
    registerKivFileTransferMetaType();
    // Every image request waits for them (requestImage, getNetworkManager); the
    // start does not: they are installed as soon as they are read.
    KivTls::prepareProcessDefaults();
    auto* defaults = new QTimer(this);
    defaults->setInterval(25);
    connect(defaults, &QTimer::timeout, this, [defaults] {
        // Asked first so that the start is not held up by waiting; while the answer is no, the
        // next tick 25 ms later tries again.
        if (!KivTls::processDefaultsReady())
            return;
        KivTls::ensureProcessDefaults();
        // The timer is inside its own timeout signal here, so it is deleted later rather than at
        // once.
        defaults->deleteLater();
    });
    defaults->start();
}

QNetworkAccessManager *DataModel::getNetworkManager() const
{
    KivTls::ensureProcessDefaults();
    return m_manager;
}

DataModel::~DataModel()
{
    m_manager->deleteLater();
}

void DataModel::setDataModel()
{
    beginResetModel();
    DataClass *store = DataClass::getSingleInstance();
    // The unique connections let this method run more than once; otherwise a second run would have
    // each reply and each signal handled twice.
    connect(m_manager, &QNetworkAccessManager::finished, this, &DataModel::resourceLoaded, Qt::UniqueConnection);
    connect(store, &DataClass::fillImageList, this, &DataModel::previewFill, Qt::UniqueConnection);
    connect(store, &DataClass::itemBought, this, &DataModel::assetBought, Qt::UniqueConnection);
    // The model's own signal is needed besides the store's because previewIcons emits it when the
    // names are known but no icon is loaded yet.
    connect(this, &DataModel::fillImageList, this, &DataModel::previewFill, Qt::UniqueConnection);
    endResetModel();
}

int DataModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent has no children, as a flat table requires.
    return parent.isValid() ? 0 : DataClass::getSingleInstance()->getAssetsList()->size();
}

int DataModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 6;
}

Qt::ItemFlags DataModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
}

AssetClass *DataModel::getAssetByRowNr(int row) const
{
    const QList<AssetClass *> *assets = DataClass::getSingleInstance()->getAssetsList();
    // Row numbers also come from lookups that can fail, so a negative or too large row gives null,
    // and callers have to test for it.
    return row >= 0 && row < assets->size() ? assets->at(row) : nullptr;
}

int DataModel::getRowNrByAssetPostID(qint64 postId) const
{
    return DataClass::getSingleInstance()->getAssetPositionByPostId(postId);
}

void DataModel::setIconViewVisible(bool visible)
{
    // Only sets the length at which shownTitle cuts; no change signal is sent, so the new length
    // appears as cells are read again.
    m_titleLength = visible ? 18 : 40;
}

// The result points into the given title, which must outlive it. With a limit of 18, a title of 25
// characters gives its first 18 and sets cut, while one of exactly 18 comes back whole.
QStringView DataModel::shownTitle(const QString &title, bool *cut) const
{
    *cut = title.size() > m_titleLength;
    return QStringView(title).left(*cut ? m_titleLength : title.size());
}

void DataModel::setModelBeginReset()
{
    // Leaves the reset open: the list is refilled by the caller, and setModelEndReset must follow
    // before views may read again. Clearing the list drops the pointers and deletes no record.
    beginResetModel();
    DataClass::getSingleInstance()->getAssetsList()->clear();
}

void DataModel::setModelEndReset()
{
    endResetModel();
}

QString DataModel::thumbnailCacheFile(const AssetClass *asset)
{
    // Built from the document id rather than the row, so the file is found again after the rows
    // are reordered.
    return cacheFile(asset->getMongoId() + QStringLiteral("_thumb_0.") + asset->getThumbnailExtension());
}

QString DataModel::previewCacheFile(AssetClass *asset, int previewNumber)
{
    // A number outside the list gives an empty name and so an empty suffix. Preview 2 of id "a1",
    // listed as "x.png", is stored as "a1_preview_2.png".
    const QString name = asset->getPreviewsFileList().value(previewNumber);
    return cacheFile(QStringLiteral("%1_preview_%2.").arg(asset->getMongoId()).arg(previewNumber)
                     + QFileInfo(name).suffix());
}

QString DataModel::creditsText(double price)
{
    // Uses the fewest digits that read back as the same number: 2.5 gives "2.5c" and 10.0 gives
    // "10c".
    return QString::number(price, 'g', QLocale::FloatingPointShortest) + QLatin1Char('c');
}

QString DataModel::toolTipText(const AssetClass *asset)
{
    const QString note = asset->getDownloadNote();
    if (note.isEmpty())
        return asset->getTooltip();
    // The added tags make the tooltip rich text, so the note is escaped to keep characters such as
    // "<" visible.
    return QStringLiteral("<b>Download:</b> ") + note.toHtmlEscaped() + QStringLiteral("<br>") + asset->getTooltip();
}

QVariant DataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case 0: return tr("Name:");
    case 1: return tr("Price:");
    case 2: return tr("Type:");
    case 3: return tr("Size:");
    case 4: return tr("Status:");
    case 5: return tr("Modified:");
    default: return tr("NULL:");
    }
}

QVariant DataModel::displayText(AssetClass *asset, int column) const
{
    switch (column) {
    case 0: {
        const QString title = asset->getPostTitle();
        bool cut = false;
        const QStringView shown = shownTitle(title, &cut);
        // The dots come on top of the limit, so a title cut at 18 shows 21 characters.
        return cut ? shown.toString() + QStringLiteral("...") : title;
    }
    case 1:
        // Ownership is tested before the price, so a bought asset never shows an amount. Otherwise
        // zero or less is "free", and 12.5 becomes "12.50cr".
        if (asset->getFileOwnedStatus())
            return QStringLiteral("bought");
        if (asset->getPrice() <= 0)
            return QStringLiteral("free");
        return QStringLiteral("%1cr").arg(asset->getPrice(), 0, 'f', 2);
    case 2: return asset->getModelTypeString();
    case 3: return AssetClass::getBytesSufiks(asset->getFileSize());
    case 4:
        // The first match wins: pending hides every download state, and a downloaded file shows
        // its next step (check, extract, ready) even if it is still flagged as queued.
        if (asset->getPostStatus() == 2)
            return QStringLiteral("*PENDING*");
        if (asset->getFileDownloadedStatus()) {
            if (!asset->getFileMd5CheckedStatus())
                return QStringLiteral("To md5 check");
            return asset->getFileExtractedStatus() ? QStringLiteral("Ready") : QStringLiteral("To extract");
        }
        return asset->getFileQueedStatus() ? QStringLiteral("Queued") : QStringLiteral("Online");
    case 5: return asset->getPostEditDate().left(10);
    default: return QStringLiteral("Error! Out off columns!\n");
    }
}

QVariant DataModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    AssetClass *asset = getAssetByRowNr(index.row());
    if (!asset)
        return QVariant();
    DataClass *store = DataClass::getSingleInstance();

    switch (role) {
    case Qt::DisplayRole: return displayText(asset, index.column());
    // Pictures are loaded lazily: asking for this role can read the cache folder or start a
    // request.
    case Qt::DecorationRole: return index.column() == 0 ? thumbnail(asset, index.row()) : QVariant();
    case Qt::ToolTipRole: return toolTipText(asset);
    case Qt::TextAlignmentRole: return int(Qt::AlignLeft | Qt::AlignVCenter);
    case AssetRole: return QVariant::fromValue(asset);
    case PostIdRole: return qint64(asset->getPostId());
    case MongoIdRole: return asset->getMongoId();
    case PreviewIconsRole: return previewIcons(asset);
    case QueuedRole: return asset->getFileQueedStatus();
    case PausedRole: return asset->getFilePausedStatus();
    case ProgressRole: return uint(asset->getProgress());
    case OwnedRole: return asset->getFileOwnedStatus();
    case DownloadedRole: return asset->getFileDownloadedStatus();
    case FavoriteRole: return asset->getFileFavoriteStatus();
    // Comes from the store and is therefore the same for every row.
    case SubscriptionRole: return store->getClientSubscription();
    // Unlike the price column it ignores ownership and does not pad decimals: 12.5 gives "12.5c"
    // here.
    case PriceTextRole:
        return asset->getPrice() <= 0 ? QStringLiteral("free") : creditsText(asset->getPrice());
    case PriceRole: return asset->getPrice();
    case TitleRole: return asset->getPostTitle();
    case FileSizeRole: return qint64(asset->getFileSize());
    case PolycountRole: return asset->getModelPolys();
    case MeshRole: return asset->getModelMesh();
    case DescriptionRole: return asset->getPostDescription();
    case TagNamesRole: return store->getTaxonomyNameById(asset->getTaxonomyTagsIdList(), store->getTagsList());
    case CategoryNamesRole: return store->getTaxonomyNameById(asset->getTaxonomyIdList(), store->getCategoriesList());
    case EditDateRole: return qint64(asset->getPostEditDateInt());
    // Passes a pointer to the record's own list, not a copy, so the receiver must not use it after
    // the record is gone.
    case PreviewFilesRole: return QVariant::fromValue(&asset->getPreviewsFileList());
    case FileFullNameRole: return asset->getFileFullName();
    case DownloadNoteRole: return asset->getDownloadNote();
    default: return QVariant(); // SpeedRole, InProgressRole and TransferRole are written only
    }
}

// Tries the icon in memory, then the cache file, then the server. Each way that ends here stores
// an icon on the record, so the next repaint stops at the first test.
QVariant DataModel::thumbnail(AssetClass *asset, int row) const
{
    if (!asset->getThumbnail().isNull())
        return asset->getThumbnail();
    if (asset->getThumbnailName().isEmpty()) {
        asset->setThumbnail(AssetDecorator::getThumbnailReplacement());
        return asset->getThumbnail();
    }
    readSettingsOncePerTurn();
    const QIcon cached = loadCachedIcon(thumbnailCacheFile(asset), ThumbnailImage);
    if (!cached.isNull()) {
        asset->setThumbnail(cached);
        return cached;
    }
    requestImage(asset->getThumbnailName(), ThumbnailImage, asset, row, 0);
    // The placeholder keeps a repainting view from asking again while the request runs.
    asset->setThumbnail(AssetDecorator::getThumbnailReplacement());
    // Nothing is shown for this one read. Later reads get the placeholder until attachPicture
    // replaces it and announces the row.
    return QVariant();
}

QVariant DataModel::previewIcons(AssetClass *asset) const
{
    // Icons take up to two steps: without names the store is asked for them, and with names but no
    // icons previewFill is started. Both return nothing at first; the reader asks again when
    // PreviewIconsRole is announced.
    if (asset->getPreviewsFileList().isEmpty()) {
        DataClass::getSingleInstance()->getimageList(asset->getPostId());
        return QVariant();
    }
    if (asset->getPreviewsIconsList().isEmpty()) {
        emit fillImageList(qulonglong(asset->getPostId()), &asset->getPreviewsFileList());
        return QVariant();
    }
    return QVariant::fromValue(&asset->getPreviewsIconsList());
}

void DataModel::requestImage(const QString &name, int kind, const AssetClass *asset, int row, int previewNumber) const
{
    KivTls::ensureProcessDefaults();
    QNetworkRequest request(QUrl(HelperClass::getHttpsAddress() + name));
    request.setSslConfiguration(QSslConfiguration::defaultConfiguration());
    request.setAttribute(QNetworkRequest::Attribute(ImageKindAttribute), kind);
    // The document id and the file name are what resourceLoaded uses to find the asset again. The
    // row is sent only as a header, since it may be out of date when the reply comes.
    request.setAttribute(QNetworkRequest::Attribute(ImageDocumentIdAttribute), asset->getMongoId());
    request.setAttribute(QNetworkRequest::Attribute(ImageFileNameAttribute), name);
    if (kind == ThumbnailImage) {
        request.setRawHeader("thumbnail", QByteArray::number(row));
    } else {
        request.setAttribute(QNetworkRequest::Attribute(ImagePreviewNumberAttribute), previewNumber);
        request.setRawHeader("preview", QByteArray::number(row));
        request.setRawHeader("the_prev_nr", QByteArray::number(previewNumber));
    }
    // The body is bounded while it arrives: one over the bound ends at once.
    QNetworkReply *reply = m_manager->get(request);
    const qint64 bound = boundsOf(kind).maxBodyBytes;
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, bound](qint64 received, qint64 total) {
        // The total is -1 while the size is unknown, so the bytes received are checked too. A
        // declared size over the bound ends the request at the first progress report.
        if (received > bound || total > bound) {
            // Must be set before abort(), which makes the reply finish: resourceLoaded reads it to
            // tell a refused picture from a network failure.
            reply->setProperty(kRefusedProperty, true);
            reply->abort();
        }
    });
}

void DataModel::previewFill(qulonglong objectId, const QList<QString> *list)
{
    const int row = getRowNrByAssetPostID(qint64(objectId));
    AssetClass *asset = getAssetByRowNr(row);
    if (!asset || !list)
        return;
    const QList<QString> names = *list; // the list may be the asset's own
    asset->setPreviewsFileList(names, false);
    for (int n = 0; n < names.size(); ++n) {
        const QIcon cached = loadCachedIcon(previewCacheFile(asset, n), PreviewImage);
        if (!cached.isNull()) {
            // Each cached icon is announced by itself, so previews appear without waiting for
            // those that still have to be requested.
            asset->setSinglePreview(cached);
            emitRowChanged(row, 4, {PreviewIconsRole, Qt::EditRole});
            continue;
        }
        const QString key = previewKey(asset->getMongoId(), n, names.at(n));
        // A view may ask for the icons again before the first one has arrived; the key stops a
        // second request for the same picture.
        if (m_previewsInFlight.contains(key))
            continue;
        m_previewsInFlight.insert(key);
        requestImage(names.at(n), PreviewImage, asset, row, n);
    }
}

void DataModel::assetBought(qlonglong thePostId)
{
    const int row = getRowNrByAssetPostID(thePostId);
    // Only announces the change; the owned flag is not written here. An id that is not in the list
    // sends no signal.
    if (row >= 0)
        emitRowChanged(row, 5, {Qt::DisplayRole, OwnedRole});
}

void DataModel::resourceLoaded(QNetworkReply *reply)
{
    const QNetworkRequest request = reply->request();
    // Logged without returning: a failed reply still has to release its in-flight key and get its
    // placeholder below.
    if (reply->error() != QNetworkReply::NoError)
        qDebug().noquote() << QStringLiteral("Got error in reply, %1 url: %2")
                                  .arg(int(reply->error()))
                                  .arg(request.url().toString());

    const int kind = request.attribute(QNetworkRequest::Attribute(ImageKindAttribute)).toInt();
    if (kind != ThumbnailImage && kind != PreviewImage)
        return; // the details panel's full-size preview: not ours
    // Reached only by this model's own requests; a reply that returned above stays with whoever
    // requested it.
    reply->deleteLater();

    const QString documentId = request.attribute(QNetworkRequest::Attribute(ImageDocumentIdAttribute)).toString();
    const QString name = request.attribute(QNetworkRequest::Attribute(ImageFileNameAttribute)).toString();
    const QVariant number = request.attribute(QNetworkRequest::Attribute(ImagePreviewNumberAttribute));
    // A preview without a number becomes -1, which awaits refuses.
    const int previewNumber = number.isValid() ? number.toInt() : -1;
    // A preview stays in flight until its picture is attached (or not).
    const QString inFlight = kind == PreviewImage ? previewKey(documentId, previewNumber, name) : QString();

    // The reply belongs to the asset it was requested for, wherever that asset is
    // now; an asset that is gone, or whose image names changed, takes nothing.
    DataClass *store = DataClass::getSingleInstance();
    const int row = store->getAssetPositionByMongoId(documentId);
    AssetClass *asset = getAssetByRowNr(row);
    readSettingsOncePerTurn();
    // Stays empty if the asset is gone, its picture name has changed, or the name gives no usable
    // cache path.
    const QString target = !asset || !awaits(asset, kind, name, previewNumber) ? QString()
                           : kind == ThumbnailImage                          ? thumbnailCacheFile(asset)
                                                                             : previewCacheFile(asset, previewNumber);
    // No worker follows on these two ways out, so the key is released here; left in the set, it
    // would keep previewFill from ever requesting that preview again. A thumbnail's key is empty
    // and matches nothing in the set.
    if (target.isEmpty() || reply->error() != QNetworkReply::NoError)
        m_previewsInFlight.remove(inFlight);
    if (target.isEmpty())
        return;

    if (reply->error() != QNetworkReply::NoError) {
        QFile file(target);
        // If not even an empty file can be created, the asset gets no placeholder from here.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        if (reply->property(kRefusedProperty).toBool()) {
            qDebug().noquote() << QStringLiteral("Picture %1 refused: its body is over the bound")
                                      .arg(request.url().toString());
            file.remove();
        }
        attachPicture(row, asset, kind, AssetDecorator::getThumbnailReplacement());
        return;
    }

    // Decoding and writing the cache file are the expensive part: a worker does
    // them, so the tiles a keystroke shows for the first time do not hold up its
    // frame. The asset is looked up again for the result: it may have moved or gone.
    const PictureBounds bounds = boundsOf(kind);
    // One byte more than the bound is read so that an oversized body remains recognisable: with a
    // bound of 1000, a longer body arrives as 1001 bytes and not as a cut one that seems to fit.
    const QByteArray body = reply->read(bounds.maxBodyBytes + 1);
    const QString url = request.url().toString();
    auto *watcher = new QFutureWatcher<StoredPicture>(this);
    // With the model as context, this runs in the model's thread, where icons may be made, and is
    // dropped if the model is destroyed first.
    connect(watcher, &QFutureWatcherBase::finished, this, [=] {
        watcher->deleteLater();
        // Comes before the early returns below, so the key is released whatever became of the
        // picture.
        m_previewsInFlight.remove(inFlight);
        const StoredPicture stored = watcher->result();
        if (!stored.refusal.isEmpty())
            qDebug().noquote() << QStringLiteral("Picture %1 refused: %2").arg(url, stored.refusal);
        if (!stored.written)
            return; // the cache folder cannot be written: nothing is attached
        const int rowNow = DataClass::getSingleInstance()->getAssetPositionByMongoId(documentId);
        AssetClass *assetNow = getAssetByRowNr(rowNow);
        // The record may have been given other picture names while the worker ran; the old picture
        // must not be attached to it then.
        if (!assetNow || !awaits(assetNow, kind, name, previewNumber))
            return;
        attachPicture(rowNow, assetNow, kind,
                      stored.image.isNull() ? AssetDecorator::getThumbnailReplacement() : iconOf(stored.image));
    });
    // Set after connecting, so that a quick worker cannot finish unnoticed. The task holds copies
    // only and touches neither the model nor a record, so it may outlast both.
    watcher->setFuture(QtConcurrent::run([target, body, bounds] { return storePicture(target, body, bounds); }));
}

bool DataModel::awaits(AssetClass *asset, int kind, const QString &name, int previewNumber)
{
    if (kind == ThumbnailImage)
        return asset->getThumbnailName() == name;
    // A number past the end of the list yields an empty name, which no named request matches.
    return previewNumber >= 0 && asset->getPreviewsFileList().value(previewNumber) == name;
}

// The row and the asset must belong together, so callers look both up just before the call; the
// signal uses the row and the icon goes to the asset.
void DataModel::attachPicture(int row, AssetClass *asset, int kind, const QIcon &icon)
{
    if (kind == ThumbnailImage) {
        asset->setThumbnail(icon);
        emitRowChanged(row, 4, {Qt::DecorationRole, Qt::EditRole});
    } else {
        asset->setSinglePreview(icon);
        emitRowChanged(row, 4, {PreviewIconsRole, Qt::EditRole});
    }
}

void DataModel::readSettingsOncePerTurn() const
{
    // A burst already open covers the rest of this turn, so a repaint that loads many thumbnails
    // shares one.
    if (m_turnBurst)
        return;
    m_turnBurst = std::make_unique<HelperClass::ReadBurst>();
    // A zero timer fires once control is back in the event loop, which ends the burst; settings
    // changed later are then read afresh.
    QTimer::singleShot(0, this, [this] { m_turnBurst.reset(); });
}

void DataModel::emitRowsChanged(int firstRow, int lastRow)
{
    // The range is clamped to the table: with 10 rows, 5 to 20 becomes 5 to 9. In an empty table
    // the last row becomes -1 and nothing is sent. No roles are named, which tells views that all
    // may have changed.
    firstRow = qMax(firstRow, 0);
    lastRow = qMin(lastRow, rowCount() - 1);
    if (firstRow <= lastRow)
        emit dataChanged(index(firstRow, 0), index(lastRow, columnCount() - 1));
}

void DataModel::emitRowChanged(int row, int lastColumn, const QVector<int> &roles)
{
    emit dataChanged(index(row, 0), index(row, lastColumn), roles);
}

bool DataModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // An invalid value would read as false or 0 and clear a flag, so it is refused before any
    // record is touched.
    if (!index.isValid() || !value.isValid())
        return false;
    AssetClass *asset = getAssetByRowNr(index.row());
    if (!asset)
        return false;

    switch (role) {
    case Qt::EditRole: // queue toggle
        // Nothing changes when the state is already as asked or the file is downloaded; the write
        // still counts as handled, but no signal goes out.
        if (value.toBool() == asset->getFileQueedStatus() || asset->getFileDownloadedStatus())
            return true;
        if (value.toBool()) {
            // The store decides whether the asset may be queued. Its refusal also returns true
            // without a signal.
            if (!DataClass::getSingleInstance()->tryAddingAssetToQuee(asset))
                return true;
        } else {
            asset->setFileQueedStatus(false);
            asset->setFilePausedStatus(false);
        }
        // The signal below should name the role whose value changed, not the edit role that asked
        // for it.
        role = QueuedRole;
        break;
    case ProgressRole:
        // Any progress written here takes the asset out of the queue, whereas the side list's
        // proxy does so only at 100.
        asset->setFileQueedStatus(false);
        asset->checkDownloadedState(false);
        asset->setProgress(quint32(value.toInt()));
        role = QueuedRole;
        break;
    case QueuedRole: asset->setFilePausedStatus(value.toBool()); break;
    case OwnedRole: asset->setFileOwnedStatus(value.toBool()); break;
    case DownloadedRole: asset->setFileDownloadedStatus(value.toBool()); break;
    // Always announced: the editor has usually written the flag on the record already.
    case FavoriteRole: asset->setFileFavoriteStatus(value.toBool()); break;
    default: return false;
    }
    // Spans all six columns, as price, status and other texts are derived from the flags written
    // above.
    emitRowChanged(index.row(), 5, {Qt::DisplayRole, Qt::EditRole, role});
    return true;
}
