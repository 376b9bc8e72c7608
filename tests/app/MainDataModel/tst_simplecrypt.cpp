// The stored login must stay readable across versions of Corvane: the byte
// layout is pinned against cipher texts that this test builds and reads itself.
#include "SimpleCrypt.h"

#include <QtTest>

namespace {

// Takes the key apart with its lowest byte first, whatever the machine's byte order: kKey gives EF
// CD AB 89 67 45 23 01.
QByteArray keyBytes(quint64 key)
{
    QByteArray bytes;
    for (int i = 0; i < 8; ++i)
        bytes.append(char((key >> (8 * i)) & 0xFF));
    return bytes;
}

// b XOR key byte (i mod 8) XOR the previous output byte.
QByteArray chain(const QByteArray& plain, quint64 key)
{
    const QByteArray k = keyBytes(key);
    QByteArray out = plain;
    char previous = 0;
    for (int i = 0; i < out.size(); ++i) {
        // Each output byte feeds the next one. With key 0, "se" (73 65) becomes 73 16, since 65
        // XOR 73 is 16.
        out[i] = char(plain.at(i) ^ k.at(i % 8) ^ previous);
        previous = out.at(i);
    }
    return out;
}

// Reverses chain() for the same key.
QByteArray unchain(const QByteArray& cypher, quint64 key)
{
    const QByteArray k = keyBytes(key);
    QByteArray out = cypher;
    char previous = 0;
    for (int i = 0; i < out.size(); ++i) {
        out[i] = char(previous ^ cypher.at(i) ^ k.at(i % 8));
        // The chain runs over cipher bytes, so the previous byte comes from the input here; taking
        // it from out would break every byte after the first.
        previous = cypher.at(i);
    }
    return out;
}

// High byte first, unlike the key bytes: 0x1234 gives 12 34.
QByteArray bigEndian16(quint16 value)
{
    QByteArray bytes;
    bytes.append(char(value >> 8));
    bytes.append(char(value & 0xFF));
    return bytes;
}

// The checksum covers the data as it is stored, so for compressed text callers pass the compressed
// bytes, not the plain ones.
QByteArray checksumPrefix(const QByteArray& data)
{
    return bigEndian16(qChecksum(data.constData(), uint(data.size())));
}

// Builds a cipher text without SimpleCrypt. The version byte 0x03 and the flags stay in the clear;
// the random byte, the integrity prefix and the data are chained as one stream, so the random byte
// affects everything after it. The prefix is empty, a 2-byte checksum or a 20-byte SHA-1, and must
// agree with the flags for the text to decrypt.
QByteArray handBuilt(char flags, char randomByte, const QByteArray& prefix, const QByteArray& data, quint64 key)
{
    QByteArray cypher;
    cypher.append(char(0x03));
    cypher.append(flags);
    cypher.append(chain(QByteArray(1, randomByte) + prefix + data, key));
    return cypher;
}

// The stored cipher texts further down were written with this key, so changing it makes them fail.
const quint64 kKey = Q_UINT64_C(0x0123456789ABCDEF);
// 12 characters repeated 40 times give 480 bytes, long and regular enough that automatic
// compression pays off.
const QByteArray kRepetitive = QByteArray("model-chair-").repeated(40);

} // namespace

// Checks SimpleCrypt in both directions against the helpers above: what it writes is taken apart
// with unchain(), and what handBuilt() makes is given to it to read. The flags byte ties the cases
// together: 0x01 means compressed, 0x02 a checksum and 0x04 a SHA-1 hash in front of the data.
class TestSimpleCrypt : public QObject
{
    Q_OBJECT
private slots:
    void encryptionFollowsTheLayout_data()
    {
        QTest::addColumn<quint64>("key");
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<int>("flags");
        QTest::newRow("empty") << kKey << QByteArray() << 0x02;
        QTest::newRow("short login") << kKey << QByteArray("ann@example.com") << 0x02;
        // Only this row expects 0x03, checksum plus compression; the short texts stay uncompressed
        // in the default mode and get 0x02.
        QTest::newRow("long repetitive") << kKey << kRepetitive << 0x03;
        QTest::newRow("key 0") << quint64(0) << QByteArray("secret") << 0x02;
        QTest::newRow("all bits key") << ~quint64(0) << QByteArray("p\xc3\xa4ss") << 0x02;
    }
    void encryptionFollowsTheLayout()
    {
        QFETCH(quint64, key);
        QFETCH(QByteArray, plain);
        QFETCH(int, flags);
        SimpleCrypt crypt(key);
        const QByteArray cypher = crypt.encryptToByteArray(plain);
        QCOMPARE(crypt.lastError(), int(SimpleCrypt::ErrorNoError));
        // Guards the at() calls below. An empty plain text gives exactly 5 bytes: version, flags,
        // random byte and two checksum bytes.
        QVERIFY2(cypher.size() >= 5, "version, flags, random byte and checksum at least");
        QCOMPARE(int(uchar(cypher.at(0))), 0x03);
        QCOMPARE(int(uchar(cypher.at(1))), flags);

        // Version and flags are not chained, so they are cut off first. The stream then holds the
        // random byte at 0, the checksum at 1 and 2, and the data from 3 on.
        const QByteArray stream = unchain(cypher.mid(2), key);
        const QByteArray data = stream.mid(3);
        QCOMPARE(stream.mid(1, 2), checksumPrefix(data));
        QCOMPARE((flags & 0x01) ? qUncompress(data) : data, plain);
        // Pins the compression level too: the data must equal Qt's own output at level 9, not
        // merely unpack to the same text.
        if (flags & 0x01)
            QCOMPARE(data, qCompress(plain, 9));
        // The same bytes come out of the documented construction.
        QCOMPARE(cypher, handBuilt(char(flags), stream.at(0), stream.mid(1, 2), data, key));
        QCOMPARE(crypt.decryptToByteArray(cypher), plain);
    }

    void handBuiltCypherTextsDecrypt_data()
    {
        QTest::addColumn<QByteArray>("cypher");
        QTest::addColumn<QByteArray>("plain");
        const QByteArray text("texture maps");
        const QByteArray compressed = qCompress(kRepetitive, 9);
        QTest::newRow("checksum") << handBuilt(0x02, 'r', checksumPrefix(text), text, kKey) << text;
        QTest::newRow("checksum, compressed")
            << handBuilt(0x03, '\xff', checksumPrefix(compressed), compressed, kKey) << kRepetitive;
        // The SHA-1 prefix is 20 bytes long, so the data starts at stream position 21 instead of
        // 3.
        QTest::newRow("sha-1") << handBuilt(0x04, 0, QCryptographicHash::hash(text, QCryptographicHash::Sha1), text, kKey)
                               << text;
        // With neither check flag set, the data follows the random byte directly.
        QTest::newRow("no check") << handBuilt(0x00, 7, QByteArray(), text, kKey) << text;
        QTest::newRow("compressed only") << handBuilt(0x01, 7, QByteArray(), compressed, kKey) << kRepetitive;
    }
    void handBuiltCypherTextsDecrypt()
    {
        QFETCH(QByteArray, cypher);
        QFETCH(QByteArray, plain);
        SimpleCrypt crypt(kKey);
        QCOMPARE(crypt.decryptToByteArray(cypher), plain);
        QCOMPARE(crypt.lastError(), int(SimpleCrypt::ErrorNoError));
    }

    // Cipher texts as stored in users' settings, written once by a separate
    // implementation of the layout (random bytes 0x5A and 0xC3): they must keep
    // reading back, whatever this test's own helpers say.
    void storedCypherTextsKeepReading_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("plain");
        QTest::newRow("login") << "AwK1jg3l7MekwFf7PcTP7+KAAKA=" << "ann@example.com";
        QTest::newRow("password, not ASCII") << "AwOq36dow7RdSDtQ6lJ0" << QString::fromUtf8("p\xc3\xa4ssw\xc3\xb6rt");
    }
    void storedCypherTextsKeepReading()
    {
        QFETCH(QString, stored);
        QFETCH(QString, plain);
        SimpleCrypt crypt(kKey);
        QCOMPARE(crypt.decryptToString(stored), plain);
        QCOMPARE(crypt.lastError(), int(SimpleCrypt::ErrorNoError));
    }

    void stringsRoundTripAsBase64_data()
    {
        QTest::addColumn<quint64>("key");
        QTest::addColumn<QString>("text");
        QTest::newRow("login") << kKey << QStringLiteral("ann@example.com");
        QTest::newRow("non-latin password") << kKey << QStringLiteral("p\u00e4ss\u20ac\u4e2d");
        QTest::newRow("empty") << kKey << QString();
        QTest::newRow("key 0") << quint64(0) << QStringLiteral("zembra");
        QTest::newRow("long") << kKey << QString::fromLatin1(kRepetitive);
    }
    void stringsRoundTripAsBase64()
    {
        QFETCH(quint64, key);
        QFETCH(QString, text);
        SimpleCrypt crypt(key);
        const QString cypher = crypt.encryptToString(text);
        // Strict decoding returns an empty array at the first illegal character, where the default
        // would skip it; that is what gives the next check its meaning.
        const QByteArray raw = QByteArray::fromBase64(cypher.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        QVERIFY2(!raw.isEmpty(), "the cipher text is standard Base64");
        // Encoding the bytes again must give the same text, which also fixes the alphabet and the
        // padding.
        QCOMPARE(QString::fromLatin1(raw.toBase64()), cypher);
        // The flag written by SimpleCrypt decides which form to expect, so the test need not know
        // when compression pays off.
        QCOMPARE(unchain(raw.mid(2), key).mid(3), (raw.at(1) & 0x01) ? qCompress(text.toUtf8(), 9) : text.toUtf8());
        // A fresh object with the same key must be enough to read the text; nothing may depend on
        // the state of the writer.
        QCOMPARE(SimpleCrypt(key).decryptToString(cypher), text);
    }

    void anyChangedStreamByteIsDetected()
    {
        SimpleCrypt crypt(kKey);
        const QByteArray cypher = crypt.encryptToByteArray("ann@example.com");
        // Starts at 2 because version and flags lie outside the checksummed stream. The
        // 15-character login gives 20 bytes, so positions 2 to 19 are tried. A flipped bit in one
        // cipher byte damages that plain byte and the next one; at position 2 that is the random
        // byte, which no check covers, and the first checksum byte, which gives the change away.
        for (int i = 2; i < cypher.size(); ++i) {
            QByteArray damaged = cypher;
            damaged[i] = char(damaged.at(i) ^ 0x01);
            QVERIFY2(crypt.decryptToByteArray(damaged).isEmpty(), qPrintable(QString("byte %1 changed").arg(i)));
            QCOMPARE(crypt.lastError(), int(SimpleCrypt::ErrorIntegrityFailed));
        }
    }

    void wrongKeyGivesEmptyText_data()
    {
        QTest::addColumn<quint64>("writeKey");
        QTest::addColumn<quint64>("readKey");
        // Only the lowest key byte differs, EF against F0, so just stream bytes 0, 8 and 16 come
        // out wrong. The checksum bytes at 1 and 2 stay intact, and the mismatch has to come from
        // the damaged login.
        QTest::newRow("neighbour key") << kKey << kKey + 1;
        QTest::newRow("key 0 read with another") << quint64(0) << kKey;
        QTest::newRow("read with key 0") << kKey << quint64(0);
    }
    void wrongKeyGivesEmptyText()
    {
        QFETCH(quint64, writeKey);
        QFETCH(quint64, readKey);
        const QString cypher = SimpleCrypt(writeKey).encryptToString(QStringLiteral("ann@example.com"));
        SimpleCrypt reader(readKey);
        QCOMPARE(reader.decryptToString(cypher), QString());
        QCOMPARE(reader.lastError(), int(SimpleCrypt::ErrorIntegrityFailed));
    }

    void malformedCypherTexts_data()
    {
        QTest::addColumn<QByteArray>("cypher");
        QTest::addColumn<int>("error");
        // Two bytes leave no room for a stream; this counts as an empty text and not as an error.
        QTest::newRow("too short") << QByteArray("\x03\x02", 2) << int(SimpleCrypt::ErrorNoError);
        QTest::newRow("other version") << QByteArray("\x02\x02xyz", 5) << int(SimpleCrypt::ErrorUnknownVersion);
        // The flag promises two checksum bytes, but only one byte follows the random byte.
        QTest::newRow("checksum flag, no room") << handBuilt(0x02, 1, QByteArray(), "x", kKey)
                                                << int(SimpleCrypt::ErrorIntegrityFailed);
        // Ten bytes follow the random byte where a SHA-1 hash needs 20.
        QTest::newRow("hash flag, short") << handBuilt(0x04, 1, QByteArray(), "0123456789", kKey)
                                          << int(SimpleCrypt::ErrorIntegrityFailed);
    }
    void malformedCypherTexts()
    {
        QFETCH(QByteArray, cypher);
        QFETCH(int, error);
        SimpleCrypt crypt(kKey);
        // Must be registered before the decryption that prints the warning, and just for this row:
        // an announced message that does not arrive fails the test.
        if (error == SimpleCrypt::ErrorUnknownVersion)
            QTest::ignoreMessage(QtWarningMsg, "Invalid version or not a cyphertext.");
        QCOMPARE(crypt.decryptToByteArray(cypher), QByteArray());
        QCOMPARE(crypt.lastError(), error);
    }

    void textThatIsNotBase64GivesEmptyText()
    {
        // The blank and the "@" are outside the Base64 alphabet.
        QCOMPARE(SimpleCrypt(kKey).decryptToString(QStringLiteral("plain login@example.com")), QString());
    }

    void equalTextsGetDifferentCypherTexts()
    {
        SimpleCrypt crypt(kKey);
        const QString first = crypt.encryptToString(QStringLiteral("ann"));
        QString other = first;
        // One random byte: 64 tries differ from the first with near certainty.
        for (int i = 0; i < 64 && other == first; ++i)
            other = crypt.encryptToString(QStringLiteral("ann"));
        QVERIFY(other != first);
        QCOMPARE(crypt.decryptToString(first), QStringLiteral("ann"));
        QCOMPARE(crypt.decryptToString(other), QStringLiteral("ann"));
    }

    // The expected flags show both settings at once: bit 0x01 for compression, and 0x02, 0x04 or
    // nothing for checksum, hash or no protection.
    void modesChangeWhatIsWritten_data()
    {
        QTest::addColumn<int>("compression");
        QTest::addColumn<int>("protection");
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<int>("flags");
        // Two characters grow when compressed, so the automatic mode would leave them alone; the
        // forced mode has to compress them all the same.
        QTest::newRow("always compress, short text") << int(SimpleCrypt::CompressionAlways)
                                                     << int(SimpleCrypt::ProtectionChecksum) << QByteArray("ab") << 0x03;
        QTest::newRow("never compress, long text") << int(SimpleCrypt::CompressionNever)
                                                   << int(SimpleCrypt::ProtectionChecksum) << kRepetitive << 0x02;
        QTest::newRow("hash") << int(SimpleCrypt::CompressionAuto) << int(SimpleCrypt::ProtectionHash)
                              << QByteArray("ab") << 0x04;
        QTest::newRow("no protection") << int(SimpleCrypt::CompressionAuto) << int(SimpleCrypt::ProtectionNone)
                                       << QByteArray("ab") << 0x00;
    }
    void modesChangeWhatIsWritten()
    {
        QFETCH(int, compression);
        QFETCH(int, protection);
        QFETCH(QByteArray, plain);
        QFETCH(int, flags);
        SimpleCrypt crypt(kKey);
        // The modes act on writing, so they have to be set before the text is encrypted.
        crypt.setCompressionMode(compression);
        crypt.setIntegrityProtectionMode(protection);
        const QByteArray cypher = crypt.encryptToByteArray(plain);
        QCOMPARE(int(uchar(cypher.at(1))), flags);
        // Decryption follows the flags, whatever the reader's modes.
        QCOMPARE(SimpleCrypt(kKey).decryptToByteArray(cypher), plain);
    }
};

QTEST_GUILESS_MAIN(TestSimpleCrypt)
#include "tst_simplecrypt.moc"
