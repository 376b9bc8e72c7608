/*
 * Holds the basic data of one asset record and moves it to and from JSON. Reading goes through
 * setBasicFromJson, which has the object parsed into optional fields, to setBasicFromFields, which
 * overwrites only what those fields carry. Writing goes through getBasicJsonFormat, which uses the
 * same id lists and type number. All records share one atomic revision count, raised when tag ids
 * are pushed or fields are taken in, so a reader can compare two values to learn that tag lists
 * may have changed.
 */
#include "AssetBasic.h"

#include "AssetDates.h"
#include "AssetFields.h"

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

// An array replaces the list by its whole numbers, each once.
void replaceIds(QList<qint64>& ids, const QList<qint64>& read)
{
    // The first appearance sets the order: 5, 5, 7 becomes 5, 7. An empty list read leaves the
    // record with no ids.
    ids.clear();
    for (qint64 id : read)
        pushUnique(ids, id);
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
    // The seconds are derived from the text, so the two must change together.
    m_postEditDateSeconds = assetDateSeconds(date);
}

void AssetBasic::pushCategoryId(const qint64& id)
{
    pushUnique(m_categoryIds, id);
}

void AssetBasic::pushTagsId(const qint64& id)
{
    pushUnique(m_tagIds, id);
    // Counts even when the id was already in the list, so a new revision means a possible change,
    // not a certain one.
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
            // The position gives the enum value: "material" at i = 2 becomes ModelType(3). The
            // names must therefore stay in the enum's order.
            m_modelType = ModelType(i + 1);
            return;
        }
    }
    m_modelType = UNKNOWN;
}

void AssetBasic::setModelType(qint64 type)
{
    // The range is checked before the cast, so a number outside it becomes UNKNOWN.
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
    // Rebuilt on every call into the member, so a reference from an earlier call shows the new
    // content too.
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
    return setBasicFromFields(basicFieldsOf(object));
}

bool AssetBasic::setBasicFromFields(BasicFields&& fields)
{
    // Leaves before anything is touched, so the record and the revision stay as they were.
    if (fields.empty)
        return false;

    // The server's post id wins over a cached one.
    if (m_postId == 0 && fields.postId)
        m_postId = *fields.postId;
    if (fields.mongoId)
        m_mongoId = std::move(*fields.mongoId);
    if (fields.price)
        m_price = *fields.price;
    if (fields.postEditDate) {
        m_postEditDate = std::move(*fields.postEditDate);
        // The seconds arrive with the fields, so the date text is not converted again here.
        m_postEditDateSeconds = fields.postEditDateSeconds;
    }
    if (fields.title)
        m_title = std::move(*fields.title);
    if (fields.description)
        m_description = std::move(*fields.description);
    if (fields.polys)
        m_polycount = std::move(*fields.polys);
    // The number wins when both forms are present.
    if (fields.typeNumber)
        setModelType(*fields.typeNumber);
    else if (fields.typeText)
        setModelType(*fields.typeText);
    if (fields.mesh)
        m_mesh = std::move(*fields.mesh);
    if (fields.categoryIds)
        replaceIds(m_categoryIds, *fields.categoryIds);
    if (fields.tagIds)
        replaceIds(m_tagIds, *fields.tagIds);
    // Raised for every non-empty set of fields, even one without tag ids.
    ++g_tagListsRevision;
    return true;
}
