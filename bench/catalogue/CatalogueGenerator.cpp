/*
 * Builds a made-up catalogue in memory and returns it as indented JSON text. One seeded random
 * generator is passed by reference through the helpers, so the sequence of draws is shared state:
 * adding, removing or moving a draw changes the values that come after it. Categories and tags are
 * built first, because the asset loop picks from their collected ids. The same loop fills the
 * favourites and queue lists, so they agree with the flags stored in each asset.
 */
#include "CatalogueGenerator.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QStringList>

namespace
{
const QStringList kAdjectives = {
    "Weathered", "Polished", "Rustic", "Modern", "Vintage", "Scandinavian", "Industrial", "Mossy",
    "Cracked", "Glazed", "Brushed", "Painted", "Carved", "Woven", "Rough", "Smooth", "Ancient",
    "Tropical", "Alpine", "Urban", "Desert", "Frosted", "Charred", "Gilded", "Marbled"};
const QStringList kMaterials = {
    "Oak", "Walnut", "Concrete", "Brick", "Granite", "Copper", "Leather", "Linen", "Velvet", "Steel",
    "Bamboo", "Terracotta", "Sandstone", "Birch", "Basalt", "Wicker", "Brass", "Slate", "Cork", "Rattan"};
const QStringList kObjects = {
    "Armchair", "Table", "Lamp", "Bookshelf", "Sofa", "Stool", "Cabinet", "Fern", "Boulder", "Facade",
    "Door", "Window", "Vase", "Bench", "Bed", "Desk", "Column", "Staircase", "Tree", "Shrub", "Rug",
    "Curtain", "Tile", "Panel", "Mirror"};
const QStringList kWords = {
    "high", "detail", "scan", "photogrammetry", "texture", "seamless", "pbr", "ready", "render",
    "interior", "exterior", "scene", "quality", "realistic", "maps", "included", "normal", "roughness",
    "displacement", "albedo", "with", "and", "for", "the", "of", "in", "clean", "topology", "uv",
    "unwrapped", "game", "archviz", "lighting", "studio", "captured", "natural", "daylight"};
const QStringList kTypes = {"scan", "model", "material", "model", "scan", "model"};

// The upper bound is exclusive, so the index stays inside the list. The list must not be empty, as
// there would be no element to return.
QString pick(QRandomGenerator &random, const QStringList &list)
{
    return list.at(int(random.bounded(quint32(list.size()))));
}

// Joins words drawn with repetition, so a word may occur twice in a row. At least one word is
// needed because the first character is accessed unconditionally; the callers here ask for 6 to
// 15.
QString sentence(QRandomGenerator &random, int words)
{
    QStringList out;
    for (int i = 0; i < words; ++i)
        out << pick(random, kWords);
    QString text = out.join(' ');
    text[0] = text.at(0).toUpper();
    return text + '.';
}

// Years run from 2016 to 2021. Days stop at 28, so every month gives a valid date without a
// calendar check. The padding keeps fields at fixed width, for example 2018-03-07T09:05:00.042Z.
QString dateText(QRandomGenerator &random)
{
    // Spread over several years and both halves of the year, so that summer and
    // winter time both occur.
    return QStringLiteral("%1-%2-%3T%4:%5:%6.%7Z")
        .arg(2016 + random.bounded(6))
        .arg(1 + random.bounded(12), 2, 10, QLatin1Char('0'))
        .arg(1 + random.bounded(28), 2, 10, QLatin1Char('0'))
        .arg(random.bounded(24), 2, 10, QLatin1Char('0'))
        .arg(random.bounded(60), 2, 10, QLatin1Char('0'))
        .arg(random.bounded(60), 2, 10, QLatin1Char('0'))
        .arg(random.bounded(1000), 3, 10, QLatin1Char('0'));
}

// A parent of 0 marks a term without a parent, as used for top-level categories and tags. The
// description takes six draws from the generator on each call.
QJsonObject term(qint64 id, qint64 parent, const QString &name, QRandomGenerator &random)
{
    // The shop's terms carry the same number as term id and term taxonomy id.
    return QJsonObject{{"term_id", id},
                       {"term_taxonomy_id", id},
                       {"parent", parent},
                       {"name", name},
                       {"description", sentence(random, 6)}};
}
} // namespace

QByteArray generateCatalogueCache(int assetCount, quint32 seed)
{
    QRandomGenerator random(seed);

    // Categories: 12 top-level, 6 children each, 2 grandchildren each.
    QJsonArray categories;
    // Holds the ids of all three levels, so an asset can be filed under a top-level category as
    // well as a leaf.
    QList<qint64> categoryIds;
    // Ids count up across the levels: 12 * (1 + 6 + 12) = 228 categories take 10 to 237, below the
    // tag ids that start at 1000.
    qint64 nextId = 10;
    for (int top = 0; top < 12; ++top) {
        const qint64 topId = nextId++;
        categories.append(term(topId, 0, kObjects.at(top) + QStringLiteral("s"), random));
        categoryIds << topId;
        for (int child = 0; child < 6; ++child) {
            const qint64 childId = nextId++;
            // The remainder applies to top alone, so the index is at most 5 + 9 = 14 of 20 names.
            // Top 3, child 2 gives index 5, "Copper".
            categories.append(term(childId, topId, kMaterials.at(child + top % 10), random));
            categoryIds << childId;
            for (int grand = 0; grand < 2; ++grand) {
                const qint64 grandId = nextId++;
                // Names repeat between neighbours: child 0 with grand 1 and child 1 with grand 0
                // pick the same adjective. Only id and parent tell such terms apart.
                categories.append(term(grandId, childId, kAdjectives.at((child + grand + top) % 25), random));
                categoryIds << grandId;
            }
        }
    }

    // Tags: plain words, then one per bundle (named like the bundle's title).
    QJsonArray tags;
    QList<qint64> tagIds;
    for (int i = 0; i < 300; ++i) {
        const qint64 id = 1000 + i;
        // The running number keeps names distinct even when the same two words are drawn again.
        tags.append(term(id, 0, pick(random, kAdjectives) + ' ' + pick(random, kWords) + ' ' + QString::number(i), random));
        tagIds << id;
    }
    // One bundle per 50 assets, at least one: 1000 assets give 20 bundles, 10 assets give 1.
    const int bundleCount = qMax(1, assetCount / 50);
    QStringList bundleTitles;
    for (int b = 0; b < bundleCount; ++b) {
        // Bundle b owns tag 20000 + b, and its title sits at index b. The asset loop relies on
        // both to link members and titles.
        const qint64 id = 20000 + b;
        bundleTitles << QStringLiteral("%1 %2 Collection %3").arg(pick(random, kAdjectives), pick(random, kMaterials)).arg(b);
        tags.append(term(id, 0, bundleTitles.last(), random));
    }

    QJsonArray assets;
    QJsonArray favourites;
    QJsonArray queue;
    for (int i = 0; i < assetCount; ++i) {
        const qint64 postId = 100000 + i;
        // The first bundleCount assets are the bundles themselves; asset i takes the title of tag
        // 20000 + i.
        const bool bundle = i < bundleCount;
        const QString title = bundle ? bundleTitles.at(i)
                                     : QStringLiteral("%1 %2 %3 %4")
                                           .arg(pick(random, kAdjectives), pick(random, kMaterials), pick(random, kObjects))
                                           .arg(random.bounded(100), 2, 10, QLatin1Char('0'));
        // "Mossy Oak Lamp 07" becomes "mossy_oak_lamp_07", the stem of the thumbnail, preview and
        // archive names.
        const QString slug = title.toLower().replace(' ', '_');
        // Derived from the post id alone, so it takes no draw and stays the same for any seed. The
        // 32 hex digits are cut to 24.
        const QByteArray mongo = QCryptographicHash::hash(QByteArray::number(postId), QCryptographicHash::Md5).toHex().left(24);

        QJsonArray previews;
        const int previewCount = 3 + int(random.bounded(6));
        for (int p = 0; p < previewCount; ++p)
            previews.append(QStringLiteral("%1_%2-300x300.jpg").arg(slug).arg(p));
        const QJsonObject decorator{{"thumbnail", slug + "-150x150.jpg"},
                                    {"thumbnailExtension", "jpg"},
                                    {"previewsFileList", previews}};

        QJsonArray assetCategories;
        // One to three picks, made independently, so the same category can appear twice on an
        // asset.
        for (int c = 0, n = 1 + int(random.bounded(3)); c < n; ++c)
            assetCategories.append(categoryIds.at(int(random.bounded(quint32(categoryIds.size())))));
        QJsonArray assetTags;
        for (int t = 0, n = 2 + int(random.bounded(5)); t < n; ++t)
            assetTags.append(tagIds.at(int(random.bounded(quint32(tagIds.size())))));
        // Bundles fail the first test and skip the draw. A bundle is tied to its tag by title, not
        // by carrying the tag.
        if (!bundle && random.bounded(4) == 0) // about a quarter of the assets belong to a bundle
            assetTags.append(20000 + int(random.bounded(quint32(bundleCount))));

        QStringList description;
        for (int s = 0, n = 3 + int(random.bounded(6)); s < n; ++s)
            description << sentence(random, 6 + int(random.bounded(10)));
        // A fifth of the prices are forced to zero; the others run from 0 to 99.75 in steps of
        // 0.25. Type 4 is kept for bundles, while other assets get 1 to 3 and a mesh text.
        const QJsonObject basic{{"post_id", postId},
                                {"mongo_id", QString::fromLatin1(mongo)},
                                {"price", random.bounded(5) == 0 ? 0.0 : double(random.bounded(400)) / 4.0},
                                {"postEditDate", dateText(random)},
                                {"title", title},
                                {"postDescription", description.join(' ')},
                                {"modelPolys", QString::number(random.bounded(2000000))},
                                {"modelType", bundle ? 4 : 1 + int(random.bounded(3))},
                                {"modelMesh", bundle ? QString() : QStringLiteral("quads, %1 objects").arg(1 + random.bounded(40))},
                                {"taxonomyCategoryList", assetCategories},
                                {"taxonomyTagsList", assetTags}};

        // Drawn once and kept, since each flag is used both in the file object and for the id
        // lists below.
        const bool favourite = random.bounded(100) == 0;
        const bool queued = random.bounded(100) == 0;
        const QString uploadDate = dateText(random);
        // The size is widened to 64 bits before multiplying: 2500 * 1048576 = 2621440000 would
        // overflow a 32-bit int. The checksum is a hash of the asset's hex id, not of any file
        // content.
        const QJsonObject file{{"fileDownloaded", false},
                               {"fileMd5Checked", false},
                               {"fileExtractedChecked", false},
                               {"fileQueed", queued},
                               {"filePaused", false},
                               {"fileFavorite", favourite},
                               {"fileSelected", false},
                               {"chunkSize", 1048576},
                               {"chunksSaved", 0},
                               {"chunksTotal", 0},
                               {"fileSize", qint64(random.bounded(3000)) * 1048576 + random.bounded(1048576)},
                               {"fileMd5", QString::fromLatin1(QCryptographicHash::hash(mongo, QCryptographicHash::Md5).toHex())},
                               {"fileUploadDate", uploadDate},
                               {"fileUploadDateId", 0},
                               {"fileFullName", slug + ".zip"},
                               {"fileName", slug},
                               {"fileExtension", "zip"},
                               {"filePath", QString()}};
        assets.append(QJsonObject{{"AssetDecorator", decorator}, {"AssetBasic", basic}, {"AssetFile", file}});
        if (favourite)
            favourites.append(postId);
        if (queued)
            queue.append(postId);
    }

    const QJsonObject top{{"AssetsList", assets},
                          {"CategoriesList", categories},
                          {"FavoritesList", favourites},
                          {"QueedList", queue},
                          {"TagsList", tags}};
    return QJsonDocument(top).toJson(QJsonDocument::Indented);
}
