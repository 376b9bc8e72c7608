// The close of the main window after a complete load, at 1k, 10k and 50k assets:
// through the real window, the time from the close to the window being gone
// (its hide) and to the cache file being complete (the close has returned with
// the file committed), against a bare write of the same catalogue in the same run
// (the parsed cache document written indented through a QSaveFile). The goal is
// the window gone within 500 ms; the file only has to be whole before the end.
//
// Each size runs in a process of its own (the catalogue store is one per
// process), started by this program with --assets N. CORVANE_BENCH_MAX=n
// replaces the 50k.
#include "CatalogueGenerator.h"

#include "Corvane.h"
#include "CorvaneFonts.h"
#include "DataClass.h"
#include "LoginFormClass.h"
#include "RegistryHelperClass.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>

#include <cstdio>

namespace
{
constexpr double kGoneGoalMs = 500;

// Notes the moment the window is hidden.
class HideClock : public QObject
{
public:
    explicit HideClock(const QElapsedTimer* clock)
        : m_clock(clock)
    {
    }
    double goneMs = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide && goneMs < 0)
            goneMs = m_clock->nsecsElapsed() / 1e6;
        return QObject::eventFilter(watched, event);
    }

private:
    const QElapsedTimer* m_clock;
};

void settle(QWidget* window)
{
    QCoreApplication::processEvents();
    window->repaint();
    QCoreApplication::processEvents();
}

// The reference: the same catalogue as a document, written as the cache is.
double bareWriteMs(const QString& cache, const QString& target)
{
    QFile in(cache);
    if (!in.open(QIODevice::ReadOnly))
        return -1;
    const QJsonDocument document = QJsonDocument::fromJson(in.readAll());
    QElapsedTimer clock;
    clock.start();
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return -1;
    out.write(document.toJson(QJsonDocument::Indented));
    if (!out.commit())
        return -1;
    return clock.nsecsElapsed() / 1e6;
}

int runOne(int count)
{
    QTemporaryDir root;
    HelperClass::setDownloadDir(root.filePath(QStringLiteral("downloaded")));
    HelperClass::setExtractDir(root.filePath(QStringLiteral("extracted")));
    HelperClass folders; // creates the cache folder
    const QString cache = DataClass::defaultCacheFile();
    const QByteArray bytes = generateCatalogueCache(count);
    {
        QFile file(cache);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            std::printf("cannot write %s\n", qPrintable(cache));
            return 1;
        }
    }
    const double referenceMs = bareWriteMs(cache, root.filePath(QStringLiteral("reference.cache")));

    DataClass* store = DataClass::getSingleInstance();
    if (!store->loadWrappedModel(QString())) {
        std::printf("cannot load %s\n", qPrintable(cache));
        return 1;
    }
    store->setLoadStatus(true); // as after a complete load from the shop

    Corvane window;
    window.show();
    for (LoginFormClass* dialog : window.findChildren<LoginFormClass*>())
        dialog->QDialog::done(0);
    store->assetsListLoaded();
    settle(&window);

    QElapsedTimer clock;
    HideClock hidden(&clock);
    window.installEventFilter(&hidden);
    clock.start();
    window.close();
    const double fileMs = clock.nsecsElapsed() / 1e6;
    window.removeEventFilter(&hidden);

    QFile written(cache);
    const bool whole = written.open(QIODevice::ReadOnly) && !QJsonDocument::fromJson(written.readAll()).isNull();
    std::printf("%7d %8.1f | %9.1f | %9.1f %9.1f | %7.3fx %6.2fx | %s%s\n", count, bytes.size() / 1048576.0,
                referenceMs, hidden.goneMs, fileMs, hidden.goneMs / referenceMs, fileMs / referenceMs,
                hidden.goneMs >= 0 && hidden.goneMs <= kGoneGoalMs ? "ok" : "OVER", whole ? "" : " (file not whole!)");
    return whole ? 0 : 1;
}
} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Pravik"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("Pravik"));
    QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
    registerCorvaneFonts();

    const QStringList arguments = QCoreApplication::arguments();
    const int at = arguments.indexOf(QStringLiteral("--assets"));
    if (at > 0 && at + 1 < arguments.size())
        return runOne(arguments.at(at + 1).toInt());

    const int largest = qEnvironmentVariableIntValue("CORVANE_BENCH_MAX") > 0
                            ? qEnvironmentVariableIntValue("CORVANE_BENCH_MAX")
                            : 50000;
    std::printf("Closing the main window after a complete load (%s): from the close to the window gone and to the "
                "cache file complete,\nagainst a bare indented write of the same catalogue through a QSaveFile "
                "(goal: gone within %.0f ms)\n",
                qPrintable(QGuiApplication::platformName()), kGoneGoalMs);
    std::printf("%7s %8s | %9s | %9s %9s | %8s %7s |\n", "assets", "file MB", "bare ms", "gone ms", "file ms",
                "gone/bare", "file/bare");
    int status = 0;
    for (int count : {1000, 10000, largest}) {
        QProcess child;
        // The child's window logs the image requests that find no picture server.
        child.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        child.setStandardErrorFile(QProcess::nullDevice());
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--assets"), QString::number(count)});
        if (!child.waitForFinished(600000) || child.exitCode() != 0) {
            std::printf("%7d: the run failed\n", count);
            status = 1;
        }
    }
    return status;
}
