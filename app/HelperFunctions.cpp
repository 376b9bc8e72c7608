#include "HelperFunctions.h"

#include "AssetClass.h"
#include "RegistryHelperClass.h"
#include "SafePath.h"
#include "xmlToMaxscriptMap.h"

#include <QDebug>
#include <QFile>
#include <QUrl>
#include <QtEndian>

#include <cstring>

namespace {

const char *const kPackageExtension = ".Kelpakthorn";
const char *const kMergePackageExtension = ".kelpakthorn";
const char *const kBundleListExtension = ".Orvundhaven";

// The target need not be aligned to 8 bytes: after a 10-character script, the second record starts
// at byte 1516, which is only a multiple of 4.
void putInt64(char *at, qint64 value)
{
    qToLittleEndian<qint64>(value, at);
}

// Writes the text as UTF-32LE; the rest of the field stays zero.
void putWide(char *at, const QVector<uint> &text)
{
    for (int i = 0; i < text.size(); ++i)
        qToLittleEndian<quint32>(text.at(i), at + i * HelperFunctions::kWideCharSize);
}

// The strict comparison keeps one place for the closing NUL, so a 90-character field takes 89.
// Lengths count whole code points, not UTF-16 units, and an embedded NUL would end the text early
// for a reader.
bool fits(const QVector<uint> &text, int fieldChars)
{
    return text.size() < fieldChars && !text.contains(0u);
}

} // namespace

// Works in two passes: the first converts and checks every text and adds up the size, the second
// writes. A refused text is therefore found before anything is allocated.
qint64 HelperFunctions::AllocateDropdata(tagNIMRA_DROPDATA *data, char **buffer)
{
    Q_ASSERT(buffer);
    // Q_ASSERT disappears in release builds, so the null test is repeated.
    if (!buffer)
        return 0;
    *buffer = nullptr;
    if (!data)
        return 0;

    struct WideRecord
    {
        QVector<uint> name, extension, fbxPath, script;
    };
    QVector<WideRecord> wide;
    wide.reserve(data->records.size());
    qint64 size = kHeaderSize;
    for (const NimraDropRecord &record : qAsConst(data->records)) {
        WideRecord w{record.packageName.toUcs4(), record.extension.toUcs4(), record.fbxPath.toUcs4(),
                     record.script.toUcs4()};
        if (!fits(w.name, kNameChars) || !fits(w.extension, kExtensionChars) || !fits(w.fbxPath, kFbxPathChars)
            || w.script.contains(0u))
            return 0;
        // One record with a 10-character script makes 48 + 1424 + 4 * 11 = 1516 bytes. Without
        // records the result is the bare 48-byte header, which still counts as success.
        size += kRecordSize + qint64(kWideCharSize) * (w.script.size() + 1);
        wide.append(w);
    }

    char *bytes = new char[size_t(size)];
    // The zero fill supplies the closing NUL of each text and the unused rest of each field, since
    // putWide writes neither.
    std::memset(bytes, 0, size_t(size));
    putInt64(bytes + 0, data->kind);
    putInt64(bytes + 8, 1);
    putInt64(bytes + 16, 0);
    putInt64(bytes + 24, 0);
    putInt64(bytes + 32, wide.size());
    putInt64(bytes + 40, 0);

    char *at = bytes + kHeaderSize;
    for (const WideRecord &w : qAsConst(wide)) {
        // Field offsets follow from the widths: 90 * 4 = 360, then 6 * 4 more gives 384, then 256
        // * 4 more gives 1408. Two 8-byte integers complete the 1424 bytes.
        putWide(at, w.name);
        putWide(at + 360, w.extension);
        putWide(at + 384, w.fbxPath);
        // The script length is stored in characters and leaves out the closing NUL, although the
        // space reserved includes it.
        putInt64(at + 1408, w.script.size());
        putInt64(at + 1416, 0);
        putWide(at + kRecordSize, w.script);
        // Records have no fixed stride, because each is followed directly by its own script. This
        // step must match the sum in the first pass, or writing would run past the buffer.
        at += kRecordSize + kWideCharSize * (w.script.size() + 1);
    }
    *buffer = bytes;
    return size;
}

QString HelperFunctions::packageFilePath(const QString &extractPath, const QString &baseName,
                                         PackageSpelling spelling)
{
    const char *extension = spelling == MergeSpelling ? kMergePackageExtension : kPackageExtension;
    return toHostSeparators(extractPath + QLatin1Char('/') + baseName + QLatin1String(extension));
}

QString HelperFunctions::toHostSeparators(QString path)
{
#ifdef Q_OS_WIN
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
#endif
    return path;
}

// An empty result is passed on to writeBundleListFile, which turns it into an error text.
QString HelperFunctions::bundleListFilePath(const QString &extractDir, const QString &title)
{
    const QString name = safePathComponent(title);
    if (name.isEmpty())
        return QString();
    return extractDir + QLatin1Char('/') + name + QLatin1String(kBundleListExtension);
}

bool HelperFunctions::writeBundleListFile(const QString &path, const QStringList &memberPaths, QString *why)
{
    if (path.isEmpty()) {
        if (why)
            *why = QStringLiteral("the bundle's title cannot be a file name");
        return false;
    }
    QFile file(path);
    // Not in text mode: on Windows that ends the lines with CR LF, and the
    // importer keeps a CR as part of the member's path.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (why)
            *why = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
        return false;
    }
    QByteArray text;
    for (const QString &member : memberPaths) {
        if (member.contains(QLatin1Char('\n')) || member.contains(QLatin1Char('\r'))) {
            qWarning() << "bundle list: member path with a line break left out:" << member;
            continue;
        }
        text += member.toUtf8();
        text += '\n';
    }
    // QFile buffers writes, so a full disk may show only at the flush. An empty member list
    // succeeds and leaves an empty file.
    const bool written = file.write(text) == text.size() && file.flush();
    file.close();
    if (!written) {
        if (why)
            *why = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool HelperFunctions::isDragStart(Qt::MouseButtons buttons, const QPoint &position, const QPoint *pressPosition)
{
    if (!pressPosition || pressPosition->x() == 0)
        return false;
    if (!(buttons & Qt::LeftButton))
        return false;
    // A move by (6, 4) adds up to 10 and starts a drag; (5, 4) gives 9 and does not.
    return (position - *pressPosition).manhattanLength() >= 10;
}

bool HelperFunctions::fillDropRecord(QObject *parent, const QString &extractPath, const QString &baseName,
                                     const QString &extension, NimraDropRecord &record)
{
    if (extension.compare(QLatin1String("zip"), Qt::CaseInsensitive) != 0)
        return false;
    XmlToMaxscriptMap generator(parent);
    // The material list has to be loaded before maxscriptBuild is called on the same generator.
    // The record is filled only after that, so a failure leaves it unchanged.
    if (!generator.loadMaterialList(extractPath, baseName + QStringLiteral(".xml"))) {
        qDebug() << "xmlParser return false";
        return false;
    }
    record.packageName = baseName;
    record.extension = extension;
    record.fbxPath = extractPath + QLatin1Char('\\') + baseName + QStringLiteral(".fbx");
    record.script = generator.maxscriptBuild();
    return true;
}

QString HelperFunctions::packageFilePath(const AssetClass *asset, PackageSpelling spelling)
{
    return packageFilePath(asset->getFileExtractPath(), asset->getFileExtractCorrectName(true), spelling);
}

HelperFunctions::BundleHandOff HelperFunctions::bundleHandOff(AssetClass *bundle, BundleListFolder folder)
{
    bundle->setBundle();
    QString extractDir = HelperClass::getExtractDir();
    if (folder == MergeListFolder)
        extractDir = toHostSeparators(extractDir);

    QStringList members;
    for (const AssetClass *member : bundle->getBundleAssets())
        members << packageFilePath(member, DragSpelling);

    const QString listPath = bundleListFilePath(extractDir, bundle->getPostTitle());
    QString why;
    if (writeBundleListFile(listPath, members, &why))
        return {listPath, QString()};
    if (members.isEmpty())
        return {QString(), QStringLiteral("Bundle \"%1\": %2, and it has no member to hand over instead")
                               .arg(bundle->getPostTitle(), why)};
    return {members.first(), why};
}

bool HelperFunctions::isReadyForHandOff(AssetClass *asset)
{
    return asset->getFileDownloadedStatus() && asset->getFileMd5CheckedStatus() && asset->getFileExtractedStatus();
}

bool HelperFunctions::buildDropPayload(QObject *parent, AssetClass *asset, QByteArray &payload)
{
    if (!asset || !isReadyForHandOff(asset))
        return false;

    tagNIMRA_DROPDATA data;
    QList<AssetClass *> packages;
    switch (asset->getModelType()) {
    case AssetBasic::SCAN:
    case AssetBasic::MODEL:
        data.kind = DropGeometry;
        packages << asset;
        break;
    case AssetBasic::MATERIAL:
        data.kind = DropMaterial;
        packages << asset;
        break;
    case AssetBasic::BUNDLE:
        asset->setBundle();
        data.kind = DropBundle;
        packages = asset->getBundleAssets();
        break;
    default:
        return false;
    }

    // A single package that cannot be described makes the whole drag fail, so a bundle is never
    // offered with members missing. The caller's payload stays untouched until everything has
    // succeeded.
    for (AssetClass *package : qAsConst(packages)) {
        NimraDropRecord record;
        if (!fillDropRecord(parent, package->getFileExtractPath(), package->getFileExtractCorrectName(true),
                            package->getFileExtension(), record))
            return false;
        data.records.append(record);
    }

    char *buffer = nullptr;
    const qint64 size = AllocateDropdata(&data, &buffer);
    // On a zero size no buffer was allocated, so there is nothing to release.
    if (size == 0) {
        qDebug() << "drop payload: a package name, extension or FBX path is too long for its field";
        return false;
    }
    // QByteArray takes its own copy, which is why the buffer can be deleted right after.
    payload = QByteArray(buffer, int(size));
    delete[] buffer;
    return true;
}

// Readiness is not checked here; dragAndDrop does that before it asks for the URLs.
QList<QUrl> HelperFunctions::sketchUpUrls(AssetClass *asset)
{
    if (!asset->isModelABundle())
        return {QUrl::fromLocalFile(packageFilePath(asset, DragSpelling))};
    const BundleHandOff handOff = bundleHandOff(asset, DragListFolder);
    // A problem alone does not stop the drag, as the first member's package may still be offered.
    if (!handOff.problem.isEmpty())
        qWarning() << handOff.problem;
    if (handOff.path.isEmpty())
        return {};
    return {QUrl::fromLocalFile(handOff.path)};
}
