#include "ZipListing.h"

#include <QFile>

namespace {

constexpr quint32 kEndOfCentralDirSignature = 0x06054b50;
constexpr quint32 kZip64EndLocatorSignature = 0x07064b50;
constexpr quint32 kZip64EndSignature = 0x06064b50;
constexpr quint32 kCentralHeaderSignature = 0x02014b50;
constexpr int kEndOfCentralDirSize = 22;
constexpr int kCentralHeaderSize = 46;
constexpr int kMaxCommentSize = 0xFFFF;
constexpr quint16 kUnicodePathExtraId = 0x7075;
constexpr quint16 kZip64ExtraId = 0x0001;
// A central directory larger than this is not an asset package.
constexpr qint64 kMaxCentralDirSize = 256 * 1024 * 1024;

quint16 le16(const char* p)
{
    return quint16(uchar(p[0]) | (uchar(p[1]) << 8));
}

quint32 le32(const char* p)
{
    return quint32(le16(p)) | (quint32(le16(p + 2)) << 16);
}

quint64 le64(const char* p)
{
    return quint64(le32(p)) | (quint64(le32(p + 4)) << 32);
}

ZipListing failure(const QString& error)
{
    ZipListing listing;
    listing.error = error;
    return listing;
}

QByteArray readAt(QFile& file, qint64 offset, qint64 size)
{
    // Offsets come from the archive: compared without a sum that could overflow.
    if (offset < 0 || size < 0 || size > file.size() || offset > file.size() - size || !file.seek(offset))
        return QByteArray();
    return file.read(size);
}

bool isUnsafeName(const QByteArray& rawName, QString* why)
{
    if (rawName.contains('\0')) {
        *why = QStringLiteral("NUL in the name");
        return true;
    }
    QByteArray name = rawName;
    name.replace('\\', '/');
    if (name.startsWith('/')) {
        *why = QStringLiteral("absolute path");
        return true;
    }
    if (name.size() >= 2 && name.at(1) == ':'
        && ((name.at(0) >= 'A' && name.at(0) <= 'Z') || (name.at(0) >= 'a' && name.at(0) <= 'z'))) {
        *why = QStringLiteral("drive letter");
        return true;
    }
    for (const QByteArray& component : name.split('/')) {
        if (component == "..") {
            *why = QStringLiteral("\"..\" component");
            return true;
        }
    }
    return false;
}

// The data of the first extra field with this id that is at least minLength
// long (*length set to its length), or null.
const char* extraField(const char* extra, int size, quint16 wanted, int minLength, int* length)
{
    int pos = 0;
    while (pos + 4 <= size) {
        const quint16 id = le16(extra + pos);
        const int fieldLength = le16(extra + pos + 2);
        if (pos + 4 + fieldLength > size)
            break;
        if (id == wanted && fieldLength >= minLength) {
            *length = fieldLength;
            return extra + pos + 4;
        }
        pos += 4 + fieldLength;
    }
    return nullptr;
}

// The Unicode Path field's name (version 1, a CRC of the stored name, then the
// UTF-8 name), or empty.
QByteArray unicodePathOf(const char* extra, int size)
{
    int length = 0;
    const char* field = extraField(extra, size, kUnicodePathExtraId, 5, &length);
    if (!field || field[0] != 1)
        return QByteArray();
    return QByteArray(field + 5, length - 5);
}

// The zip64 field's uncompressed size: its first value, present when the
// header's own field is 0xFFFFFFFF. The header's value otherwise.
quint64 uncompressedSizeOf(quint32 headerValue, const char* extra, int size)
{
    if (headerValue != 0xFFFFFFFFu)
        return headerValue;
    int length = 0;
    const char* field = extraField(extra, size, kZip64ExtraId, 8, &length);
    return field ? le64(field) : headerValue;
}

QString sizeText(quint64 bytes)
{
    const double kib = double(bytes) / 1024.0;
    if (kib < 1024.0)
        return QStringLiteral("%1 KiB").arg(kib, 0, 'f', 1);
    if (kib < 1024.0 * 1024.0)
        return QStringLiteral("%1 MiB").arg(kib / 1024.0, 0, 'f', 1);
    return QStringLiteral("%1 GiB").arg(kib / (1024.0 * 1024.0), 0, 'f', 1);
}

} // namespace

ZipListing readZipListing(const QString& archivePath)
{
    QFile file(archivePath);
    if (!file.open(QIODevice::ReadOnly))
        return failure(QStringLiteral("cannot open the archive"));
    const qint64 fileSize = file.size();
    if (fileSize < kEndOfCentralDirSize)
        return failure(QStringLiteral("not a zip archive"));

    // The end record sits in the last 22 bytes plus at most a 64 KiB comment.
    const qint64 tailSize = qMin<qint64>(fileSize, kEndOfCentralDirSize + kMaxCommentSize);
    const QByteArray tail = readAt(file, fileSize - tailSize, tailSize);
    if (tail.size() != tailSize)
        return failure(QStringLiteral("cannot read the archive"));
    // unzip takes the last signature that leaves room for a whole record, and
    // does not ask whether its comment fits. So that signature is the end
    // record; one whose comment does not end the file hides another directory
    // (or garbles the archive) and is refused rather than passed over.
    int endPos = -1;
    for (int pos = tail.size() - kEndOfCentralDirSize; pos >= 0; --pos) {
        if (le32(tail.constData() + pos) == kEndOfCentralDirSignature) {
            endPos = pos;
            break;
        }
    }
    if (endPos < 0)
        return failure(QStringLiteral("no end of central directory"));
    if (endPos + kEndOfCentralDirSize + le16(tail.constData() + endPos + 20) != tail.size())
        return failure(QStringLiteral("the end record's comment does not end the archive"));
    const char* end = tail.constData() + endPos;
    const qint64 endOffset = fileSize - tailSize + endPos;
    quint64 entryCount = le16(end + 10);
    quint64 dirSize = le32(end + 12);
    qint64 dirEnd = endOffset;
    bool zip64 = false;

    if (entryCount == 0xFFFF || dirSize == 0xFFFFFFFF || le32(end + 16) == 0xFFFFFFFF) {
        const QByteArray locator = readAt(file, endOffset - 20, 20);
        if (locator.size() != 20 || le32(locator.constData()) != kZip64EndLocatorSignature)
            return failure(QStringLiteral("damaged zip64 locator"));
        const qint64 zip64EndOffset = qint64(le64(locator.constData() + 8));
        const QByteArray zip64End = readAt(file, zip64EndOffset, 56);
        if (zip64End.size() != 56 || le32(zip64End.constData()) != kZip64EndSignature)
            return failure(QStringLiteral("damaged zip64 end record"));
        entryCount = le64(zip64End.constData() + 32);
        dirSize = le64(zip64End.constData() + 40);
        dirEnd = zip64EndOffset;
        zip64 = true;
    }
    if (dirSize > quint64(kMaxCentralDirSize) || dirSize > quint64(dirEnd))
        return failure(QStringLiteral("central directory out of range"));

    // The stored directory offset is not used: data in front of the archive (a
    // self-extractor stub) shifts it, while the directory always ends where the
    // end record starts.
    const qint64 dirStart = dirEnd - qint64(dirSize);
    const QByteArray dir = readAt(file, dirStart, qint64(dirSize));
    if (dir.size() != qint64(dirSize))
        return failure(QStringLiteral("cannot read the central directory"));

    // unzip takes every record that follows, for as long as the signature
    // repeats, whatever the stated count: so every one of them is listed, and
    // a count that does not match them is a damaged (or lying) archive.
    ZipListing listing;
    int pos = 0;
    while (pos + 4 <= dir.size() && le32(dir.constData() + pos) == kCentralHeaderSignature) {
        if (pos + kCentralHeaderSize > dir.size())
            return failure(QStringLiteral("damaged central directory"));
        const char* header = dir.constData() + pos;
        const quint16 nameLength = le16(header + 28);
        const quint16 extraLength = le16(header + 30);
        const quint16 commentLength = le16(header + 32);
        const quint32 externalAttributes = le32(header + 38);
        const quint32 uncompressedSize = le32(header + 24);
        const int recordSize = kCentralHeaderSize + nameLength + extraLength + commentLength;
        if (pos + recordSize > dir.size())
            return failure(QStringLiteral("damaged central directory"));

        ZipEntry entry;
        entry.name = dir.mid(pos + kCentralHeaderSize, nameLength);
        entry.unicodePath = unicodePathOf(header + kCentralHeaderSize + nameLength, extraLength);
        // The Unix mode lives in the upper half of the external attributes; any
        // host that fills it in can make unzip create a link.
        const quint32 mode = externalAttributes >> 16;
        entry.isSymlink = (mode & 0170000) == 0120000;
        entry.uncompressedSize = uncompressedSizeOf(uncompressedSize, header + kCentralHeaderSize + nameLength,
                                                    extraLength);
        listing.unpackedBytes = entry.uncompressedSize > ~quint64(0) - listing.unpackedBytes
                                    ? ~quint64(0)
                                    : listing.unpackedBytes + entry.uncompressedSize;
        listing.entries.append(entry);
        pos += recordSize;
    }
    // Without zip64 records the count has 16 bits and wraps.
    const quint64 found = quint64(listing.entries.size());
    if ((zip64 ? found : found & 0xFFFF) != entryCount)
        return failure(QStringLiteral("entry count does not match the central directory"));
    listing.ok = true;
    return listing;
}

QString zipRefusalReason(const QString& archivePath)
{
    return zipRefusalReason(readZipListing(archivePath));
}

QString zipSizeRefusal(const ZipListing& listing, qint64 archiveBytes, qint64 freeBytes)
{
    const quint64 unpacked = listing.unpackedBytes;
    const quint64 margin = qMax(unpacked / 10, kUnpackMarginBytes);
    const quint64 needed = unpacked > ~quint64(0) - margin ? ~quint64(0) : unpacked + margin;
    if (freeBytes >= 0 && needed > quint64(freeBytes))
        return QStringLiteral("it unpacks to %1 and the extract folder's disk has %2 free")
            .arg(sizeText(unpacked), sizeText(quint64(freeBytes)));
    const quint64 archive = quint64(qMax<qint64>(archiveBytes, 1));
    if (unpacked > kExpansionFloorBytes && unpacked / kMaxExpansion > archive)
        return QStringLiteral("it unpacks to %1 from %2, more than %3 times its size")
            .arg(sizeText(unpacked), sizeText(archive))
            .arg(kMaxExpansion);
    return QString();
}

QString zipRefusalReason(const ZipListing& listing)
{
    if (!listing.ok)
        return listing.error;
    for (const ZipEntry& entry : listing.entries) {
        const QString name = QString::fromUtf8(entry.name);
        if (entry.isSymlink)
            return QStringLiteral("symbolic link entry: ") + name;
        QString why;
        if (isUnsafeName(entry.name, &why))
            return why + QStringLiteral(": ") + name;
        if (!entry.unicodePath.isEmpty() && isUnsafeName(entry.unicodePath, &why))
            return why + QStringLiteral(": ") + QString::fromUtf8(entry.unicodePath);
    }
    return QString();
}
