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
};

struct ZipListing
{
    bool ok = false;
    QString error;     // what went wrong, when !ok
    QList<ZipEntry> entries;
};

ZipListing readZipListing(const QString& archivePath);

// Empty when every entry of the archive stays inside the folder it is unpacked
// into: no absolute path or drive, no ".." component, no symbolic link.
// Otherwise the reason for refusing it (an archive that cannot be read is
// refused too).
QString zipRefusalReason(const QString& archivePath);

#endif // ZIPLISTING_H
