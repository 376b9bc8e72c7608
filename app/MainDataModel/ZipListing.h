#ifndef ZIPLISTING_H
#define ZIPLISTING_H

#include <QByteArray>
#include <QList>
#include <QString>

// The entry list of a zip archive, read from its central directory (the same
// list that unzip walks), so that an archive can be judged before anything of
// it is unpacked.
struct ZipEntry
{
    QByteArray name;   // as stored: bytes, '/' or '\\' separated
    // The name of an Info-ZIP Unicode Path extra field, which unzip prefers to
    // the stored one; empty without that field.
    QByteArray unicodePath;
    bool isSymlink = false;
    // As the central directory states it (its zip64 field where it has one).
    quint64 uncompressedSize = 0;
};

struct ZipListing
{
    bool ok = false;
    QString error;     // what went wrong, when !ok
    QList<ZipEntry> entries;
    // The sum of the entries' uncompressed sizes (saturating): what unpacking
    // it writes to the disk.
    quint64 unpackedBytes = 0;
};

ZipListing readZipListing(const QString& archivePath);

// Empty when every entry of the archive stays inside the folder it is unpacked
// into: no absolute path or drive, no ".." component, no symbolic link.
// Otherwise the reason for refusing it (an archive that cannot be read is
// refused too).
QString zipRefusalReason(const QString& archivePath);
QString zipRefusalReason(const ZipListing& listing);

// An archive is unpacked only where it fits: its unpacked size and a margin
// (a tenth of it, at least kUnpackMarginBytes) within the free bytes of the
// extract folder's disk. And no package expands to more than kMaxExpansion
// times its archive's size once past kExpansionFloorBytes: that is a bomb, not
// a scene. Empty when it may be unpacked, otherwise the reason.
constexpr quint64 kUnpackMarginBytes = 64ull * 1024 * 1024;
constexpr quint64 kMaxExpansion = 100;
constexpr quint64 kExpansionFloorBytes = 256ull * 1024 * 1024;
QString zipSizeRefusal(const ZipListing& listing, qint64 archiveBytes, qint64 freeBytes);

#endif // ZIPLISTING_H
