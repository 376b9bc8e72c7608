// MD5 check of a completed download against md5sum of the same file, in the
// same run and with the file in the page cache for both, so the ratio shows
// what the check itself costs. Memory must stay flat whatever the file size.
//   bench_md5 [size in MiB, default 1024] [folder, default the temp folder]
#include "BenchFiles.h"
#include "AssetClass.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>

namespace {

// The peak of this process alone, so md5sum's child processes don't count. It is a high-water mark
// that never falls: a difference between two readings shows only growth beyond the earlier peak.
long maxRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

bool writeTestFile(const QString& path, qint64 bytes)
{
    return writeRandomBenchFile(path, bytes, 20190801);
}

// Returns the digest, or "" on failure; *msecs is the wall time.
QString runMd5sum(const QString& path, qint64* msecs)
{
    QProcess md5sum;
    QElapsedTimer timer;
    timer.start();
    md5sum.start(QStringLiteral("md5sum"), {path});
    // -1 lifts the default 30-second limit, which hashing a large file could exceed. On failure
    // *msecs keeps its old value.
    if (!md5sum.waitForFinished(-1) || md5sum.exitCode() != 0)
        return QString();
    *msecs = timer.elapsed();
    // md5sum prints 32 hex digits, then the file name; only the digits are kept.
    return QString::fromLatin1(md5sum.readAllStandardOutput().left(32));
}

// Only checkDownloadedMd5() is timed; the setters run before the clock starts, and the digest is
// fetched after it has been read.
QString runCheck(const QFileInfo& file, const QString& expected, qint64* msecs, bool* passed)
{
    AssetClass asset(nullptr);
    asset.setFilePath(file.absolutePath());
    asset.setFileFullName(file.fileName(), true);
    asset.setFileSize(file.size());
    asset.setFileMd5(expected);
    QElapsedTimer timer;
    timer.start();
    *passed = asset.checkDownloadedMd5();
    *msecs = timer.elapsed();
    return asset.getLocalFileMd5();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Text that is not a number becomes 0 and so ends in the usage message below.
    const qint64 mebibytes = args.size() > 1 ? args.at(1).toLongLong() : 1024;
    const QString folder = args.size() > 2 ? args.at(2) : QDir::tempPath();
    if (mebibytes <= 0) {
        std::fprintf(stderr, "usage: bench_md5 [size in MiB] [folder]\n");
        return 2;
    }

    // The destructor removes the folder and the test file on every return from main.
    QTemporaryDir dir(folder + QStringLiteral("/bench_md5.XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot create a folder in %s\n", qPrintable(folder));
        return 1;
    }
    const QString path = dir.filePath(QStringLiteral("asset.zip"));
    std::printf("md5: writing a %lld MiB file in %s\n", mebibytes, qPrintable(dir.path()));
    std::fflush(stdout);
    if (!writeTestFile(path, mebibytes * 1024 * 1024)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }

    qint64 warmMsecs = 0;
    const QString reference = runMd5sum(path, &warmMsecs); // also fills the page cache
    // Also catches the empty string that runMd5sum returns on failure.
    if (reference.size() != 32) {
        std::fprintf(stderr, "md5sum failed\n");
        return 1;
    }

    // Read after the file is written and first hashed, so the peak of that work is already in the
    // baseline.
    const long rssBefore = maxRssKiB();
    // -1 means no round yet, since 0 ms is a possible time.
    qint64 bestOurs = -1;
    qint64 bestReference = -1;
    constexpr int kRounds = 3;
    for (int round = 0; round < kRounds; ++round) {
        qint64 msecs = 0;
        if (runMd5sum(path, &msecs) != reference) {
            std::fprintf(stderr, "md5sum changed its answer\n");
            return 1;
        }
        // Must come before runCheck, which overwrites the same msecs.
        bestReference = bestReference < 0 ? msecs : qMin(bestReference, msecs);

        bool passed = false;
        const QString digest = runCheck(QFileInfo(path), reference, &msecs, &passed);
        if (!passed || digest != reference) {
            std::fprintf(stderr, "the MD5 check disagrees with md5sum: %s vs %s\n", qPrintable(digest),
                         qPrintable(reference));
            return 1;
        }
        bestOurs = bestOurs < 0 ? msecs : qMin(bestOurs, msecs);
    }
    const long rssAfter = maxRssKiB();

    const double mib = double(mebibytes);
    // 1024 MiB in 2000 ms gives 1024 * 1000 / 2000 = 512 MiB/s. A time of 0 ms counts as 1, which
    // avoids dividing by zero.
    std::printf("md5: %lld MiB, best of %d: checkDownloadedMd5 %lld ms (%.0f MiB/s), md5sum %lld ms (%.0f MiB/s)\n",
                mebibytes, kRounds, bestOurs, mib * 1000.0 / qMax<qint64>(bestOurs, 1), bestReference,
                mib * 1000.0 / qMax<qint64>(bestReference, 1));
    // The target is only printed: a higher ratio still exits with 0.
    std::printf("md5: ratio checkDownloadedMd5 / md5sum = %.3f (target <= 1.15)\n",
                double(bestOurs) / double(qMax<qint64>(bestReference, 1)));
    std::printf("md5: peak memory grew by %ld KiB during the checks\n", rssAfter - rssBefore);
    return 0;
}
