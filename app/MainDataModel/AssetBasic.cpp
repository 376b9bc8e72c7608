#include "AssetBasic.h"

#include "AssetDates.h"
#include "JsonRead.h"

#include <QJsonArray>

#include <atomic>

namespace {
const QString kPostId = QStringLiteral("post_id");
const QString kMongoId = QStringLiteral("mongo_id");
const QString kPrice = QStringLiteral("price");
const QString kPostEditDate = QStringLiteral("postEditDate");
const QString kTitle = QStringLiteral("title");
const QString kPostDescription = QStringLiteral("postDescription");
const QString kModelPolys = QStringLiteral("modelPolys");
const QString kModelType = QStringLiteral("modelType");
const QString kModelMesh = QStringLiteral("modelMesh");
const QString kCategoryList = QStringLiteral("taxonomyCategoryList");
const QString kTagsList = QStringLiteral("taxonomyTagsList");

// Records may be filled off the GUI thread (a cache read), so the count is atomic.
std::atomic<quint64> g_tagListsRevision{0};

// The id lists never hold a value twice.
void pushUnique(QList<qint64>& ids, qint64 id)
{
    if (!ids.contains(id))
        ids.append(id);
}

// An array replaces the list by its whole numbers; anything else leaves it.
void readIdArray(const QJsonValue& value, QList<qint64>& ids)
{
    if (!value.isArray())
        return;
    ids.clear();
    qint64 id = 0;
    for (const QJsonValue& element : value.toArray()) {
        if (readJsonWholeNumber(element, &id))
            pushUnique(ids, id);
    }
}

QJsonArray idArray(const QList<qint64>& ids)
{
    QJsonArray array;
    for (qint64 id : ids)
        array.append(id);
    return array;
}

} // namespace

AssetBasic::AssetBasic(QObject* parent)
    : AssetDecorator(parent)
{
}

AssetBasic::~AssetBasic() = default;

void AssetBasic::setPostEditDate(const QString& date)
{
    m_postEditDate = date;
    m_postEditDateSeconds = assetDateSeconds(date);
}

void AssetBasic::pushCategoryId(const qint64& id)
{
    pushUnique(m_categoryIds, id);
}

void AssetBasic::pushTagsId(const qint64& id)
{
    pushUnique(m_tagIds, id);
    ++g_tagListsRevision;
}

quint64 AssetBasic::tagListsRevision()
{
    return g_tagListsRevision.load();
}

void AssetBasic::setPostStatus(const QString& status)
{
    if (status.compare(QLatin1String("publish"), Qt::CaseInsensitive) == 0)
        m_postStatus = 1;
    else if (status.compare(QLatin1String("pending"), Qt::CaseInsensitive) == 0)
        m_postStatus = 2;
    else
        m_postStatus = 0;
}

void AssetBasic::setModelType(const QString& type)
{
    static const char* const names[] = {"scan", "model", "material", "bundle"};
    for (int i = 0; i < 4; ++i) {
        if (type.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0) {
            m_modelType = ModelType(i + 1);
            return;
        }
    }
    m_modelType = UNKNOWN;
}

void AssetBasic::setModelType(qint64 type)
{
    m_modelType = (type >= SCAN && type <= BUNDLE) ? ModelType(type) : UNKNOWN;
}

QString AssetBasic::getModelTypeString() const
{
    switch (m_modelType) {
    case SCAN: return QStringLiteral("SCAN");
    case MODEL: return QStringLiteral("MODEL");
    case MATERIAL: return QStringLiteral("MATERIAL");
    case BUNDLE: return QStringLiteral("BUNDLE");
    case UNKNOWN: break;
    }
    return QStringLiteral("UNKNOWN");
}

QJsonObject& AssetBasic::getBasicJsonFormat()
{
    m_basicJson = QJsonObject{
        {kPostId, m_postId},
        {kMongoId, m_mongoId},
        {kPrice, m_price},
        {kPostEditDate, m_postEditDate},
        {kTitle, m_title},
        {kPostDescription, m_description},
        {kModelPolys, m_polycount},
        {kModelType, qint64(m_modelType)},
        {kModelMesh, m_mesh},
        {kCategoryList, idArray(m_categoryIds)},
        {kTagsList, idArray(m_tagIds)},
    };
    return m_basicJson;
}

bool AssetBasic::setBasicFromJson(const QJsonObject& object)
{
    if (object.isEmpty())
        return false;

    qint64 number = 0;
    // The server's post id wins over a cached one.
    if (m_postId == 0 && readJsonWholeNumber(object.value(kPostId), &number))
        m_postId = number;
    readJsonString(object.value(kMongoId), &m_mongoId);
    readJsonNumber(object.value(kPrice), &m_price);
    QString text;
    if (readJsonString(object.value(kPostEditDate), &text))
        setPostEditDate(text);
    readJsonString(object.value(kTitle), &m_title);
    readJsonString(object.value(kPostDescription), &m_description);
    readJsonString(object.value(kModelPolys), &m_polycount);
    const QJsonValue type = object.value(kModelType);
    if (readJsonWholeNumber(type, &number))
        setModelType(number);
    else if (type.isString())
        setModelType(type.toString());
    readJsonString(object.value(kModelMesh), &m_mesh);

    readIdArray(object.value(kCategoryList), m_categoryIds);
    readIdArray(object.value(kTagsList), m_tagIds);
    ++g_tagListsRevision;
    return true;
}
