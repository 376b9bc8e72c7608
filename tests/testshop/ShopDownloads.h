// The test shop's "dlFile": checks the session key and the range of a download
// request and streams bytes [start, end) of the file as raw bytes (no header, no
// terminator), paced by what the client takes, so that a file of any size passes
// through a small, fixed amount of memory. It can be scripted to misbehave the
// ways a network and a server do, and it keeps a record of every range it served.
//
// A file's bytes are those of the catalogue's post with that mongo id, unless a
// test gives other content (a real zip package, a file on disk) for an id.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

class QFile;
class QSslSocket;
class ShopServer;

class ShopDownloads : public QObject
{
    Q_OBJECT
public:
    enum class Fault {
        StallBeforeFirstByte, // the request is taken and nothing is ever sent
        StallAfter,           // `bytes` bytes, then nothing more (the connection stays open)
        PauseAfter,           // `bytes` bytes, a pause of `pauseMs`, then the rest
        DropAfter,            // `bytes` bytes, then the connection is closed
        ExtraBytes,           // the range, then `bytes` bytes that the file does not have
        CorruptByte,          // the byte at file offset `bytes` goes out changed
    };

    // One request as the shop saw it.
    struct ServedRange
    {
        QString fileId;
        qint64 start = -1;
        qint64 end = -1;
        qint64 sentBytes = 0;  // file bytes written for it (extra bytes not counted)
        QString outcome;       // "served", "refused: ...", or the fault's name
    };

    explicit ShopDownloads(ShopServer* shop);
    ~ShopDownloads() override;

    void setContent(const QString& fileId, const QByteArray& bytes);
    // Served from the file on disk, read block by block; false when it cannot be read.
    bool setContentFile(const QString& fileId, const QString& path);

    // The next `times` download requests get this fault.
    void scriptFault(Fault fault, qint64 bytes = 0, int times = 1, int pauseMs = 0);
    void clearFaults() { m_faults.clear(); }
    // The size of the pieces written to the socket (smaller pieces make more reads).
    void setBlockBytes(int bytes) { m_blockBytes = qMax(1, bytes); }

    const QList<ServedRange>& servedRanges() const { return m_served; }
    qint64 contentSize(const QString& fileId) const;
    static QString faultName(Fault fault);

signals:
    void rangeRequested(const ShopDownloads::ServedRange& range);

private:
    struct Scripted
    {
        Fault fault;
        qint64 bytes;
        int pauseMs;
        int times;
    };
    struct Source
    {
        QByteArray bytes;
        QString path; // when set, the bytes come from this file
        qint64 size = 0;
    };
    struct Stream
    {
        Source source; // a copy: the bytes are shared, and the table may grow meanwhile
        QFile* file = nullptr;
        qint64 position = 0;
        qint64 stopAt = 0; // where the script stops the flow (== end when it does not)
        qint64 end = 0;
        qint64 extraBytes = 0;
        qint64 corruptAt = -1;
        bool hasFault = false;
        Scripted fault{};
        int served = -1; // index into m_served
    };

    QByteArray handleRequest(QSslSocket* socket, const QJsonObject& request, const QString& user);
    bool takeFault(Scripted* out);
    void pump(QSslSocket* socket);
    void afterStop(QSslSocket* socket, Stream& stream);
    const Source* sourceFor(const QString& fileId);

    ShopServer* m_shop;
    QHash<QString, Source> m_sources;
    QHash<QSslSocket*, Stream> m_streams;
    QList<Scripted> m_faults;
    QList<ServedRange> m_served;
    int m_blockBytes = 256 * 1024;
};
