// The user's own lists (favourites and the download queue) outlive an end without
// a close: a kill -9 a few seconds after a change loses nothing, and the cache file
// is not rewritten for the change. A child process (this program started with
// --child) loads the cache, changes the lists as the user would and is killed;
// this process then starts from what it left.
#include "AssetClass.h"
#include "DataClass.h"
#include "RegistryHelperClass.h"
#include "TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <cstdio>

using testfiles::readFile;
using testfiles::writeFile;

namespace
{
// Four assets: 1 a favourite, 2 queued, 3 and 4 neither.
QByteArray cacheText()
{
    QJsonArray assets;
    for (int id = 1; id <= 4; ++id)
        assets.append(QJsonObject{
            {"AssetDecorator", QJsonObject{}},
            {"AssetBasic", QJsonObject{{"post_id", id}, {"mongo_id", QStringLiteral("doc%1").arg(id)}}},
            {"AssetFile", QJsonObject{{"fileFullName", QStringLiteral("file%1.zip").arg(id)},
                                      {"fileName", QStringLiteral("file%1").arg(id)},
                                      {"fileExtension", "zip"},
                                      {"fileFavorite", id == 1},
                                      {"fileQueed", id == 2}}}});
    return QJsonDocument(QJsonObject{{"AssetsList", assets},
                                     {"FavoritesList", QJsonArray{1}},
                                     {"QueedList", QJsonArray{2}}})
        .toJson(QJsonDocument::Indented);
}

AssetClass* asset(qint64 postId)
{
    return DataClass::getSingleInstance()->getAssetByPostId(quint64(postId));
}

void setNames()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Pravik"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("Pravik"));
    QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
}

// The child: the user unmarks 1, marks 3, unqueues 2 and queues 4, then the
// program runs on until it is killed.
int child(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    setNames();
    if (!DataClass::getSingleInstance()->loadWrappedModel(QString()))
        return 1;
    asset(1)->setFileFavoriteStatus(false);
    asset(3)->setFileFavoriteStatus(true);
    asset(2)->setFileQueedStatus(false);
    asset(4)->setFileQueedStatus(true);
    std::printf("changed\n");
    std::fflush(stdout);
    return app.exec();
}
} // namespace

class TestUserLists : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        HelperClass::setDownloadDir(m_root.filePath(QStringLiteral("downloaded")));
        QVERIFY(QDir().mkpath(HelperClass::getCacheDir()));
    }

    void changesOutliveAKill()
    {
        const QString cache = DataClass::defaultCacheFile();
        QVERIFY(writeFile(cache, cacheText()));
        QFile::remove(DataClass::userListsFile());
        const QByteArray before = readFile(cache);

        QProcess program;
        program.setProcessChannelMode(QProcess::SeparateChannels);
        program.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child")});
        QVERIFY(program.waitForStarted(5000));
        QByteArray said;
        QTRY_VERIFY2_WITH_TIMEOUT((said += program.readAllStandardOutput()).contains("changed"),
                                  qPrintable(QString::fromUtf8(said + program.readAllStandardError())), 10000);
        QTest::qWait(3000); // a few seconds after the change
        program.kill();
        QVERIFY(program.waitForFinished(5000));
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);
        QCOMPARE(readFile(cache), before); // not rewritten for the change

        // The next start.
        DataClass* store = DataClass::getSingleInstance();
        QVERIFY(store->loadWrappedModel(QString()));
        QVERIFY(!asset(1)->getFileFavoriteStatus());
        QVERIFY(asset(3)->getFileFavoriteStatus());
        QVERIFY(!asset(2)->getFileQueedStatus());
        QVERIFY(asset(4)->getFileQueedStatus());
        // And for the post list of the next login.
        QVERIFY(!store->wasInFavoriteList(1) && store->wasInFavoriteList(3));
        QVERIFY(!store->wasInQueedList(2) && store->wasInQueedList(4));
        QVERIFY(QFileInfo::exists(DataClass::userListsFile()));

        // A write of the cache file takes the lists in; the small file goes.
        QVERIFY(store->saveWrappedModel(QString()));
        QVERIFY(!QFileInfo::exists(DataClass::userListsFile()));
        const QJsonObject written = QJsonDocument::fromJson(readFile(cache)).object();
        QCOMPARE(written.value("FavoritesList").toArray(), (QJsonArray{3}));
        QCOMPARE(written.value("QueedList").toArray(), (QJsonArray{4}));
    }

    // A lists file older than the cache file was written before the cache (an
    // end between the cache's write and its removal): the cache holds what it says.
    void listsOlderThanTheCacheAreNotApplied()
    {
        QVERIFY(writeFile(DataClass::userListsFile(), R"({"FavoritesList":[4],"QueedList":[3]})"));
        QTest::qWait(20);
        const QString cache = DataClass::defaultCacheFile();
        QVERIFY(writeFile(cache, cacheText()));
        QVERIFY(QFileInfo(DataClass::userListsFile()).lastModified() < QFileInfo(cache).lastModified());
        DataClass* store = DataClass::getSingleInstance();
        qDeleteAll(*store->getAssetsList());
        store->getAssetsList()->clear();
        QVERIFY(store->loadWrappedModel(QString()));
        QVERIFY(asset(1)->getFileFavoriteStatus() && !asset(4)->getFileFavoriteStatus());
        QVERIFY(asset(2)->getFileQueedStatus() && !asset(3)->getFileQueedStatus());
        QVERIFY(store->wasInFavoriteList(1) && !store->wasInFavoriteList(4));
    }
};

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return child(argc, argv);
    QCoreApplication app(argc, argv);
    setNames();
    TestUserLists test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_userlists.moc"
