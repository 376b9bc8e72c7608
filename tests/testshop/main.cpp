// corvane-test-shop: the test shop as a program, for running Corvane against it.
//   corvane-test-shop [--address 127.0.0.1] [--port 8888] [--posts 120] [--images URL] ...
// It prints one line per request, with the values of "auth" and "password" left out.
#include "ShopDownloads.h"
#include "ShopImages.h"
#include "ShopServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QSettings>
#include <QTextStream>
#include <QTimer>
#include <QUrl>

#ifndef CORVANE_PKI_DIR
// Stands in when the build defines no folder. It is only the default of --pki, so a folder given
// on the command line still wins.
#define CORVANE_PKI_DIR ""
#endif
#ifndef CORVANE_HTTPS_ADDRESS
#define CORVANE_HTTPS_ADDRESS "https://127.0.0.1:8443/"
#endif

// The window's benchmarks go up to this many assets.
constexpr int kMaxPosts = 50000;

// Reads the options, sets up the shop completely, and only then listens and announces itself. Exit
// code 2 means an unusable option or TLS setup, 1 means that a listening address could not be
// taken; otherwise the event loop's code is returned. The streams are declared before the shop
// because the lambdas below hold references to them and locals are destroyed in reverse order.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("corvane-test-shop");
    QTextStream out(stdout);
    QTextStream err(stderr);

    QCommandLineParser parser;
    parser.setApplicationDescription("The Corvane test shop: a TLS shop server over a generated catalogue.");
    parser.addHelpOption();
    const QCommandLineOption address("address", "Loopback address to listen on.", "ip", "127.0.0.1");
    const QCommandLineOption port("port", "Port to listen on (0: any free port).", "port", "8888");
    const QCommandLineOption pki("pki", "Folder of the development PKI.", "dir", CORVANE_PKI_DIR);
    const QCommandLineOption cert("certificate", "Server certificate of the PKI: server, rogue-server, expired-server.",
                                  "name", "server");
    const QCommandLineOption tls13("tls13-only", "Speak TLS 1.3 only.");
    const QCommandLineOption anyClient("no-client-certificate", "Do not ask the client for its certificate.");
    const QCommandLineOption posts("posts", "Number of posts in the catalogue (1 to 50000).", "n", "120");
    const QCommandLineOption images("images",
                                    "Image address of the shop's web site (its port and path), or \"none\".",
                                    "url", CORVANE_HTTPS_ADDRESS "upload/");
    const QCommandLineOption seed("seed", "Seed of the generated catalogue.", "n", "1");
    const QCommandLineOption huge("huge-file", "Index of a post whose file record says 3 GiB.", "index", "-1");
    const QCommandLineOption account("account", "An account user:password[:admin] (repeatable).", "account");
    const QCommandLineOption fault("fault",
                                   "A scripted fault command:kind[:times] (repeatable); command * means any; kinds: "
                                   "split, coalesce, garbage, wrong-kind, silent, drop, server-failure, "
                                   "structure-error, unknown-data, error-object.",
                                   "fault");
    const QCommandLineOption refuse("refuse", "Close the first n connections at once.", "n", "0");
    const QCommandLineOption stall("stall-handshakes", "Accept the first n connections and never answer them.", "n",
                                   "0");
    const QCommandLineOption forget("forget-sessions-after",
                                    "Forget every session key s seconds after the start, as a restart would.", "s");
    const QCommandLineOption refusal("refusal",
                                     "How a command with an unknown session key is answered: login (\"auth\" "
                                     "false), failure (a failure reply) or error-object.",
                                     "shape", "login");
    const QCommandLineOption quiet("quiet", "Do not print the requests.");
    const QCommandLineOption downloadFile("download-file",
                                          "Serve the download of file id from a file on disk: id=path (repeatable).",
                                          "id=path");
    parser.addOptions({address, port, pki, cert, tls13, anyClient, posts, seed, huge, account, fault, refuse, stall,
                       forget, refusal, quiet, downloadFile, images});
    // Ends the program itself on --help or an unknown option, so the code below sees only known
    // options.
    parser.process(app);

    ShopCatalogue::Options catalogue;
    bool postsOk = false;
    // Text that is no number gives 0 with postsOk false, so "abc" and "0" are both turned away, as
    // is 50001.
    catalogue.postCount = parser.value(posts).toInt(&postsOk);
    if (!postsOk || catalogue.postCount < 1 || catalogue.postCount > kMaxPosts) {
        err << "corvane-test-shop: --posts takes 1 to " << kMaxPosts << "\n";
        return 2;
    }
    catalogue.seed = parser.value(seed).toUInt();
    catalogue.hugeFilePostIndex = parser.value(huge).toInt();
    // The options are handed over here, so seed, post count and huge file index have to be set
    // before this line.
    ShopServer shop(catalogue);

    ShopServer::TlsOptions tls = ShopServer::developmentTls(parser.value(pki), parser.value(cert));
    tls.tls13Only = parser.isSet(tls13);
    // developmentTls asks for a client certificate by naming a CA; an empty CA file drops that
    // demand. It has to be cleared before configureTls reads the options.
    if (parser.isSet(anyClient))
        tls.clientCaFile.clear();
    QString error;
    if (!shop.configureTls(tls, &error)) {
        err << "corvane-test-shop: " << error << "\n";
        return 2;
    }

    // A single --account replaces both built-in accounts rather than adding to them. The
    // installation's demo account below is appended in either case.
    QStringList accounts = parser.values(account);
    if (accounts.isEmpty())
        accounts = QStringList{"demo@corvane.test:demo-password", "admin@corvane.test:admin-password:admin"};
    // With a development installation (scripts/install-dev), its demo account too, so
    // that Corvane's "Demo Account" button logs in here.
    const QString installation = qEnvironmentVariable("CORVANE_SYSTEM_SETTINGS_PATH");
    if (!installation.isEmpty()) {
        // A settings file that does not exist reads as one without values, so both strings stay
        // empty and no account is added.
        const QSettings install(installation + "/Pravik/Corvane.conf", QSettings::IniFormat);
        const QString demoUser = install.value("install/demoUser").toString();
        const QString demoPassword = install.value("install/demoPassword").toString();
        if (!demoUser.isEmpty() && !demoPassword.isEmpty())
            accounts << demoUser + ":" + demoPassword;
    }
    QStringList users;
    for (const QString& a : accounts) {
        const QStringList parts = a.split(':');
        if (parts.size() < 2 || parts[0].isEmpty()) {
            err << "corvane-test-shop: an account is user:password[:admin]\n";
            return 2;
        }
        // value(2) yields an empty string when there is no third part, where parts[2] would be out
        // of range. "ann:pw" is thus an ordinary account and "ann:pw:admin" an administrator.
        shop.addAccount(parts[0], parts[1], parts.value(2) == QLatin1String("admin"));
        users << parts[0];
    }
    for (const QString& f : parser.values(fault)) {
        const QStringList parts = f.split(':');
        ShopServer::Fault kind;
        // The size test comes first so that parts[1] exists when it is read, and kind has no value
        // until faultFromName succeeds. "login:drop:2" drops the next two login replies halfway;
        // "login:drop" does so once.
        if (parts.size() < 2 || !ShopServer::faultFromName(parts[1], &kind)) {
            err << "corvane-test-shop: unknown fault " << f << "\n";
            return 2;
        }
        shop.scriptFault(parts[0], kind, parts.size() > 2 ? parts[2].toInt() : 1);
    }
    ShopServer::Refusal refusalShape;
    if (!ShopServer::refusalFromName(parser.value(refusal), &refusalShape)) {
        err << "corvane-test-shop: unknown refusal shape " << parser.value(refusal) << "\n";
        return 2;
    }
    shop.setRefusal(refusalShape);
    // Both counts are set before listen, so they apply from the very first connection.
    shop.refuseConnections(parser.value(refuse).toInt());
    shop.stallHandshakes(parser.value(stall).toInt());
    if (parser.isSet(forget))
        QTimer::singleShot(parser.value(forget).toInt() * 1000, &shop, [&shop, &out] {
            shop.forgetSessions();
            out << "every session key forgotten\n";
            out.flush();
        });
    // Declared after the shop whose pointer it takes, so it is destroyed first.
    ShopDownloads downloads(&shop);
    for (const QString& d : parser.values(downloadFile)) {
        // Splits at the first "=", so a path may contain more: "42=/tmp/a=b.zip" gives id "42" and
        // path "/tmp/a=b.zip". A missing "=" (-1) and an empty id (0) both fail the test below.
        const int equals = d.indexOf('=');
        if (equals < 1 || !downloads.setContentFile(d.left(equals), d.mid(equals + 1))) {
            err << "corvane-test-shop: cannot serve " << d << "\n";
            return 2;
        }
    }

    const QHostAddress listenAddress(parser.value(address));
    // Text that is no IP address gives a null address, which is not loopback, so a host name like
    // "localhost" is refused here as well.
    if (!listenAddress.isLoopback()) {
        err << "corvane-test-shop: listens on loopback addresses only\n";
        return 2;
    }
    if (!shop.listen(listenAddress, quint16(parser.value(port).toUInt()))) {
        err << "corvane-test-shop: " << shop.errorString() << "\n";
        return 1;
    }
    ShopImages pictures(&shop.catalogue());
    const QUrl imageAddress(parser.value(images));
    if (parser.value(images) != QLatin1String("none")) {
        // The scheme is tested first, so no listening is attempted for an address other than
        // https.
        if (imageAddress.scheme() != QLatin1String("https") || !pictures.listen(imageAddress)) {
            err << "corvane-test-shop: cannot serve pictures on " << parser.value(images) << "\n";
            return 1;
        }
    }
    if (!parser.isSet(quiet)) {
        // The request is taken by value, so blanking members here changes only the printed copy.
        QObject::connect(&shop, &ShopServer::requestReceived, [&out](const QString&, QJsonObject request) {
            // A member is overwritten only if present, so the line still shows whether a key was
            // sent. A new command with another secret member needs its name added here.
            for (const char* secret : {"auth", "password"})
                if (request.contains(QLatin1String(secret)))
                    request.insert(QLatin1String(secret), "");
            out << QJsonDocument(request).toJson(QJsonDocument::Compact) << "\n";
            out.flush();
        });
        QObject::connect(&shop, &TlsTestServer::handshakeFailed, [&out] {
            out << "a connection ended before TLS stood\n";
            out.flush();
        });
        QObject::connect(&shop, &ShopServer::clientRefused, [&out] {
            out << "a connection was refused by script\n";
            out.flush();
        });
    }
    // Stays above the announcement: whoever waits for that line may send requests at once.
    // Connections arriving meanwhile wait until the event loop runs.
    shop.prepareCatalogueReplies();
    // Asks the server for its port rather than the option, since --port 0 lets the system choose.
    out << "Test shop listening on " << shop.serverAddress().toString() << ":" << shop.serverPort() << " with "
        << catalogue.postCount << " posts\n";
    if (parser.value(images) != QLatin1String("none"))
        out << "Pictures on https://" << imageAddress.host() << ":" << pictures.server().port() << imageAddress.path()
            << "\n";
    out << "Accounts: " << users.join(", ") << "\n";
    out.flush();
    return app.exec();
}
