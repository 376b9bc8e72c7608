// The test shop's web site: the pictures of its catalogue over HTTPS, under the
// names a client asks for below the image address (".../upload/"):
//   <thumbnail base>-150x150.<ext>   the post's thumbnail, 150 x 150
//   <image base>-300x300.<ext>       a preview of the image list reply, 300 x 300
//   <image base>.<ext>               that picture at full size, 960 x 720
// The pictures are drawn once, when the shop starts: one set per kind of object of
// the catalogue (a simple flat rendering on the theme's dark background), so a
// catalogue of any size costs the same.
#pragma once

#include "HttpsTestServer.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>

class ShopCatalogue;

class ShopImages : public QObject
{
    Q_OBJECT
public:
    static constexpr int kThumbnailSide = 150;
    static constexpr int kPreviewSide = 300;
    static constexpr int kFullWidth = 960;
    static constexpr int kFullHeight = 720;

    explicit ShopImages(const ShopCatalogue* catalogue, QObject* parent = nullptr);

    // Serves the pictures on loopback at `port`, below the path of `imageAddress`
    // (the client's image base address, "https://127.0.0.1:8443/upload/").
    bool listen(const QUrl& imageAddress);

    HttpsTestServer& server() { return m_server; }
    // The bytes served for a name below the image address; empty for an unknown name.
    QByteArray picture(const QString& name) const;
    // How many requests asked for a name below the image address.
    int requestCount(const QString& name) const;

private:
    QString kindOfPost(qint64 postId) const;

    const ShopCatalogue* m_catalogue;
    HttpsTestServer m_server;
    QString m_basePath = QStringLiteral("/upload/");
    // Drawn pictures by "<kind>/thumb", "<kind>/preview<n>", "<kind>/full<n>".
    QHash<QString, QByteArray> m_pictures;
};
