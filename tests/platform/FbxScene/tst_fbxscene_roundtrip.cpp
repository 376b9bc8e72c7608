// Scenes built in code, written by the test writer in every encoding and record width,
// read back by the layer: everything the writer put in must come out as it went in.
#include "FbxScene/FbxScene.h"
#include "FbxTestWriter.h"

#include <QtTest>

#include <functional>
#include <random>

using namespace fbxtest;

// Builds scenes as fbxtest values, turns them into FBX bytes or files, loads those through the fbx
// layer and compares the result with the scene it started from. compareScene walks both trees side
// by side, through compareNode and compareMesh, and hands back the first difference as text.
// Data-driven slots carry a Scene and its WriteOptions through Qt Test columns, which is why both
// types are registered as metatypes here. Other slots change the record list or the ASCII text
// between writing and loading, to get files that a plain Scene does not describe.
Q_DECLARE_METATYPE(fbxtest::Scene)
Q_DECLARE_METATYPE(fbxtest::WriteOptions)

namespace {

// Empty text means the two sides agree, and true means a difference was found. That lets a caller
// write "if (Mismatch m = compare(...)) return m;" to pass the first difference upwards.
struct Mismatch {
    QString text;
    explicit operator bool() const { return !text.isEmpty(); }
};

// Returns from the enclosing function, so it works just where a Mismatch can be returned. The
// message is evaluated after the condition has failed, so building it costs nothing on success.
// The do/while makes it a single statement, which the unbraced for loops below rely on.
#define EXPECT(cond, message)                                                                                          \
    do {                                                                                                               \
        if (!(cond))                                                                                                   \
            return Mismatch{message};                                                                                  \
    } while (0)

QString q(const std::string &s) { return QString::fromStdString(s); }

// Compares exactly, with no tolerance: a value such as 2.54 or 0.1 must come back as the same
// double, from ASCII digits as well as from binary.
bool sameVec(const fbx::Vec3 &a, const Vec3 &b) { return a.x == b[0] && a.y == b[1] && a.z == b[2]; }

// Translates the mapping text the writer puts in the file to the value the layer should report.
// Three spellings share ByControlPoint, and text that matches nothing here gives None.
fbx::MappingMode mappingFromText(const std::string &s)
{
    if (s == "ByControlPoint" || s == "ByVertice" || s == "ByVertex")
        return fbx::MappingMode::ByControlPoint;
    if (s == "ByPolygonVertex")
        return fbx::MappingMode::ByPolygonVertex;
    if (s == "ByPolygon")
        return fbx::MappingMode::ByPolygon;
    if (s == "AllSame")
        return fbx::MappingMode::AllSame;
    if (s == "ByEdge")
        return fbx::MappingMode::ByEdge;
    return fbx::MappingMode::None;
}

// "Direct" and "Index" have values of their own; other text, "IndexToDirect" included, ends in the
// last return.
fbx::ReferenceMode referenceFromText(const std::string &s)
{
    if (s == "Direct")
        return fbx::ReferenceMode::Direct;
    if (s == "Index")
        return fbx::ReferenceMode::Index;
    return fbx::ReferenceMode::IndexToDirect;
}

// Each array's size is checked before its elements, because the loops run to the wanted size and
// index the loaded mesh with it. Keep that order, or a short array would be read past its end
// instead of being reported. "where" is the node path that starts each message.
Mismatch compareMesh(const fbx::Mesh &m, const Mesh &want, const QString &where)
{
    EXPECT(q(m.name) == q(want.name), where + ": mesh name " + q(m.name));
    EXPECT(m.controlPointCount() == want.controlPoints.size(),
           where + QString(": %1 control points").arg(m.controlPointCount()));
    for (std::size_t i = 0; i < want.controlPoints.size(); ++i)
        EXPECT(sameVec(m.controlPoints[i], want.controlPoints[i]), where + QString(": control point %1").arg(i));
    EXPECT(m.polygonCount() == want.polygons.size(), where + QString(": %1 polygons").arg(m.polygonCount()));
    std::size_t vertexCount = 0;
    for (std::size_t p = 0; p < want.polygons.size(); ++p) {
        const auto &poly = want.polygons[p];
        // Sums the corners polygon by polygon, to check the mesh's own total afterwards:
        // polygonsMesh() gives 3 + 4 + 5 = 12.
        vertexCount += poly.size();
        EXPECT(m.polygonSize(p) == int(poly.size()), where + QString(": polygon %1 has %2 vertices").arg(p).arg(m.polygonSize(p)));
        for (std::size_t k = 0; k < poly.size(); ++k)
            EXPECT(m.polygonVertex(p, int(k)) == poly[k], where + QString(": polygon %1 vertex %2").arg(p).arg(k));
    }
    EXPECT(m.polygonVertexCount() == vertexCount, where + ": polygon vertex count");

    EXPECT(m.uvElements.size() == want.uvSets.size(), where + QString(": %1 UV sets").arg(m.uvElements.size()));
    std::vector<std::string> names;
    for (std::size_t u = 0; u < want.uvSets.size(); ++u) {
        const UvSet &us = want.uvSets[u];
        names.push_back(us.name);
        const fbx::UvElement *e = m.uvElement(us.name);
        const QString w = where + " UV set " + q(us.name);
        // Must come before the checks that follow, which dereference e.
        EXPECT(e, w + ": not found by name");
        // Compares addresses, not contents: the lookup by name has to return the very element
        // stored at position u, so one check covers both the lookup and the layer order.
        EXPECT(e == &m.uvElements[u], w + ": out of layer order");
        EXPECT(e->mapping == mappingFromText(us.mapping), w + ": mapping " + fbx::mappingModeName(e->mapping));
        EXPECT(e->reference == referenceFromText(us.reference), w + ": reference " + fbx::referenceModeName(e->reference));
        EXPECT(e->directArray.size() == us.uvs.size(), w + QString(": %1 UVs").arg(e->directArray.size()));
        for (std::size_t i = 0; i < us.uvs.size(); ++i)
            EXPECT(e->directArray[i].x == us.uvs[i][0] && e->directArray[i].y == us.uvs[i][1], w + QString(": UV %1").arg(i));
        // Indices must match what was written. An element that is not indexed may also come back
        // with an empty array, whatever the wanted set holds.
        EXPECT(e->indexArray == us.indices || (!e->indexed() && e->indexArray.empty()), w + ": index array");
    }
    EXPECT(m.uvSetNames() == names, where + ": UV set names");

    // The mesh holds indices into the materials of the node that shows it, so names are left to
    // compareNode. A mesh written without an assignment must come back without an element, not
    // with an empty one.
    if (want.materials) {
        const fbx::MaterialElement *me = m.materialElement(0);
        EXPECT(me, where + ": no material element");
        EXPECT(me->mapping == mappingFromText(want.materials->mapping), where + ": material mapping");
        EXPECT(me->reference == referenceFromText(want.materials->reference), where + ": material reference");
        EXPECT(me->indexArray == want.materials->indices, where + ": material indices");
    } else {
        EXPECT(!m.materialElement(0), where + ": unexpected material element");
    }
    return {};
}

// Recurses through the children and extends the path at each level, so a message names the place,
// such as "root/Parent/Child". The whole scene is passed along because a wanted node stores its
// materials as indices into the scene's table.
Mismatch compareNode(const fbx::Node &n, const Node &want, const Scene &scene, const QString &path)
{
    const QString where = path + "/" + q(want.name);
    EXPECT(q(n.name) == q(want.name), where + ": node name " + q(n.name));
    const fbx::NodeTransform &t = n.transform;
    EXPECT(sameVec(t.translation, want.translation), where + ": translation");
    EXPECT(sameVec(t.rotation, want.rotation), where + ": rotation");
    EXPECT(sameVec(t.scaling, want.scaling), where + ": scaling");
    // The wanted order is a plain number, so this pins the numeric values of the layer's enum as
    // well.
    EXPECT(int(t.rotationOrder) == want.rotationOrder, where + ": rotation order");
    EXPECT(t.rotationActive == want.rotationActive, where + ": rotation active");
    EXPECT(sameVec(t.preRotation, want.preRotation), where + ": pre-rotation");
    EXPECT(sameVec(t.postRotation, want.postRotation), where + ": post-rotation");
    EXPECT(sameVec(t.rotationOffset, want.rotationOffset), where + ": rotation offset");
    EXPECT(sameVec(t.rotationPivot, want.rotationPivot), where + ": rotation pivot");
    EXPECT(sameVec(t.scalingOffset, want.scalingOffset), where + ": scaling offset");
    EXPECT(sameVec(t.scalingPivot, want.scalingPivot), where + ": scaling pivot");
    EXPECT(sameVec(t.geometricTranslation, want.geometricTranslation), where + ": geometric translation");
    EXPECT(sameVec(t.geometricRotation, want.geometricRotation), where + ": geometric rotation");
    EXPECT(sameVec(t.geometricScaling, want.geometricScaling), where + ": geometric scaling");

    // A mesh takes precedence over a null attribute. The node's type text plays no part: "Empty
    // group" has type "Null" but no nullAttribute, so None is expected.
    const fbx::AttributeType expected = want.mesh ? fbx::AttributeType::Mesh
                                        : want.nullAttribute ? fbx::AttributeType::Null
                                                             : fbx::AttributeType::None;
    EXPECT(n.attributeType == expected, where + QString(": attribute type %1").arg(int(n.attributeType)));
    // Presence is checked both ways first, so that n.mesh can be dereferenced below.
    EXPECT((n.mesh != nullptr) == bool(want.mesh), where + ": mesh presence");
    if (want.mesh) {
        if (Mismatch m = compareMesh(*n.mesh, *want.mesh, where))
            return m;
    }
    EXPECT(n.materialCount() == want.materials.size(), where + QString(": %1 materials").arg(n.materialCount()));
    // Goes from slot to scene index to name. With node materials {1, 0} and a table starting Red,
    // Green, slot 0 must be Green and slot 1 Red.
    for (std::size_t i = 0; i < want.materials.size(); ++i)
        EXPECT(q(n.material(long(i))->name) == q(scene.materials[std::size_t(want.materials[i])].name),
               where + QString(": material %1").arg(i));
    // One step outside either end must give null. For a node without materials these are indices
    // -1 and 0.
    EXPECT(!n.material(-1) && !n.material(long(want.materials.size())), where + ": material() outside the list");

    EXPECT(n.childCount() == want.children.size(), where + QString(": %1 children").arg(n.childCount()));
    for (std::size_t c = 0; c < want.children.size(); ++c) {
        // The parent link must hold the address of this node object itself; an equal copy would
        // not do.
        EXPECT(n.children[c]->parent == &n, where + ": child's parent");
        if (Mismatch m = compareNode(*n.children[c], want.children[c], scene, where))
            return m;
    }
    return {};
}

// Goes from the file's header data and settings to the material table and then the node tree. The
// options are needed because version and encoding belong to the written file, not to the Scene.
Mismatch compareScene(const fbx::Scene &s, const Scene &want, const WriteOptions &o)
{
    EXPECT(s.fileVersion() == o.version, QString("file version %1").arg(s.fileVersion()));
    EXPECT(s.fileIsBinary() == (o.encoding == Encoding::Binary), "file encoding");
    const fbx::GlobalSettings &g = s.globalSettings();
    EXPECT(g.systemUnit.centimetres == want.unitScaleFactor, QString("unit %1 cm").arg(g.systemUnit.centimetres));
    EXPECT(int(g.axisSystem.up.axis) == want.upAxis && g.axisSystem.up.sign == want.upAxisSign, "up axis");
    EXPECT(int(g.axisSystem.front.axis) == want.frontAxis && g.axisSystem.front.sign == want.frontAxisSign, "front axis");
    EXPECT(int(g.axisSystem.coord.axis) == want.coordAxis && g.axisSystem.coord.sign == want.coordAxisSign, "coord axis");
    // Counts the whole table, so a material that no node uses must be kept too, and in the order
    // it was written.
    EXPECT(s.materialCount() == want.materials.size(), QString("%1 materials").arg(s.materialCount()));
    for (std::size_t i = 0; i < want.materials.size(); ++i) {
        EXPECT(q(s.material(i).name) == q(want.materials[i].name), QString("material %1 name").arg(i));
        EXPECT(q(s.material(i).shadingModel) == q(want.materials[i].shadingModel), QString("material %1 shading").arg(i));
    }
    const fbx::Node &root = s.rootNode();
    // The root has no counterpart in the wanted scene, whose nodes are the root's children.
    EXPECT(root.isRoot() && root.id == 0, "root node");
    EXPECT(root.childCount() == want.nodes.size(), QString("root has %1 children").arg(root.childCount()));
    std::size_t total = 0;
    // A lambda cannot call itself by name, so it is held in a std::function that it captures by
    // reference.
    std::function<void(const Node &)> count = [&](const Node &n) {
        ++total;
        for (const Node &c : n.children)
            count(c);
    };
    for (const Node &n : want.nodes)
        count(n);
    // descendantCount leaves the root out and nodeCount includes it. "hierarchy of three" has five
    // written nodes, Parent, Child, Locator, Empty group and Third, so the numbers are 5 and 6.
    EXPECT(root.descendantCount() == total && s.nodeCount() == total + 1, "node count");
    for (std::size_t i = 0; i < want.nodes.size(); ++i)
        if (Mismatch m = compareNode(*root.children[i], want.nodes[i], want, "root"))
            return m;
    return {};
}

// ---- the table of scenes ---------------------------------------------------------

Mesh polygonsMesh()
{
    // Three polygon sizes in one mesh, so that a reader assuming a fixed number of corners would
    // go wrong. uvMesh() has the corner total, 12, written out as a number, and "materials by
    // polygon" gives one index for each of the three polygons; change the polygons and both must
    // follow.
    Mesh m;
    m.name = "Polygons";
    m.controlPoints = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {3, 0.5, 0}, {2.5, 1.5, 0}, {1.5, 1.5, 0}};
    m.polygons = {{0, 1, 2}, {0, 2, 3, 1}, {1, 4, 5, 6, 7}};
    return m;
}

Mesh uvMesh(const std::string &mapping, const std::string &reference)
{
    Mesh m = polygonsMesh();
    m.name = "Uv";
    UvSet uv;
    uv.name = "map1";
    uv.mapping = mapping;
    uv.reference = reference;
    // Goes through mappingFromText so that "ByVertice" is treated like "ByControlPoint". The set
    // then needs 8 entries, one for each control point, instead of 12.
    const bool byPoint = mappingFromText(mapping) == fbx::MappingMode::ByControlPoint;
    const std::size_t items = byPoint ? m.controlPoints.size() : 12; // 3 + 4 + 5 polygon vertices
    if (reference == "Direct") {
        // A direct set has one UV per item and no indices. The steps are binary fractions, so the
        // values are exact and differ from item to item.
        for (std::size_t i = 0; i < items; ++i)
            uv.uvs.push_back({0.125 * double(i), 1.0 - 0.0625 * double(i)});
    } else {
        uv.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5, 0.5}};
        // Yields 0, 3, 1, 4, 2 and then repeats. As 3 and 5 share no factor, all five UVs are used
        // even with 8 items, and out of sequence, so ignoring the indices would show.
        for (std::size_t i = 0; i < items; ++i)
            uv.indices.push_back(int((i * 3) % 5));
    }
    m.uvSets.push_back(uv);
    return m;
}

// A w x h grid of quads with an indexed UV set.
Mesh gridMesh(std::size_t w, std::size_t h)
{
    Mesh grid;
    grid.name = "Grid";
    UvSet uv;
    for (std::size_t y = 0; y <= h; ++y)
        for (std::size_t x = 0; x <= w; ++x) {
            // No component can be zero: x starts at 0.25, y at 0.5, and z runs from 0.125 to 0.625
            // as the remainder plus one goes from 1 to 5.
            grid.controlPoints.push_back({x + 0.25, y + 0.5, 0.125 * double((x * 7 + y) % 5 + 1)});
            uv.uvs.push_back({(x + 0.5) / double(w + 1), (y + 0.5) / double(h + 1)});
        }
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            // A row holds w + 1 points, so b is the point one row after a. For w = 400 the first
            // quad is {0, 1, 402, 401}, and the second row starts at a = 401.
            const int a = int(y * (w + 1) + x), b = a + int(w + 1);
            grid.polygons.push_back({a, a + 1, b + 1, b});
            // There is one UV for each control point, pushed in the same order, so the corners'
            // point indices serve as UV indices too.
            uv.indices.insert(uv.indices.end(), {a, a + 1, b + 1, b});
        }
    grid.uvSets = {uv};
    return grid;
}

// Takes the scene by value, so a caller can prepare units, axes and materials first and its own
// copy stays as it was.
Scene oneNode(Node n, Scene s = {})
{
    s.nodes.push_back(std::move(n));
    return s;
}

// Sets just the name and the mesh; transform, materials and children keep their defaults until the
// caller changes them.
Node meshNode(const std::string &name, Mesh mesh)
{
    Node n;
    n.name = name;
    n.mesh = std::move(mesh);
    return n;
}

} // namespace

// Qt Test runs the private slots as tests and pairs a slot with the one of the same name ending in
// _data, which supplies its rows. Helpers therefore belong outside the slots section, as
// addEncodings does.
class TestFbxSceneRoundTrip : public QObject
{
    Q_OBJECT

private:
    // Adds one row per encoding, named like "empty scene / ascii 7400". The columns "want" and
    // "options" must have been added before, in that order, since the values are streamed in by
    // position.
    static void addEncodings(const char *scene, const Scene &want)
    {
        // Binary versions on both sides of 7500 are needed, because record headers widen from
        // 32-bit to 64-bit fields there. The last option turns on compressed arrays, tried once
        // with each width.
        const struct {
            const char *name;
            WriteOptions options;
        } encodings[] = {
            {"ascii 7400", {Encoding::Ascii, 7400, false}},
            {"ascii 7700", {Encoding::Ascii, 7700, false}},
            {"binary 7100", {Encoding::Binary, 7100, false}},
            {"binary 7400", {Encoding::Binary, 7400, false}},
            {"binary 7400 zlib", {Encoding::Binary, 7400, true}},
            {"binary 7500", {Encoding::Binary, 7500, false}},
            {"binary 7700 zlib", {Encoding::Binary, 7700, true}},
        };
        for (const auto &e : encodings)
            QTest::newRow(qPrintable(QString("%1 / %2").arg(scene, e.name))) << want << e.options;
    }

private slots:
    void sceneComesBackAsWritten_data()
    {
        QTest::addColumn<Scene>("want");
        QTest::addColumn<WriteOptions>("options");

        // The smallest case: no nodes and no materials, so the loaded scene must consist of the
        // root alone.
        addEncodings("empty scene", Scene{});

        {
            Scene s;
            s.materials = {{"Oak", "phong", {0.5, 0.3, 0.1}}};
            Node n = meshNode("Cube", cubeMesh(1.0));
            n.materials = {0};
            addEncodings("cm y-up cube", oneNode(n, s));
        }
        {
            // Starts from the z-up axes and changes the unit on top. The comparison expects the
            // stored numbers back, so a loader that converted units or axes while reading would
            // fail here.
            Scene s = Scene::zUp();
            s.unitScaleFactor = 2.54;
            Node n = meshNode("Moved", cubeMesh(0.5, "Box"));
            n.translation = {5, -2.5, 7.25};
            n.rotation = {10, 20, 30};
            n.scaling = {2, 2, 0.5};
            addEncodings("inch z-up translated", oneNode(n, s));
        }
        {
            // Each transform field set here has a different value, so a reader that mixes up two
            // of them, such as the rotation pivot and the scaling pivot, is caught.
            Scene s;
            s.unitScaleFactor = 100.0;
            Node n = meshNode("Pivoted", polygonsMesh());
            n.rotation = {0, 45, 90};
            n.rotationOrder = 5;
            n.rotationActive = true;
            n.preRotation = {-90, 0, 0};
            n.postRotation = {0, 0, 15};
            n.rotationOffset = {1, 2, 3};
            n.rotationPivot = {-1, 0.5, 0};
            n.scalingOffset = {0, 0, 4};
            n.scalingPivot = {0.25, 0.25, 0.25};
            n.geometricTranslation = {0, 1, 0};
            n.geometricRotation = {0, 0, 180};
            n.geometricScaling = {3, 3, 3};
            addEncodings("metre pivots and offsets", oneNode(n, s));
        }
        addEncodings("triangle quad pentagon", oneNode(meshNode("Polys", polygonsMesh())));
        // Three mappings by three references give nine scenes, each written in every encoding that
        // addEncodings lists.
        for (const char *mapping : {"ByControlPoint", "ByVertice", "ByPolygonVertex"})
            for (const char *reference : {"Direct", "IndexToDirect", "Index"})
                addEncodings(qPrintable(QString("uv %1 %2").arg(mapping, reference)),
                             oneNode(meshNode("Uv", uvMesh(mapping, reference))));
        {
            // The sets differ in name, mapping and reference, so data from one that ended up in
            // the other would show. "map1" has to stay first.
            Mesh m = uvMesh("ByPolygonVertex", "IndexToDirect");
            UvSet second = uvMesh("ByControlPoint", "Direct").uvSets[0];
            second.name = "lightmap";
            m.uvSets.push_back(second);
            addEncodings("two uv sets", oneNode(meshNode("TwoUv", m)));
        }
        {
            // The node lists the table's first two materials in reverse, so a polygon's index has
            // to go through the node: polygon 0 has index 1, which is the node's second material,
            // Red. "Unused" is connected to no node and must still be loaded.
            Scene s;
            s.materials = {{"Red", "lambert", {1, 0, 0}}, {"Green", "phong", {0, 1, 0}}, {"Unused", "phong", {0, 0, 1}}};
            Mesh m = polygonsMesh();
            m.materials = MaterialAssignment{"ByPolygon", "IndexToDirect", {1, 0, 1}};
            Node n = meshNode("Painted", m);
            n.materials = {1, 0};
            addEncodings("materials by polygon", oneNode(n, s));
        }
        {
            Scene s;
            s.materials = {{"Shared", "phong", {0.2, 0.2, 0.2}}};
            Node parent = meshNode("Parent", cubeMesh(1.0, "ParentMesh"));
            parent.translation = {0, 0, 10};
            parent.materials = {0};
            Node child = meshNode("Child", cubeMesh(0.5, "ChildMesh"));
            child.translation = {1, 0, 0};
            child.materials = {0};
            Node grandChild;
            grandChild.name = "Locator";
            grandChild.type = "Null";
            grandChild.nullAttribute = true;
            // push_back copies, so the tree is put together from the leaves up: the child must
            // have its own child before it is copied into the parent.
            child.children.push_back(grandChild);
            parent.children.push_back(child);
            Node group;
            group.name = "Empty group";
            group.type = "Null";
            s.nodes = {parent, group, meshNode("Third", cubeMesh(2.0, "ThirdMesh"))};
            addEncodings("hierarchy of three", s);
        }
        {
            // Checks that multi-byte characters survive, and that quotes inside a name do not end
            // the string early in ASCII, where quotes also delimit it. The u8 literals convert to
            // std::string before C++20 only; from then on they have type char8_t.
            Node n = meshNode(u8"Stühle – \"Ø 40\"", cubeMesh(1.0, u8"Tisch_ü"));
            addEncodings("utf-8 names with quotes", oneNode(n));
        }
    }

    void sceneComesBackAsWritten()
    {
        QFETCH(Scene, want);
        QFETCH(WriteOptions, options);
        const std::string bytes = writeScene(want, options);
        const fbx::LoadResult r = fbx::loadMemory(bytes.data(), bytes.size());
        // Comes before compareScene because r.scene is dereferenced there; QVERIFY2 leaves the
        // slot when the load failed.
        QVERIFY2(r.ok(), r.error.description().c_str());
        const Mismatch m = compareScene(*r.scene, want, options);
        QVERIFY2(!m, qPrintable(m.text));
    }

    // A file is read as the parser goes and handed back behind it; a grid of some
    // megabytes takes that through many read-ahead runs and several hand-backs, with
    // no coordinate that a page of zeros could pass for.
    void fileOnDiskLoadsLikeMemory_data()
    {
        QTest::addColumn<Scene>("want");
        QTest::addColumn<WriteOptions>("options");
        // A small file beside the large ones, so that loading from disk is also tried where there
        // is little to read.
        const Scene cube = oneNode(meshNode("Cube", cubeMesh()));
        QTest::newRow("cube, compressed binary 7500") << cube << WriteOptions{Encoding::Binary, 7500, true};
        const Scene large = oneNode(meshNode("Grid", gridMesh(400, 300)));
        QTest::newRow("grid, binary 7400") << large << WriteOptions{Encoding::Binary, 7400, false};
        // Smaller, as the writer compresses hard and slowly; still many read-ahead runs.
        QTest::newRow("grid, compressed binary 7500")
            << oneNode(meshNode("Grid", gridMesh(200, 150))) << WriteOptions{Encoding::Binary, 7500, true};
        QTest::newRow("grid, ascii") << large << WriteOptions{Encoding::Ascii, 7400, false};
    }

    void fileOnDiskLoadsLikeMemory()
    {
        QFETCH(Scene, want);
        QFETCH(WriteOptions, options);
        // The rows share one path, so each row writes its own scene there before loading.
        const QString path = QDir::temp().filePath("scene.fbx");
        QVERIFY(writeSceneFile(path.toStdString(), want, options));
        const fbx::LoadResult r = fbx::loadFile(path.toStdString());
        QVERIFY2(r.ok(), r.error.description().c_str());
        const Mismatch m = compareScene(*r.scene, want, options);
        QVERIFY2(!m, qPrintable(m.text));
    }

    // A file's compressed array is inflated in pieces of 256 KiB. Whatever piece the
    // stream's last bytes (its checksum, after the last output byte) fall into, the
    // array loads: edge arrays of random, incompressible numbers whose compressed size
    // steps four bytes at a time across the end of the first piece.
    void compressedArrayEndsAnywhereInAPiece()
    {
        const QString path = QDir::temp().filePath("edges.fbx");
        // A fixed seed makes the numbers, and with them the compressed sizes, the same in every
        // run.
        std::mt19937 random(7);
        std::vector<std::int64_t> edges;
        for (int i = 0; i < 65524; ++i)
            edges.push_back(std::int32_t(random()));
        // The counts 65500 to 65523 make 262000 to 262092 raw bytes, just short of the 262144 in a
        // piece. Random data does not shrink, so what the compressed format adds carries the size
        // across that limit. A change to the piece size needs new counts here.
        for (std::size_t count = 65500; count < edges.size(); ++count) {
            // Built anew for each count, so that the mesh gets one Edges record and not one more
            // each round.
            std::vector<Record> top = sceneRecords(oneNode(meshNode("Cube", cubeMesh())), 7500);
            // Points into the children of the Objects record, so neither "top" nor that list may
            // grow while it is in use. Adding to the geometry's own children is fine.
            Record *geometry = nullptr;
            for (Record &r : top)
                if (r.name == "Objects")
                    for (Record &o : r.children)
                        if (o.name == "Geometry")
                            geometry = &o;
            QVERIFY(geometry);
            geometry->add(Record("Edges", {Property::int32s({edges.begin(), edges.begin() + long(count)})}));
            QVERIFY(writeBytes(path.toStdString(), writeRecords(top, {Encoding::Binary, 7500, true})));
            const fbx::LoadResult r = fbx::loadFile(path.toStdString());
            QVERIFY2(r.ok(), qPrintable(QString("%1 edges: %2").arg(count).arg(q(r.error.description()))));
            // Besides loading at all, the array must have its full length.
            QCOMPARE(r.scene->mesh(0).edgeCount, count);
        }
    }

    void unitConvertsToInches_data()
    {
        QTest::addColumn<double>("unitScaleFactor");
        QTest::addColumn<double>("toInch");
        // The scale factor is the unit's length in centimetres and an inch has 2.54 of them, so
        // the expected factor is the scale divided by 2.54. For a metre that is 100 / 2.54, about
        // 39.37.
        QTest::newRow("centimetre") << 1.0 << 1.0 / 2.54;
        QTest::newRow("inch") << 2.54 << 1.0;
        QTest::newRow("metre") << 100.0 << 100.0 / 2.54;
        QTest::newRow("millimetre") << 0.1 << 0.1 / 2.54;
    }

    void unitConvertsToInches()
    {
        QFETCH(double, unitScaleFactor);
        QFETCH(double, toInch);
        Scene want;
        want.unitScaleFactor = unitScaleFactor;
        const std::string bytes = writeScene(want, {Encoding::Ascii, 7400, false});
        const fbx::LoadResult r = fbx::loadMemory(bytes.data(), bytes.size());
        QVERIFY2(r.ok(), r.error.description().c_str());
        const double factor = r.scene->globalSettings().systemUnit.conversionFactorTo(fbx::SystemUnit::inch());
        // A tolerance is needed because the layer may reach the factor by other arithmetic than
        // the division in the table, and so round differently in the last digits.
        QVERIFY2(qAbs(factor - toInch) < 1e-12, qPrintable(QString("factor %1").arg(factor, 0, 'g', 17)));
    }

    // Properties a node leaves out come from the file's "FbxNode" template.
    void templateSuppliesOmittedProperties()
    {
        // The fields are checked one by one instead of with compareScene, which would expect the
        // node's own values and knows nothing of the template.
        Scene want = oneNode(meshNode("Templated", cubeMesh()));
        want.nodeTemplate = {intProperty("RotationActive", "bool", 1), intProperty("RotationOrder", "enum", 4),
                             vectorProperty("Lcl Scaling", "Lcl Scaling", {2, 2, 2}),
                             vectorProperty("Lcl Translation", "Lcl Translation", {9, 9, 9})};
        want.nodes[0].translation = {1, 2, 3}; // its own value beats the template
        for (Encoding e : {Encoding::Ascii, Encoding::Binary}) {
            const std::string bytes = writeScene(want, {e, 7400, false});
            const fbx::LoadResult r = fbx::loadMemory(bytes.data(), bytes.size());
            QVERIFY2(r.ok(), r.error.description().c_str());
            const fbx::NodeTransform &t = r.scene->rootNode().children[0]->transform;
            QVERIFY(t.rotationActive);
            // Ties the raw number 4 in the template to the named order it must be read as.
            QCOMPARE(int(t.rotationOrder), int(fbx::RotationOrder::ZXY));
            QCOMPARE(t.scaling.x, 2.0);
            QCOMPARE(t.translation.x, 1.0);
            QCOMPARE(t.translation.z, 3.0);
        }
    }

    // The writer's files are read by an independent reader as well, if one is installed
    // (see tst_fbxscene_crosscheck); here: a node that no connection places in the tree
    // still belongs to the scene, below the root.
    void nodeWithoutParentHangsBelowRoot()
    {
        Scene want = oneNode(meshNode("Placed", cubeMesh()));
        std::vector<Record> top = sceneRecords(want, 7400);
        // Relies on the order of the writer's top-level records: Objects is the last but one and
        // Connections the last.
        Record &objects = top[top.size() - 2];
        objects.add(Record("Model", {Property::int64(42), Property::text(fbxtest::objectName("Orphan", "Model")),
                                     Property::text("Null")}));
        const std::string bytes = writeRecords(top, {Encoding::Binary, 7400, false});
        const fbx::LoadResult r = fbx::loadMemory(bytes.data(), bytes.size());
        QVERIFY2(r.ok(), r.error.description().c_str());
        const fbx::Node &root = r.scene->rootNode();
        // The orphan comes after the connected node, so it is child 1. Its class text is "Null",
        // but no attribute is connected to it, hence the type None.
        QCOMPARE(root.childCount(), std::size_t(2));
        QCOMPARE(q(root.children[1]->name), QString("Orphan"));
        QCOMPARE(root.children[1]->attributeType, fbx::AttributeType::None);
    }

    void asciiWithByteOrderMarkLoads()
    {
        const Scene want = oneNode(meshNode("Marked", cubeMesh()));
        const WriteOptions options{Encoding::Ascii, 7400, false};
        // Puts the three bytes of the UTF-8 mark before the text. compareScene then also checks
        // that the file still counts as ASCII and that its version was found.
        const std::string bytes = "\xEF\xBB\xBF" + writeScene(want, options);
        const fbx::LoadResult r = fbx::loadMemory(bytes.data(), bytes.size());
        QVERIFY2(r.ok(), r.error.description().c_str());
        const Mismatch m = compareScene(*r.scene, want, options);
        QVERIFY2(!m, qPrintable(m.text));
    }

    // Embedded media in ASCII files start with an empty value and wrap their text.
    void asciiEmbeddedContentIsRead()
    {
        const Scene want = oneNode(meshNode("Textured", cubeMesh()));
        const WriteOptions options{Encoding::Ascii, 7400, false};
        std::string text = writeScene(want, options);
        // Must match the writer's text to the character, both spaces included. If the writer's
        // layout changes, the check below stops the test before anything is inserted at a wrong
        // place.
        const std::string objects = "Objects:  {\n";
        const std::size_t at = text.find(objects);
        QVERIFY(at != std::string::npos);
        // Goes directly after the opening brace, so the real objects follow it. If the reader lost
        // its place in the wrapped value, the model and mesh behind it would be damaged, and
        // compareScene would report that.
        text.insert(at + objects.size(), "\tVideo: 555, \"Video::wood\", \"Clip\" {\n"
                                         "\t\tType: \"Clip\"\n"
                                         "\t\tContent: , \"aGVsbG8gd29y\",\n"
                                         "\t\t\"bGQ=\"\n"
                                         "\t}\n");
        const fbx::LoadResult r = fbx::loadMemory(text.data(), text.size());
        QVERIFY2(r.ok(), r.error.description().c_str());
        const Mismatch m = compareScene(*r.scene, want, options);
        QVERIFY2(!m, qPrintable(m.text));
    }

    // A node with a mesh shows it even when another attribute is connected first.
    void meshBeatsAnEarlierAttribute()
    {
        std::vector<Record> top = sceneRecords(oneNode(meshNode("Both", cubeMesh())), 7400);
        Record &objects = top[top.size() - 2];
        Record &connections = top.back();
        // Copied out as a number before anything is added, since adding to the objects may move
        // the records.
        const std::int64_t model = objects.children[0].properties[0].i;
        objects.add(Record("NodeAttribute", {Property::int64(77), Property::text(fbxtest::objectName("", "NodeAttribute")),
                                             Property::text("Null")}));
        // Placed at the front so that the null attribute is connected to the model before the mesh
        // is. At the end of the list, it would not test the precedence.
        connections.children.insert(connections.children.begin(),
                                    Record("C", {Property::text("OO"), Property::int64(77), Property::int64(model)}));
        const std::string bytes = writeRecords(top, {Encoding::Binary, 7400, false});
        const fbx::LoadResult r = fbx::loadMemory(bytes.data(), bytes.size());
        QVERIFY2(r.ok(), r.error.description().c_str());
        const fbx::Node &n = *r.scene->rootNode().children[0];
        QVERIFY(n.mesh);
        QCOMPARE(n.attributeType, fbx::AttributeType::Mesh);
        QCOMPARE(n.mesh->polygonCount(), std::size_t(6));
    }

    // One mesh may be shown by two nodes; a material index outside a node's own
    // materials reads as no material rather than out of range.
    void materialIndexOutsideNodeMaterialsIsNull()
    {
        Scene want;
        want.materials = {{"Only", "phong", {1, 1, 1}}};
        Mesh m = polygonsMesh();
        // One index for each of the three polygons: 0 is the node's single material, 3 lies past
        // its list and -1 lies before it.
        m.materials = MaterialAssignment{"ByPolygon", "IndexToDirect", {0, 3, -1}};
        Node n = meshNode("Mixed", m);
        n.materials = {0};
        want.nodes.push_back(n);
        const std::string bytes = writeScene(want, {Encoding::Binary, 7500, true});
        const fbx::LoadResult r = fbx::loadMemory(bytes.data(), bytes.size());
        QVERIFY2(r.ok(), r.error.description().c_str());
        const fbx::Node &node = *r.scene->rootNode().children[0];
        const fbx::MaterialElement &e = *node.mesh->materialElement(0);
        QCOMPARE(node.material(e.materialIndexOf(0))->name, std::string("Only"));
        // The mesh element hands the index on and the node checks it against its own list, so the
        // result is null for 3 as well as for -1.
        QVERIFY(!node.material(e.materialIndexOf(1)));
        QVERIFY(!node.material(e.materialIndexOf(2)));
        QCOMPARE(e.materialIndexOf(99), -1); // past the entries: no material
    }
};

// These tests need no window system, so a main without a GUI application is enough. The moc file
// is included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestFbxSceneRoundTrip)
#include "tst_fbxscene_roundtrip.moc"
