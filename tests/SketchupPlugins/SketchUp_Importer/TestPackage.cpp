/*
 * Writes small packages for import tests. Each public function builds an FBX scene in memory and
 * hands it to writePackage with an XML description and texture names; that function writes the
 * files under one base name and answers the package path.
 */
#include "TestPackage.h"

#include "FbxTestWriter.h"
#include "TestFiles.h"

namespace {

QString writePackage(const QString &folder, const QString &base, const fbxtest::Scene &scene,
                     const QByteArray &description, const QStringList &textures)
{
    const QString stem = folder + "/" + base;
    // The chain stops at the first failure, and files already written stay on disk. The package
    // file itself is empty.
    bool written = testfiles::writeFile(stem + ".Kelpakthorn", QByteArray()) &&
                   testfiles::writeFile(stem + ".xml", description) &&
                   fbxtest::writeSceneFile((stem + ".fbx").toStdString(), scene, fbxtest::WriteOptions());
    for (const QString &texture : textures)
        written = written && testfiles::writeFile(folder + "/" + texture, "image bytes");
    return written ? stem + ".Kelpakthorn" : QString();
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
    return writePackage(folder, base, scene, "<asset type=\"model\"/>", {});
}

QString writeFurnishedPackage(const QString &folder, const QString &base)
{
    fbxtest::Scene scene;
    scene.materials = {{"Wood", "phong", {0.8, 0.6, 0.4}}, {"Steel", "phong", {0.7, 0.7, 0.7}}};
    fbxtest::Node body;
    body.name = base.toStdString();
    body.mesh = fbxtest::cubeMesh(1.0, base.toStdString() + "Mesh");
    fbxtest::MaterialAssignment assignment;
    assignment.mapping = "ByPolygon";
    // One entry per cube face, pointing into the node's own material list: faces 0, 1 and 4 get
    // its entry 0, the others entry 1.
    assignment.indices = {0, 0, 1, 1, 0, 1};
    body.mesh->materials = assignment;
    // These numbers point into the scene's list, so entry 0 is Wood and entry 1 is Steel.
    body.materials = {0, 1};
    fbxtest::Node group;
    group.name = "Group";
    group.type = "Null";
    group.nullAttribute = true;
    group.translation = {0, 0, 3};
    fbxtest::Node part;
    part.name = "Part";
    part.mesh = fbxtest::cubeMesh(0.5, "PartMesh");
    part.mesh->materials = fbxtest::MaterialAssignment();
    // The child's only material is number 1 of the scene, Steel.
    part.materials = {1};
    // Nodes are copied into their parents, so each must be complete first: part, then group, then
    // body, then scene.
    group.children = {part};
    body.children = {group};
    scene.nodes = {body};
    // The description gives only the name wood.png, while the file lies in maps_1, so an importer
    // has to search for it.
    return writePackage(folder, base, scene,
                        "<asset type=\"model\"><Material id=\"1\" type=\"regular\">"
                        "<map type=\"diffuse\" name=\"wood.png\"/></Material>"
                        "<Material id=\"2\" type=\"regular\"/></asset>",
                        {"maps_1/wood.png"});
}
