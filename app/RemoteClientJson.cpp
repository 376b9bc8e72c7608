#include "RemoteClientJson.h"

#include "AssetClass.h"
#include "DataClass.h"
#include "DataModel.h"
#include "JsonRead.h"
#include "RegistryHelperClass.h"

#include <QSet>
#include <QThreadPool>
#include <climits>
#include <memory>
#include <QStringView>

namespace
{
enum ReplyKind {
    KindNotJson = -1,
    KindStructureError = -3,
    KindServerFailure = -4,
    KindUnknownData = -5,
    KindErrorObject = -6,
    KindCategories = 1,
    KindFiles = 2,
    KindPosts = 3,
    KindDetails = 4,
    KindImages = 5,
    KindLogin = 6,
    KindCategoryRelations = 7,
    KindTags = 8,
    KindTagRelations = 9,
    KindBalance = 11,
    KindBuy = 12,
    KindOwned = 13,
};

double decimalNumber(const QString& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? value : 0.0;
}

const QString kFiles = QStringLiteral("files");
const QString kCategoriesList = QStringLiteral("categoriesList");
const QString kPosts = QStringLiteral("posts");
const QString kCategoriesRelation = QStringLiteral("categoriesRelation");
const QString kTagsList = QStringLiteral("tagsList");
const QString kTagsRelation = QStringLiteral("tagsRelation");
const QString kDetails = QStringLiteral("details");
const QString kImages = QStringLiteral("images");
const QString kAssetId = QStringLiteral("asset_id");
const QString kBalance = QStringLiteral("balance");
const QString kOwnedAssets = QStringLiteral("ownedAssets");
const QString kAuth = QStringLiteral("auth");
const QString kError = QStringLiteral("error");
const QString kPostId = QStringLiteral("post_id");

// The members of one of the small objects that a reply's arrays hold by the
// hundred thousand, looked up by Latin-1 key without building a QString per key.
class ReplyElement
{
public:
    explicit ReplyElement(const QJsonObject& object)
        : m_members(object)
    {
    }
    // False, leaving *value as it was, when the object has no such member.
    bool find(QLatin1String key, QJsonValue* value) const
    {
        const auto member = m_members.constFind(key);
        if (member == m_members.constEnd())
            return false;
        *value = member.value();
        return true;
    }

private:
    const QJsonObject m_members;
};

// The table rows whose shown values one reply changed: announced with one
// signal when the reply has been read, over the range that holds them all.
class ChangedRows
{
public:
    explicit ChangedRows(DataModel* model)
        : m_model(model)
    {
    }
    ~ChangedRows()
    {
        if (m_model && m_last >= 0)
            m_model->emitRowsChanged(m_first, m_last);
    }
    ChangedRows(const ChangedRows&) = delete;
    ChangedRows& operator=(const ChangedRows&) = delete;
    void add(int row)
    {
        if (row < 0)
            return;
        m_first = qMin(m_first, row);
        m_last = qMax(m_last, row);
    }

private:
    DataModel* m_model;
    int m_first = INT_MAX;
    int m_last = -1;
};
} // namespace

RemoteClientJson::RemoteClientJson(QByteArray reply, DataModel* model)
    : m_model(model)
    , m_document(QJsonDocument::fromJson(reply))
    , m_large(reply.size() >= 1024 * 1024)
{
}

RemoteClientJson::~RemoteClientJson()
{
    if (!m_large || m_document.isNull())
        return;
    // Values handed out of the document share nothing with it once read (the
    // store copied them into its records), so this is its last holder.
    // The global pool: the application waits for its work before it goes.
    auto document = std::make_shared<QJsonDocument>(std::move(m_document));
    QThreadPool::globalInstance()->start([document] { *document = QJsonDocument(); });
}

bool RemoteClientJson::isOk() const
{
    return !m_document.isNull();
}

QString RemoteClientJson::getErrorString()
{
    return m_errorString;
}

int RemoteClientJson::Start()
{
    if (!isOk())
        return KindNotJson;
    if (m_document.isArray())
        return read(m_document.array());
    return read(m_document.object());
}

int RemoteClientJson::read(const QJsonArray&)
{
    return KindStructureError;
}

bool RemoteClientJson::parseSuccessStruct(const QJsonObject& json, QJsonObject& data)
{
    const auto success = json.constFind(QStringLiteral("success"));
    if (success == json.constEnd()) {
        m_errorString = QStringLiteral("ERROR: Unknown srv msg [no:field::succes]");
        m_envelopeKind = KindStructureError;
        return false;
    }
    const auto payload = json.constFind(QStringLiteral("data"));
    if (*success != QJsonValue(true)) {
        if (payload != json.constEnd()) {
            m_errorString = QStringLiteral("ERROR: Server returned error string");
            m_envelopeKind = KindServerFailure;
        } else {
            m_envelopeKind = KindStructureError;
        }
        return false;
    }
    if (payload == json.constEnd()) {
        m_errorString = QStringLiteral("ERROR: Srv msg incomplete [no:field::data]");
        m_envelopeKind = KindStructureError;
        return false;
    }
    if (payload->isArray()) {
        m_errorString = QStringLiteral("ERROR: Wanted [data:object] got [data:array]");
        m_envelopeKind = KindStructureError;
        return false;
    }
    data = payload->toObject();
    return true;
}

int RemoteClientJson::read(const QJsonObject& json)
{
    m_errorString.clear();
    QJsonObject data;
    if (!parseSuccessStruct(json, data))
        return m_envelopeKind;

    if (data.contains(kFiles))
        return getJsonFileList(data), KindFiles;
    if (data.contains(kCategoriesList))
        return getJsonTreeList(data), KindCategories;
    if (data.contains(kPosts))
        return getJsonPostsList(data), KindPosts;
    if (data.contains(kCategoriesRelation))
        return getJsonCatRelationList(data), KindCategoryRelations;
    if (data.contains(kTagsList))
        return getJsonTagsList(data), KindTags;
    if (data.contains(kTagsRelation))
        return getJsonTagsRelationList(data), KindTagRelations;
    if (data.contains(kDetails))
        return getJsonDetailsList(data), KindDetails;
    if (data.contains(kImages))
        return getJsonImageList(data), KindImages;
    if (data.contains(kAssetId) && data.contains(kBalance))
        return getJsonBuyResult(data), KindBuy;
    if (data.contains(kBalance))
        return getJsonBalance(data), KindBalance;
    if (data.contains(kOwnedAssets))
        return getJsonOwnedList(data), KindOwned;
    if (data.contains(kAuth))
        return getJsonLoginResult(data), KindLogin;
    if (data.contains(kError))
        return KindErrorObject;
    return KindUnknownData;
}

qint32 RemoteClientJson::readInt32(const QJsonValue& value)
{
    qint64 number = 0;
    if (!readJsonWholeNumber(value, &number) || number < std::numeric_limits<qint32>::min()
        || number > std::numeric_limits<qint32>::max())
        return 0;
    return qint32(number);
}

qint64 RemoteClientJson::readInt64(const QJsonValue& value)
{
    qint64 number = 0;
    return readJsonWholeNumber(value, &number) ? number : 0;
}

QString RemoteClientJson::readText(const QJsonValue& value)
{
    return value.isString() ? value.toString() : QString();
}

bool RemoteClientJson::getJsonFileList(const QJsonObject& data)
{
    const QJsonValue files = data.value(kFiles);
    if (!files.isArray())
        return false;
    DataClass* store = DataClass::getSingleInstance();
    const QJsonArray array = files.toArray();
    // Each file's check asks for the folders; read them from the store once.
    const HelperClass::ReadBurst burst;
    const AssetFile::ExtractFolderScan scan;
    ChangedRows changed(m_model);
    for (int i = 0; i < array.size(); ++i) {
        const QJsonValue element = array.at(i);
        if (!element.isObject())
            continue;
        const ReplyElement file(element.toObject());
        QJsonValue id;
        if (!file.find(QLatin1String("_id"), &id) || !id.isString())
            continue;
        // One look-up gives the row and the record.
        const int position = store->getAssetPositionByMongoId(id.toString());
        if (position < 0)
            continue;
        AssetClass* asset = store->getAssetsList()->at(position);
        changed.add(position);
        QJsonValue value;
        if (file.find(QLatin1String("chunkSize"), &value))
            asset->setChunksSize(quint64(qint64(readInt32(value))));
        asset->setFileUploadDate(file.find(QLatin1String("uploadDate"), &value) ? readText(value)
                                                                                 : QStringLiteral("0"));
        // 64-bit: a file of 2 GiB or more must keep its size (and stay downloadable).
        if (file.find(QLatin1String("length"), &value))
            asset->setFileSize(readInt64(value));
        asset->setFileMd5(file.find(QLatin1String("md5"), &value) ? readText(value) : QStringLiteral("0"));
        asset->setFileFullName(file.find(QLatin1String("filename"), &value)
                                   ? readText(value)
                                   : QStringLiteral("unknownFileName_%1.fbx").arg(i),
                               true);
        asset->checkDownloadedState(true);
    }
    return true;
}

bool RemoteClientJson::readTerms(const QJsonObject& data, const QString& member, bool categories)
{
    const QJsonValue list = data.value(member);
    if (!list.isArray())
        return false;
    DataClass* store = DataClass::getSingleInstance();
    return store->unwrappTaxonomyList(list.toArray(), categories ? store->getCategoriesList() : store->getTagsList(),
                                      categories);
}

bool RemoteClientJson::getJsonTreeList(const QJsonObject& data)
{
    return readTerms(data, kCategoriesList, true);
}

bool RemoteClientJson::getJsonTagsList(const QJsonObject& data)
{
    return readTerms(data, kTagsList, false);
}

bool RemoteClientJson::getJsonPostsList(const QJsonObject& data)
{
    const QJsonValue posts = data.value(kPosts);
    if (!posts.isArray())
        return false;
    DataClass* store = DataClass::getSingleInstance();
    // A reload replaces the records: the queue of this run goes over to the new
    // ones, as the remembered queue of the last run does.
    QSet<qint64> queued;
    QSet<qint64> paused;
    for (const AssetClass* asset : qAsConst(*store->getAssetsList())) {
        if (asset->getFileQueedStatus())
            queued.insert(asset->getPostId());
        if (asset->getFilePausedStatus())
            paused.insert(asset->getPostId());
    }
    if (m_model)
        m_model->setModelBeginReset();
    else
        store->getAssetsList()->clear();
    store->resetMongoHashList();

    for (const QJsonValue element : posts.toArray()) {
        if (!element.isObject())
            continue;
        const ReplyElement post(element.toObject());
        QJsonValue value;
        if (!post.find(QLatin1String("post_id"), &value))
            continue;
        auto* asset = new AssetClass(store);
        asset->setPostId(readInt32(value));
        if (store->wasInFavoriteList(asset->getPostId()))
            asset->setFileFavoriteStatus(true);
        if (store->wasInQueedList(asset->getPostId()) || queued.contains(asset->getPostId()))
            asset->setFileQueedStatus(true);
        if (paused.contains(asset->getPostId()))
            asset->setFilePausedStatus(true);
        if (post.find(QLatin1String("title"), &value))
            asset->setPostTitle(readText(value));
        if (post.find(QLatin1String("mongo_id"), &value))
            asset->setMongoId(readText(value));
        if (post.find(QLatin1String("thumbnail"), &value))
            asset->setThumbnail(readText(value));
        if (post.find(QLatin1String("post_status"), &value))
            asset->setPostStatus(readText(value));
        if (post.find(QLatin1String("post_date"), &value))
            asset->setPostEditDate(readText(value));
        store->appendAsset(asset);
    }
    if (m_model)
        m_model->setModelEndReset();
    return true;
}

bool RemoteClientJson::readRelations(const QJsonObject& data, const char* member, bool categories)
{
    const QJsonValue relations = data.value(QLatin1String(member));
    if (!relations.isArray())
        return false;
    DataClass* store = DataClass::getSingleInstance();
    ChangedRows changed(m_model);
    for (const QJsonValue element : relations.toArray()) {
        if (!element.isObject())
            continue;
        const ReplyElement relation(element.toObject());
        QJsonValue objectId;
        QJsonValue termId;
        if (!relation.find(QLatin1String("object_id"), &objectId)
            || !relation.find(QLatin1String("term_taxonomy_id"), &termId))
            continue;
        const int position = store->getAssetPositionByPostId(readInt32(objectId));
        if (position < 0)
            continue;
        AssetClass* asset = store->getAssetsList()->at(position);
        changed.add(position);
        if (categories)
            asset->pushCategoryId(readInt32(termId));
        else
            asset->pushTagsId(readInt32(termId));
    }
    return true;
}

bool RemoteClientJson::getJsonCatRelationList(const QJsonObject& data)
{
    return readRelations(data, "categoriesRelation", true);
}

bool RemoteClientJson::getJsonTagsRelationList(const QJsonObject& data)
{
    return readRelations(data, "tagsRelation", false);
}

namespace
{
enum class MetaField { None, Description, Polycount, Type, Mesh, Price };

// Which property a meta key names, letter case ignored. A catalogue sends
// several meta entries per post: only names of the key's length are compared
// (a case-insensitive match needs equal lengths), and the server's usual
// spelling is matched exactly before letter case is folded.
MetaField metaField(const QString& key)
{
    static const struct {
        QLatin1String name;
        MetaField field;
    } fields[] = {
        {QLatin1String("_manager_description"), MetaField::Description},
        {QLatin1String("_polycount_value"), MetaField::Polycount},
        {QLatin1String("_asset_type_value"), MetaField::Type},
        {QLatin1String("_asset_mesh_value"), MetaField::Mesh},
        {QLatin1String("_asset_price"), MetaField::Price},
    };
    for (const auto& f : fields) {
        if (key.size() == f.name.size() && (key == f.name || key.compare(f.name, Qt::CaseInsensitive) == 0))
            return f.field;
    }
    return MetaField::None;
}
} // namespace

bool RemoteClientJson::getJsonDetailsList(const QJsonObject& data)
{
    const QJsonValue details = data.value(kDetails);
    if (!details.isArray())
        return false;
    DataClass* store = DataClass::getSingleInstance();
    ChangedRows changed(m_model);
    for (const QJsonValue element : details.toArray()) {
        if (!element.isObject())
            continue;
        const ReplyElement meta(element.toObject());
        QJsonValue postId;
        QJsonValue key;
        QJsonValue value;
        if (!meta.find(QLatin1String("post_id"), &postId) || !postId.isDouble()
            || !meta.find(QLatin1String("meta_key"), &key) || !meta.find(QLatin1String("meta_value"), &value))
            continue;
        // A key the client ignores needs neither the asset nor the value.
        const MetaField field = metaField(readText(key));
        if (field == MetaField::None)
            continue;
        const int position = store->getAssetPositionByPostId(readInt32(postId));
        if (position < 0)
            continue;
        AssetClass* asset = store->getAssetsList()->at(position);
        changed.add(position);
        const QString metaValue = readText(value);
        switch (field) {
        case MetaField::Description: asset->setPostDescription(metaValue); break;
        case MetaField::Polycount: asset->setModelPolys(metaValue); break;
        case MetaField::Type: asset->setModelType(metaValue); break;
        case MetaField::Mesh: asset->setModelMesh(metaValue); break;
        case MetaField::Price: asset->setPrice(decimalNumber(metaValue)); break;
        case MetaField::None: break;
        }
    }
    return true;
}

bool RemoteClientJson::getJsonImageList(const QJsonObject& data)
{
    const QJsonValue images = data.value(kImages);
    if (!images.isArray())
        return false;
    static const QString kGuid = QStringLiteral("guid");
    DataClass* store = DataClass::getSingleInstance();
    store->clearImageList();
    for (const QJsonValue element : images.toArray()) {
        const QJsonObject image = element.toObject();
        const auto guid = image.constFind(kGuid);
        if (guid != image.constEnd())
            store->pushImageNameToList(
                AssetDecorator::renditionName(readText(*guid), AssetDecorator::getPreviewStdSize()));
    }
    return true;
}

bool RemoteClientJson::getJsonBuyResult(const QJsonObject& data)
{
    const QJsonValue assetId = data.value(kAssetId);
    if (!assetId.isString())
        return false;
    DataClass::getSingleInstance()->addClientOwnedAsset(assetId.toString(), true);
    return getJsonBalance(data);
}

bool RemoteClientJson::getJsonBalance(const QJsonObject& data)
{
    const QJsonValue balance = data.value(kBalance);
    if (!balance.isString())
        return false;
    const QJsonValue subscribed = data.value(QStringLiteral("subscribed"));
    DataClass* store = DataClass::getSingleInstance();
    store->setClientSubscription(subscribed.isBool() && subscribed.toBool());
    store->setClientBalance(decimalNumber(balance.toString()));
    return true;
}

bool RemoteClientJson::getJsonOwnedList(const QJsonObject& data)
{
    const QJsonValue owned = data.value(kOwnedAssets);
    if (!owned.isArray())
        return false;
    DataClass* store = DataClass::getSingleInstance();
    ChangedRows changed(m_model);
    for (const QJsonValue element : owned.toArray()) {
        quint64 postId = 0;
        if (element.isObject() && readJsonUnsigned(element.toObject().value(kPostId), &postId)) {
            store->addClientOwnedAsset(postId, false);
            changed.add(store->getAssetPositionByPostId(qint64(postId)));
        }
    }
    return true;
}

bool RemoteClientJson::getJsonLoginResult(const QJsonObject& data)
{
    DataClass* store = DataClass::getSingleInstance();
    const QJsonValue auth = data.value(kAuth);
    if (auth == QJsonValue(false)) {
        store->setAuthorisationKey(QString(), readText(data.value(kError)));
        return true;
    }
    const auto role = data.constFind(QStringLiteral("user_role"));
    if (role != data.constEnd())
        store->setUserType(readText(*role).compare(QLatin1String("admin"), Qt::CaseInsensitive) == 0
                               ? DataClass::AdminUser
                               : DataClass::RegularUser);
    store->setAuthorisationKey(readText(auth), QString());
    return true;
}
