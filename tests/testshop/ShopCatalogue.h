// The catalogue that the test shop serves: generated from a seed, so every run with
// the same options sees the same posts, terms, files and prices, and sized freely
// (a handful of posts for a unit test, 50k for the benchmark).
#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

struct ShopCatalogueOptions
{
    int postCount = 120;
    quint32 seed = 1;
    // Up to 50,000 posts (the window's benchmarks).
    // Post index whose file record says 3 GiB (a size that no 32-bit field holds);
    // -1 for none. Its content cannot be downloaded.
    int hugeFilePostIndex = -1;
};

class ShopCatalogue
{
public:
    using Options = ShopCatalogueOptions;

    struct Term
    {
        qint64 termId = 0;
        qint64 termTaxonomyId = 0;
        qint64 parent = 0;
        QString name;
        QString description;
    };

    struct Post
    {
        qint64 postId = 0;
        QString mongoId;
        QString title;
        QString objectKind; // one of objectKinds()
        QString thumbnail;
        QString status;
        QString date;
        QString description;
        QString polycount;
        QString type;
        QString mesh;
        QString price; // as the shop's meta data holds it: decimal text
        QVector<qint64> categories; // term taxonomy ids
        QVector<qint64> tags;
        QString fileName;
        qint64 fileLength = 0;
        QString fileMd5;
        QString uploadDate;
        int chunkSize = 261120;
    };

    // What one account holds; the shop keeps one per user name.
    struct Account
    {
        QString password;
        bool admin = false;
        bool subscribed = false;
        double balance = 250.0;
        QSet<qint64> owned; // post ids
    };

    explicit ShopCatalogue(const Options& options = Options());

    // The kinds of object the posts show (a post's thumbnail is "<kind>_<n>.jpg")
    // and the views of the image list reply (a picture is "asset_<post id>_<view>.jpg").
    static QStringList objectKinds();
    static QStringList imageViews();

    const QVector<Post>& posts() const { return m_posts; }
    const QVector<Term>& categories() const { return m_categories; }
    const QVector<Term>& tags() const { return m_tags; }
    const Post* postByMongoId(const QString& mongoId) const;
    const Post* postById(qint64 postId) const;

    // The bytes of a post's file: a real package (ShopPackages.h), the same in every
    // run; empty for the huge one.
    QByteArray fileContent(const Post& post) const;

    // The "data" objects of the list replies, built once and kept.
    const QJsonObject& categoriesData() const;
    const QJsonObject& tagsData() const;
    const QJsonObject& postsData() const;
    const QJsonObject& categoryRelationsData() const;
    const QJsonObject& tagRelationsData() const;
    const QJsonObject& detailsData() const;
    const QJsonObject& filesData() const;
    QJsonObject imagesData(qint64 postId) const;
    // The "data" objects of an account's balance and owned-assets replies.
    static QJsonObject balanceData(const Account& account);
    static QJsonObject ownedData(const Account& account);

    // The post ids a new account owns from the start.
    QSet<qint64> initiallyOwned() const;

private:
    void generate();

    Options m_options;
    QVector<Post> m_posts;
    QVector<Term> m_categories;
    QVector<Term> m_tags;
    QHash<QString, int> m_byMongoId;
    QHash<qint64, int> m_byPostId;
    mutable QHash<int, QJsonObject> m_dataCache;
};
