#ifndef SIMPLECRYPT_H
#define SIMPLECRYPT_H

#include <QByteArray>
#include <QString>
#include <QVector>

// Keeps a short text (the remembered login and password) from being read at a
// glance: a chained XOR stream with a 64-bit key over optional compression and
// an integrity check, behind a two-byte header, as Base64 text. Not a strong
// cipher; the integrity check tells a damaged text or a wrong key.
//
// Layout before Base64: version 0x03, flags (CryptoFlag), then the chained
// stream of one random byte, the integrity prefix (2-byte big-endian CRC-16 of
// qChecksum, or a 20-byte SHA-1) and the data (qCompress level 9 when flagged).
class SimpleCrypt
{
public:
    enum CompressionMode {
        CompressionAuto = 0,   // compress when that makes the data shorter
        CompressionAlways = 1,
        CompressionNever = 2
    };
    enum IntegrityProtectionMode {
        ProtectionNone = 0,
        ProtectionChecksum = 1,
        ProtectionHash = 2
    };
    enum Error {
        ErrorNoError = 0,
        ErrorNoKeySet = 1,
        ErrorUnknownVersion = 2,
        ErrorIntegrityFailed = 3
    };
    enum CryptoFlag {
        CryptoFlagNone = 0,
        CryptoFlagCompression = 0x01,
        CryptoFlagChecksum = 0x02,
        CryptoFlagHash = 0x04
    };

    explicit SimpleCrypt(quint64 key);

    QString encryptToString(const QString& plaintext);
    QString decryptToString(const QString& cyphertext);
    QByteArray encryptToByteArray(QByteArray plaintext);
    QByteArray decryptToByteArray(QByteArray cypher);

    void setCompressionMode(int mode) { m_compressionMode = mode; }
    void setIntegrityProtectionMode(int mode) { m_protectionMode = mode; }
    int lastError() const { return m_lastError; }

private:
    void splitKey();

    quint64 m_key;
    QVector<char> m_keyParts;
    int m_compressionMode = CompressionAuto;
    int m_protectionMode = ProtectionChecksum;
    int m_lastError = ErrorNoError;
};

#endif // SIMPLECRYPT_H
