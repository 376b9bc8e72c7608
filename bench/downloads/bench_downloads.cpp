// Downloads over loopback: the download controller with 1 and with 3 connections
// against the test shop (its own process), and the same bytes fetched by curl from
// openssl s_server with the same certificate and cipher, in one run. Prints MB/s,
// CPU seconds per GiB and peak memory of each client, and the ratio of our
// throughput to the reference. The MD5 check is left out (bench_md5 measures
// it): the expected digests are empty, so each run measures the transfer alone.
//   bench_downloads [size in MiB, default 1024] [folder, default the temp folder]
//   (BENCH_ROUNDS=n: rounds of the three runs, default 3; the fastest of each counts)
#include "BenchFiles.h"
#include "AssetClass.h"
#include "AssetModelRole.h"
#include "DataClass.h"
#include "DataFilterPeriphery.h"
#include "DataModel.h"
#include "DownloadController.h"
#include "KivTlsConfiguration.h"
#include "RegistryHelperClass.h"
#include "ServerConnectionTls.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QSslCipher>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

extern char** environ;

namespace {

const QString kPki = QStringLiteral(CORVANE_PKI_DIR);

struct Figures
{
    double seconds = 0;
    double cpuSeconds = 0;
    long peakKiB = 0;
    qint64 bytes = 0;
    bool ok = false;
};

double cpuOf(const rusage& u)
{
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

bool writeTestFile(const QString& path, qint64 bytes)
{
    return writeRandomBenchFile(path, bytes, 20201221);
}

// CPU seconds a running process has used so far (user and system), from /proc.
double processCpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// The peak resident memory of a running process, from /proc.
long highWaterKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The shop as its own process, serving the data file under three ids.
bool startShop(QProcess* shop, const QString& dataFile, quint16* port)
{
    *port = freePort();
    QStringList arguments{"--port", QString::number(*port), "--pki", kPki, "--quiet", "--posts", "10"};
    for (const char* id : {"bench-0", "bench-1", "bench-2"})
        arguments << "--download-file" << QStringLiteral("%1=%2").arg(QLatin1String(id), dataFile);
    shop->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    shop->start(QStringLiteral(CORVANE_TEST_SHOP), arguments);
    if (!shop->waitForStarted(5000))
        return false;
    QByteArray out;
    waitUntil([&] { out += shop->readAllStandardOutput(); return out.contains("listening"); }, 10000);
    return out.contains("listening");
}

QString logIn(quint16 port)
{
    QSslSocket socket;
    ServerConnectionTls::prepare(&socket, nullptr);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    waitUntil([&] { return socket.isEncrypted() || socket.state() == QAbstractSocket::UnconnectedState; }, 5000);
    socket.write(QJsonDocument(QJsonObject{{"cmd", "login"}, {"password", "demo-password"}, {"user", "demo@corvane.test"}})
                     .toJson(QJsonDocument::Compact));
    QByteArray reply;
    waitUntil([&] { reply += socket.readAll(); return reply.endsWith("\r\n\r\n"); }, 5000);
    reply.chop(4);
    return QJsonDocument::fromJson(reply).object().value("data").toObject().value("auth").toString();
}

// One download of `total` bytes split over `connections` assets and connections.
Figures runOurs(quint16 port, const QString& key, qint64 total, int connections, QString* cipher)
{
    DataClass* store = DataClass::getSingleInstance();
    DataModel model;
    model.setDataModel();
    DataFilterPeriphery queue(nullptr, PeripheryQueue);
    queue.setSourceModel(&model);
    QList<AssetClass*> assets;
    model.setModelBeginReset();
    for (int i = 0; i < connections; ++i) {
        auto* asset = new AssetClass(store);
        asset->setPostId(9000 + i);
        asset->setMongoId(QStringLiteral("bench-%1").arg(i));
        asset->setPostTitle(QStringLiteral("Bench %1").arg(i));
        asset->setFileFullName(QStringLiteral("bench_%1_%2.bin").arg(connections).arg(i), true);
        asset->setFileSize(total / connections);
        asset->setFileOwnedStatus(true);
        asset->setFileQueedStatus(true);
        QFile::remove(asset->getAssetFilePath());
        store->appendAsset(asset);
        assets.append(asset);
    }
    model.setModelEndReset();

    DownloadController controller(nullptr, quint16(connections), QStringLiteral("127.0.0.1"), port, &queue);
    if (qEnvironmentVariableIsSet("BENCH_VERBOSE"))
        QObject::connect(&controller, &DownloadController::ControllerDebugText,
                         [](const QString& t) { std::fprintf(stderr, "%s", qPrintable(t)); });
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    QElapsedTimer clock;
    clock.start();
    controller.setSocketToken(key);
    if (cipher && !controller.getConnections().isEmpty()) {
        QObject::connect(controller.getConnections().first(), &QSslSocket::encrypted, [&] {
            *cipher = controller.getConnections().first()->sessionCipher().name();
        });
    }
    auto allDone = [&] {
        for (AssetClass* asset : assets)
            if (!asset->getSingleFileDownloadedStatus())
                return false;
        return true;
    };
    waitUntil(allDone, 600000);
    Figures f;
    f.seconds = clock.nsecsElapsed() / 1e9;
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    f.cpuSeconds = cpuOf(after) - cpuOf(before);
    f.peakKiB = after.ru_maxrss;
    f.ok = allDone();
    for (AssetClass* asset : assets) {
        f.bytes += QFileInfo(asset->getAssetFilePath()).size();
        QFile::remove(asset->getAssetFilePath());
    }
    f.ok = f.ok && f.bytes == (total / connections) * connections;
    model.setModelBeginReset();
    model.setModelEndReset();
    return f;
}

// curl against openssl s_server -WWW serving the same file with the same certificate
// and cipher; curl's own time, CPU and peak memory from wait4.
Figures runReference(const QString& folder, const QString& fileName, qint64 total, const QString& cipher)
{
    Figures f;
    const quint16 port = freePort();
    QProcess server;
    server.setWorkingDirectory(folder);
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(QStringLiteral("openssl"),
                 {"s_server", "-quiet", "-WWW", "-accept", QString::number(port), "-cert", kPki + "/server.crt", "-key",
                  kPki + "/server.key", "-tls1_2", "-cipher", cipher});
    if (!server.waitForStarted(5000))
        return f;
    QThread::msleep(300); // s_server prints nothing when it listens

    const QString output = folder + "/reference.out";
    const QStringList args{"curl", "-sS", "-k", "--tlsv1.2", "--tls-max", "1.2", "--ciphers", cipher, "-o", output,
                           QStringLiteral("https://127.0.0.1:%1/%2").arg(port).arg(fileName)};
    QList<QByteArray> storage;
    std::vector<char*> argv;
    for (const QString& a : args)
        storage.append(a.toLocal8Bit());
    for (QByteArray& a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        rusage usage{};
        // wait4's ru_maxrss of a spawned child starts from this process's own
        // peak; curl's is its VmHWM, read while it runs.
        while (wait4(pid, &status, WNOHANG, &usage) == 0) {
            f.peakKiB = qMax(f.peakKiB, highWaterKiB(pid));
            QThread::msleep(10);
        }
        f.seconds = clock.nsecsElapsed() / 1e9;
        f.cpuSeconds = cpuOf(usage);
        f.bytes = QFileInfo(output).size();
        f.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && f.bytes == total;
    }
    QFile::remove(output);
    server.kill();
    server.waitForFinished(3000);
    return f;
}

void print(const char* name, const Figures& f, double referenceMBs)
{
    const double mbs = f.bytes / 1e6 / f.seconds;
    const double gib = f.bytes / double(1 << 30);
    std::printf("%-34s %9.1f MB/s  %6.2f CPU s/GiB  %7.1f MiB peak  ratio %5.2f%s\n", name, mbs,
                gib > 0 ? f.cpuSeconds / gib : 0.0, f.peakKiB / 1024.0, referenceMBs > 0 ? mbs / referenceMBs : 1.0,
                f.ok ? "" : "  (FAILED)");
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    QTemporaryDir temporary;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temporary.path();
    const qint64 total = mib * 1024 * 1024;

    // The installation's client key and the process TLS defaults, as at start-up.
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope,
                       qEnvironmentVariable("CORVANE_SYSTEM_SETTINGS_PATH", folder + "/system"));
    QSettings(QSettings::SystemScope, "Pravik", "Corvane").setValue("install/clientKeyFile", kPki + "/client.key");
    KivTls::installProcessDefaults();
    HelperClass::setDownloadDir(folder + "/downloaded");
    QDir().mkpath(HelperClass::getDownloadDir());

    const QString dataFile = folder + "/bench.data";
    std::printf("Writing %lld MiB of test data to %s\n", mib, qPrintable(folder));
    if (!writeTestFile(dataFile, total)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(dataFile));
        return 1;
    }

    QProcess shop;
    quint16 port = 0;
    if (!startShop(&shop, dataFile, &port)) {
        std::fprintf(stderr, "the test shop did not start\n");
        return 1;
    }
    std::printf("Test shop on port %u\n", unsigned(port));
    const QString key = logIn(port);
    if (key.isEmpty()) {
        std::fprintf(stderr, "no login on the test shop\n");
        return 1;
    }

    std::printf("Logged in\n");
    // A small run first: peak memory is a high-water mark, so the large runs show
    // whether it grows with the file size.
    const Figures warm = runOurs(port, key, qMin<qint64>(total, 64 << 20), 1, nullptr);
    // Rounds of all three, interleaved, keeping each one's fastest run: the
    // machine may be busy with other work, and it weighs on all of them alike.
    const int rounds = qMax(1, qEnvironmentVariableIsSet("BENCH_ROUNDS") ? qEnvironmentVariableIntValue("BENCH_ROUNDS") : 3);
    QString cipher;
    Figures one, three, reference;
    double shopCpuOne = 0, shopCpuThree = 0;
    auto keepFastest = [](Figures* best, const Figures& run) {
        if (!best->ok || (run.ok && run.seconds < best->seconds)) {
            const long peak = qMax(best->peakKiB, run.peakKiB);
            *best = run;
            best->peakKiB = peak;
        }
    };
    for (int round = 0; round < rounds; ++round) {
        const double cpu0 = processCpuSeconds(shop.processId());
        keepFastest(&one, runOurs(port, key, total, 1, cipher.isEmpty() ? &cipher : nullptr));
        const double cpu1 = processCpuSeconds(shop.processId());
        keepFastest(&three, runOurs(port, key, total, 3, nullptr));
        const double cpu3 = processCpuSeconds(shop.processId());
        shopCpuOne += (cpu1 - cpu0) / rounds;
        shopCpuThree += (cpu3 - cpu1) / rounds;
        keepFastest(&reference, runReference(folder, QStringLiteral("bench.data"), total,
                                             cipher.isEmpty() ? QStringLiteral("ECDHE-RSA-AES256-GCM-SHA384") : cipher));
    }
    shop.terminate();
    shop.waitForFinished(3000);
    QFile::remove(dataFile);

    const double referenceMBs = reference.ok ? reference.bytes / 1e6 / reference.seconds : 0;
    std::printf("\n%lld MiB over loopback, TLS 1.2, cipher %s\n", mib, qPrintable(cipher));
    print("curl <- openssl s_server (ref)", reference, referenceMBs);
    print("Corvane, 1 connection", one, referenceMBs);
    print("Corvane, 3 connections", three, referenceMBs);
    const double gib = total / double(1 << 30);
    std::printf("the test shop's own CPU: %.2f s/GiB (1 connection), %.2f s/GiB (3 connections); fastest of %d rounds\n",
                shopCpuOne / gib, shopCpuThree / gib, rounds);
    std::printf("peak memory after a 64 MiB run: %.1f MiB; after the %lld MiB runs: %.1f MiB\n", warm.peakKiB / 1024.0,
                mib, three.peakKiB / 1024.0);
    return warm.ok && one.ok && three.ok && reference.ok ? 0 : 1;
}
