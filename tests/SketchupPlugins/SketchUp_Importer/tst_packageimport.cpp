// Converts generated packages (FBX scene from the test writer, material description,
// texture folders) with the real plug-in through the host program and compares the
// summary of each saved model with its golden file. CORVANE_UPDATE_GOLDEN=1 rewrites
// the golden files instead; review their diff before committing.

#include "FbxScene/FbxScene.h"
#include "FbxTestWriter.h"
#include "ImportSummary.h"
#include "SkpDocument.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using fbxtest::Vec2;
using fbxtest::Vec3;

namespace {

// One package together with the way the host is to be run on it. The defaults describe a package
// with both main files and a run without cancelling, so a case sets only what differs.
// convertPackage turns it into files, environment variables and arguments.
struct PackageCase
{
    fbxtest::Scene scene;
    fbxtest::WriteOptions options;
    // When false, chair.fbx is left out although the scene may still be filled in.
    bool writeFbx = true;
    QByteArray description;
    bool writeDescription = true;
    QStringList textures;           // files to create, relative to the package folder
    QByteArray outsideFile;         // a file beside the package folder, which must stay unused
    bool sketchupLibrary = true;    // the host's "sketchup" Ruby library stand-in
    QByteArray extensions;          // the host's extension list
    // Queries count from 1; at 0 the host gets no cancel argument at all.
    int cancelAt = 0;               // cancel from this progress query on
};

// Id 1 goes with the folder maps_1, so a case using this text normally creates maps_1/wood.png.
const QByteArray kOneMaterial =
    R"(<asset type="model"><Material id="1" type="regular"><map type="diffuse" name="wood.png"/></Material></asset>)";

fbxtest::Material material(const char *name)
{
    fbxtest::Material m;
    m.name = name;
    return m;
}

// The numbers in materials index the scene's material list, while a mesh's assignment indexes this
// node's own list. With materials {1}, slot 0 of the node is therefore scene material 1.
fbxtest::Node meshNode(const std::string &name, fbxtest::Mesh mesh, std::vector<int> materials = {0})
{
    fbxtest::Node node;
    node.name = name;
    // A mesh that brings its own assignment keeps it, and a node without materials gets none. The
    // by-polygon cases and the case without materials depend on these two exceptions.
    if (!materials.empty() && !mesh.materials)
        mesh.materials = fbxtest::MaterialAssignment();
    node.mesh = std::move(mesh);
    node.materials = std::move(materials);
    return node;
}

fbxtest::Node cubeNode(const std::string &name, Vec3 translation, std::vector<int> materials = {0})
{
    fbxtest::Node node = meshNode(name, fbxtest::cubeMesh(1.0, name + "Mesh"), std::move(materials));
    node.translation = translation;
    return node;
}

// One quad in the XY plane with a UV set of the given mapping and reference.
fbxtest::Mesh quadMesh(const std::string &mapping, const std::string &reference)
{
    fbxtest::Mesh mesh;
    mesh.name = "Quad" + mapping + reference;
    mesh.controlPoints = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    mesh.polygons = {{0, 1, 2, 3}};
    fbxtest::UvSet uv;
    uv.mapping = mapping;
    uv.reference = reference;
    uv.uvs = {{0.0, 0.0}, {0.5, 0.0}, {0.5, 0.5}, {0.0, 0.5}};
    // The reversed indices make a wrong reading visible: the first corner gets uvs[3], (0, 0.5),
    // when the indices are followed, and uvs[0], (0, 0), when they are ignored.
    if (reference != "Direct")
        uv.indices = {3, 2, 1, 0};
    mesh.uvSets = {uv};
    return mesh;
}

// The base of many cases: two unit cubes sharing one scene material, the first at the origin.
// unitScale is the number of centimetres in one scene unit, so 2.54 means inches and 100 means
// metres. Callers edit the nodes by index afterwards, so the order Origin, Beside matters.
PackageCase cubeCase(double unitScale, Vec3 second)
{
    PackageCase c;
    c.scene.unitScaleFactor = unitScale;
    c.scene.materials = {material("Wood")};
    c.scene.nodes = {cubeNode("Origin", {0, 0, 0}), cubeNode("Beside", second)};
    c.description = kOneMaterial;
    c.textures = QStringList{"maps_1/wood.png"};
    return c;
}

// Two materials with many kinds of map and extra values, shared by the cases that differ in
// extension list, file encoding and Ruby library. The colours come in a three-digit and a
// five-digit form, and the first material lists its normal map ahead of the diffuse one.
PackageCase fullMaterialCase()
{
    PackageCase c;
    c.scene.materials = {material("Oak wood (dark)-2"), material("Steel")};
    fbxtest::Mesh mesh = fbxtest::cubeMesh(1.0, "ChairMesh");
    fbxtest::MaterialAssignment assignment;
    assignment.mapping = "ByPolygon";
    // One entry for each of the cube's six polygons: 0, 1 and 4 take the first material, and 2, 3
    // and 5 the second.
    assignment.indices = {0, 0, 1, 1, 0, 1};
    mesh.materials = assignment;
    c.scene.nodes = {meshNode("Chair", mesh, {0, 1})};
    c.description =
        R"(<asset type="model">)"
        R"(<Material id="1" type="regular"><map type="normal" name="oak_n.png"/><map type="diffuse" name="oak_d.png"/>)"
        R"(<map type="roughness" name="oak_r.png"/><map type="displacement" name="oak_h.png"/>)"
        R"(<extra_values IOR="1.5" refractionColor="#abc" refractionIOR="1.33" tiling="2"/></Material>)"
        R"(<Material id="2" type="regular"><map type="specular" name="steel_s.png"/><map type="opacity" name="steel_o.png"/>)"
        R"(<extra_values refractionColor="#12345"/></Material></asset>)";
    c.textures = QStringList{"maps_1/oak_d.png", "maps_1/oak_n.png", "maps_1/oak_r.png", "maps_1/oak_h.png",
                  "maps_2/steel_s.png", "maps_2/steel_o.png"};
    return c;
}

// The table is built once, on first use, but holds functions, so each test row gets a fresh
// package that it may change. The name serves both as the row's tag and as the golden file's name,
// so it must be unique and fit for a file name, and renaming a case means renaming its golden
// file.
const std::vector<std::pair<const char *, std::function<PackageCase()>>> &cases()
{
    static const std::vector<std::pair<const char *, std::function<PackageCase()>>> table = {
        {"units_centimetre", [] { return cubeCase(1.0, {100, 0, 0}); }},
        {"units_inch", [] { return cubeCase(2.54, {10, 0, 0}); }},
        {"units_metre", [] { return cubeCase(100.0, {1, 0, 0}); }},
        {"axes_y_up", [] {
             // The same node positions as in the z-up case, so the two golden files differ through
             // the axis settings alone. Three different offsets make swapped or negated axes
             // visible.
             PackageCase c = cubeCase(1.0, {1, 2, 3});
             return c;
         }},
        {"axes_z_up", [] {
             PackageCase c = cubeCase(1.0, {1, 2, 3});
             // Only the axis fields are copied; taking the whole scene would lose the nodes and
             // materials.
             const fbxtest::Scene z = fbxtest::Scene::zUp();
             c.scene.upAxis = z.upAxis;
             c.scene.upAxisSign = z.upAxisSign;
             c.scene.frontAxis = z.frontAxis;
             c.scene.frontAxisSign = z.frontAxisSign;
             c.scene.coordAxis = z.coordAxis;
             c.scene.coordAxisSign = z.coordAxisSign;
             return c;
         }},
        {"transforms_pivots", [] {
             PackageCase c = cubeCase(1.0, {0, 0, 0});
             // Scaling works about (1, 1, 0) and rotation about (1, 0, 0). The local origin goes
             // to (-1, -1, 0) when scaled, to (2, -2, 0) when turned by 90 degrees and to (7, -2,
             // 0) when moved. Ignoring either pivot gives another place.
             fbxtest::Node &turned = c.scene.nodes[0];
             turned.name = "Turned";
             turned.translation = {5, 0, 0};
             turned.rotation = {0, 0, 90};
             turned.rotationPivot = {1, 0, 0};
             turned.scaling = {2, 2, 2};
             turned.scalingPivot = {1, 1, 0};
             fbxtest::Node &geometric = c.scene.nodes[1];
             geometric.name = "Geometric";
             // FBX applies the pre-rotation and the rotation order only while rotation is active,
             // so without this flag two of the following settings would have no effect.
             geometric.rotationActive = true;
             geometric.rotationOrder = 5;
             geometric.preRotation = {-90, 0, 0};
             geometric.rotation = {0, 45, 0};
             // Geometric offset and scaling act on the node's own mesh and are not passed on to
             // child nodes, so they must not be mixed into the node's transform.
             geometric.geometricTranslation = {0, 0, 3};
             geometric.geometricScaling = {1, 1, 0.5};
             return c;
         }},
        {"polygons", [] {
             PackageCase c;
             // This case also takes the scene through the text form of FBX.
             c.options.encoding = fbxtest::Encoding::Ascii;
             c.scene.materials = {material("Wood")};
             fbxtest::Mesh mesh;
             mesh.name = "Shapes";
             // The pentagon turns inward at (6, 1). A simple fan from its first corner would make
             // the triangle (4, 0), (8, 4), (6, 1), which runs the other way round and covers
             // ground outside the shape.
             mesh.controlPoints = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0},                        // triangle
                                   {2, 0, 0}, {3, 0, 0}, {3, 1, 0}, {2, 1, 0},             // quad
                                   {4, 0, 0}, {8, 0, 0}, {8, 4, 0}, {6, 1, 0}, {4, 4, 0}, // concave pentagon
                                   {9, 0, 0}, {10, 0, 0},                                  // degenerate
                                   {4, 5, 0}, {4.5, 5.4, 0}, {5, 5, 0}, {4.5, 6.5, 0}};    // concave quad
             // The list mixes good polygons with two that have no area: {12, 13} has only two
             // corners, and {3, 4, 4, 3} visits two points twice. The last quad turns inward at
             // point 15, so the diagonal from 14 to 16 lies outside it and only the one from 15 to
             // 17 splits it properly.
             mesh.polygons = {{0, 1, 2}, {3, 4, 5, 6}, {7, 8, 9, 10, 11}, {12, 13}, {3, 4, 4, 3}, {14, 15, 16, 17}};
             fbxtest::UvSet uv;
             uv.mapping = "ByControlPoint";
             uv.reference = "Direct";
             // This mapping needs exactly one UV for each control point, so the UVs are derived
             // from the points and stay in step when points are added.
             for (const Vec3 &p : mesh.controlPoints)
                 uv.uvs.push_back({p[0] / 10.0, p[1] / 10.0});
             mesh.uvSets = {uv};
             c.scene.nodes = {meshNode("Shapes", mesh)};
             c.description = kOneMaterial;
             c.textures = QStringList{"maps_1/wood.png"};
             return c;
         }},
        {"welded_vertices", [] {
             // Two quads that meet along an edge, each with control points of its own as
             // exporters write them at a UV seam: the shared corners become one vertex and
             // the seam one edge, while each face keeps its own UVs there.
             PackageCase c;
             c.scene.materials = {material("Wood")};
             fbxtest::Mesh mesh;
             mesh.name = "Seam";
             // Points 1 and 4 coincide, as do 2 and 7, so the eight control points stand for six
             // positions.
             mesh.controlPoints = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                   {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}};
             mesh.polygons = {{0, 1, 2, 3}, {4, 5, 6, 7}};
             fbxtest::UvSet uv;
             uv.mapping = "ByPolygonVertex";
             uv.reference = "Direct";
             // At the shared corner (1, 0, 0) the first quad has u 0.5 and the second 0.6. Merging
             // the UVs along with the positions would lose one of them.
             uv.uvs = {{0, 0}, {0.5, 0}, {0.5, 1}, {0, 1}, {0.6, 0}, {1, 0}, {1, 1}, {0.6, 1}};
             mesh.uvSets = {uv};
             c.scene.nodes = {meshNode("Seam", mesh)};
             c.description = kOneMaterial;
             c.textures = QStringList{"maps_1/wood.png"};
             return c;
         }},
        {"uv_modes", [] {
             PackageCase c;
             c.scene.materials = {material("Wood")};
             // One quad for each way of attaching UVs, with the node's name telling them apart in
             // the summary. The last uses the older spellings ByVertice and Index, which FBX files
             // also contain.
             c.scene.nodes = {meshNode("PolygonVertexIndexed", quadMesh("ByPolygonVertex", "IndexToDirect")),
                              meshNode("PolygonVertexDirect", quadMesh("ByPolygonVertex", "Direct")),
                              meshNode("ControlPointDirect", quadMesh("ByControlPoint", "Direct")),
                              meshNode("ControlPointIndexed", quadMesh("ByControlPoint", "IndexToDirect")),
                              meshNode("ByPolygonUnsupported", quadMesh("ByPolygon", "Direct")),
                              meshNode("OlderSpellings", quadMesh("ByVertice", "Index"))};
             // Mapping by polygon takes one UV per polygon and the quad is a single polygon, so
             // the four UVs are cut to one. The index 4 must follow the position of this node in
             // the list above.
             c.scene.nodes[4].mesh->uvSets[0].uvs.resize(1);
             c.description = kOneMaterial;
             c.textures = QStringList{"maps_1/wood.png"};
             return c;
         }},
        {"uv_two_sets_and_none", [] {
             PackageCase c;
             c.scene.materials = {material("Wood")};
             fbxtest::Mesh two = quadMesh("ByPolygonVertex", "Direct");
             fbxtest::UvSet second = two.uvSets[0];
             second.name = "Lightmap";
             // These values lie between 0.8 and 0.9 and those of the first set between 0 and 0.5,
             // so the summary shows which set was used.
             second.uvs = {{0.9, 0.9}, {0.8, 0.9}, {0.8, 0.8}, {0.9, 0.8}};
             two.uvSets.push_back(second);
             fbxtest::Mesh none = quadMesh("ByPolygonVertex", "Direct");
             // The mesh still gets a material from meshNode, so this covers a textured surface
             // with no UVs to place the texture.
             none.uvSets.clear();
             c.scene.nodes = {meshNode("TwoSets", two), meshNode("NoUvs", none)};
             c.description = kOneMaterial;
             c.textures = QStringList{"maps_1/wood.png"};
             return c;
         }},
        {"uv_and_materials_short", [] {
             // Two quads whose UV index array ends after the first and holds a -1, and
             // whose material array names only the first: those corners get no UV and the
             // second quad no material, and the file still loads.
             PackageCase c;
             c.scene.materials = {material("Wood")};
             fbxtest::Mesh mesh = quadMesh("ByPolygonVertex", "IndexToDirect");
             mesh.controlPoints.push_back({2, 0, 0});
             mesh.controlPoints.push_back({2, 1, 0});
             mesh.polygons.push_back({1, 4, 5, 2});
             // The two quads have eight corners but there are four indices, one of them -1. Three
             // corners of the first quad have a usable UV, and the other five have none.
             mesh.uvSets[0].indices = {0, 1, -1, 3};
             fbxtest::MaterialAssignment assignment;
             assignment.mapping = "ByPolygon";
             assignment.indices = {0};
             mesh.materials = assignment;
             c.scene.nodes = {meshNode("Short", mesh)};
             c.description = kOneMaterial;
             c.textures = QStringList{"maps_1/wood.png"};
             return c;
         }},
        {"materials_none", [] {
             PackageCase c;
             fbxtest::Mesh mesh = quadMesh("ByPolygonVertex", "Direct");
             // The empty list keeps meshNode from adding an assignment. The description still has
             // a material, which nothing in the scene refers to.
             c.scene.nodes = {meshNode("Bare", mesh, {})};
             c.description = kOneMaterial;
             c.textures = QStringList{"maps_1/wood.png"};
             return c;
         }},
        {"materials_beyond_description", [] {
             PackageCase c;
             // Three scene materials meet a description with a single entry, so the last two have
             // nothing to take maps or values from.
             c.scene.materials = {material("Wood"), material("A material name of 25 ch"), material("Glass")};
             fbxtest::Mesh mesh = fbxtest::cubeMesh(1.0, "BoxMesh");
             fbxtest::MaterialAssignment assignment;
             assignment.mapping = "ByPolygon";
             assignment.indices = {0, 1, 2, 7, -1, 0}; // 7 and -1 name no material of the node
             mesh.materials = assignment;
             c.scene.nodes = {meshNode("Box", mesh, {0, 1, 2})};
             c.description = kOneMaterial;
             c.textures = QStringList{"maps_1/wood.png"};
             return c;
         }},
        {"textures_missing", [] {
             PackageCase c = cubeCase(1.0, {3, 0, 0});
             c.scene.materials.push_back(material("Stone"));
             c.scene.nodes[1].materials = {0, 1};
             // Both maps are named in the description, so the absence of the files is the only
             // thing wrong here.
             c.description = R"(<asset><Material id="1" type="regular"><map type="diffuse" name="wood.png"/></Material>)"
                             R"(<Material id="2" type="regular"><map type="diffuse" name="stone.png"/></Material></asset>)";
             c.textures.clear(); // neither file exists
             return c;
         }},
        {"description_layouts", [] {
             PackageCase c;
             c.scene.materials = {material("First"), material("Second"), material("Third")};
             fbxtest::Mesh mesh = fbxtest::cubeMesh(1.0, "LayoutMesh");
             fbxtest::MaterialAssignment assignment;
             assignment.mapping = "ByPolygon";
             assignment.indices = {0, 1, 2, 0, 1, 2};
             mesh.materials = assignment;
             c.scene.nodes = {meshNode("Layouts", mesh, {0, 1, 2})};
             // The entries vary on purpose: ids out of order and with gaps, a missing type,
             // elements named after their map, maps without a name or with null as the name, and
             // four entries for three scene materials. Each texture folder follows the id in the
             // text and not the entry's position.
             c.description =
                 R"(<asset type="model">)"
                 R"(<Material id="2"><normal type="normal" name="b_n.png"/><diffuse type="diffuse" name="b_d.png"/>)"
                 R"(<extra_values IOR="1.4"/></Material>)"
                 R"(<Material id="3" type="regular"><map type="diffuse" name="null"/><map type="glossiness" name="Null"/>)"
                 R"(<map type="fog"/><map type="IOR" name="c_ior.png"/></Material>)"
                 R"(<Material id="99" type="regular"><map type="diffuse" name="a_d.png"/></Material>)"
                 R"(<Material id="0" type="two_sided"><map type="specular" name="z_s.png"/></Material></asset>)";
             // A file really called Null is created, so the golden summary can show whether that
             // name is treated as a file name. The diffuse map's lower-case null gets no file.
             c.textures = QStringList{"maps_2/b_d.png", "maps_2/b_n.png", "maps_3/Null", "maps_3/c_ior.png", "maps_99/a_d.png",
                           "maps_0/z_s.png"};
             return c;
         }},
        {"vray_36000", [] {
             PackageCase c = fullMaterialCase();
             // The list consists of name=version pairs joined by semicolons. Another extension
             // stands first, so the wanted one has to be searched for.
             c.extensions = "Sandbox Tools=2.2.0;V-Ray for SketchUp=3.60.03";
             return c;
         }},
        {"vray_42002_without_renderer", [] {
             PackageCase c = fullMaterialCase();
             c.options.encoding = fbxtest::Encoding::Ascii;
             // The host then starts with no RUBYLIB at all, so Ruby code that requires the
             // sketchup library cannot find it there.
             c.sketchupLibrary = false;
             return c;
         }},
        {"hostile_names", [] {
             PackageCase c = cubeCase(1.0, {3, 0, 0});
             // Quotes, a semicolon and a slash in a material name must come through as plain text.
             c.scene.materials.push_back(material("Stone\"; rm -rf /"));
             c.scene.nodes[1].materials = {0, 1};
             // Seen from package/maps_1, the first name leads to secret.png beside the package
             // folder, which is exactly where outsideFile is written. The file therefore exists,
             // and the summary can show that it stays unused.
             c.description = R"(<asset><Material id="1" type="regular"><map type="diffuse" name="../../secret.png"/></Material>)"
                             R"(<Material id="2" type="regular"><map type="diffuse" name=".."/>)"
                             R"(<map type="normal" name="a&quot;b\c.png"/></Material></asset>)";
             // The XML name decodes to one with a double quote and a backslash, while the file on
             // disk has an underscore in place of the backslash. Creating it needs a file system
             // that allows double quotes in names, which Windows does not.
             c.textures = QStringList{"maps_2/a\"b_c.png"};
             c.outsideFile = "secret.png";
             return c;
         }},
        {"nodes_several_two_sided", [] {
             PackageCase c = cubeCase(1.0, {4, 0, 0});
             c.scene.materials.push_back(material("Paint"));
             // The second cube uses only the second scene material, so its slot 0 and the scene's
             // index 0 name different materials.
             c.scene.nodes[1].materials = {1};
             fbxtest::Node empty;
             empty.name = "Locator";
             empty.type = "Null";
             empty.nullAttribute = true;
             empty.translation = {0, 0, 7};
             // A mesh below a node that has none. Its origin belongs at (1, 1, 8), the sum of both
             // translations, so it shows whether children of such nodes are reached and placed.
             empty.children = {cubeNode("Hidden", {1, 1, 1})};
             c.scene.nodes.push_back(empty);
             c.scene.nodes.push_back(cubeNode("Third", {0, 6, 0}, {0, 1}));
             c.description = R"(<asset><Material id="1" type="two_sided"><map type="diffuse" name="wood.png"/></Material>)"
                             R"(<Material id="2" type="regular"/></asset>)";
             c.textures = QStringList{"maps_1/wood.png"};
             return c;
         }},
        {"binary_7500_compressed", [] {
             PackageCase c = cubeCase(1.0, {2, 0, 0});
             // From this version on, binary FBX stores 64-bit offsets and counts in its node
             // records, so the reader needs a different record layout from that of older files.
             c.options.version = 7500;
             c.options.compressArrays = true;
             return c;
         }},
        {"fails_without_fbx", [] {
             PackageCase c = cubeCase(1.0, {2, 0, 0});
             // The hand-off file, description and textures are still written, so only the scene
             // file is absent.
             c.writeFbx = false;
             return c;
         }},
        {"fails_without_description", [] {
             PackageCase c = cubeCase(1.0, {2, 0, 0});
             c.writeDescription = false;
             return c;
         }},
        {"bad_control_point_drops_polygon", [] {
             PackageCase c = cubeCase(1.0, {2, 0, 0});
             // One corner of the first cube names a control point that does not exist. The second
             // cube is untouched and serves as the comparison.
             c.scene.nodes[0].mesh->polygons[0][1] = 42;
             return c;
         }},
        {"fails_without_nodes", [] {
             PackageCase c = cubeCase(1.0, {2, 0, 0});
             // The materials stay, so the file is a valid scene with nothing to place.
             c.scene.nodes.clear();
             return c;
         }},
        {"cancel_during_node", [] {
             PackageCase c = cubeCase(1.0, {2, 0, 0});
             // The number is tied to how many times the plug-in asks before and during the first
             // node. Adding or removing a progress report moves the point where this case stops.
             c.cancelAt = 8;
             return c;
         }},
    };
    return table;
}

using testfiles::writeFile;

QString firstDifference(const QString &expected, const QString &actual)
{
    const QStringList e = expected.split('\n'), a = actual.split('\n');
    for (int i = 0; i < qMax(e.size(), a.size()); ++i) {
        const QString el = i < e.size() ? e[i] : "<end>", al = i < a.size() ? a[i] : "<end>";
        if (el != al)
            return QStringLiteral("line %1\n  golden: %2\n  actual: %3").arg(i + 1).arg(el, al);
    }
    return QString();
}

// Writes the package of `c` into `root`/package and converts it with the host program.
bool convertPackage(const PackageCase &c, const QTemporaryDir &root, const QStringList &hostOptions, HostRun &run,
                    QString &error)
{
    const QString dir = root.filePath("package");
    const QString package = dir + "/chair.Kelpakthorn";
    // The hand-off file is empty, since only its path matters to the conversion. After the first
    // failed write the && chain skips the remaining writes, and the one check below reports the
    // failure.
    bool written = QDir().mkpath(dir) && writeFile(package, QByteArray());
    if (c.writeFbx)
        written = written && fbxtest::writeSceneFile((dir + "/chair.fbx").toStdString(), c.scene, c.options);
    if (c.writeDescription)
        written = written && writeFile(dir + "/chair.xml", c.description);
    // The bytes are no real picture, so these tests can check texture paths but not image content.
    for (const QString &texture : c.textures)
        written = written && writeFile(dir + "/" + texture, "image bytes");
    if (!c.outsideFile.isEmpty())
        written = written && writeFile(root.filePath(QString::fromUtf8(c.outsideFile)), "outside");
    if (!written) {
        error = "cannot write the package";
        return false;
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removing the inherited value first leaves the case's own flag to decide whether Ruby finds
    // the library.
    env.remove("RUBYLIB");
    if (c.sketchupLibrary)
        env.insert("RUBYLIB", CORVANE_SKETCHUP_RUBY_DIR);
    // Set even when the list is empty, so an extension list in the tester's own environment cannot
    // leak in.
    env.insert("SKETCHUP_EXTENSIONS", QString::fromUtf8(c.extensions));
    QStringList arguments = {CORVANE_IMPORTER_PLUGIN, "convert", package, root.filePath("out.skp")};
    if (c.cancelAt > 0)
        arguments << "--cancel-at" << QString::number(c.cancelAt);
    // Extra options such as a call to fail come last, after the command and its two paths.
    arguments << hostOptions;
    QProcess host;
    host.setProcessEnvironment(env);
    host.start(CORVANE_IMPORT_HOST, arguments);
    if (!host.waitForFinished(60000)) {
        // After killing the host the code waits again, so that the process has normally ended
        // before its QProcess object and, later, the temporary folder go away.
        host.kill();
        host.waitForFinished(5000);
        error = "the host program did not finish";
        return false;
    }
    run.stdoutText = QString::fromUtf8(host.readAllStandardOutput());
    // A crash has no usable exit code and is stored as -1. It does not make this function fail, so
    // callers notice it from the exit code or from missing output lines.
    run.exitCode = host.exitStatus() == QProcess::NormalExit ? host.exitCode() : -1;
    const QByteArray errors = host.readAllStandardError();
    // Anything on the error stream counts as a failure, even with exit code 0, so a stray warning
    // from host or plug-in fails the test.
    if (!errors.isEmpty()) {
        error = QString::fromUtf8(errors);
        return false;
    }
    return true;
}

// Returns the first line with the prefix, or an empty string if there is none. Callers pass the
// prefix with its trailing space and compare the whole line, so a missing line fails the
// comparison as a wrong value would.
QString hostLine(const HostRun &run, const QString &prefix)
{
    for (const QString &line : run.stdoutText.split('\n'))
        if (line.startsWith(prefix))
            return line;
    return QString();
}

// The few facts of a saved two-cube model that a failed SketchUp call may change.
QString modelFacts(const HostRun &run, const QString &outputPath)
{
    // The host's own lines come first and are present even when no model can be loaded, so a
    // failed save still gives a readable comparison.
    QStringList facts = {hostLine(run, "result "), hostLine(run, "live objects ")};
    const skp::LoadResult loaded = skp::loadDocument(outputPath.toStdString());
    if (!loaded.ok)
        return facts.join(", ") + ", no model";
    const skp::Document &d = loaded.document;
    int textures = 0, dictionaries = 0, values = 0, materialFaces = 0;
    for (const skp::Material &m : d.materials) {
        textures += m.texture ? 1 : 0;
        dictionaries += int(m.dictionaries.size());
        for (const skp::AttributeDictionary &dictionary : m.dictionaries)
            values += int(dictionary.values.size());
    }
    // Every instance shows the first layer by default, so the calls tell whether it was set.
    QString layerCalls = "0";
    // The line lists name=count pairs separated by spaces: SUDrawingElementSetLayer=2 gives 2. If
    // the call never happened, the value stays 0.
    for (const QString &call : hostLine(run, "calls ").split(' '))
        if (call.startsWith("SUDrawingElementSetLayer="))
            layerCalls = call.section('=', 1);
    // Faces are counted in the first definition only, because the rows fail an early call and so
    // hit the first cube. When that cube's definition is lost, the second one moves to index 0 and
    // its faces are counted.
    const std::size_t faces = d.definitions.empty() ? 0 : d.definitions[0].entities.faces.size();
    // A negative index marks a face without a front material.
    if (!d.definitions.empty())
        for (const skp::Face &f : d.definitions[0].entities.faces)
            materialFaces += f.front.material >= 0 ? 1 : 0;
    // Wording and order must match the expected strings in survivesSketchUpErrors_data, as the two
    // are compared as plain text.
    facts << QStringLiteral("definitions %1").arg(d.definitions.size())
          << QStringLiteral("instances %1").arg(d.entities.instances.size())
          << QStringLiteral("layered %1").arg(layerCalls) << QStringLiteral("faces %1").arg(faces)
          << QStringLiteral("with material %1").arg(materialFaces)
          << QStringLiteral("materials %1").arg(d.materials.size()) << QStringLiteral("textures %1").arg(textures)
          << QStringLiteral("dictionaries %1").arg(dictionaries) << QStringLiteral("values %1").arg(values);
    return facts.join(", ");
}

} // namespace

// Each slot builds packages, runs the host as a separate process and judges the result from its
// printed lines and the saved file. A crash in the plug-in therefore ends the host, and the test
// program goes on to report it.
class TestPackageImport : public QObject
{
    Q_OBJECT

private slots:
    void matchesGolden_data();
    void matchesGolden();
    void survivesSketchUpErrors_data();
    void survivesSketchUpErrors();
    void cancelAtEveryReport();
    void nestedNodesLandWhereTheSceneSays();
    void cancelInsideLargePolygon();
};

// Only the index passes through the test data, so PackageCase need not be registered as a meta
// type. The row's tag is the case name, which lets a single case be run from the command line.
void TestPackageImport::matchesGolden_data()
{
    QTest::addColumn<int>("index");
    for (std::size_t i = 0; i < cases().size(); ++i)
        QTest::newRow(cases()[i].first) << int(i);
}

void TestPackageImport::matchesGolden()
{
    QFETCH(int, index);
    const auto &entry = cases()[std::size_t(index)];
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // The folder above has to outlive the summary, which reads the saved model from it.
    HostRun run;
    QString error;
    QVERIFY2(convertPackage(entry.second(), root, {}, run, error), qPrintable(error));

    const QString summary = importSummary(run, root.filePath("out.skp"), root.filePath("package"));
    // This check and the next run before the golden file is touched, so a rewrite cannot store a
    // summary with invalid parts or leaked objects.
    QVERIFY2(!summary.contains("INVALID"), qPrintable(summary));
    QVERIFY2(summary.contains("\nlive objects 0\n"), "objects left alive after the conversion");

    const QString goldenPath = QStringLiteral(CORVANE_GOLDEN_DIR "/%1.txt").arg(entry.first);
    // In this mode the row passes without any comparison, so a pass says nothing about whether the
    // result is right.
    if (qEnvironmentVariable("CORVANE_UPDATE_GOLDEN") == "1") {
        QVERIFY(writeFile(goldenPath, summary.toUtf8()));
        qInfo("rewrote %s", qPrintable(goldenPath));
        return;
    }
    QFile golden(goldenPath);
    // The file is opened without text conversion, so Windows line endings in a golden file would
    // count as differences.
    QVERIFY2(golden.open(QIODevice::ReadOnly),
             qPrintable("no golden file " + goldenPath + " (make it with CORVANE_UPDATE_GOLDEN=1)"));
    const QString expected = QString::fromUtf8(golden.readAll());
    QVERIFY2(expected == summary, qPrintable(QString(entry.first) + " differs from its golden summary at " +
                                             firstDifference(expected, summary)));
}

// Each row makes one numbered call fail, as in SULoopInputCreate:3 for the third, and lists what
// must be left. The rule behind the numbers is that a failure costs only what depends on that
// call, while the rest of the model is still built and saved.
void TestPackageImport::survivesSketchUpErrors_data()
{
    QTest::addColumn<QString>("failing"); // operation:call
    QTest::addColumn<QString>("facts");

    // Two cubes of one material each, so every kind of call happens at least twice.
    const QString all = "definitions 2, instances 2, layered 2, faces 12, with material 12, materials 2, "
                        "textures 2, dictionaries 4, values 24";
    // The reference row with nothing failing. Each cube gets a material of its own although the
    // scene has one, and each material carries 2 dictionaries with 12 values in total, hence 4 and
    // 24.
    QTest::newRow("none") << QString() << all;
    // The first cube keeps its 12 faces and simply loses its material, together with that
    // material's texture, dictionaries and values. A material that cannot be named or added to the
    // model ends the same way in the next two rows.
    QTest::newRow("material create") << "SUMaterialCreate:1"
        << "definitions 2, instances 2, layered 2, faces 12, with material 0, materials 1, textures 1, dictionaries 2, values 12";
    QTest::newRow("material name") << "SUMaterialSetName:1"
        << "definitions 2, instances 2, layered 2, faces 12, with material 0, materials 1, textures 1, dictionaries 2, values 12";
    QTest::newRow("adding materials") << "SUModelAddMaterials:1"
        << "definitions 2, instances 2, layered 2, faces 12, with material 0, materials 1, textures 1, dictionaries 2, values 12";
    // A texture is optional: the material stays, with its dictionaries, and is still applied to
    // all 12 faces.
    QTest::newRow("texture") << "SUTextureCreateFromFile:1"
        << "definitions 2, instances 2, layered 2, faces 12, with material 12, materials 2, textures 1, dictionaries 4, values 24";
    QTest::newRow("setting the texture") << "SUMaterialSetTexture:1"
        << "definitions 2, instances 2, layered 2, faces 12, with material 12, materials 2, textures 1, dictionaries 4, values 24";
    // Without a definition there is nothing to place, so one cube disappears. Its material stays
    // in the model, and the 12 faces counted are now those of the second cube.
    QTest::newRow("definition create") << "SUComponentDefinitionCreate:1"
        << "definitions 1, instances 1, layered 1, faces 12, with material 12, materials 2, textures 2, dictionaries 4, values 24";
    QTest::newRow("adding the definition") << "SUModelAddComponentDefinitions:1"
        << "definitions 1, instances 1, layered 1, faces 12, with material 12, materials 2, textures 2, dictionaries 4, values 24";
    // The first definition is already in the model and stays there unplaced, so only the instance
    // and its layer call are missing.
    QTest::newRow("model entities") << "SUModelGetEntities:1"
        << "definitions 2, instances 1, layered 1, faces 12, with material 12, materials 2, textures 2, dictionaries 4, values 24";
    QTest::newRow("instance create") << "SUComponentDefinitionCreateInstance:1"
        << "definitions 2, instances 1, layered 1, faces 12, with material 12, materials 2, textures 2, dictionaries 4, values 24";
    QTest::newRow("adding the instance") << "SUEntitiesAddInstance:1"
        << "definitions 2, instances 1, layered 1, faces 12, with material 12, materials 2, textures 2, dictionaries 4, values 24";
    // One failed call leaves both instances without a layer, but they are still placed.
    QTest::newRow("layers") << "SUModelGetLayers:1"
        << "definitions 2, instances 2, layered 0, faces 12, with material 12, materials 2, textures 2, dictionaries 4, values 24";
    // The component survives as an empty definition with its instance. The following geometry
    // rows, up to the fill, lose the first cube's faces in the same way.
    QTest::newRow("definition entities") << "SUComponentDefinitionGetEntities:1"
        << "definitions 2, instances 2, layered 2, faces 0, with material 0, materials 2, textures 2, dictionaries 4, values 24";
    QTest::newRow("geometry input") << "SUGeometryInputCreate:1"
        << "definitions 2, instances 2, layered 2, faces 0, with material 0, materials 2, textures 2, dictionaries 4, values 24";
    QTest::newRow("vertices") << "SUGeometryInputSetVertices:1"
        << "definitions 2, instances 2, layered 2, faces 0, with material 0, materials 2, textures 2, dictionaries 4, values 24";
    QTest::newRow("fill") << "SUEntitiesFill:1"
        << "definitions 2, instances 2, layered 2, faces 0, with material 0, materials 2, textures 2, dictionaries 4, values 24";
    // From here on a failure belongs to one triangle, so 11 of the 12 faces remain.
    QTest::newRow("third loop") << "SULoopInputCreate:3"
        << "definitions 2, instances 2, layered 2, faces 11, with material 11, materials 2, textures 2, dictionaries 4, values 24";
    // With three corners to a triangle, calls 4 to 6 belong to the second one, so the fifth call
    // costs that triangle and no other.
    QTest::newRow("a loop vertex") << "SULoopInputAddVertexIndex:5"
        << "definitions 2, instances 2, layered 2, faces 11, with material 11, materials 2, textures 2, dictionaries 4, values 24";
    // A triangle whose edge cannot be marked hidden is dropped whole.
    QTest::newRow("an edge flag") << "SULoopInputEdgeSetHidden:1"
        << "definitions 2, instances 2, layered 2, faces 11, with material 11, materials 2, textures 2, dictionaries 4, values 24";
    QTest::newRow("second face") << "SUGeometryInputAddFace:2"
        << "definitions 2, instances 2, layered 2, faces 11, with material 11, materials 2, textures 2, dictionaries 4, values 24";
    // The face has already been added at this point, so it stays and only its material is missing:
    // 12 faces, 11 with material.
    QTest::newRow("front material") << "SUGeometryInputFaceSetFrontMaterial:1"
        << "definitions 2, instances 2, layered 2, faces 12, with material 11, materials 2, textures 2, dictionaries 4, values 24";
    // One text value object serves the whole conversion, so losing it takes 22 of the 24 values.
    // The next row fails the number object and loses the other 2.
    QTest::newRow("text value") << "SUTypedValueCreate:1"
        << "definitions 2, instances 2, layered 2, faces 12, with material 12, materials 2, textures 2, dictionaries 4, values 2";
    QTest::newRow("number value") << "SUTypedValueCreate:2"
        << "definitions 2, instances 2, layered 2, faces 12, with material 12, materials 2, textures 2, dictionaries 4, values 22";
    // The first dictionary of a material holds 4 values, so 24 falls to 20. The next row loses the
    // second one, which holds 8, and leaves 16; 4 and 8 make up the 12 values of a material.
    QTest::newRow("a dictionary") << "SUAttributeDictionaryCreate:1"
        << "definitions 2, instances 2, layered 2, faces 12, with material 12, materials 2, textures 2, dictionaries 3, values 20";
    QTest::newRow("attaching a dictionary") << "SUEntityAddAttributeDictionary:2"
        << "definitions 2, instances 2, layered 2, faces 12, with material 12, materials 2, textures 2, dictionaries 3, values 16";
    QTest::newRow("a value") << "SUAttributeDictionarySetValue:1"
        << "definitions 2, instances 2, layered 2, faces 12, with material 12, materials 2, textures 2, dictionaries 4, values 23";
}

void TestPackageImport::survivesSketchUpErrors()
{
    QFETCH(QString, failing);
    QFETCH(QString, facts);

    PackageCase c = cubeCase(1.0, {3, 0, 0});
    QTemporaryDir root;
    QVERIFY(root.isValid());
    HostRun run;
    QString error;
    // An empty name means the reference row, which must run without the fail option.
    const QStringList options = failing.isEmpty() ? QStringList() : QStringList{"--fail", failing};
    QVERIFY2(convertPackage(c, root, options, run, error), qPrintable(error));
    // With each single failure the conversion still has to answer true and release every object it
    // made.
    QCOMPARE(modelFacts(run, root.filePath("out.skp")), "result true, live objects 0, " + facts);
}

void TestPackageImport::cancelAtEveryReport()
{
    // A full run counts the cancellation queries; cancelling at each of them must end
    // the conversion with false, write nothing and leave nothing alive.
    int queries = 0;
    {
        QTemporaryDir root;
        HostRun run;
        QString error;
        QVERIFY2(convertPackage(cubeCase(1.0, {3, 0, 0}), root, {}, run, error), qPrintable(error));
        // The third word of the line is the number. If the line is missing, the conversion to int
        // gives 0 and the check below fails.
        queries = hostLine(run, "cancellation queries ").section(' ', 2).toInt();
    }
    // Guards the loop: with a count near zero it would run few or no rounds and pass without
    // testing much.
    QVERIFY(queries > 30);
    for (int k = 1; k <= queries; ++k) {
        PackageCase c = cubeCase(1.0, {3, 0, 0});
        c.cancelAt = k;
        // A new folder for each round, so no file from an earlier round can be taken for this
        // one's output.
        QTemporaryDir root;
        HostRun run;
        QString error;
        QVERIFY2(convertPackage(c, root, {}, run, error), qPrintable(error));
        const QString where = QStringLiteral(" when cancelled at query %1").arg(k);
        QVERIFY2(hostLine(run, "result ") == "result false", qPrintable("answered true" + where));
        QVERIFY2(hostLine(run, "written ") == "written no", qPrintable("a model was written" + where));
        QVERIFY2(hostLine(run, "live objects ") == "live objects 0", qPrintable("objects left alive" + where));
        // Depth 0 means that each initialisation of the API was matched by a termination, also on
        // the way out after a cancel.
        QVERIFY2(hostLine(run, "initialize depth ") == "initialize depth 0", qPrintable("API not terminated" + where));
    }
}

namespace {

// The 16 numbers are stored column by column, with the translation in 12 to 14. With t[12] = 5 on
// an identity matrix, (1, 2, 3) goes to (6, 2, 3). The bottom row is ignored, so this holds only
// for transforms without projection or an overall scale in t[15].
Vec3 applyTransform(const std::array<double, 16> &t, const Vec3 &p)
{
    return {t[0] * p[0] + t[4] * p[1] + t[8] * p[2] + t[12], t[1] * p[0] + t[5] * p[1] + t[9] * p[2] + t[13],
            t[2] * p[0] + t[6] * p[1] + t[10] * p[2] + t[14]};
}

// The product outer times inner in the same column order: a point goes through inner first and
// outer second. Swapping the arguments gives a wrong place as soon as a rotation or scaling is
// involved.
std::array<double, 16> composed(const std::array<double, 16> &outer, const std::array<double, 16> &inner)
{
    // The braces set all elements to zero, which the summing below relies on.
    std::array<double, 16> out{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                out[std::size_t(4 * c + r)] += outer[std::size_t(4 * k + r)] * inner[std::size_t(4 * c + k)];
    return out;
}

} // namespace

void TestPackageImport::nestedNodesLandWhereTheSceneSays()
{
    // A mesh below a mesh below a group node, each level with a transform of its own and
    // the top one with a geometric offset, in metres: every vertex of every level must
    // end up where the scene's global transforms put it, in inches.
    PackageCase c;
    c.scene.unitScaleFactor = 100.0;
    c.scene.materials = {material("Wood")};
    // Each level uses another kind of transform, so a level that is skipped or applied in the
    // wrong order moves the vertices below it.
    fbxtest::Node table = cubeNode("Table", {5, 0, 0});
    table.rotation = {0, 0, 90};
    table.scaling = {2, 2, 2};
    // The offset applies to the table's own mesh, where the scaling doubles it to 6. The leg must
    // not inherit it.
    table.geometricTranslation = {0, 0, 3};
    // In scene units the leg's origin is scaled to (2, 0, 0), turned by the table to (0, 2, 0) and
    // moved to (5, 2, 0).
    fbxtest::Node leg = cubeNode("Leg", {1, 0, 0});
    leg.rotation = {0, 30, 0};
    fbxtest::Node group;
    group.name = "Group";
    group.type = "Null";
    group.nullAttribute = true;
    group.translation = {0, 2, 0};
    fbxtest::Node foot = cubeNode("Foot", {0, 0, 1});
    foot.scaling = {0.5, 0.5, 0.5};
    // Children are stored as copies, so the tree has to be put together from the bottom up; a
    // change to foot after this line would not reach the scene.
    group.children = {foot};
    leg.children = {group};
    table.children = {leg};
    c.scene.nodes = {table};
    c.description = kOneMaterial;
    c.textures = QStringList{"maps_1/wood.png"};

    QTemporaryDir root;
    QVERIFY(root.isValid());
    HostRun run;
    QString error;
    QVERIFY2(convertPackage(c, root, {}, run, error), qPrintable(error));
    QCOMPARE(hostLine(run, "result "), QString("result true"));
    const skp::LoadResult saved = skp::loadDocument(root.filePath("out.skp").toStdString());
    QVERIFY2(saved.ok, saved.error.c_str());
    const skp::Document &d = saved.document;

    // The same FBX file is read again here to work out the expected places from the scene itself.
    fbx::LoadResult scene = fbx::loadFile(root.filePath("package/chair.fbx").toStdString());
    QVERIFY2(scene.ok(), scene.error.description().c_str());
    // This must come before any global transform is read, because the saved model is z-up and the
    // comparison needs both sides in the same axes.
    scene.scene->convertAxisSystem(fbx::AxisSystem::zUpRightHanded());
    // For a scene in metres the factor is about 39.37.
    const double toInch = scene.scene->globalSettings().systemUnit.conversionFactorTo(fbx::SystemUnit::inch());

    // Every definition reached, with the transform that takes it into the model.
    std::vector<std::pair<std::uint64_t, std::array<double, 16>>> pending;
    for (const skp::Instance &i : d.entities.instances)
        pending.push_back({i.definition, i.transform});
    QStringList placed;
    while (!pending.empty()) {
        // The entry is copied before it is popped, so it stays valid while further entries are
        // pushed below.
        const auto [index, toModel] = pending.back();
        pending.pop_back();
        const skp::Definition &definition = d.definitions[index];
        // A definition reached twice is listed twice, which the final comparison would reveal.
        placed << QString::fromStdString(definition.name);
        // The child's own transform applies first and the parent's path to the model after it, so
        // toModel is the outer one.
        for (const skp::Instance &i : definition.entities.instances)
            pending.push_back({i.definition, composed(toModel, i.transform)});
        const fbx::Node *node = nullptr;
        // Definitions and nodes are matched by name, so the names in this scene have to be unique.
        for (std::size_t k = 0; k < scene.scene->nodeCount(); ++k)
            if (scene.scene->node(k).name == definition.name)
                node = &scene.scene->node(k);
        QVERIFY2(node, definition.name.c_str());
        // The geometric part stands on the right and so acts first, on the mesh alone.
        const fbx::Matrix4 frame =
            node->globalTransform() * (node->hasAttribute() ? node->geometricTransform() : fbx::Matrix4::identity());
        for (const skp::Point3 &v : definition.entities.vertices) {
            const Vec3 got = applyTransform(toModel, {v.x, v.y, v.z});
            // Definitions store their vertices at ten times the scene's units and the transforms
            // undo this, so a stored 10 stands for 1 in the FBX file. Dividing gives the local
            // point that the scene's transform expects.
            const fbx::Vec3 want = frame.transformPoint({v.x / 10, v.y / 10, v.z / 10});
            const Vec3 wantInches = {want.x * toInch, want.y * toInch, want.z * toInch};
            // The tolerance of a millionth of an inch leaves room for rounding only.
            for (int k = 0; k < 3; ++k)
                QVERIFY2(std::fabs(got[std::size_t(k)] - wantInches[std::size_t(k)]) < 1e-6,
                         qPrintable(QStringLiteral("%1: vertex at (%2, %3, %4), not (%5, %6, %7)")
                                        .arg(definition.name.c_str())
                                        .arg(got[0]).arg(got[1]).arg(got[2])
                                        .arg(wantInches[0]).arg(wantInches[1]).arg(wantInches[2])));
        }
    }
    // The stack gives no useful order, so the names are sorted. The comparison then proves that
    // each of the four nodes was reached exactly once, including the group that has no mesh.
    placed.sort();
    QCOMPARE(placed.join(' '), QString("Foot Group Leg Table"));
}

void TestPackageImport::cancelInsideLargePolygon()
{
    // One polygon of many corners: the user's cancel is asked while it is split, and
    // honoured there.
    auto polygonCase = [](int corners) {
        PackageCase c;
        c.scene.materials = {material("Wood")};
        fbxtest::Mesh mesh;
        mesh.name = "Cap";
        std::vector<int> polygon;
        for (int i = 0; i < corners; ++i) {
            // The radius alternates between 1.0 and 0.8, which makes a star with an inward corner
            // beside nearly every tip. Such a polygon cannot be cut up as a simple fan.
            const double angle = 2 * M_PI * i / corners, radius = i % 2 ? 0.8 : 1.0;
            mesh.controlPoints.push_back({radius * std::cos(angle), radius * std::sin(angle), 0});
            polygon.push_back(i);
        }
        mesh.polygons = {polygon};
        c.scene.nodes = {meshNode("Cap", mesh)};
        c.description = kOneMaterial;
        c.textures = QStringList{"maps_1/wood.png"};
        return c;
    };
    auto queries = [](const HostRun &run) { return hostLine(run, "cancellation queries ").section(' ', 2).toInt(); };
    HostRun small, large;
    QString error;
    QTemporaryDir smallRoot, largeRoot;
    // The two packages differ only in the number of corners, so extra queries in the large run
    // must come from splitting the polygon. The uncancelled large run also shows that a polygon
    // this size converts at all.
    QVERIFY2(convertPackage(polygonCase(5), smallRoot, {}, small, error), qPrintable(error));
    QVERIFY2(convertPackage(polygonCase(20000), largeRoot, {}, large, error), qPrintable(error));
    QCOMPARE(hostLine(large, "result "), QString("result true"));
    QVERIFY2(queries(large) > queries(small), "cancel is not asked while a large polygon is split");

    // The first query past the small package's report at 60 comes from inside the polygon.
    const int reportsAfterFaces = 7; // 75, 80, 80, 83, 85, 95 and the save's 95
    PackageCase c = polygonCase(20000);
    // If the small run asks 20 times, its last 7 queries follow the faces, number 13 is the report
    // at 60, and the cancel falls on number 14. A report added to or removed from the end of the
    // conversion changes reportsAfterFaces.
    c.cancelAt = queries(small) - reportsAfterFaces + 1;
    QTemporaryDir root;
    HostRun run;
    QVERIFY2(convertPackage(c, root, {}, run, error), qPrintable(error));
    QCOMPARE(hostLine(run, "result "), QString("result false"));
    QCOMPARE(hostLine(run, "written "), QString("written no"));
    QCOMPARE(hostLine(run, "live objects "), QString("live objects 0"));
    // A false result alone could also come from a cancel at a later report. The absence of this
    // message shows that the conversion stopped while still inside the polygon.
    QVERIFY2(!run.stdoutText.contains("Zembrait creating SU visibility info."), "the polygon was finished first");
}

// The class carries Q_OBJECT in a .cpp file, so the moc output has to be included after it;
// without that the program does not link.
QTEST_GUILESS_MAIN(TestPackageImport)
#include "tst_packageimport.moc"
