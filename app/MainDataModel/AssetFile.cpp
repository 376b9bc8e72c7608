#include "AssetFile.h"

#include "AssetDates.h"
#include "DataClass.h"
#include "JsonRead.h"
#include "AssetFields.h"
#include "RegistryHelperClass.h"
#include "SafePath.h"
#include "ZipListing.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStorageInfo>
#include <QtDebug>

namespace {
const QString kFileDownloaded = QStringLiteral("fileDownloaded");
const QString kFileMd5Checked = QStringLiteral("fileMd5Checked");
const QString kFileExtracted = QStringLiteral("fileExtractedChecked");
const QString kFileQueed = QStringLiteral("fileQueed");
const QString kFilePaused = QStringLiteral("filePaused");
const QString kFileFavorite = QStringLiteral("fileFavorite");
const QString kFileSelected = QStringLiteral("fileSelected");
const QString kChunkSize = QStringLiteral("chunkSize");
const QString kChunksSaved = QStringLiteral("chunksSaved");
const QString kChunksTotal = QStringLiteral("chunksTotal");
const QString kFileSize = QStringLiteral("fileSize");
const QString kFileMd5 = QStringLiteral("fileMd5");
const QString kFileUploadDate = QStringLiteral("fileUploadDate");
const QString kFileUploadDateId = QStringLiteral("fileUploadDateId");
const QString kFileFullName = QStringLiteral("fileFullName");
const QString kFileName = QStringLiteral("fileName");
const QString kFileExtension = QStringLiteral("fileExtension");
const QString kFilePath = QStringLiteral("filePath");

constexpr qint64 kMd5ReadSize = 8192;

// The unpacking folder of an extract folder is its name behind this prefix.
const QString kUnpackingPrefix = QStringLiteral(".unpacking-");
// Set on an unzip process: the unpacking folder it writes to.
const char kUnpackingFolderProperty[] = "unpackingFolder";

// The unpacking folders that an unzip of this process writes to.
QSet<QString>& runningUnpacks()
{
    static QSet<QString> folders;
    return folders;
}

bool isMd5Digest(const QString& text)
{
    if (text.size() != 32)
        return false;
    for (const QChar c : text) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
              || (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
            return false;
    }
    return true;
}

// Ordinary modes for everything unzip wrote: unzip applies the modes stored in
// the archive, which may make files world-writable, setuid or setgid, or
// unreadable to their owner. Symbolic links are refused before unzip runs, so
// the walk follows none.
void giveOrdinaryModes(const QString& folder)
{
    const auto ordinary = [](const QFileInfo& info) {
        QFileDevice::Permissions permissions = info.permissions() & ~QFileDevice::WriteOther;
        permissions |= QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        if (info.isDir())
            permissions |= QFileDevice::ExeOwner;
        // Setting the permissions sets the whole mode, so the setuid, setgid
        // and sticky bits go.
        QFile::setPermissions(info.filePath(), permissions);
    };
    ordinary(QFileInfo(folder));
    QDirIterator walk(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        walk.next();
        if (!walk.fileInfo().isSymLink())
            ordinary(walk.fileInfo());
    }
}

int extractScanDepth = 0;
bool extractScanUsable = false;
QSet<QString> extractScanNames; // keys of the entries of the extract folder

// File systems may ignore letter case, Unicode normalisation or (Windows)
// trailing dots and spaces; the key folds them all, so that a name whose key
// is not in the listing has no entry there in any spelling.
QString extractScanKey(const QString& name)
{
    QString key = name.normalized(QString::NormalizationForm_C).toCaseFolded();
#ifdef Q_OS_WIN
    while (key.endsWith(QLatin1Char('.')) || key.endsWith(QLatin1Char(' ')))
        key.chop(1);
#endif
    return key;
}
} // namespace

AssetFile::ExtractFolderScan::ExtractFolderScan()
{
    if (extractScanDepth++ > 0)
        return;
    // The same folder as getFileExtractPath's, an empty setting included.
    const QString folder = HelperClass::getExtractDir() + QLatin1Char('/');
    const QFileInfo info(folder);
    // A folder that cannot be listed may still hold readable packages: check each then.
    extractScanUsable = !(info.isDir() && !info.isReadable());
    if (!extractScanUsable)
        return;
    const QStringList names = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    extractScanNames.reserve(names.size());
    for (const QString& name : names)
        extractScanNames.insert(extractScanKey(name));
}

AssetFile::ExtractFolderScan::~ExtractFolderScan()
{
    if (--extractScanDepth > 0)
        return;
    extractScanUsable = false;
    extractScanNames.clear();
}

AssetFile::AssetFile(QObject* parent)
    : AssetBasic(parent)
{
}

AssetFile::~AssetFile()
{
    // The application quits (or the record goes) during an unpack: that
    // unpack is lost, nothing else. The archive stays for the next attempt, and
    // the unzip's end must not count as a finished unpack.
    for (QProcess* unzip : findChildren<QProcess*>(QString(), Qt::FindDirectChildrenOnly)) {
        disconnect(unzip, nullptr, this, nullptr);
        const QString folder = unzip->property(kUnpackingFolderProperty).toString();
        if (unzip->state() != QProcess::NotRunning) {
            // What QProcess's destructor would do, without its warning.
            unzip->kill();
            unzip->waitForFinished(5000);
        }
        delete unzip;
        if (!folder.isEmpty()) {
            runningUnpacks().remove(folder);
            QDir(folder).removeRecursively();
        }
    }
}

void AssetFile::setFileUploadDate(const QString& date)
{
    m_uploadDate = date;
    m_uploadDateSeconds = date.isEmpty() ? 0 : quint64(assetDateSeconds(date));
}

void AssetFile::setFileFullName(const QString& name, bool split)
{
    m_fullFileName = name;
    if (split) {
        const QFileInfo file(name);
        m_fileName = file.completeBaseName();
        m_extension = file.suffix();
    }
}

QJsonObject& AssetFile::getFileJsonFormat()
{
    m_fileJson = QJsonObject{
        {kFileDownloaded, m_downloaded},
        {kFileMd5Checked, m_md5Checked},
        {kFileExtracted, m_unpacked},
        {kFileQueed, m_queued},
        {kFilePaused, m_paused},
        {kFileFavorite, m_favourite},
        {kFileSelected, m_selected},
        {kChunkSize, qint64(m_chunkSize)},
        {kChunksSaved, qint64(m_chunksSaved)},
        {kChunksTotal, qint64(m_chunksTotal)},
        {kFileSize, m_fileSize},
        {kFileMd5, m_expectedMd5},
        {kFileUploadDate, m_uploadDate},
        {kFileUploadDateId, qint64(m_uploadDateSeconds)},
        {kFileFullName, m_fullFileName},
        {kFileName, m_fileName},
        {kFileExtension, m_extension},
        {kFilePath, m_filePath},
    };
    return m_fileJson;
}

bool AssetFile::setFileFromJson(const QJsonObject& object)
{
    return setFileFromFields(fileFieldsOf(object));
}

bool AssetFile::setFileFromFields(FileFields&& fields)
{
    if (fields.empty)
        return false;

    auto take = [](auto& field, auto* target) {
        if (field)
            *target = std::move(*field);
    };
    take(fields.downloaded, &m_downloaded);
    take(fields.md5Checked, &m_md5Checked);
    take(fields.extracted, &m_unpacked);
    take(fields.queued, &m_queued);
    take(fields.paused, &m_paused);
    take(fields.favourite, &m_favourite);
    take(fields.selected, &m_selected);
    take(fields.chunkSize, &m_chunkSize);
    take(fields.chunksSaved, &m_chunksSaved);
    take(fields.chunksTotal, &m_chunksTotal);
    m_bytesRead = 0;
    m_progress = 0;
    m_speed = 0;
    m_tickBytes = 0;
    take(fields.fileSize, &m_fileSize);
    take(fields.md5, &m_expectedMd5);
    if (fields.uploadDate) {
        m_uploadDate = std::move(*fields.uploadDate);
        m_uploadDateSeconds = m_uploadDate.isEmpty() ? 0 : quint64(fields.uploadDateSeconds);
    }
    take(fields.fullName, &m_fullFileName);
    take(fields.name, &m_fileName);
    take(fields.extension, &m_extension);
    take(fields.path, &m_filePath);

    // What the cache remembers is only a hint; the disk decides.
    checkDownloadedState(true);
    return true;
}

bool AssetFile::isArchive() const
{
    return m_extension.compare(QLatin1String("zip"), Qt::CaseInsensitive) == 0;
}

void AssetFile::ensureFilePath()
{
    if (m_filePath.isEmpty())
        m_filePath = HelperClass::getDownloadDir();
}

QString AssetFile::getAssetFilePath() const
{
    const QString name = safePathComponent(m_fullFileName);
    if (name.isEmpty())
        return QString();
    const QString folder = m_filePath.isEmpty() ? HelperClass::getDownloadDir() : m_filePath;
    return folder + QLatin1Char('/') + name;
}

QString AssetFile::getFileExtractPath() const
{
    if (!isArchive())
        return HelperClass::getDownloadDir();
    const QString name = safePathComponent(m_fileName);
    if (name.isEmpty())
        return QString();
    return HelperClass::getExtractDir() + QLatin1Char('/') + name;
}

QString AssetFile::getFileExtractCorrectName(bool onlyUnpacked) const
{
    if (onlyUnpacked && !m_unpacked)
        return QString();
    if (!isArchive())
        return safePathComponent(m_fileName);

    if (extractScanDepth > 0 && extractScanUsable) {
        // Nothing unpacked yet (a first start, or a cleared folder): no name to fold.
        if (extractScanNames.isEmpty())
            return QString();
        const QString name = safePathComponent(m_fileName);
        if (name.isEmpty() || !extractScanNames.contains(extractScanKey(name)))
            return QString();
    }
    const QString folder = getFileExtractPath();
    if (folder.isEmpty())
        return QString();
    // Most archives of a catalogue were never unpacked: one stat answers for
    // them, where listing a folder that is not there costs many times more.
    if (!QFileInfo(folder).isDir())
        return QString();
    const QStringList entries = QDir(folder).entryList({QStringLiteral("*.fbx"), QStringLiteral("*.xml")},
                                                       QDir::Files | QDir::Readable, QDir::Unsorted);
    if (entries.isEmpty())
        return QString();
    QString baseName = entries.first();
    baseName.chop(4);
    return baseName;
}

bool AssetFile::completeFileOnDisk() const
{
    if (m_fullFileName.isEmpty())
        return false;
    const QString path = getAssetFilePath();
    if (path.isEmpty())
        return false;
    QFile file(path);
    return file.exists() && file.open(QIODevice::ReadOnly) && file.size() == m_fileSize;
}

bool AssetFile::checkDownloadedState(bool rederive)
{
    // The check asks for the download and extract folders several times: the
    // settings store is opened once per folder, not once per question (inside
    // a caller's burst, such as a catalogue load, not at all).
    const HelperClass::ReadBurst burst;
    // An archive counts by its unpacked package; any other file is its own
    // package, so it counts only while it is on disk, whole.
    const bool packaged = isArchive() || !rederive ? !getFileExtractCorrectName(!rederive).isEmpty()
                                                   : completeFileOnDisk();
    if (packaged) {
        m_downloaded = m_md5Checked = m_unpacked = true;
        // A queue kept from before (the cache file, the last run's queue) may still
        // list what was downloaded since: it is done and leaves the queue.
        if (rederive)
            m_queued = false;
        return true;
    }
    if (rederive) {
        m_downloaded = m_md5Checked = m_unpacked = false;
        forgetComputedMd5();
        return false;
    }
    if (m_downloaded)
        return true;

    ensureFilePath();
    if (m_filePath.isEmpty() || !completeFileOnDisk())
        return false;
    m_downloaded = true;
    m_queued = false;
    return true;
}

void AssetFile::forgetComputedMd5()
{
    m_computedMd5.clear();
    m_digestFile.clear();
    m_digestFileSize = -1;
    m_digestFileModified = 0;
}

bool AssetFile::checkDownloadedMd5()
{
    if (m_md5Checked)
        return true;
    ensureFilePath();
    if (m_filePath.isEmpty() || m_fullFileName.isEmpty())
        return false;
    const QString path = getAssetFilePath();
    if (path.isEmpty())
        return false;
    if (!isMd5Digest(m_expectedMd5)) {
        // Nothing to compare with: the file may well be whole, so it stays,
        // unchecked (and so not unpacked).
        qWarning("No MD5 check of %s: the server gave no digest; the file is kept unchecked", qPrintable(path));
        return false;
    }

    // A digest read earlier answers only for the same file, unchanged since.
    QFileInfo info(path);
    if (!m_computedMd5.isEmpty()
        && (m_digestFile != path || !info.exists() || info.size() != m_digestFileSize
            || info.lastModified().toMSecsSinceEpoch() != m_digestFileModified))
        forgetComputedMd5();

    QFile file(path);
    if (m_computedMd5.isEmpty()) {
        // Unbuffered: the blocks go straight from the kernel into the digest.
        if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return false;
        QCryptographicHash digest(QCryptographicHash::Md5);
        char block[kMd5ReadSize];
        for (;;) {
            const qint64 count = file.read(block, kMd5ReadSize);
            if (count < 0)
                return false;
            if (count == 0)
                break;
            digest.addData(block, int(count));
        }
        file.close();
        m_computedMd5 = QString::fromLatin1(digest.result().toHex());
        info.refresh();
        m_digestFile = path;
        m_digestFileSize = info.size();
        m_digestFileModified = info.lastModified().toMSecsSinceEpoch();
    }

    if (m_computedMd5.compare(m_expectedMd5, Qt::CaseInsensitive) == 0) {
        m_md5Checked = true;
        return true;
    }

    m_downloaded = false;
    // The counters go with the bytes: a queued row must not show 100 % of a file
    // that is now empty.
    m_bytesRead = 0;
    m_progress = 0;
    m_speed = 0;
    forgetComputedMd5();
    // Left empty, so that the next transfer starts again from the first byte.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.flush();
        file.close();
    }
    return false;
}

QString AssetFile::unpackingFolderOf(const QString& extractFolder)
{
    const QFileInfo folder(extractFolder);
    return folder.absolutePath() + QLatin1Char('/') + kUnpackingPrefix + folder.fileName();
}

void AssetFile::removeUnfinishedUnpacks()
{
    const QString extractDir = HelperClass::getExtractDir();
    if (extractDir.isEmpty())
        return;
    QDir folder(extractDir);
    const QStringList names = folder.entryList({kUnpackingPrefix + QLatin1Char('*')},
                                               QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString& name : names) {
        const QString path = QFileInfo(folder.filePath(name)).absoluteFilePath();
        if (!runningUnpacks().contains(path))
            QDir(path).removeRecursively();
    }
}

namespace {
// unzip's exit code for a write that failed: "disk full".
constexpr int kUnzipDiskFull = 50;
} // namespace

bool AssetFile::checkFileExtractedStatus(bool md5First)
{
    if (m_unpacked)
        return true;
    if (md5First && !checkDownloadedMd5())
        return false;
    if (!isArchive()) {
        m_unpacked = true;
        return true;
    }
    // One unzip per record: a second one would rewrite the package after the
    // first one's end has marked it unpacked and ready for the hand-off.
    for (const QProcess* running : findChildren<QProcess*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (running->state() != QProcess::NotRunning)
            return true;
    }

    ensureFilePath();
    const QString archivePath = getAssetFilePath();
    const QString targetPath = getFileExtractPath();
    if (archivePath.isEmpty() || targetPath.isEmpty())
        return false;
    // unzip runs in the unpacking folder, so both paths must not depend on it.
    const QString archive = QFileInfo(archivePath).absoluteFilePath();
    const QString target = QFileInfo(targetPath).absoluteFilePath();
    const QString unpacking = unpackingFolderOf(target);

    // Judged by its central directory before anything of it reaches the disk.
    const ZipListing listing = readZipListing(archive);
    QString refusal = zipRefusalReason(listing);
    if (refusal.isEmpty()) {
        const QStorageInfo disk(QFileInfo(target).absolutePath());
        refusal = zipSizeRefusal(listing, QFileInfo(archive).size(), disk.isValid() ? disk.bytesAvailable() : -1);
    }
    if (!refusal.isEmpty()) {
        qWarning("Not unpacking %s: %s", qPrintable(archive), qPrintable(refusal));
        emit DataClass::getSingleInstance()->statusMessage(
            QStringLiteral("Not unpacked: %1: %2").arg(getPostTitle(), refusal));
        return false;
    }
    // Whatever an earlier attempt left there is no part of this one.
    QDir(unpacking).removeRecursively();
    if (!QDir().mkpath(unpacking))
        return false;

    // The record is the parent: the process reports to it and must not outlive it.
    auto* unzip = new QProcess(this);
    unzip->setProperty(kUnpackingFolderProperty, unpacking);
    runningUnpacks().insert(unpacking);
    // unzip runs in the folder it writes to. It reads the last component of
    // its archive argument as a pattern; the archive's name holds no wildcard
    // (safePathComponent), so the argument names that one file.
    unzip->setWorkingDirectory(unpacking);
    // Nothing to wait on: asked a question (a full disk: "Continue? (y/n/^C)"),
    // unzip reads the end of its input and stops.
    unzip->setStandardInputFile(QProcess::nullDevice());
    unzip->setStandardOutputFile(QProcess::nullDevice(), QIODevice::Truncate);
    unzip->setStandardErrorFile(QProcess::nullDevice(), QIODevice::Truncate);
    connect(unzip, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this, unzip, archive, target, unpacking](int exitCode, QProcess::ExitStatus exitStatus) {
                runningUnpacks().remove(unpacking);
                // 1 is unzip's "finished with warnings": every entry was written.
                const bool unpacked = exitStatus == QProcess::NormalExit && (exitCode == 0 || exitCode == 1);
                if (unpacked) {
                    giveOrdinaryModes(unpacking);
                    // A link in the package's place goes, not what it points to.
                    if (QFileInfo(target).isSymLink())
                        QFile::remove(target);
                    else
                        QDir(target).removeRecursively();
                    if (!QDir().rename(unpacking, target))
                        qWarning("Could not move the package of %s into %s", qPrintable(archive), qPrintable(target));
                }
                QDir(unpacking).removeRecursively();
                QFile::remove(archive);
                m_unpacked = true;
                if (!unpacked) {
                    // A failed unpack ends as a failure: said so, and the asset
                    // counts by what reached the extract folder (nothing: it can be
                    // downloaded again), not as unpacked.
                    const QString why = exitStatus != QProcess::NormalExit
                                            ? QStringLiteral("unzip crashed")
                                        : exitCode == kUnzipDiskFull
                                            ? QStringLiteral("the disk is full (unzip exit code %1)").arg(exitCode)
                                            : QStringLiteral("unzip exit code %1").arg(exitCode);
                    qWarning("Unpacking %s failed: %s", qPrintable(archive), qPrintable(why));
                    emit DataClass::getSingleInstance()->statusMessage(
                        QStringLiteral("Unpacking failed: %1: %2").arg(getPostTitle(), why));
                    checkDownloadedState(true);
                }
                unzip->deleteLater();
            });
    // A process that never started sends no finished report; the archive stays
    // and the next call tries again.
    connect(unzip, &QProcess::errorOccurred, this, [unzip, unpacking](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        runningUnpacks().remove(unpacking);
        QDir(unpacking).removeRecursively();
        unzip->setProperty(kUnpackingFolderProperty, QVariant());
        unzip->deleteLater();
    });
    unzip->start(QStringLiteral("unzip"),
                 {QStringLiteral("-o"), archive, QStringLiteral("-d"), unpacking},
                 QIODevice::ReadWrite);
    return true;
}
