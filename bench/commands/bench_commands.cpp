// bench_commands [posts...]   (default: 10000 50000)
// Logs in to the test shop (its own process, on loopback) and loads the catalogue
// as the window does (the cache save included), timing login to the last list reply
// handled and to "Asset images list loaded." (the first asset's image list, asked
// for once the posts are there, as the details panel does), and each reply's
// handling (from its last byte to the next request); what the handling leaves of
// the load is the network and the shop. The references are two bare parses of
// the very same reply bytes: QJsonDocument::fromJson, and simdjson's DOM parser
// (the client's own). Prints ratios to both.
#include "AssetClass.h"
#include "DataClass.h"
#include "DataModel.h"
#include "KivTlsConfiguration.h"
#include "RemoteClientCommunication.h"
#include "RegistryHelperClass.h"
#include "RemoteClientJson.h"
#include "ShopServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cstdio>

#include <simdjson.h>

namespace
{
// Names for the per-reply report, matched by position: entry i labels reply i of loadingReplies,
// so the two lists must keep the same order and length. load queues its commands in this order
// too.
const QStringList kLoadCommands{"lsCategoriesList", "lsPosts",   "getBalance", "lsCategoriesRelation",
                                "lsOwnedAssets",    "lsFilesGroups", "lsDetails", "lsTagsList", "lsTagsRelation"};
const QString kUser = QStringLiteral("bench@shop.test");
const QString kPassword = QStringLiteral("bench-password");

struct Run
{
    double totalMs = 0; // login to the last list reply handled
    double toImagesMs = 0; // login to "Asset images list loaded.", as the window meets it
    double slowestReplyMs = 0;
    QString slowestReply;
    qint64 replyBytes = 0;
    QStringList perReply; // "command ms", in order
    double handlingMs = 0; // the sum of the replies' handling; the rest of totalMs is network and shop
};

// Starts the shop program and reads the port it listens on.
bool startShop(QProcess& shop, int posts, quint16* port)
{
    shop.setProgram(QStringLiteral(CORVANE_TEST_SHOP));
    // Port 0 lets the system pick a free port, so the number is known only from the line the shop
    // prints.
    shop.setArguments({"--port", "0", "--posts", QString::number(posts), "--quiet", "--account",
                       kUser + ":" + kPassword});
    shop.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    shop.start();
    if (!shop.waitForStarted(5000) || !shop.waitForReadyRead(60000))
        return false;
    const QString line = QString::fromUtf8(shop.readLine());
    const int colon = line.lastIndexOf(':', line.indexOf(" with "));
    *port = quint16(line.mid(colon + 1, line.indexOf(" with ") - colon - 1).toUInt());
    // toUInt returns 0 for text that is not a number, so 0 doubles as the sign of an unreadable
    // line.
    return *port != 0;
}

Run load(quint16 port, DataModel* model)
{
    RemoteClientClass client(nullptr, "127.0.0.1", port, "CommSocket", model);
    Run run;
    QElapsedTimer clock;
    qint64 replyDone = -1;
    QString current;
    QEventLoop loop;
    auto finishReply = [&] {
        if (replyDone < 0)
            return;
        const double ms = double(clock.nsecsElapsed() - replyDone) / 1e6;
        run.perReply << current + " " + QString::number(ms, 'f', 1);
        run.handlingMs += ms;
        if (ms > run.slowestReplyMs) {
            run.slowestReplyMs = ms;
            run.slowestReply = current;
        }
        replyDone = -1;
    };
    QObject::connect(&client, &RemoteClientClass::statusMsg, [&](const QString& msg, const QString&) {
        if (msg == QLatin1String("Socket data downloaded."))
            replyDone = clock.nsecsElapsed();
        // As the window's details panel does for the first asset it shows: the
        // image list is asked for once the posts are there, and answered after
        // the rest of the loading sequence (the cache save included).
        if (msg == QLatin1String("Assets list loaded.") && !DataClass::getSingleInstance()->getAssetsList()->isEmpty())
            DataClass::getSingleInstance()->getimageList(
                quint64(DataClass::getSingleInstance()->getAssetsList()->first()->getPostId()));
        if (msg == QLatin1String("Tags relations loaded.")) {
            current = "lsTagsRelation";
            finishReply();
            run.totalMs = double(clock.nsecsElapsed()) / 1e6;
        }
        if (msg == QLatin1String("Asset images list loaded.")) {
            current = "lsImages";
            finishReply();
            run.toImagesMs = double(clock.nsecsElapsed()) / 1e6;
            loop.quit();
        }
    });
    QObject::connect(&client, &RemoteSocketClass::debugText, [&](const QString& text) {
        if (text == QLatin1String("CommSocket: Sending login request\n"))
            clock.start();
        if (text.startsWith(QLatin1String("CommSocket: Sending"))) {
            finishReply();
            const int cmd = text.indexOf("\"cmd\":\"");
            current = cmd < 0 ? QStringLiteral("login") : text.mid(cmd + 7, text.indexOf('"', cmd + 7) - cmd - 7);
        }
    });
    QObject::connect(&client, &RemoteSocketClass::appendText,
                     [&](const QByteArray& bytes) { run.replyBytes += bytes.size(); });
    QObject::connect(&client, &RemoteClientClass::loginResult, [&](bool ok) {
        if (!ok) {
            std::fprintf(stderr, "login refused\n");
            loop.quit();
            return;
        }
        client.addCommand(CmdLsCategoriesList, {}, 20);
        client.addCommand(CmdLsPosts, {}, 20);
        for (ClientJsonCommand c : {CmdGetBalance, CmdLsCategoriesRelation, CmdLsOwnedAssets, CmdLsFilesGroups,
                                    CmdLsDetails, CmdLsTagsList, CmdLsTagsRelation, CmdSaveCache})
            client.addCommand(c, {}, 3);
    });
    // Queued before TLS stands: it goes out as soon as the connection is encrypted.
    client.addCommand(CmdLogin, {kUser, kPassword}, 1);
    client.start();
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    loop.exec();
    return run;
}

// The reply bytes of the loading sequence, as the shop program sends them.
QList<QByteArray> loadingReplies(int posts)
{
    ShopServer shop(ShopCatalogue::Options{posts, 1, -1}); // the catalogue the program generates
    const ShopCatalogue& c = shop.catalogue();
    // Same order as kLoadCommands. The balance and the empty list of owned assets are written out
    // here; the rest comes from the catalogue. The login reply is not among them, though the load
    // time includes it.
    const QList<QJsonObject> data{c.categoriesData(), c.postsData(), QJsonObject{{"balance", "250.00"}},
                                  c.categoryRelationsData(), QJsonObject{{"ownedAssets", QJsonArray()}},
                                  c.filesData(), c.detailsData(), c.tagsData(), c.tagRelationsData()};
    QList<QByteArray> replies;
    for (const QJsonObject& d : data) {
        QByteArray bytes = ShopServer::successReply(d);
        // Drops the four bytes that end a reply on the wire, leaving the JSON document alone for
        // both parsers.
        bytes.chop(4);
        replies << bytes;
    }
    return replies;
}

// The same reply bytes, parsed by QJsonDocument alone.
double bareParseMs(const QList<QByteArray>& replies, QList<double>* each)
{
    double total = 0;
    for (const QByteArray& bytes : replies) {
        QElapsedTimer t;
        t.start();
        const QJsonDocument doc = QJsonDocument::fromJson(bytes);
        // Read while doc is still alive, so freeing the parsed document is not part of the figure.
        const double ms = double(t.nsecsElapsed()) / 1e6;
        if (doc.isNull())
            std::fprintf(stderr, "reference reply did not parse\n");
        total += ms;
        each->append(ms);
    }
    return total;
}

// The same reply bytes, parsed by simdjson's DOM parser alone (a parser per
// reply, as the client has).
double simdjsonParseMs(const QList<QByteArray>& replies, QList<double>* each)
{
    double total = 0;
    for (const QByteArray& bytes : replies) {
        QElapsedTimer t;
        t.start();
        simdjson::dom::parser parser;
        simdjson::dom::element document;
        const bool ok = parser.parse(bytes.constData(), size_t(bytes.size())).get(document) == simdjson::SUCCESS;
        const double ms = double(t.nsecsElapsed()) / 1e6;
        if (!ok)
            std::fprintf(stderr, "reference reply did not parse\n");
        total += ms;
        each->append(ms);
    }
    return total;
}

// The reply parser alone (parse and store), without the network.
double parserMs(const QList<QByteArray>& replies, DataModel* model, QList<double>* each)
{
    double total = 0;
    for (const QByteArray& bytes : replies) {
        QElapsedTimer t;
        t.start();
        // The parser is a temporary, so its construction and destruction are timed along with the
        // parse.
        RemoteClientJson(bytes, model).Start();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        total += ms;
        each->append(ms);
    }
    return total;
}
} // namespace

int main(int argc, char* argv[])
{
    // Never the user's own settings, cache or key: a throw-away installation.
    QTemporaryDir root;
    qputenv("HOME", root.filePath("home").toUtf8());
    qputenv("XDG_CONFIG_HOME", root.filePath("config").toUtf8());
    qputenv("CORVANE_SYSTEM_SETTINGS_PATH", root.filePath("system").toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, root.filePath("system"));
    QSettings(QSettings::SystemScope, "Pravik", "Corvane")
        .setValue("install/clientKeyFile", QStringLiteral(CORVANE_PKI_DIR "/client.key"));
    KivTls::installProcessDefaults();
    DataModel model;

    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << QString::fromLatin1(argv[i]).toInt();
    if (sizes.isEmpty())
        sizes = {10000, 50000};

    QTextStream out(stdout);
    out << "posts   load ms   bare parse ms   ratio   slowest reply ms (which)   reply MB   to images ms\n"
        << "        (the bare parse: QJsonDocument::fromJson; simdjson's beside it below)\n";
    for (int posts : sizes) {
        QProcess shop;
        quint16 port = 0;
        if (!startShop(shop, posts, &port)) {
            std::fprintf(stderr, "cannot start the test shop\n");
            return 1;
        }
        // The first login of the process, into an empty store, and the timed
        // one after it, into the store the first one filled, as a login after
        // a start from the cache file. (The shop has its replies ready before it
        // announces its port.)
        const Run first = load(port, &model);
        const Run run = load(port, &model);
        const QList<QByteArray> replies = loadingReplies(posts);
        QList<double> bareEach, simdEach, parserEach;
        const double parse = bareParseMs(replies, &bareEach);
        const double simd = simdjsonParseMs(replies, &simdEach);
        const double parser = parserMs(replies, &model, &parserEach);
        out << qSetFieldWidth(7) << posts << qSetFieldWidth(10) << QString::number(run.totalMs, 'f', 1)
            << qSetFieldWidth(16) << QString::number(parse, 'f', 1) << qSetFieldWidth(8)
            << QString::number(run.totalMs / parse, 'f', 2) << qSetFieldWidth(0) << "   "
            << QString::number(run.slowestReplyMs, 'f', 1) << " (" << run.slowestReply << ")"
            << "   " << QString::number(double(run.replyBytes) / 1e6, 'f', 1) << "   "
            << QString::number(run.toImagesMs, 'f', 1) << "\n";
        out << "        the first login of the process, into an empty store: load "
            << QString::number(first.totalMs, 'f', 1) << " ms, to images " << QString::number(first.toImagesMs, 'f', 1)
            << " ms, reply handling " << QString::number(first.handlingMs, 'f', 1) << " ms = "
            << QString::number(first.handlingMs / parse, 'f', 2) << "x the bare parse\n";
        const double network = run.totalMs - run.handlingMs;
        out << "        of the load: reply handling " << QString::number(run.handlingMs, 'f', 1) << " ms = "
            << QString::number(run.handlingMs / parse, 'f', 2) << "x the bare parse; network and shop "
            << QString::number(network, 'f', 1) << " ms = " << QString::number(network / parse, 'f', 2)
            << "x the bare parse\n";
        out << "        against simdjson's bare parse (" << QString::number(simd, 'f', 1) << " ms): load "
            << QString::number(run.totalMs / simd, 'f', 2) << "x, reply handling " << QString::number(run.handlingMs / simd, 'f', 2)
            << "x\n";
        out << "        handling per reply over TLS (ms): " << run.perReply.join(", ") << "\n";
        out << "        in-process parser, no network: " << QString::number(parser, 'f', 1) << " ms = "
            << QString::number(parser / parse, 'f', 2) << "x the bare parse; per reply (parser/bare Qt/bare simdjson ms):";
        for (int i = 0; i < replies.size(); ++i)
            out << " " << kLoadCommands[i] << " " << QString::number(parserEach[i], 'f', 1) << "/"
                << QString::number(bareEach[i], 'f', 1) << "/" << QString::number(simdEach[i], 'f', 1);
        out << "\n";
        // What of the file list's handling is the per-file disk check it must
        // make, as it makes it: the folders read once for the whole list.
        QElapsedTimer check;
        check.start();
        {
            const HelperClass::ReadBurst burst;
            const AssetFile::ExtractFolderScan scan;
            for (AssetClass* asset : *DataClass::getSingleInstance()->getAssetsList())
                asset->checkDownloadedState(true);
        }
        out << "        of the file list: the per-file disk check (AssetFile::checkDownloadedState) alone "
            << QString::number(double(check.nsecsElapsed()) / 1e6, 'f', 1) << " ms\n";
        out.flush();
        shop.kill();
        shop.waitForFinished(5000);
    }
    out << "target at 50k posts: reply handling at most 2x the bare parse; login to \"Asset images list loaded.\" "
           "within 3000 ms; no reply's handling over 1000 ms\n";
    return 0;
}
