/*
 * Turns one server reply into changes of the shared DataClass store. The constructor parses the
 * bytes, Start() checks the envelope, and read() hands "data" to one handler, whose kind goes back
 * to the caller. The bulk handlers walk simdjson elements through Members and find records by
 * position in the store's asset list; the small ones work on a Qt JSON copy. Files, relations and
 * details only update assets that are already listed, so the posts must have been read before
 * them. Changed rows are gathered while a handler runs and announced once at its end.
 */
#include "RemoteClientJson.h"

#include "AssetClass.h"
#include "DataClass.h"
#include "DataModel.h"
#include "JsonDomRead.h"
#include "JsonRead.h"
#include "RegistryHelperClass.h"

#include <QJsonArray>
#include <QSet>

#include <array>
#include <climits>
#include <limits>
#include <optional>

namespace dom = simdjson::dom;
using namespace JsonDom;

namespace
{
// The positive values equal the ClientJsonCommand codes, so a kind can be compared with the
// command that was sent. 10 is left out because that step is local and gets no reply. The negative
// values are failures: -1 comes from parsing, -3 and -4 from the envelope, -5 and -6 from the
// content of "data".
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

const QString kAssetId = QStringLiteral("asset_id");
const QString kBalance = QStringLiteral("balance");
const QString kOwnedAssets = QStringLiteral("ownedAssets");
const QString kAuth = QStringLiteral("auth");
const QString kError = QStringLiteral("error");
const QString kPostId = QStringLiteral("post_id");
const QString kImages = QStringLiteral("images");

// The members of one of the small objects that a reply's lists hold by the
// hundred thousand, read in one pass over it: of the N keys asked for, the
// value of each one present (of a key given twice the last, as Qt keeps it).
template <size_t N>
class Members
{
public:
    // The element must be an object, since the conversion to dom::object fails on another type;
    // callers test is_object() first. The position of a key in the array is the index its value is
    // read by, so the array and the caller's enum must keep the same order. A repeated key
    // overwrites the earlier value, and the break ends only the search among the keys, not the
    // pass over the members.
    Members(dom::element element, const std::array<std::string_view, N>& keys)
    {
        for (dom::key_value_pair member : dom::object(element)) {
            for (size_t k = 0; k < N; ++k) {
                if (member.key == keys[k]) {
                    m_values[k] = member.value;
                    break;
                }
            }
        }
    }
    // An empty optional means the key was absent; a JSON null is present and holds a value. Test
    // it before dereferencing.
    const std::optional<dom::element>& operator[](size_t k) const { return m_values[k]; }

private:
    std::array<std::optional<dom::element>, N> m_values;
};

// The wire's number rules: a 32-bit field holds a whole number in range, and
// anything else reads as 0; a text field reads a non-string as an empty text.
qint32 int32Of(dom::element value)
{
    // Out-of-range numbers are dropped rather than wrapped: 3000000000 reads as 0, not as
    // -1294967296. Use int64Of for fields that may exceed 2147483647.
    const std::optional<qint64> number = wholeOf(value);
    if (!number || *number < std::numeric_limits<qint32>::min() || *number > std::numeric_limits<qint32>::max())
        return 0;
    return qint32(*number);
}

qint64 int64Of(dom::element value)
{
    return wholeOf(value).value_or(0);
}

QString textIn(dom::element value)
{
    return stringOf(value).value_or(QString());
}

// The table rows whose shown values one reply changed: announced with one
// signal when the reply has been read, over the range that holds them all.
class ChangedRows
{
public:
    explicit ChangedRows(DataModel* model)
        : m_model(model)
    {
    }
    // The signal goes out when the handler's scope ends, so the rows already hold their final
    // values. For rows 7, 3 and 12 it covers 3 to 12, including rows between them that did not
    // change. Without a model, or with no row added, nothing is sent.
    ~ChangedRows()
    {
        if (m_model && m_last >= 0)
            m_model->emitRowsChanged(m_first, m_last);
    }
    ChangedRows(const ChangedRows&) = delete;
    ChangedRows& operator=(const ChangedRows&) = delete;
    void add(int row)
    {
        // Look-ups give a negative position for an unknown asset; it is dropped here so that
        // callers may pass the result on unchecked.
        if (row < 0)
            return;
        m_first = qMin(m_first, row);
        m_last = qMax(m_last, row);
    }

private:
    DataModel* m_model;
    // The start values make the first row added become both ends of the range; m_last stays -1 as
    // the mark of an empty range.
    int m_first = INT_MAX;
    int m_last = -1;
};

enum class MetaField { None, Description, Polycount, Type, Mesh, Price };

// Which property a meta key names, letter case ignored. A catalogue sends
// several meta entries per post, most of them of keys the client ignores: a key
// is compared as its bytes, exactly and then by ASCII letter case, and only a
// key with other than ASCII letters goes through Qt's case folding (which
// matches, say, a long s to an "s").
MetaField metaField(dom::element key)
{
    static const struct {
        std::string_view name;
        MetaField field;
    } fields[] = {
        {"_manager_description", MetaField::Description},
        {"_polycount_value", MetaField::Polycount},
        {"_asset_type_value", MetaField::Type},
        {"_asset_mesh_value", MetaField::Mesh},
        {"_asset_price", MetaField::Price},
    };
    if (!key.is_string())
        return MetaField::None;
    // The view points into the parsed document and copies nothing, which matters for a list where
    // most keys are thrown away.
    const std::string_view text(key);
    bool ascii = true;
    for (const char c : text)
        ascii = ascii && (uchar(c) < 0x80);
    if (!ascii) {
        const QString wide = textOf(text);
        for (const auto& f : fields) {
            const QLatin1String name(f.name.data(), int(f.name.size()));
            if (wide.size() == name.size() && wide.compare(name, Qt::CaseInsensitive) == 0)
                return f.field;
        }
        return MetaField::None;
    }
    // Folds only A to Z, independent of the locale, unlike the C library's tolower.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    for (const auto& f : fields) {
        // Differing lengths settle most comparisons at once, and equal lengths keep the index into
        // f.name below within bounds.
        if (text.size() != f.name.size())
            continue;
        if (text == f.name)
            return f.field;
        bool same = true;
        for (size_t i = 0; same && i < text.size(); ++i)
            same = lower(text[i]) == lower(f.name[i]);
        if (same)
            return f.field;
    }
    return MetaField::None;
}
} // namespace

ReplyParser::ReplyParser() = default;
ReplyParser::~ReplyParser() = default;

void ReplyParser::release()
{
    m_parser.reset();
}

// The state of one parse. The root is only a reference into memory owned by the parser, so both
// live here together and elements must not be used after the reader is gone.
struct RemoteClientJson::Document
{
    // A kept parser is taken for as long as its document is read: a reply read
    // meanwhile (from a nested event loop) parses into a parser of its own.
    std::unique_ptr<dom::parser> parser;
    // Where the parser is given back on destruction; null when the reader was made without one.
    ReplyParser* kept = nullptr;
    dom::element root;
    bool ok = false;
};

RemoteClientJson::RemoteClientJson(const QByteArray& reply, DataModel* model, ReplyParser* kept)
    : m_model(model)
    , m_document(std::make_unique<Document>())
{
    Document& d = *m_document;
    d.kept = kept;
    // Moving the parser out leaves the kept slot null, and that is how a second reader started
    // meanwhile knows to make its own.
    d.parser = kept && kept->m_parser ? std::move(kept->m_parser) : std::make_unique<dom::parser>();
    // Qt's reader takes an object or an array at the top, nothing else.
    d.ok = parseAsQtWould(*d.parser, reply.constData(), size_t(reply.size()), &d.root) == simdjson::SUCCESS
        && (d.root.is_object() || d.root.is_array());
}

RemoteClientJson::~RemoteClientJson()
{
    // The slot is refilled only when it is empty. If a nested reader has finished first, its
    // parser already sits there, and this one is destroyed with the document instead.
    if (m_document->kept && !m_document->kept->m_parser)
        m_document->kept->m_parser = std::move(m_document->parser);
}

bool RemoteClientJson::isOk() const
{
    return m_document->ok;
}

QString RemoteClientJson::getErrorString()
{
    return m_errorString;
}

bool RemoteClientJson::carriesSessionKey() const
{
    // The tests run left to right and each guards the next: the root is converted only once it is
    // known to be an object, and so is "data". The value's type does not matter, so "auth": false
    // counts too.
    dom::element data;
    dom::element auth;
    return isOk() && m_document->root.is_object() && memberOf(dom::object(m_document->root), "data", &data)
        && data.is_object() && memberOf(dom::object(data), "auth", &auth);
}

// Runs the checks from the outside in and touches the store only when the envelope holds. An
// unparsed reply or an array at the top returns before any error text is set, so the kind, not the
// text, tells whether reading failed.
int RemoteClientJson::Start()
{
    if (!isOk())
        return KindNotJson;
    if (m_document->root.is_array())
        return KindStructureError;
    m_errorString.clear();
    dom::element data;
    if (!readEnvelope(dom::object(m_document->root), &data))
        return m_envelopeKind;
    return read(data);
}

// On false, m_envelopeKind holds the kind to return; on true, *data is set and is not an array.
// Another non-object such as "data": "x" passes here and becomes KindUnknownData in read().
bool RemoteClientJson::readEnvelope(const dom::object& reply, dom::element* data)
{
    dom::element success;
    if (!memberOf(reply, "success", &success)) {
        m_errorString = QStringLiteral("ERROR: Unknown srv msg [no:field::succes]");
        m_envelopeKind = KindStructureError;
        return false;
    }
    // Looked up before "success" is judged, because its presence separates a refusal by the server
    // (-4) from a malformed envelope (-3).
    const bool hasData = memberOf(reply, "data", data);
    // Only a JSON true counts as success: 1 or "true" is treated as a failure.
    if (!success.is_bool() || !bool(success)) {
        if (hasData) {
            m_errorString = QStringLiteral("ERROR: Server returned error string");
            m_envelopeKind = KindServerFailure;
        } else {
            m_envelopeKind = KindStructureError;
        }
        return false;
    }
    if (!hasData) {
        m_errorString = QStringLiteral("ERROR: Srv msg incomplete [no:field::data]");
        m_envelopeKind = KindStructureError;
        return false;
    }
    if (data->is_array()) {
        m_errorString = QStringLiteral("ERROR: Wanted [data:object] got [data:array]");
        m_envelopeKind = KindStructureError;
        return false;
    }
    return true;
}

// The order of the tests decides the kind when several known members are present. The handlers'
// bool results are discarded through the comma operator: {"files": 5} changes nothing in the store
// yet still returns KindFiles, so the kind says what was answered, not that anything was stored.
int RemoteClientJson::read(const dom::element& payload)
{
    // "data" of another type reads as an object without members.
    if (!payload.is_object())
        return KindUnknownData;
    enum Key { Files, CategoriesList, Posts, CategoriesRelation, TagsList, TagsRelation, Details,
               Images, AssetId, Balance, OwnedAssets, Auth, Error, KeyCount };
    // These names must stay in the order of the Key enum above, as each value is fetched by its
    // index.
    const Members<KeyCount> data(payload, {"files", "categoriesList", "posts", "categoriesRelation", "tagsList",
                                           "tagsRelation", "details", "images", "asset_id", "balance",
                                           "ownedAssets", "auth", "error"});
    if (data[Files])
        return getJsonFileList(*data[Files]), KindFiles;
    if (data[CategoriesList])
        return readTerms(toQJson(*data[CategoriesList]), true), KindCategories;
    if (data[Posts])
        return getJsonPostsList(*data[Posts]), KindPosts;
    if (data[CategoriesRelation])
        return readRelations(*data[CategoriesRelation], true), KindCategoryRelations;
    if (data[TagsList])
        return readTerms(toQJson(*data[TagsList]), false), KindTags;
    if (data[TagsRelation])
        return readRelations(*data[TagsRelation], false), KindTagRelations;
    if (data[Details])
        return getJsonDetailsList(*data[Details]), KindDetails;
    // "error" counts only when no other known member is there. A refused login carries "auth" as
    // well, so it passes on to the login handler, which reads the error text itself. "asset_id"
    // without "balance" is not a kind of its own and ends here as unknown.
    if (!data[Images] && !data[Balance] && !data[OwnedAssets] && !data[Auth])
        return data[Error] ? KindErrorObject : KindUnknownData;
    // The rest are small replies.
    const QJsonObject small = toQJson(payload).toObject();
    if (data[Images])
        return getJsonImageList(small), KindImages;
    // Must be tested before the plain balance, since a purchase reply holds both members:
    // {"asset_id": "7", "balance": "12.50"} is a purchase (12), and without "asset_id" it is a
    // balance (11).
    if (data[AssetId] && data[Balance])
        return getJsonBuyResult(small), KindBuy;
    if (data[Balance])
        return getJsonBalance(small), KindBalance;
    if (data[OwnedAssets])
        return getJsonOwnedList(small), KindOwned;
    return getJsonLoginResult(small), KindLogin;
}

QString RemoteClientJson::readText(const QJsonValue& value)
{
    return value.isString() ? value.toString() : QString();
}

bool RemoteClientJson::getJsonFileList(const dom::element& files)
{
    if (!files.is_array())
        return false;
    DataClass* store = DataClass::getSingleInstance();
    // Each file's check asks for the folders; read them from the store once.
    const HelperClass::ReadBurst burst;
    const AssetFile::ExtractFolderScan scan;
    // Declared after burst and scan and therefore destroyed before them: the row signal is sent
    // while both still exist.
    ChangedRows changed(m_model);
    enum Key { Id, ChunkSize, UploadDate, Length, Md5, FileName, KeyCount };
    int i = -1;
    for (const dom::element element : dom::array(files)) {
        // Counts skipped elements too, so the number in a fallback file name is the element's
        // index in the reply: the third element without a name becomes "unknownFileName_2.fbx".
        ++i;
        if (!element.is_object())
            continue;
        const Members<KeyCount> file(element, {"_id", "chunkSize", "uploadDate", "length", "md5", "filename"});
        if (!file[Id] || !file[Id]->is_string())
            continue;
        // One look-up gives the row and the record.
        const int position = store->getAssetPositionByMongoId(textIn(*file[Id]));
        if (position < 0)
            continue;
        AssetClass* asset = store->getAssetsList()->at(position);
        changed.add(position);
        if (file[ChunkSize])
            asset->setChunksSize(quint64(qint64(int32Of(*file[ChunkSize]))));
        // A missing date, hash or name is replaced by a placeholder, whereas a missing chunk size
        // or length leaves the record's earlier value in place.
        asset->setFileUploadDate(file[UploadDate] ? textIn(*file[UploadDate]) : QStringLiteral("0"));
        // 64-bit: a file of 2 GiB or more must keep its size (and stay downloadable).
        if (file[Length])
            asset->setFileSize(int64Of(*file[Length]));
        asset->setFileMd5(file[Md5] ? textIn(*file[Md5]) : QStringLiteral("0"));
        asset->setFileFullName(file[FileName] ? textIn(*file[FileName]) : QStringLiteral("unknownFileName_%1.fbx").arg(i),
                               true);
        // Comes last, when this reply's size, hash and name are already in the record.
        asset->checkDownloadedState(true);
    }
    return true;
}

// The flag picks the list that is filled and is also passed on to the store. The result is the
// store's own, or false when the value is no array.
bool RemoteClientJson::readTerms(const QJsonValue& list, bool categories)
{
    if (!list.isArray())
        return false;
    DataClass* store = DataClass::getSingleInstance();
    return store->unwrappTaxonomyList(list.toArray(), categories ? store->getCategoriesList() : store->getTagsList(),
                                      categories);
}

bool RemoteClientJson::getJsonPostsList(const dom::element& posts)
{
    if (!posts.is_array())
        return false;
    DataClass* store = DataClass::getSingleInstance();
    // A reload replaces the records: the queue of this run goes over to the new
    // ones, as the remembered queue of the last run does.
    QSet<qint64> queued;
    QSet<qint64> paused;
    // Must run before the list is reset below, as the old records are the only source of these two
    // states. They are remembered by post id, which stays the same across a reload while the
    // records do not.
    for (const AssetClass* asset : qAsConst(*store->getAssetsList())) {
        if (asset->getFileQueedStatus())
            queued.insert(asset->getPostId());
        if (asset->getFilePausedStatus())
            paused.insert(asset->getPostId());
    }
    // Begin and end of the model's reset must stay paired, so nothing between here and
    // setModelEndReset may return early.
    if (m_model)
        m_model->setModelBeginReset();
    else
        store->getAssetsList()->clear();
    store->resetMongoHashList();

    enum Key { PostId, Title, MongoId, Thumbnail, Status, Date, KeyCount };
    const dom::array list(posts);
    // Only a hint to avoid regrowing the list; elements skipped below leave some of it unused.
    store->getAssetsList()->reserve(int(list.size()));
    for (const dom::element element : list) {
        if (!element.is_object())
            continue;
        const Members<KeyCount> post(element, {"post_id", "title", "mongo_id", "thumbnail", "post_status", "post_date"});
        // Tested before the record is created, so a skipped element leaves nothing behind to free.
        if (!post[PostId])
            continue;
        auto* asset = new AssetClass(store);
        // The id has to be set first: the favourite, queue and pause look-ups below all ask the
        // record for it.
        asset->setPostId(int32Of(*post[PostId]));
        if (store->wasInFavoriteList(asset->getPostId()))
            asset->setFileFavoriteStatus(true);
        // Two sources are joined: the store's remembered queue and the states collected above from
        // the records being replaced.
        if (store->wasInQueedList(asset->getPostId()) || queued.contains(asset->getPostId()))
            asset->setFileQueedStatus(true);
        if (paused.contains(asset->getPostId()))
            asset->setFilePausedStatus(true);
        if (post[Title])
            asset->setPostTitle(textIn(*post[Title]));
        if (post[MongoId])
            asset->setMongoId(textIn(*post[MongoId]));
        if (post[Thumbnail])
            asset->setThumbnail(textIn(*post[Thumbnail]));
        if (post[Status])
            asset->setPostStatus(textIn(*post[Status]));
        if (post[Date])
            asset->setPostEditDate(textIn(*post[Date]));
        store->appendAsset(asset);
    }
    if (m_model)
        m_model->setModelEndReset();
    return true;
}

// Attaches category or tag ids to assets by post id. A relation whose object_id is not listed is
// dropped, not kept for later, so relations read before the posts would be lost.
bool RemoteClientJson::readRelations(const dom::element& relations, bool categories)
{
    if (!relations.is_array())
        return false;
    DataClass* store = DataClass::getSingleInstance();
    ChangedRows changed(m_model);
    enum Key { ObjectId, TermId, KeyCount };
    for (const dom::element element : dom::array(relations)) {
        if (!element.is_object())
            continue;
        const Members<KeyCount> relation(element, {"object_id", "term_taxonomy_id"});
        if (!relation[ObjectId] || !relation[TermId])
            continue;
        const int position = store->getAssetPositionByPostId(int32Of(*relation[ObjectId]));
        if (position < 0)
            continue;
        AssetClass* asset = store->getAssetsList()->at(position);
        changed.add(position);
        if (categories)
            asset->pushCategoryId(int32Of(*relation[TermId]));
        else
            asset->pushTagsId(int32Of(*relation[TermId]));
    }
    return true;
}

bool RemoteClientJson::getJsonDetailsList(const dom::element& details)
{
    if (!details.is_array())
        return false;
    DataClass* store = DataClass::getSingleInstance();
    ChangedRows changed(m_model);
    enum Key { PostId, MetaKey, MetaValue, KeyCount };
    for (const dom::element element : dom::array(details)) {
        if (!element.is_object())
            continue;
        const Members<KeyCount> meta(element, {"post_id", "meta_key", "meta_value"});
        // Here post_id must be a JSON number; an element that gives it as a text is skipped.
        if (!meta[PostId] || !meta[PostId]->is_number() || !meta[MetaKey] || !meta[MetaValue])
            continue;
        // A key the client ignores needs neither the asset nor the value.
        const MetaField field = metaField(*meta[MetaKey]);
        if (field == MetaField::None)
            continue;
        const int position = store->getAssetPositionByPostId(int32Of(*meta[PostId]));
        if (position < 0)
            continue;
        AssetClass* asset = store->getAssetsList()->at(position);
        changed.add(position);
        // A value that is no string gives an empty text, which still overwrites the property; when
        // a post has the same key twice, the later entry wins.
        const QString metaValue = textIn(*meta[MetaValue]);
        // There is no default branch, so the compiler can warn when a new MetaField is not
        // handled.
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
    // Cleared only after the type test, so a reply with a malformed "images" keeps the previous
    // list. Each valid reply replaces the list rather than adding to it.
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
    // Without a textual id the whole reply is ignored, the balance included.
    if (!assetId.isString())
        return false;
    // Ownership is recorded before the balance is read and stays recorded even if getJsonBalance
    // then returns false.
    DataClass::getSingleInstance()->addClientOwnedAsset(assetId.toString(), true);
    return getJsonBalance(data);
}

bool RemoteClientJson::getJsonBalance(const QJsonObject& data)
{
    const QJsonValue balance = data.value(kBalance);
    // The amount travels as a text such as "12.50"; a JSON number is refused, and subscription and
    // balance both keep their earlier values.
    if (!balance.isString())
        return false;
    const QJsonValue subscribed = data.value(QStringLiteral("subscribed"));
    DataClass* store = DataClass::getSingleInstance();
    // A missing or non-boolean "subscribed" means not subscribed, so a balance reply without it
    // ends a subscription noted earlier.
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
            // An owned asset may be missing from the catalogue: it is still recorded as owned, and
            // the negative position is ignored by add().
            changed.add(store->getAssetPositionByPostId(qint64(postId)));
        }
    }
    return true;
}

bool RemoteClientJson::getJsonLoginResult(const QJsonObject& data)
{
    DataClass* store = DataClass::getSingleInstance();
    const QJsonValue auth = data.value(kAuth);
    // Matches only the JSON value false, not null or an empty text. The refusal stores an empty
    // key together with the server's error text, leaves the user type alone, and counts as a reply
    // that was understood.
    if (auth == QJsonValue(false)) {
        store->setAuthorisationKey(QString(), readText(data.value(kError)));
        return true;
    }
    const auto role = data.constFind(QStringLiteral("user_role"));
    // Without "user_role" the user type stays as it was. Any role other than "admin", in whatever
    // letter case, gives a regular user.
    if (role != data.constEnd())
        store->setUserType(readText(*role).compare(QLatin1String("admin"), Qt::CaseInsensitive) == 0
                               ? DataClass::AdminUser
                               : DataClass::RegularUser);
    // Stored after the user type, so the type is already in place when the key arrives.
    store->setAuthorisationKey(readText(auth), QString());
    return true;
}
