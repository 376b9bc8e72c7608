// What the download tests share: a real zip package as the shop sells it, a login
// on the test shop, and a rig of store, table model, queue filter and shop with
// its "dlFile" on loopback, with short connection timers.
#pragma once

#include "CatalogueFixture.h"
#include "ServerLinkFixture.h"

#include "AssetModelRole.h"
#include "DataFilterPeriphery.h"
#include "DataModel.h"
#include "KivRemoteSocket.h"
#include "RegistryHelperClass.h"
#include "ServerConnectionTls.h"
#include "ShopDownloads.h"
#include "ShopServer.h"
#include "TestFiles.h"
#include "TestZipWriter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSslSocket>
#include <QtTest>

namespace DownloadFixture
{
// A package: its FBX scene, its material description with the same base name and
// a texture folder. The texture's bytes are random, so its size is what the test
// asks for, and any misplaced byte shows in the digest.
inline QByteArray packageZip(const QString& baseName, int textureBytes, quint32 seed = 7)
{
    QRandomGenerator random(seed);
    QByteArray texture(textureBytes, Qt::Uninitialized);
    for (char& c : texture)
        c = char(random.generate() >> 24);
    const QByteArray base = baseName.toUtf8();
    const QByteArray material = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<asset type=\"MODEL\">\n"
                                "  <material id=\"0\" name=\"Oak\">\n    <map type=\"diffuse\" file=\"maps_0/"
                              + base + "_diffuse.png\"/>\n  </material>\n</asset>\n";
    return testZipBytes({{base + ".fbx", "; FBX 7.4.0 project file\n; a scene of the test shop\n"},
                         {base + ".xml", material},
                         {"maps_0/" + base + "_diffuse.png", texture}});
}

using testfiles::md5Hex;
using testfiles::writeFile;
using testfiles::readFile;

// A login on the shop over the client's own TLS set-up; the session key, or "".
inline QString logIn(ShopServer& shop, const QString& user, const QString& password)
{
    QSslSocket socket;
    ServerConnectionTls::prepare(&socket, nullptr);
    QByteArray reply;
    QObject::connect(&socket, &QSslSocket::readyRead, [&] { reply += socket.readAll(); });
    QSignalSpy encrypted(&socket, &QSslSocket::encrypted);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), shop.serverPort());
    if (!encrypted.wait(5000))
        return QString();
    socket.write(QJsonDocument(QJsonObject{{"cmd", "login"}, {"password", password}, {"user", user}})
                     .toJson(QJsonDocument::Compact));
    QElapsedTimer clock;
    clock.start();
    while (!reply.endsWith("\r\n\r\n") && clock.elapsed() < 5000)
        QTest::qWait(5);
    reply.chop(4);
    return QJsonDocument::fromJson(reply).object().value("data").toObject().value("auth").toString();
}

// Connection timers short enough for a test to see each of them fire.
inline KivRemoteSocket::Timings fastTimings(int connectRetryMs = 400, int firstByteMs = 400, int betweenReadsMs = 400)
{
    KivRemoteSocket::Timings t;
    t.connectRetryMs = connectRetryMs;
    t.firstByteMs = firstByteMs;
    t.betweenReadsMs = betweenReadsMs;
    return t;
}

// Store, table model, download-queue filter and the shop, as the main window
// wires them; download and extract folders of the test's own.
struct Rig
{
    QTemporaryDir folder;
    DataModel model;
    DataFilterPeriphery queue{nullptr, PeripheryQueue};
    ShopServer shop;
    ShopDownloads downloads{&shop};
    QString key;

    Rig()
    {
        fixture::clearStore();
        HelperClass::setDownloadDir(folder.path() + "/downloaded");
        HelperClass::setExtractDir(folder.path() + "/extracted");
        QDir().mkpath(HelperClass::getDownloadDir());
        QDir().mkpath(HelperClass::getExtractDir());
        model.setDataModel();
        queue.setSourceModel(&model);
        if (ServerLinkFixture::startShop(shop)) {
            shop.addAccount("buyer@corvane.test", "buyer-password");
            key = logIn(shop, "buyer@corvane.test", "buyer-password");
        }
    }
    ~Rig() { fixture::clearStore(); }

    bool ready() const { return folder.isValid() && shop.isListening() && !key.isEmpty(); }

    // An owned asset whose file the shop serves with these bytes; queued when asked.
    AssetClass* addAsset(qint64 postId, const QByteArray& bytes, bool queued = true,
                         const QString& fileName = QString())
    {
        AssetClass* asset = fixture::addAsset(postId, QStringLiteral("Package %1").arg(postId));
        asset->setFileFullName(fileName.isEmpty() ? QStringLiteral("package_%1.zip").arg(postId) : fileName, true);
        asset->setFileSize(bytes.size());
        asset->setFileMd5(md5Hex(bytes));
        asset->setFileOwnedStatus(true);
        asset->setFileQueedStatus(queued);
        downloads.setContent(asset->getMongoId(), bytes);
        // The model reads the store afresh; the proxies learn of the new row here.
        resetCatalogue(*DataClass::getSingleInstance()->getAssetsList());
        return asset;
    }

    // setModelBeginReset empties the store's list: refill it inside the reset.
    void resetCatalogue(QList<AssetClass*> assets)
    {
        model.setModelBeginReset();
        for (AssetClass* asset : assets)
            DataClass::getSingleInstance()->appendAsset(asset);
        model.setModelEndReset();
    }

    QModelIndex rowOf(AssetClass* asset) const
    {
        const int row = DataClass::getSingleInstance()->getAssetsList()->indexOf(asset);
        return row < 0 ? QModelIndex() : model.index(row, 0);
    }

    QList<QString> rangesOf(const QString& outcome) const
    {
        QList<QString> ranges;
        for (const ShopDownloads::ServedRange& r : downloads.servedRanges())
            if (outcome.isEmpty() || r.outcome == outcome)
                ranges.append(QStringLiteral("%1-%2").arg(r.start).arg(r.end));
        return ranges;
    }
};
} // namespace DownloadFixture
