// bench_start [assets...] [--runs n]   (default: 1000 10000 50000, one run each)
// The cold start of the real Corvane program: for each size a generated catalogue
// cache file is put where a previous run would have saved it, and the program is
// started on a virtual display of its own (Xvfb, xcb platform) with --no-check.
// Timed from the moment the process is started to its report of the first
// painted page of tiles; the memory is its peak resident size (VmHWM) at that
// moment. The reference is a process of this bench that reads the same file and
// parses it with simdjson, measured the same way. Prints both and the ratios.
//
// bench_start --reference FILE   the reference process itself.
#include "CatalogueGenerator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <simdjson.h>

#include <algorithm>
#include <cstdio>

namespace
{
// Peak resident size of a process in MB, from /proc; -1 when unknown.
double peakResidentMb(const QString& statusFile)
{
    QFile file(statusFile);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

int runReference(const char* path)
{
    simdjson::padded_string text;
    if (simdjson::padded_string::load(path).get(text)) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return 1;
    }
    simdjson::dom::parser parser;
    simdjson::dom::element document;
    if (parser.parse(text).get(document)) {
        std::fprintf(stderr, "cannot parse %s\n", path);
        return 1;
    }
    simdjson::dom::array assets;
    if (document["AssetsList"].get_array().get(assets))
        return 1;
    std::printf("parsed %zu assets %.1f\n", assets.size(), peakResidentMb("/proc/self/status"));
    std::fflush(stdout);
    return 0;
}

struct Start
{
    double ms = -1;
    double peakMb = -1;
};

// Starts the program and waits for `line` on its standard output.
Start timeStart(QProcess& process, const QString& program, const QStringList& arguments, const QByteArray& line,
                bool readOwnMemory)
{
    Start start;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start();
    if (!process.waitForStarted(10000))
        return start;
    QByteArray seen;
    while (clock.elapsed() < 120000) {
        if (!process.canReadLine() && !process.waitForReadyRead(100)) {
            if (process.state() == QProcess::NotRunning)
                break;
            continue;
        }
        seen = process.readLine();
        if (seen.startsWith(line)) {
            start.ms = double(clock.nsecsElapsed()) / 1e6;
            break;
        }
    }
    if (start.ms >= 0) {
        start.peakMb = readOwnMemory ? seen.trimmed().split(' ').last().toDouble()
                                     : peakResidentMb(QStringLiteral("/proc/%1/status").arg(process.processId()));
    }
    process.kill();
    process.waitForFinished(5000);
    return start;
}

// A virtual display of the bench's own; its number, or -1.
int startDisplay(QProcess& xvfb)
{
    xvfb.setProgram(QStringLiteral("Xvfb"));
    xvfb.setArguments({"-displayfd", "1", "-screen", "0", "1400x860x24", "-nolisten", "tcp"});
    xvfb.setStandardErrorFile(QProcess::nullDevice());
    xvfb.start();
    if (!xvfb.waitForStarted(5000) || !xvfb.waitForReadyRead(10000))
        return -1;
    bool ok = false;
    const int display = xvfb.readLine().trimmed().toInt(&ok);
    return ok ? display : -1;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--reference") == 0)
        return runReference(argv[2]);

    QTemporaryDir root;
    const QString home = root.filePath(QStringLiteral("home"));
    const QString config = root.filePath(QStringLiteral("config"));
    const QString system = root.filePath(QStringLiteral("system"));
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", config.toUtf8());
    qputenv("CORVANE_SYSTEM_SETTINGS_PATH", system.toUtf8());
    QCoreApplication application(argc, argv);

    QList<int> sizes;
    int runs = 1;
    const QStringList arguments = QCoreApplication::arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--runs") && i + 1 < arguments.size())
            runs = qMax(1, arguments.at(++i).toInt());
        else
            sizes << arguments.at(i).toInt();
    }
    if (sizes.isEmpty())
        sizes = {1000, 10000, 50000};

    QProcess xvfb;
    const int display = startDisplay(xvfb);
    if (display < 0) {
        std::fprintf(stderr, "no virtual display came up (Xvfb)\n");
        return 1;
    }

    // The settings of a user whose last run saved the catalogue.
    const QString downloads = root.filePath(QStringLiteral("downloaded"));
    const QString cacheDir = downloads + QStringLiteral("/cache");
    QDir().mkpath(cacheDir);
    {
        QSettings settings(QSettings::UserScope, QStringLiteral("Pravik"), QStringLiteral("Corvane"));
        settings.setValue(QStringLiteral("downloader/path"), downloads);
        settings.setValue(QStringLiteral("extractor/path"), root.filePath(QStringLiteral("extracted")));
        settings.setValue(QStringLiteral("downloader/cacheFile"), QStringLiteral("modelData.cache"));
        settings.setValue(QStringLiteral("downloader/cacheSaved"), true);
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(display));
    environment.insert(QStringLiteral("CORVANE_REPORT_FIRST_PAINT"), QStringLiteral("1"));

    std::printf("Cold start of Corvane to the first painted page of tiles (Xvfb), against a simdjson parse of the "
                "cache file (best of %d)\n",
                runs);
    std::printf("%8s %9s %12s %10s %12s %10s %7s %12s %7s\n", "assets", "file MB", "simdjson ms", "simdjson MB",
                "Corvane ms", "Corvane MB", "ratio", "memory ratio", "goal");
    for (int count : sizes) {
        const QString cache = cacheDir + QStringLiteral("/modelData.cache");
        qint64 fileBytes = 0;
        {
            QFile file(cache);
            const QByteArray text = generateCatalogueCache(count);
            fileBytes = text.size();
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(cache));
                return 1;
            }
        }
        Start reference, corvane;
        for (int run = 0; run < runs; ++run) {
            QProcess parse;
            const Start r = timeStart(parse, QCoreApplication::applicationFilePath(), {"--reference", cache},
                                      "parsed ", true);
            QProcess program;
            program.setProcessEnvironment(environment);
            const Start c = timeStart(program, QStringLiteral(CORVANE_PROGRAM), {"--no-check"}, "first page painted",
                                      false);
            if (r.ms < 0 || c.ms < 0) {
                std::fprintf(stderr, "a start did not report (reference %.0f ms, Corvane %.0f ms)\n", r.ms, c.ms);
                return 1;
            }
            if (reference.ms < 0 || r.ms < reference.ms)
                reference = r;
            if (corvane.ms < 0 || c.ms < corvane.ms)
                corvane = c;
        }
        const bool within = count < 50000 || (corvane.ms <= 1000 && corvane.peakMb <= 400);
        std::printf("%8d %9.1f %12.1f %10.1f %12.1f %10.1f %6.2fx %11.2fx %7s\n", count, double(fileBytes) / 1e6,
                    reference.ms, reference.peakMb, corvane.ms, corvane.peakMb, corvane.ms / reference.ms,
                    corvane.peakMb / reference.peakMb, count < 50000 ? "-" : (within ? "ok" : "OVER"));
        std::fflush(stdout);
        // The file of the next size must be the only one.
        QDir(cacheDir).removeRecursively();
        QDir().mkpath(cacheDir);
    }
    std::printf("goal at 50000 assets: first page within 1000 ms of the start, at most 400 MB resident\n");
    xvfb.kill();
    xvfb.waitForFinished(5000);
    return 0;
}
