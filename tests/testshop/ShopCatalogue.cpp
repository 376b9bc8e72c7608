/*
 * Generates a shop catalogue from a seed and presents it as the JSON tables a client would fetch.
 * The constructor fills terms, posts and lookup indexes once; the table methods convert them to
 * JSON on first use and then return the cached object, so later changes to the posts would not
 * show there. The order of random draws is part of the result: adding, dropping or moving one
 * changes the values drawn after it for the same seed. Account answers and image lists are built
 * anew on each call.
 */
#include "ShopCatalogue.h"

#include "ShopPackages.h"

#include <QCryptographicHash>
#include <QList>
#include <QJsonArray>
#include <algorithm>
#include <random>

namespace {

// generate() picks from the materials, objects and types with literal sizes (8, 10 and 5), so
// shortening one of these lists without its number would read past the end.
const char* const kMaterials[] = {"Oak", "Walnut", "Pine", "Concrete", "Marble", "Brass", "Linen", "Leather"};
const char* const kObjects[] = {"chair", "table", "lamp", "sofa", "shelf", "rock", "tree", "door", "window", "vase"};
// The last two repeat earlier types in another case, so posts carry both spellings.
const char* const kTypes[] = {"model", "scan", "material", "Model", "SCAN"};
const char* const kTagNames[] = {"oak",    "pine",  "modern", "vintage", "pbr",   "4k",     "outdoor",
                                 "indoor", "metal", "fabric", "stone",   "glass", "plants", "lighting"};

// Month and day both come from the day counter and wrap separately, which keeps every date valid
// (no day above 28) but not in order. Day 30 and minute 754 give 2020-07-03T12:34:00.000Z.
QString dateText(int day, int minute)
{
    return QStringLiteral("2020-%1-%2T%3:%4:00.000Z")
        .arg(1 + day % 12, 2, 10, QLatin1Char('0'))
        .arg(1 + day % 28, 2, 10, QLatin1Char('0'))
        .arg(minute / 60 % 24, 2, 10, QLatin1Char('0'))
        .arg(minute % 60, 2, 10, QLatin1Char('0'));
}

QJsonObject termObject(const ShopCatalogue::Term& t)
{
    return QJsonObject{{"term_id", t.termId},
                       {"term_taxonomy_id", t.termTaxonomyId},
                       {"parent", t.parent},
                       {"name", t.name},
                       {"description", t.description},
                       {"count", 1}}; // the shop sends more than the client reads
}

// The result has its member even when the array is empty, so the isEmpty() checks on the cache see
// it as built.
QJsonObject dataWith(const char* key, const QJsonArray& array)
{
    return QJsonObject{{QLatin1String(key), array}};
}

// Index into m_dataCache; each table needs a slot of its own.
enum CacheSlot { Categories, Tags, Posts, CategoryRelations, TagRelations, Details, Files };

} // namespace

QStringList ShopCatalogue::objectKinds()
{
    QStringList kinds;
    for (const char* kind : kObjects)
        kinds.append(QString::fromLatin1(kind));
    return kinds;
}

QStringList ShopCatalogue::imageViews()
{
    // The dot in the last view is carried into the image's file name, as in
    // asset_1000_detail.close.jpg.
    return {QStringLiteral("front"), QStringLiteral("side"), QStringLiteral("detail.close")};
}

ShopCatalogue::ShopCatalogue(const Options& options)
    : m_options(options)
{
    generate();
}

// Appends to the members without clearing them, so it must run only once per catalogue.
void ShopCatalogue::generate()
{
    std::mt19937 random(m_options.seed);
    // Gives 0 to n - 1, and n must not be 0. The sequence of mt19937 is fixed by the C++ standard,
    // unlike that of the standard distributions, so taking the remainder gives the same catalogue
    // with any library.
    auto pick = [&random](int n) { return int(random() % quint32(n)); };

    // Categories: term ids and taxonomy ids differ on purpose, and one child is
    // listed before its parent, as the shop's database order allows.
    struct Cat { qint64 ttid; qint64 parent; const char* name; };
    const Cat cats[] = {{12, 11, "Chairs"},    {11, 0, "Furniture"}, {13, 11, "Tables"},   {14, 0, "Nature"},
                        {15, 14, "Trees"},     {16, 14, "Rocks"},    {17, 0, "Architecture"}, {18, 17, "Doors"},
                        {19, 17, "Windows"},   {20, 0, "Materials"}, {21, 20, "Wood"},     {22, 20, "Metal"},
                        {23, 20, "Fabric"},    {24, 12, "Armchairs"}};
    // Parents refer to taxonomy ids, with 0 for a top-level category: Chairs has term id 112,
    // taxonomy id 12 and parent 11, which is Furniture.
    for (const Cat& c : cats)
        m_categories.append({c.ttid + 100, c.ttid, c.parent, QString::fromLatin1(c.name),
                             QStringLiteral("All %1 of the shop").arg(QString::fromLatin1(c.name).toLower())});

    // The fixed tags take taxonomy ids 200 to 213 and term ids 1200 to 1213; bundle tags continue
    // from 214.
    qint64 nextTag = 200;
    for (const char* name : kTagNames)
        m_tags.append({nextTag + 1000, nextTag, 0, QString::fromLatin1(name), QString()}), ++nextTag;

    m_posts.reserve(m_options.postCount);
    for (int i = 0; i < m_options.postCount; ++i) {
        Post p;
        p.postId = 1000 + i;
        // "5e" and 22 padded hex digits make 24 in all; post 0 ends in 0abc and post 1 in
        // 9e37846d.
        p.mongoId = QStringLiteral("5e%1").arg(quint64(i) * 2654435761u + 0xabc, 22, 16, QLatin1Char('0'));
        // Posts 49, 99, 149 and so on are bundles. They still draw a material and an object, which
        // go into their description and file names.
        const bool bundle = i % 50 == 49;
        const QString material = QString::fromLatin1(kMaterials[pick(8)]);
        const QString object = QString::fromLatin1(kObjects[pick(10)]);
        p.title = bundle ? QStringLiteral("Bundle %1").arg(i) : QStringLiteral("%1 %2 %3").arg(material, object).arg(i);
        p.objectKind = object;
        p.thumbnail = QStringLiteral("2020/05/%1_%2.jpg").arg(object).arg(i);
        // Posts 5, 42, 79 and so on are pending.
        p.status = i % 37 == 5 ? QStringLiteral("pending") : QStringLiteral("publish");
        p.date = dateText(i, pick(1440));
        p.description = QStringLiteral("A %1 %2 made for interiors, with \"real\" textures and clean topology.")
                            .arg(material.toLower(), object);
        p.polycount = QString::number(1000 + pick(200000));
        p.type = bundle ? QStringLiteral("bundle") : QString::fromLatin1(kTypes[pick(5)]);
        p.mesh = pick(2) ? QStringLiteral("quads") : QStringLiteral("triangles");
        // Every ninth post, starting with the first, is free; the others cost 1.50 to 40.50.
        p.price = i % 9 == 0 ? QStringLiteral("0") : QString::number(1 + pick(40)) + QStringLiteral(".50");
        p.categories.append(m_categories[pick(m_categories.size())].termTaxonomyId);
        // About a third of the posts get a second draw, which may hit the same category again.
        if (pick(3) == 0)
            p.categories.append(m_categories[pick(m_categories.size())].termTaxonomyId);
        // One to three draws, repeats possible. The range is the fixed list and not m_tags, which
        // grows with each bundle, so no post gets a bundle tag by chance.
        for (int t = 0, n = 1 + pick(3); t < n; ++t)
            p.tags.append(m_tags[pick(int(std::size(kTagNames)))].termTaxonomyId);
        p.fileName = QStringLiteral("%1_%2_%3.zip").arg(material.toLower(), object).arg(i);
        pick(1792); // drawn still, so that the values after it stay those of earlier catalogues
        p.uploadDate = dateText(i + 3, pick(1440));
        if (bundle) {
            // A bundle is named by a tag of its title; it and the next three posts carry it.
            m_tags.append({nextTag + 1000, nextTag, 0, p.title, QStringLiteral("bundle")});
            // Must stay the last tag of the bundle, because the member loop below fetches it with
            // tags.last(): tag 214 of post 49 goes to posts 46, 47 and 48.
            p.tags.append(nextTag++);
        }
        // The size before the append is the index the post is about to get, so both inserts have
        // to precede it.
        m_byMongoId.insert(p.mongoId, m_posts.size());
        m_byPostId.insert(p.postId, m_posts.size());
        m_posts.append(p);
    }
    // Bundle members: the three posts before each bundle.
    for (int i = 49; i < m_posts.size(); i += 50)
        for (int m = i - 3; m < i; ++m)
            m_posts[m].tags.append(m_posts[i].tags.last());

    for (int i = 0; i < m_posts.size(); ++i) {
        Post& p = m_posts[i];
        // This post only claims 3 GiB and a made-up checksum; no such package is built. An index
        // outside the list leaves every post with a real package.
        if (i == m_options.hugeFilePostIndex) {
            p.fileLength = 3LL * 1024 * 1024 * 1024;
            p.fileMd5 = QStringLiteral("0123456789abcdef0123456789abcdef");
        } else {
            // Length and checksum describe these bytes, so packageZip must return the same ones
            // whenever it is given the same name and kind.
            const QByteArray package = fileContent(p);
            p.fileLength = package.size();
            p.fileMd5 = QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Md5).toHex());
        }
    }
}

const ShopCatalogue::Post* ShopCatalogue::postByMongoId(const QString& mongoId) const
{
    const auto it = m_byMongoId.constFind(mongoId);
    // The pointer leads into m_posts and holds only while that list is unchanged; an unknown id
    // gives null.
    return it == m_byMongoId.constEnd() ? nullptr : &m_posts[*it];
}

const ShopCatalogue::Post* ShopCatalogue::postById(qint64 postId) const
{
    const auto it = m_byPostId.constFind(postId);
    return it == m_byPostId.constEnd() ? nullptr : &m_posts[*it];
}

QByteArray ShopCatalogue::fileContent(const Post& post) const
{
    // Above 64 MiB nothing is built, which covers the huge post. Other packages are made afresh on
    // each call.
    if (post.fileLength > (64 << 20))
        return QByteArray();
    return ShopPackages::packageZip(post.fileName, post.objectKind);
}

static QJsonObject termsData(const char* member, const QVector<ShopCatalogue::Term>& terms)
{
    // Keeps the order of the list, so Chairs still comes before its parent Furniture in the JSON.
    QJsonArray a;
    for (const ShopCatalogue::Term& t : terms)
        a.append(termObject(t));
    return dataWith(member, a);
}

const QJsonObject& ShopCatalogue::categoriesData() const
{
    // An empty object means not built yet. The caller gets a reference to the cached object
    // itself, not a copy.
    QJsonObject& d = m_dataCache[Categories];
    if (d.isEmpty())
        d = termsData("categoriesList", m_categories);
    return d;
}

const QJsonObject& ShopCatalogue::tagsData() const
{
    QJsonObject& d = m_dataCache[Tags];
    if (d.isEmpty())
        d = termsData("tagsList", m_tags);
    return d;
}

const QJsonObject& ShopCatalogue::postsData() const
{
    QJsonObject& d = m_dataCache[Posts];
    if (d.isEmpty()) {
        QJsonArray a;
        // Pending posts are listed too and differ only in post_status.
        for (const Post& p : m_posts)
            a.append(QJsonObject{{"post_id", p.postId},
                                 {"title", p.title},
                                 {"mongo_id", p.mongoId},
                                 {"thumbnail", p.thumbnail},
                                 {"post_status", p.status},
                                 {"post_date", p.date},
                                 {"post_type", "asset"}});
        d = dataWith("posts", a);
    }
    return d;
}

// Writes one row per post and term, linked by taxonomy id and not by term id. A post with two
// categories gives two rows with the same object_id, and a term drawn twice gives two equal rows.
static QJsonObject relationsData(const QVector<ShopCatalogue::Post>& posts, bool categories)
{
    QJsonArray a;
    for (const ShopCatalogue::Post& p : posts)
        for (qint64 ttid : categories ? p.categories : p.tags)
            a.append(QJsonObject{{"object_id", p.postId}, {"term_taxonomy_id", ttid}, {"term_order", 0}});
    return QJsonObject{{categories ? "categoriesRelation" : "tagsRelation", a}};
}

const QJsonObject& ShopCatalogue::categoryRelationsData() const
{
    QJsonObject& d = m_dataCache[CategoryRelations];
    if (d.isEmpty())
        d = relationsData(m_posts, true);
    return d;
}

const QJsonObject& ShopCatalogue::tagRelationsData() const
{
    QJsonObject& d = m_dataCache[TagRelations];
    if (d.isEmpty())
        d = relationsData(m_posts, false);
    return d;
}

const QJsonObject& ShopCatalogue::detailsData() const
{
    QJsonObject& d = m_dataCache[Details];
    if (d.isEmpty()) {
        QJsonArray a;
        // Details are key and value rows, not one object per post, so each post adds six rows and
        // numbers such as the price travel as text.
        auto meta = [&a](qint64 id, const char* key, const QString& value) {
            a.append(QJsonObject{{"post_id", id}, {"meta_key", QLatin1String(key)}, {"meta_value", value}});
        };
        for (const Post& p : m_posts) {
            meta(p.postId, "_manager_description", p.description);
            meta(p.postId, "_polycount_value", p.polycount);
            meta(p.postId, "_asset_type_value", p.type);
            meta(p.postId, "_asset_mesh_value", p.mesh);
            meta(p.postId, "_asset_price", p.price);
            meta(p.postId, "_edit_lock", QStringLiteral("1589700000:1")); // a key the client ignores
        }
        d = dataWith("details", a);
    }
    return d;
}

const QJsonObject& ShopCatalogue::filesData() const
{
    QJsonObject& d = m_dataCache[Files];
    if (d.isEmpty()) {
        QJsonArray a;
        // Rows are tied to posts by mongo id alone; no post_id is sent.
        for (const Post& p : m_posts)
            a.append(QJsonObject{{"_id", p.mongoId},
                                 {"chunkSize", p.chunkSize},
                                 {"uploadDate", p.uploadDate},
                                 {"length", p.fileLength},
                                 {"md5", p.fileMd5},
                                 {"filename", p.fileName}});
        d = dataWith("files", a);
    }
    return d;
}

QJsonObject ShopCatalogue::imagesData(qint64 postId) const
{
    QJsonArray a;
    // An unknown post gives an empty images list, not a missing member.
    if (const Post* p = postById(postId))
        for (const QString& view : imageViews())
            a.append(QJsonObject{
                {"guid", QStringLiteral("https://127.0.0.1/upload/2020/05/asset_%1_%2.jpg").arg(p->postId).arg(view)}});
    return dataWith("images", a);
}

QJsonObject ShopCatalogue::balanceData(const Account& account)
{
    // The balance is sent as text with two decimals, so 12.5 becomes "12.50".
    return QJsonObject{{"balance", QString::number(account.balance, 'f', 2)}, {"subscribed", account.subscribed}};
}

QJsonObject ShopCatalogue::ownedData(const Account& account)
{
    QList<qint64> ids = account.owned.values();
    // A QSet has no defined order; sorting makes the answer the same on every call.
    std::sort(ids.begin(), ids.end());
    QJsonArray a;
    for (qint64 id : ids)
        a.append(QJsonObject{{"post_id", id}});
    return QJsonObject{{"ownedAssets", a}};
}

QSet<qint64> ShopCatalogue::initiallyOwned() const
{
    QSet<qint64> owned;
    // Every seventh post from index 3 on, so ids 1003, 1010, 1017 and so on, whatever the seed.
    for (int i = 3; i < m_posts.size(); i += 7)
        owned.insert(m_posts[i].postId);
    return owned;
}
