#pragma once

// Small file helpers the tests share: whole-file reads and writes, the MD5 text
// the catalogue stores, and a package folder zipped by the real zip tool.

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>

#include <sys/stat.h>

namespace testfiles {

// Creates the parent folders; true when every byte was written.
inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Empty when the file cannot be read.
inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QString md5Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Zips everything below `folder` (paths relative to it) into `archive`.
inline bool zipFolder(const QString& folder, const QString& archive)
{
    QProcess zip;
    zip.setWorkingDirectory(folder);
    zip.start(QStringLiteral("zip"), {QStringLiteral("-qr"), archive, QStringLiteral(".")});
    return zip.waitForFinished(20000) && zip.exitStatus() == QProcess::NormalExit && zip.exitCode() == 0;
}

// The permission bits of a file (with setuid, setgid and sticky), without
// following a last symbolic link; 0xFFFFFFFF when there is no such file.
inline quint32 fileMode(const QString& path)
{
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return 0xFFFFFFFFu;
    return quint32(status.st_mode) & 07777u;
}

} // namespace testfiles
