#include "TestPackage.h"

#include "FbxTestWriter.h"

#include <QDir>
#include <QFile>

namespace {

bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

QString writeMinimalPackage(const QString &folder, const QString &base)
{
    fbxtest::Scene scene;
    fbxtest::Node node;
    node.name = base.toStdString();
    node.type = "Null";
    node.nullAttribute = true;
    scene.nodes = {node};
    const QString stem = folder + "/" + base;
    if (!QDir().mkpath(folder) || !write(stem + ".Kelpakthorn", QByteArray()) ||
        !write(stem + ".xml", "<asset type=\"model\"/>") ||
        !fbxtest::writeSceneFile((stem + ".fbx").toStdString(), scene, fbxtest::WriteOptions()))
        return QString();
    return stem + ".Kelpakthorn";
}
