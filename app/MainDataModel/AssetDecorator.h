#ifndef ASSETDECORATOR_H
#define ASSETDECORATOR_H

#include <QIcon>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

struct DecoratorFields;

// The image layer of an asset record: the names of its thumbnail and preview
// renditions on the shop's web server and the images loaded for them.
class AssetDecorator : public QObject
{
    Q_OBJECT
public:
    explicit AssetDecorator(QObject* parent = nullptr);
    ~AssetDecorator() override;

    // Derives name and extension from a server path: chair.large.jpg gives
    // chair.large-150x150.jpg and jpg.
    void setThumbnail(const QString& serverPath);
    void setThumbnailName(const QString& name) { m_thumbnailName = name; }
    QString getThumbnailName() const { return m_thumbnailName; }
    void setThumbnailExtension(const QString& extension) { m_thumbnailExtension = extension; }
    QString getThumbnailExtension() const { return m_thumbnailExtension; }
    void setThumbnail(const QIcon& icon) { m_thumbnail = icon; }
    QIcon getThumbnail() const { return m_thumbnail; }

    // With append false the list is replaced, with true the names are added.
    void setPreviewsFileList(QList<QString> names, bool append);
    QList<QString>& getPreviewsFileList() { return m_previewFileNames; }
    void setSinglePreview(const QIcon& icon) { m_previewIcons.append(icon); }
    QList<QIcon>& getPreviewsIconsList() { return m_previewIcons; }
    void removeImages();

    QJsonObject& getDecoratorJsonFormat();
    bool setDecoratorFromJson(const QJsonObject& object);
    // The same for fields already read (false for an empty object, nothing changed).
    bool setDecoratorFromFields(DecoratorFields&& fields);

    static const QString& getThumbnailStdSize();
    static const QString& getPreviewStdSize();
    // Shown while an asset has no thumbnail; a failed load is retried on the next call.
    static QIcon getThumbnailReplacement();

    // The server's image path turned into the name of one rendition:
    // complete base name + infix + last suffix.
    static QString renditionName(const QString& serverPath, const QString& infix);

private:
    QJsonObject m_decoratorJson;
    QString m_thumbnailName;
    QString m_thumbnailExtension;
    QIcon m_thumbnail;
    QList<QIcon> m_previewIcons;
    QList<QString> m_previewFileNames;
};

#endif // ASSETDECORATOR_H
