/*
 * Answers download requests by checking and recording them, then streams the bytes at the client's
 * pace. handleRequest finds the content through sourceFor, appends the record, takes the next
 * scripted fault and stores a Stream for the socket. From then on pump does the sending: it runs
 * once at the start and again on the socket's write signals until position reaches stopAt, where
 * afterStop ends the range or plays out the fault. Records are only appended, so a stream's index
 * into them stays valid.
 */
#include "ShopDownloads.h"

#include "ShopServer.h"

#include <QFile>
#include <QJsonObject>
#include <QJsonValue>
#include <QSslSocket>
#include <QTimer>

namespace {

// Bytes kept queued in the socket before the shop waits for the client to take them.
constexpr qint64 kQueuedBytesLimit = 1 << 20;

// A JSON number that is a whole number, or -1.
qint64 integerMember(const QJsonObject& request, const char* key)
{
    const QJsonValue value = request.value(QLatin1String(key));
    if (!value.isDouble())
        return -1;
    const double number = value.toDouble();
    const qint64 whole = qint64(number);
    // Converting back catches fractions: 1.5 becomes 1, which differs, so the result is -1. A
    // missing member or one that is no number also gives -1, and handleRequest then refuses the
    // range.
    return double(whole) == number ? whole : -1;
}

} // namespace

ShopDownloads::ShopDownloads(ShopServer* shop)
    : QObject(shop)
    , m_shop(shop)
{
    qRegisterMetaType<ShopDownloads::ServedRange>("ShopDownloads::ServedRange");
    shop->setSelfCheckedHandler(QStringLiteral("dlFile"),
                                [this](QSslSocket* socket, const QJsonObject& request, const QString& user) {
                                    return handleRequest(socket, request, user);
                                });
}

ShopDownloads::~ShopDownloads()
{
    for (Stream& stream : m_streams)
        delete stream.file;
}

void ShopDownloads::setContent(const QString& fileId, const QByteArray& bytes)
{
    m_sources.insert(fileId, Source{bytes, QString(), bytes.size()});
}

bool ShopDownloads::setContentFile(const QString& fileId, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The size is taken now and ranges are checked against it; if the file is shorter by the time
    // it is read, pump gets a short block and aborts the connection.
    m_sources.insert(fileId, Source{QByteArray(), path, file.size()});
    return true;
}

void ShopDownloads::scriptFault(Fault fault, qint64 bytes, int times, int pauseMs)
{
    m_faults.append({fault, bytes, pauseMs, times});
}

bool ShopDownloads::takeFault(Scripted* out)
{
    if (m_faults.isEmpty())
        return false;
    *out = m_faults.first();
    // Counts down in the list, after the copy was made: with times 2, the first call leaves 1 and
    // the second removes the entry. A count of 0 or less still gives the fault once.
    if (--m_faults.first().times <= 0)
        m_faults.removeFirst();
    return true;
}

QString ShopDownloads::faultName(Fault fault)
{
    switch (fault) {
    case Fault::StallBeforeFirstByte: return QStringLiteral("stall before first byte");
    case Fault::StallAfter: return QStringLiteral("stall");
    case Fault::PauseAfter: return QStringLiteral("pause");
    case Fault::DropAfter: return QStringLiteral("drop");
    case Fault::ExtraBytes: return QStringLiteral("extra bytes");
    case Fault::CorruptByte: return QStringLiteral("corrupt byte");
    }
    return QString();
}

const ShopDownloads::Source* ShopDownloads::sourceFor(const QString& fileId)
{
    // Content set by a test wins over the catalogue's, and catalogue content is generated once and
    // then kept here. The pointer leads into m_sources, so it holds only until that table changes.
    auto it = m_sources.constFind(fileId);
    if (it != m_sources.constEnd())
        return &*it;
    const ShopCatalogue::Post* post = m_shop->catalogue().postByMongoId(fileId);
    if (!post)
        return nullptr;
    const QByteArray bytes = m_shop->catalogue().fileContent(*post);
    if (bytes.isEmpty())
        return nullptr; // the catalogue's huge file has no content
    setContent(fileId, bytes);
    return &m_sources[fileId];
}

qint64 ShopDownloads::contentSize(const QString& fileId) const
{
    // 0 for an id that was neither set nor requested yet, since the catalogue is not asked here.
    return m_sources.value(fileId).size;
}

QByteArray ShopDownloads::handleRequest(QSslSocket* socket, const QJsonObject& request, const QString& user)
{
    ServedRange range;
    range.fileId = request.value(QLatin1String("file_id")).toString();
    range.start = integerMember(request, "start");
    range.end = integerMember(request, "end");

    const Source* source = sourceFor(range.fileId);
    if (user.isEmpty())
        range.outcome = QStringLiteral("refused: session key");
    else if (!source || request.value(QLatin1String("asset_id")).toString() != range.fileId)
        range.outcome = QStringLiteral("refused: unknown file");
    else if (range.start < 0 || range.start >= range.end || range.end > source->size)
        range.outcome = QStringLiteral("refused: range");
    // Recorded and signalled before the verdict is acted on, so refused requests show up too. For
    // an accepted one the signal carries an empty outcome, which is filled in below.
    m_served.append(range);
    emit rangeRequested(range);
    if (!range.outcome.isEmpty()) {
        // A raw reply has no room for an error: the shop hangs up.
        socket->disconnectFromHost();
        return QByteArray();
    }

    Stream stream;
    stream.source = *source;
    stream.position = range.start;
    stream.end = range.end;
    stream.stopAt = range.end;
    stream.served = m_served.size() - 1;
    if (!source->path.isEmpty()) {
        stream.file = new QFile(source->path);
        if (!stream.file->open(QIODevice::ReadOnly)) {
            delete stream.file;
            m_served.last().outcome = QStringLiteral("refused: unreadable file");
            socket->disconnectFromHost();
            return QByteArray();
        }
    }
    Scripted fault;
    // Only accepted requests get here, so a refusal uses up no scripted fault.
    if (takeFault(&fault)) {
        stream.hasFault = true;
        stream.fault = fault;
        m_served.last().outcome = faultName(fault.fault);
        switch (fault.fault) {
        case Fault::StallBeforeFirstByte: stream.stopAt = stream.position; break;
        case Fault::StallAfter:
        case Fault::PauseAfter:
        // With start 1000 and end 5000, 2000 bytes stop the flow at 3000. 9000 bytes are clamped
        // to 5000, and afterStop then treats the range as fully sent.
        case Fault::DropAfter: stream.stopAt = qBound(stream.position, stream.position + fault.bytes, stream.end); break;
        case Fault::ExtraBytes: stream.extraBytes = fault.bytes; break;
        case Fault::CorruptByte: stream.corruptAt = fault.bytes; break;
        }
    } else {
        m_served.last().outcome = QStringLiteral("served");
    }
    m_streams.insert(socket, stream);
    // Plain bytes are taken (bytesWritten) before their encrypted form leaves
    // (encryptedBytesWritten): either may make room.
    connect(socket, &QSslSocket::bytesWritten, this, [this, socket] { pump(socket); });
    connect(socket, &QSslSocket::encryptedBytesWritten, this, [this, socket] { pump(socket); });
    connect(socket, &QObject::destroyed, this, [this, socket] {
        auto it = m_streams.find(socket);
        if (it != m_streams.end()) {
            delete it->file;
            m_streams.erase(it);
        }
    });
    pump(socket);
    return QByteArray();
}

void ShopDownloads::pump(QSslSocket* socket)
{
    auto it = m_streams.find(socket);
    if (it == m_streams.end())
        return;
    Stream& stream = *it;
    // The queue is checked before a block is added, so it can pass the limit by about one block.
    // The next write signal resumes the loop.
    while (stream.position < stream.stopAt
           && socket->bytesToWrite() + socket->encryptedBytesToWrite() < kQueuedBytesLimit) {
        const qint64 n = qMin<qint64>(m_blockBytes, stream.stopAt - stream.position);
        QByteArray block;
        if (stream.file) {
            stream.file->seek(stream.position);
            block = stream.file->read(n);
            if (block.size() != n) {
                socket->abort();
                return;
            }
        } else {
            block = stream.source.bytes.mid(int(stream.position), int(n));
        }
        // corruptAt is a file offset: with blocks of 262144 from offset 0, offset 300000 is byte
        // 37856 of the second block. XOR with a non-zero value always changes the byte, and the -1
        // of a stream without this fault never matches.
        if (stream.corruptAt >= stream.position && stream.corruptAt < stream.position + n)
            block[int(stream.corruptAt - stream.position)] = char(block.at(int(stream.corruptAt - stream.position)) ^ 0x5a);
        socket->write(block);
        stream.position += n;
        m_served[stream.served].sentBytes += n;
    }
    if (stream.position == stream.stopAt)
        afterStop(socket, stream);
}

void ShopDownloads::afterStop(QSslSocket* socket, Stream& stream)
{
    if (stream.stopAt == stream.end) {
        if (stream.extraBytes > 0) {
            socket->write(QByteArray(int(stream.extraBytes), 'X'));
            // Cleared because later write signals lead pump back here, and the extra bytes must go
            // out once.
            stream.extraBytes = 0;
        }
        return; // all sent; the client closes when it has what it wanted
    }
    if (!stream.hasFault)
        return;
    switch (stream.fault.fault) {
    case Fault::DropAfter:
        stream.hasFault = false;
        socket->disconnectFromHost(); // after what is queued has gone out
        break;
    case Fault::PauseAfter: {
        // Cleared first, so that later write signals do not start a second timer.
        stream.hasFault = false;
        // The socket is the timer's context, so the timer does not fire after the socket is gone.
        // The stream is looked up again because the reference may no longer hold by then.
        QTimer::singleShot(stream.fault.pauseMs, socket, [this, socket] {
            auto it = m_streams.find(socket);
            if (it == m_streams.end())
                return;
            it->stopAt = it->end;
            pump(socket);
        });
        break;
    }
    default:
        break; // a stall: nothing more, until the client gives up
    }
}
