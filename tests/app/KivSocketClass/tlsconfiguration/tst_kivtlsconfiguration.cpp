// The TLS set-up that every connection starts from: what it trusts, which
// protocol it speaks, and that it refuses the peers it must refuse, against a
// real TLS server on loopback.
#include "HttpsTestServer.h"
#include "KivTlsConfiguration.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslSocket>
#include <QtTest>

// Checks the TLS defaults in two ways: by inspecting the certificate lists and settings that
// KivTls hands out, and by making HTTPS requests to a local test server. initTestCase installs the
// process-wide defaults first, and the request tests depend on that, because they use a plain
// QNetworkAccessManager and set no TLS options of their own. The expected certificates are read
// from the test PKI files and compared with what the application reports.
class TestKivTlsConfiguration : public QObject
{
    Q_OBJECT
private:
    static QSslCertificate pkiCertificate(const QString &name)
    {
        QFile file(TlsTestServer::pkiFile(name));
        // A file that cannot be opened gives a null certificate rather than stopping here, so the
        // failure surfaces in the caller's comparison.
        if (!file.open(QIODevice::ReadOnly))
            return QSslCertificate();
        return QSslCertificate(file.readAll(), QSsl::Pem);
    }

private slots:
    void initTestCase()
    {
        KivTls::installProcessDefaults();
    }

    void shopCertificateComesFromTheResources()
    {
        const QList<QSslCertificate> shop = KivTls::shopCertificates();
        QCOMPARE(shop.size(), 1);
        QCOMPARE(shop.first(), pkiCertificate("client.crt"));
    }

    void trustLists()
    {
        const QSslCertificate shop = pkiCertificate("client.crt");
        const QList<QSslCertificate> onlyShop = KivTls::configuration(KivTls::Trust::ShopOnly).caCertificates();
        QCOMPARE(onlyShop, QList<QSslCertificate>{shop});

        const QList<QSslCertificate> withSystem = KivTls::configuration(KivTls::Trust::SystemAndShop).caCertificates();
        QVERIFY(withSystem.contains(shop));
        // contains() would also pass with duplicates; the count shows that merging the two sources
        // adds the shop certificate once.
        QCOMPARE(withSystem.count(shop), 1);
        for (const QSslCertificate &root : QSslConfiguration::systemCaCertificates())
            QVERIFY2(withSystem.contains(root), qPrintable(root.subjectDisplayName() + " is missing"));
    }

    void processDefaultIsTls12WithPeerVerification()
    {
        const QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        QCOMPARE(config.protocol(), QSsl::TlsV1_2);
        QCOMPARE(config.peerVerifyMode(), QSslSocket::VerifyPeer);
        QVERIFY(config.caCertificates().contains(pkiCertificate("client.crt")));
        // Installing twice does not repeat the shop certificate.
        KivTls::installProcessDefaults();
        QCOMPARE(QSslConfiguration::defaultConfiguration().caCertificates().count(pkiCertificate("client.crt")), 1);
    }

    void requestsToTheShopServer_data()
    {
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("tls13Only");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("signed by the shop") << "server.crt" << "server.key" << false << true;
        QTest::newRow("unrelated CA") << "rogue-server.crt" << "rogue-server.key" << false << false;
        QTest::newRow("expired") << "expired-server.crt" << "expired-server.key" << false << false;
        // The certificate is the one accepted in the first row, so a refusal here can only come
        // from the protocol: the server offers nothing below TLS 1.3 and the client is set to TLS
        // 1.2.
        QTest::newRow("TLS 1.3 only") << "server.crt" << "server.key" << true << false;
    }

    void requestsToTheShopServer()
    {
        QFETCH(QString, certificate);
        QFETCH(QString, key);
        QFETCH(bool, tls13Only);
        QFETCH(bool, accepted);

        HttpsTestServer server;
        QVERIFY(server.tls().setCertificateFiles(TlsTestServer::pkiFile(certificate), TlsTestServer::pkiFile(key)));
        if (tls13Only) {
            QSslConfiguration config = server.tls().sslConfiguration();
            config.setProtocol(QSsl::TlsV1_3OrLater);
            server.tls().setSslConfiguration(config);
        }
        server.setFile("/probe", "body");
        QVERIFY(server.listen());

        QNetworkAccessManager manager;
        QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(server.baseUrl() + "probe")));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        // finished is emitted after an error as well as after success, so the refused rows end
        // here too and do not run into the timeout.
        QVERIFY(finished.wait(10000));
        if (accepted) {
            QCOMPARE(reply->error(), QNetworkReply::NoError);
            QCOMPARE(reply->readAll(), QByteArray("body"));
            QCOMPARE(server.requestCount("/probe"), 1);
        } else {
            QVERIFY2(reply->error() != QNetworkReply::NoError, "a peer that must be refused was accepted");
            // An error alone could also come after the request was served. A count of zero shows
            // that the connection failed before the server saw any request for the path.
            QCOMPARE(server.requestCount("/probe"), 0);
        }
        delete reply;
    }
};

QTEST_GUILESS_MAIN(TestKivTlsConfiguration)
#include "tst_kivtlsconfiguration.moc"
