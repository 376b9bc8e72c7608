#ifndef TESTZIPWRITER_H
#define TESTZIPWRITER_H

// Writes small stored (uncompressed) zip archives whose entries a test chooses
// freely, including names and link entries that the zip tool would never
// write: archives that try to leave their folder.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

struct TestZipEntry
{
    QByteArray name;
    QByteArray data;
    quint32 unixMode = 0100644; // 0120777 makes a symbolic link whose target is data
    // When set, an Info-ZIP Unicode Path extra field that names the entry
    // instead of `name` (unzip prefers it).
    QByteArray unicodePath = QByteArray();
    // When set, the uncompressed size the central directory claims (a zip64
    // field past 4 GiB) in place of the data's own: a package that says it
    // unpacks to far more than it holds.
    quint64 declaredSize = 0;
};

inline quint32 testZipCrc32(const QByteArray& data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char byte : data) {
        crc ^= uchar(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline void testZipPut16(QByteArray& out, quint16 value)
{
    out.append(char(value & 0xFF));
    out.append(char(value >> 8));
}

inline void testZipPut32(QByteArray& out, quint32 value)
{
    testZipPut16(out, quint16(value & 0xFFFF));
    testZipPut16(out, quint16(value >> 16));
}

// `prefix` is written before the archive (as a self-extractor stub would be).
inline QByteArray testZipBytes(const QList<TestZipEntry>& entries, const QByteArray& prefix = QByteArray(),
                               const QByteArray& comment = QByteArray())
{
    QByteArray out = prefix;
    QByteArray central;
    for (const TestZipEntry& entry : entries) {
        const quint32 offset = quint32(out.size());
        const quint32 crc = testZipCrc32(entry.data);
        QByteArray extra;
        quint32 centralSize = quint32(entry.data.size());
        if (entry.declaredSize > 0xFFFFFFFEull) {
            centralSize = 0xFFFFFFFFu;
            testZipPut16(extra, 0x0001);
            testZipPut16(extra, 8);
            testZipPut32(extra, quint32(entry.declaredSize & 0xFFFFFFFFu));
            testZipPut32(extra, quint32(entry.declaredSize >> 32));
        } else if (entry.declaredSize > 0) {
            centralSize = quint32(entry.declaredSize);
        }
        if (!entry.unicodePath.isEmpty()) {
            testZipPut16(extra, 0x7075);
            testZipPut16(extra, quint16(5 + entry.unicodePath.size()));
            extra.append(char(1)); // version
            testZipPut32(extra, testZipCrc32(entry.name));
            extra.append(entry.unicodePath);
        }
        testZipPut32(out, 0x04034b50);
        testZipPut16(out, 10);      // version needed
        testZipPut16(out, 0);       // flags
        testZipPut16(out, 0);       // stored
        testZipPut16(out, 0);       // time
        testZipPut16(out, 0x21);    // date: 1980-01-01
        testZipPut32(out, crc);
        testZipPut32(out, quint32(entry.data.size()));
        testZipPut32(out, quint32(entry.data.size()));
        testZipPut16(out, quint16(entry.name.size()));
        testZipPut16(out, quint16(extra.size()));
        out.append(entry.name);
        out.append(extra);
        out.append(entry.data);

        testZipPut32(central, 0x02014b50);
        testZipPut16(central, (3 << 8) | 30); // made by Unix
        testZipPut16(central, 10);
        testZipPut16(central, 0);
        testZipPut16(central, 0);
        testZipPut16(central, 0);
        testZipPut16(central, 0x21);
        testZipPut32(central, crc);
        testZipPut32(central, quint32(entry.data.size()));
        testZipPut32(central, centralSize);
        testZipPut16(central, quint16(entry.name.size()));
        testZipPut16(central, quint16(extra.size()));
        testZipPut16(central, 0); // comment
        testZipPut16(central, 0); // disk
        testZipPut16(central, 0); // internal attributes
        testZipPut32(central, entry.unixMode << 16);
        testZipPut32(central, offset - quint32(prefix.size()));
        central.append(entry.name);
        central.append(extra);
    }
    const quint32 centralOffset = quint32(out.size() - prefix.size());
    out.append(central);
    testZipPut32(out, 0x06054b50);
    testZipPut16(out, 0);
    testZipPut16(out, 0);
    testZipPut16(out, quint16(entries.size()));
    testZipPut16(out, quint16(entries.size()));
    testZipPut32(out, quint32(central.size()));
    testZipPut32(out, centralOffset);
    testZipPut16(out, quint16(comment.size()));
    out.append(comment);
    return out;
}

inline bool writeTestZip(const QString& path, const QList<TestZipEntry>& entries,
                         const QByteArray& prefix = QByteArray(), const QByteArray& comment = QByteArray())
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = testZipBytes(entries, prefix, comment);
    return file.write(bytes) == bytes.size();
}

#endif // TESTZIPWRITER_H
