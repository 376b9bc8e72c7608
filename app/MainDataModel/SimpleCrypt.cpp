/*
 * Turns a text into a Base64 string that cannot be read at a glance, and back. The constructor
 * cuts the key into eight bytes, which both directions apply by position. Encrypting compresses
 * first, puts the integrity prefix in front of the result and then chains the stream; decrypting
 * undoes these steps in the opposite order. The two mode settings steer only encryption, since
 * decryption takes its choices from the flags byte of the header.
 */
#include "SimpleCrypt.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QtDebug>

namespace {

constexpr char kVersion = 0x03;

quint16 checksumOf(const QByteArray& data)
{
    return qChecksum(data.constData(), uint(data.size()));
}

} // namespace

SimpleCrypt::SimpleCrypt(quint64 key)
    : m_key(key)
{
    splitKey();
}

void SimpleCrypt::splitKey()
{
    // Lowest byte first: the key 0x0102 gives the parts 0x02, 0x01 and six zeros. Texts already
    // stored depend on this order.
    m_keyParts.resize(8);
    for (int i = 0; i < 8; ++i)
        m_keyParts[i] = char((m_key >> (8 * i)) & 0xFF);
}

QString SimpleCrypt::encryptToString(const QString& plaintext)
{
    const QByteArray cypher = encryptToByteArray(plaintext.toUtf8());
    return QString::fromLatin1(cypher.toBase64());
}

QString SimpleCrypt::decryptToString(const QString& cyphertext)
{
    const QByteArray plain = decryptToByteArray(QByteArray::fromBase64(cyphertext.toLatin1()));
    return QString::fromUtf8(plain);
}

QByteArray SimpleCrypt::encryptToByteArray(QByteArray plaintext)
{
    if (m_keyParts.isEmpty()) {
        qWarning() << "No key set.";
        m_lastError = ErrorNoKeySet;
        return QByteArray();
    }

    QByteArray data = plaintext;
    char flags = CryptoFlagNone;
    if (m_compressionMode == CompressionAlways) {
        data = qCompress(data, 9);
        flags |= CryptoFlagCompression;
    } else if (m_compressionMode == CompressionAuto) {
        const QByteArray compressed = qCompress(data, 9);
        // A tie keeps the plain data, so a short text that gains nothing carries no compression
        // flag.
        if (compressed.size() < data.size()) {
            data = compressed;
            flags |= CryptoFlagCompression;
        }
    }

    QByteArray prefix;
    if (m_protectionMode == ProtectionChecksum) {
        flags |= CryptoFlagChecksum;
        // Taken over the data after compression, so that decryption can check it before it unpacks
        // anything.
        const quint16 sum = checksumOf(data);
        prefix.append(char(sum >> 8));
        prefix.append(char(sum & 0xFF));
    } else if (m_protectionMode == ProtectionHash) {
        flags |= CryptoFlagHash;
        prefix = QCryptographicHash::hash(data, QCryptographicHash::Sha1);
    }

    // Only varies the cipher text of equal plaintexts; it carries no meaning.
    const char randomByte = char(QRandomGenerator::global()->generate() & 0xFF);
    QByteArray stream;
    stream.reserve(1 + prefix.size() + data.size());
    stream.append(randomByte);
    stream.append(prefix);
    stream.append(data);

    char previous = 0;
    for (int i = 0; i < stream.size(); ++i) {
        // Each output byte feeds the next one. With key bytes 0x02 and 0x01, the bytes 0x41 0x41
        // become 0x43 (0x41 ^ 0x02 ^ 0) and 0x03 (0x41 ^ 0x01 ^ 0x43).
        stream[i] = char(stream.at(i) ^ m_keyParts.at(i % 8) ^ previous);
        previous = stream.at(i);
    }

    QByteArray result;
    result.reserve(2 + stream.size());
    result.append(kVersion);
    result.append(flags);
    result.append(stream);
    m_lastError = ErrorNoError;
    return result;
}

QByteArray SimpleCrypt::decryptToByteArray(QByteArray cypher)
{
    if (m_keyParts.isEmpty()) {
        qWarning() << "No key set.";
        m_lastError = ErrorNoKeySet;
        return QByteArray();
    }
    if (cypher.size() < 3)
        return QByteArray();
    if (cypher.at(0) != kVersion) {
        m_lastError = ErrorUnknownVersion;
        qWarning() << "Invalid version or not a cyphertext.";
        return QByteArray();
    }

    const char flags = cypher.at(1);
    QByteArray data = cypher.mid(2);
    char previous = 0;
    for (int i = 0; i < data.size(); ++i) {
        // Kept before the next line overwrites it: the chain runs over the cipher bytes, not over
        // the decoded ones.
        const char current = data.at(i);
        data[i] = char(previous ^ current ^ m_keyParts.at(i % 8));
        previous = current;
    }
    data.remove(0, 1); // the random byte

    bool integrityOk = true;
    if (flags & CryptoFlagChecksum) {
        if (data.size() < 2) {
            integrityOk = false;
        } else {
            // The uchar casts keep a byte of 0x80 or more from being sign-extended into the upper
            // bits.
            const quint16 stored = quint16((uchar(data.at(0)) << 8) | uchar(data.at(1)));
            data.remove(0, 2);
            integrityOk = stored == checksumOf(data);
        }
    } else if (flags & CryptoFlagHash) {
        if (data.size() < 20) {
            integrityOk = false;
        } else {
            const QByteArray stored = data.left(20);
            data.remove(0, 20);
            integrityOk = stored == QCryptographicHash::hash(data, QCryptographicHash::Sha1);
        }
    }
    if (!integrityOk) {
        m_lastError = ErrorIntegrityFailed;
        return QByteArray();
    }

    if (flags & CryptoFlagCompression)
        data = qUncompress(data);

    m_lastError = ErrorNoError;
    return data;
}
