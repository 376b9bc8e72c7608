#ifndef DATAMODEL_H
#define DATAMODEL_H

#include "AssetModelRole.h"
#include "RegistryHelperClass.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QList>
#include <QNetworkRequest>
#include <QSet>
#include <QString>

#include <memory>

class AssetClass;
class QNetworkAccessManager;
class QNetworkReply;

// The table through which every view sees the catalogue: one row per asset of the
// store's list, six display columns and the AssetModelRole values. It also keeps
// the image cache: thumbnails and previews come from the cache folder, or over
// HTTPS from the shop's web site into it, and are kept on the asset record.
class DataModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // What an image request carries, so that its reply finds the asset it was
    // made for even when the rows have moved meanwhile.
    enum ImageRequestAttribute
    {
        ImageKindAttribute = QNetworkRequest::User + 1, // ThumbnailImage or PreviewImage
        ImageDocumentIdAttribute,      // the asset's document id
        ImagePreviewNumberAttribute,   // the position in the preview file list
        ImageFileNameAttribute,        // the image's name on the web site
    };
    enum ImageKind
    {
        ThumbnailImage = 1,
        PreviewImage = 2,
    };

    explicit DataModel(QObject *parent = nullptr);
    ~DataModel() override;

    // Connects the model to the store and to its own image replies.
    void setDataModel();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The asset of a row; null for a row outside the list.
    AssetClass *getAssetByRowNr(int row) const;
    // The first row of an asset with that post id, -1 when none.
    int getRowNrByAssetPostID(qint64 postId) const;

    // Tiles show shorter titles than the list.
    void setIconViewVisible(bool visible);
    int getTitleLength() const { return m_titleLength; }
    // The part of a title that column 0 shows; *cut tells whether "..." follows it.
    QStringView shownTitle(const QString &title, bool *cut) const;

    // Announces that the records of these rows changed (every column, every
    // role): a reply that changes what rows show calls it once.
    void emitRowsChanged(int firstRow, int lastRow);

    // Brackets a refill of the store's asset list; the begin empties the list.
    void setModelBeginReset();
    void setModelEndReset();

    // Also carries the full-size preview requests of the details panel.
    // Its requests start from the process's TLS defaults: they stand once this returns.
    QNetworkAccessManager *getNetworkManager() const;

    // A price as the tiles and the details panel show it: the shortest form of the
    // number (7.5c, 4.99c, 12c), never rounded to whole credits.
    static QString creditsText(double price);
    // The asset's tool tip, headed by its download note when it has one.
    static QString toolTipText(const AssetClass *asset);

    // Image cache files in the cache folder; empty when the asset's document id
    // or the image's suffix cannot make a file name.
    static QString thumbnailCacheFile(const AssetClass *asset);
    static QString previewCacheFile(AssetClass *asset, int previewNumber);

signals:
    void fillImageList(qulonglong pt, const QList<QString> *list) const;

public slots:
    void previewFill(qulonglong objectId, const QList<QString> *list);
    void assetBought(qlonglong thePostId);
    void resourceLoaded(QNetworkReply *reply);

private:
    QVariant displayText(AssetClass *asset, int column) const;
    QVariant thumbnail(AssetClass *asset, int row) const;
    QVariant previewIcons(AssetClass *asset) const;
    void requestImage(const QString &name, int kind, const AssetClass *asset, int row, int previewNumber) const;
    void emitRowChanged(int row, int lastColumn, const QVector<int> &roles);
    void readSettingsOncePerTurn() const;
    // Whether the asset still asks for the picture of that name.
    static bool awaits(AssetClass *asset, int kind, const QString &name, int previewNumber);
    void attachPicture(int row, AssetClass *asset, int kind, const QIcon &icon);

    QNetworkAccessManager *m_manager = nullptr;
    // The tiles a paint shows for the first time, and the replies one turn of the
    // event loop handles, each name a file in the cache folder, a stored setting:
    // it is read once per turn, not once per picture.
    mutable std::unique_ptr<HelperClass::ReadBurst> m_turnBurst;
    // Previews being downloaded: repeated reads of the preview role before the
    // replies arrive must not fetch (and attach) the same image twice.
    mutable QSet<QString> m_previewsInFlight;
    int m_titleLength = 40;
};

#endif // DATAMODEL_H
