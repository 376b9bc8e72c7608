// The catalogue at the size of the window's benchmarks: 50,000 posts, every file a
// package whose file-list entry gives the length and MD5 of exactly the bytes
// served, and whose archive holds the scene, the description and the texture under
// the names the client's unpacking and the importer look for.
#include "ShopCatalogue.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

class TestShopCatalogue : public QObject
{
    Q_OBJECT
private slots:
    void fiftyThousandPostsOfRealPackages()
    {
        ShopCatalogue::Options options;
        options.postCount = 50000;
        const ShopCatalogue catalogue(options);
        QCOMPARE(catalogue.posts().size(), 50000);
        const QJsonArray files = catalogue.filesData().value("files").toArray();
        QCOMPARE(files.size(), 50000);
        QSet<QString> ids;
        for (const QJsonValue& file : files)
            ids.insert(file.toObject().value("_id").toString());
        QCOMPARE(ids.size(), 50000);

        QTemporaryDir folder;
        for (int index : {0, 7, 24999, 49999}) {
            const ShopCatalogue::Post& post = catalogue.posts().at(index);
            const QJsonObject entry = files.at(index).toObject();
            const QByteArray bytes = catalogue.fileContent(post);
            QCOMPARE(entry.value("length").toVariant().toLongLong(), qint64(bytes.size()));
            QCOMPARE(entry.value("md5").toString(),
                     QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()));

            const QString archive = folder.filePath(post.fileName);
            QFile out(archive);
            QVERIFY(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
            out.close();
            QProcess unzip;
            unzip.start("unzip", {"-Z1", archive});
            QVERIFY(unzip.waitForFinished(10000));
            QCOMPARE(unzip.exitCode(), 0);
            const QString base = post.fileName.chopped(4);
            QCOMPARE(QString::fromUtf8(unzip.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
                     (QStringList{base + ".fbx", base + ".xml", "maps_1/" + post.objectKind + "_diffuse.png"}));
        }
    }
};

QTEST_GUILESS_MAIN(TestShopCatalogue)
#include "tst_shopcatalogue.moc"
