/*
 * Builds the zip that serves as a post's file: an FBX model, an XML description and a texture.
 * filesOf makes these parts once per kind and keeps them, so packages of one kind differ only in
 * the names of their entries, which packageZip derives from the file name.
 */
#include "ShopPackages.h"

#include "FbxTestWriter.h"
#include "TestZipWriter.h"

#include <QBuffer>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QPainter>

namespace {

struct KindFiles
{
    QByteArray fbx;
    QByteArray description;
    QString textureName;
    QByteArray texture;
};

QByteArray drawTexture(const QString& kind)
{
    // A plank-like pattern, tinted per kind: a texture the importer can point at.
    QImage image(64, 64, QImage::Format_RGB32);
    const QColor base = QColor::fromHsv(int(qHash(kind) % 360), 120, 200);
    image.fill(base);
    QPainter p(&image);
    p.setPen(base.darker(125));
    for (int y = 0; y < 64; y += 8)
        p.drawLine(0, y, 63, y);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

const KindFiles& filesOf(const QString& kind)
{
    static QHash<QString, KindFiles> made;
    auto it = made.find(kind);
    // The reference leads into the table, so a caller must be done with it before another kind is
    // added.
    if (it != made.end())
        return *it;
    KindFiles files;
    fbxtest::Scene scene;
    fbxtest::Material material;
    material.name = kind.toStdString() + "_material";
    scene.materials = {material};
    fbxtest::Node node;
    node.name = kind.toStdString();
    node.mesh = fbxtest::cubeMesh(25.0, kind.toStdString() + "_mesh");
    node.mesh->materials = fbxtest::MaterialAssignment();
    node.materials = {0};
    scene.nodes = {node};
    const std::string fbx = fbxtest::writeScene(scene, fbxtest::WriteOptions());
    // The length is passed along, so a zero byte in the data does not cut it short.
    files.fbx = QByteArray(fbx.data(), int(fbx.size()));
    files.textureName = kind + QStringLiteral("_diffuse.png");
    // The map entry must carry the same name as the picture that packageZip puts below maps_1/, so
    // both are taken from textureName.
    files.description = QStringLiteral("<asset type=\"model\"><Material id=\"1\" type=\"regular\">"
                                       "<map type=\"diffuse\" name=\"%1\"/></Material></asset>")
                            .arg(files.textureName)
                            .toUtf8();
    files.texture = drawTexture(kind);
    return *made.insert(kind, files);
}

} // namespace

QByteArray ShopPackages::packageZip(const QString& fileName, const QString& kind)
{
    const KindFiles& files = filesOf(kind);
    // "chair_12.zip" gives "chair_12.fbx" and "chair_12.xml". Only the last dot counts, and a name
    // without one is used whole.
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QByteArray base = (dot < 0 ? fileName : fileName.left(dot)).toUtf8();
    return testZipBytes({{base + ".fbx", files.fbx},
                         {base + ".xml", files.description},
                         {"maps_1/" + files.textureName.toUtf8(), files.texture}});
}
