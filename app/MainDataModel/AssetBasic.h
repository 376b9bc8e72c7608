#ifndef ASSETBASIC_H
#define ASSETBASIC_H

#include "AssetDecorator.h"

#include <QList>

struct BasicFields;

// The catalogue post of an asset: ids, price, dates, texts, type, category and
// tag ids and the post status.
class AssetBasic : public AssetDecorator
{
    Q_OBJECT
public:
    enum ModelType : qint64 { UNKNOWN = 0, SCAN = 1, MODEL = 2, MATERIAL = 3, BUNDLE = 4 };

    // No status received from the server (for example a record from the cache file).
    static constexpr quint32 kNoPostStatus = 0xFFFFFFFF;

    explicit AssetBasic(QObject* parent = nullptr);
    ~AssetBasic() override;

    void setPostId(qint64 id) { m_postId = id; }
    qint64 getPostId() const { return m_postId; }
    void setMongoId(const QString& id) { m_mongoId = id; }
    QString getMongoId() const { return m_mongoId; }
    void setPrice(double price) { m_price = price; }
    double getPrice() const { return m_price; }

    // Keeps the text and its seconds since the epoch (0 when it does not fit
    // the server's date pattern).
    void setPostEditDate(const QString& date);
    QString getPostEditDate() const { return m_postEditDate; }
    qint64 getPostEditDateInt() const { return m_postEditDateSeconds; }

    void pushCategoryId(const qint64& id);
    QList<qint64>& getTaxonomyIdList() { return m_categoryIds; }
    const QList<qint64>& getTaxonomyIdList() const { return m_categoryIds; }
    void pushTagsId(const qint64& id);
    // Read only: the store indexes the tag lists and follows their changes
    // through tagListsRevision().
    const QList<qint64>& getTaxonomyTagsIdList() const { return m_tagIds; }
    // Grows with every change of any record's tag id list.
    static quint64 tagListsRevision();

    void setPostTitle(const QString& title) { m_title = title; }
    QString getPostTitle() const { return m_title; }
    void setPostDescription(const QString& description) { m_description = description; }
    QString getPostDescription() const { return m_description; }
    void setModelPolys(const QString& polys) { m_polycount = polys; }
    QString getModelPolys() const { return m_polycount; }
    void setModelMesh(const QString& mesh) { m_mesh = mesh; }
    QString getModelMesh() const { return m_mesh; }

    // "publish" 1, "pending" 2, any other text 0 (letter case ignored).
    void setPostStatus(const QString& status);
    quint32 getPostStatus() const { return m_postStatus; }

    // "scan", "model", "material", "bundle" in any letter case; anything else UNKNOWN.
    void setModelType(const QString& type);
    // 1 to 4 are kept; any other number is UNKNOWN.
    void setModelType(qint64 type);
    ModelType getModelType() const { return m_modelType; }
    QString getModelTypeString() const;

    QJsonObject& getBasicJsonFormat();
    bool setBasicFromJson(const QJsonObject& object);
    // The same for fields already read (false for an empty object, nothing changed).
    bool setBasicFromFields(BasicFields&& fields);

private:
    QJsonObject m_basicJson;
    qint64 m_postId = 0;
    QString m_mongoId = QStringLiteral("0");
    double m_price = 0.0;
    QString m_postEditDate;
    qint64 m_postEditDateSeconds = 0;
    QList<qint64> m_categoryIds;
    QList<qint64> m_tagIds;
    QString m_title;
    QString m_description;
    QString m_polycount;
    ModelType m_modelType = UNKNOWN;
    QString m_mesh;
    quint32 m_postStatus = kNoPostStatus;
};

#endif // ASSETBASIC_H
