// The test writer's files read by an independent FBX reader (Debian's assimp), so that
// the writer and our reader cannot share a misreading of the format: node names and
// translations, polygon counts, vertex positions, normals and the unit must come out the
// same.
#include "FbxScene/FbxScene.h"
#include "FbxTestWriter.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <QtTest>

using namespace fbxtest;

// Lets QtTest keep WriteOptions in a QVariant for the options column. The macro specialises a Qt
// template, so it has to stand at global scope and before the first use in addColumn.
Q_DECLARE_METATYPE(fbxtest::WriteOptions)

namespace {

// Puts three meshes of different shape into one scene: a cube with a UV set, a mesh of mixed
// polygon sizes without UVs or normals, and a grid with normals. The nodes all hang directly from
// the root, which the comparison in independentReaderAgrees relies on.
Scene sceneWithTwoNodes(double unit)
{
    Scene s;
    s.unitScaleFactor = unit;
    s.materials = {{"Wood", "phong", {0.6, 0.4, 0.2}}};
    Node a;
    a.name = "Cube";
    a.mesh = cubeMesh(1.5, "CubeMesh");
    a.translation = {10, 20, 30};
    a.materials = {0};
    Node b;
    b.name = "Mixed";
    Mesh m;
    m.name = "MixedMesh";
    m.controlPoints = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {8, 0, 0}, {9, 2, 0}, {7, 5, 0}};
    // Sizes 3, 4 and 5 make the polygons start at corners 0, 3 and 7, so a reader that assumed one
    // fixed polygon size would go wrong here.
    m.polygons = {{0, 1, 2}, {0, 2, 3, 1}, {1, 4, 5, 6, 2}};
    m.materials = MaterialAssignment{};
    b.mesh = m;
    b.translation = {-5, 0, 2.5};
    b.materials = {0};
    Node c;
    c.name = "Floor";
    c.mesh = flatGridMesh(3, 2, "FloorMesh");
    c.translation = {0, 0, -1};
    c.materials = {0};
    s.nodes = {a, b, c};
    return s;
}

// Searches depth first and returns the first node with that name, or null when the subtree has
// none.
const aiNode *findNode(const aiNode *n, const std::string &name)
{
    if (name == n->mName.C_Str())
        return n;
    for (unsigned i = 0; i < n->mNumChildren; ++i)
        if (const aiNode *f = findNode(n->mChildren[i], name))
            return f;
    return nullptr;
}

} // namespace

class TestFbxSceneCrossCheck : public QObject
{
    Q_OBJECT

private slots:
    void independentReaderAgrees_data()
    {
        QTest::addColumn<WriteOptions>("options");
        QTest::addColumn<double>("unit");
        QTest::newRow("ascii 7400, cm") << WriteOptions{Encoding::Ascii, 7400, false} << 1.0;
        QTest::newRow("binary 7400, inch") << WriteOptions{Encoding::Binary, 7400, false} << 2.54;
        QTest::newRow("binary 7400 zlib, m") << WriteOptions{Encoding::Binary, 7400, true} << 100.0;
        QTest::newRow("binary 7500, cm") << WriteOptions{Encoding::Binary, 7500, false} << 1.0;
        QTest::newRow("binary 7700 zlib, inch") << WriteOptions{Encoding::Binary, 7700, true} << 2.54;
    }

    void independentReaderAgrees()
    {
        QFETCH(WriteOptions, options);
        QFETCH(double, unit);
        const Scene want = sceneWithTwoNodes(unit);
        // Both readers get the same buffer, so a difference between them cannot come from two runs
        // of the writer.
        const std::string bytes = writeScene(want, options);

        const fbx::LoadResult ours = fbx::loadMemory(bytes.data(), bytes.size());
        QVERIFY2(ours.ok(), ours.error.description().c_str());

        Assimp::Importer importer;
        // Flags of 0 ask for no post-processing: polygons are not split into triangles and corners
        // are not merged, so polygon and corner numbers match one to one. The importer owns the
        // returned scene and has to outlive it.
        const aiScene *theirs = importer.ReadFileFromMemory(bytes.data(), bytes.size(), 0, "fbx");
        QVERIFY2(theirs, importer.GetErrorString());

        float theirUnit = 0.0f; // it keeps the unit in single precision
        int theirUp = -1;
        QVERIFY2(theirs->mMetaData && theirs->mMetaData->Get("UnitScaleFactor", theirUnit), "no unit in metadata");
        QVERIFY2(theirs->mMetaData->Get("UpAxis", theirUp), "no up axis in metadata");
        // Our value is narrowed to float first, because 2.54 differs between single and double
        // precision.
        QCOMPARE(theirUnit, float(ours.scene->globalSettings().systemUnit.centimetres));
        QCOMPARE(theirUp, int(ours.scene->globalSettings().axisSystem.up.axis));

        for (const Node &n : want.nodes) {
            const fbx::Node *mine = nullptr;
            for (const fbx::Node *c : ours.scene->rootNode().children)
                if (c->name == n.name)
                    mine = c;
            QVERIFY2(mine, n.name.c_str());
            const aiNode *their = findNode(theirs->mRootNode, n.name);
            QVERIFY2(their, qPrintable("the independent reader has no node " + QString::fromStdString(n.name)));
            // assimp splits a mesh that uses several materials into one mesh for each. These
            // meshes use a single material, so exactly one is expected.
            QVERIFY2(their->mNumMeshes == 1, qPrintable(QString("%1 meshes").arg(their->mNumMeshes)));

            const fbx::Vec3 t = mine->globalTransform().translationPart();
            // Their matrix is relative to the parent while ours is global; the two can be compared
            // because these nodes are children of the root.
            QCOMPARE(double(their->mTransformation.a4), t.x);
            QCOMPARE(double(their->mTransformation.b4), t.y);
            QCOMPARE(double(their->mTransformation.c4), t.z);

            const aiMesh *tm = theirs->mMeshes[their->mMeshes[0]];
            const fbx::Mesh &mm = *mine->mesh;
            const fbx::UvElement *uv = mm.uvElement("UVMap");
            QCOMPARE(uv != nullptr, tm->HasTextureCoords(0));
            QCOMPARE(!n.mesh->normals.empty(), tm->HasNormals());
            QCOMPARE(std::size_t(tm->mNumFaces), mm.polygonCount());
            for (std::size_t p = 0; p < mm.polygonCount(); ++p) {
                const aiFace &f = tm->mFaces[p];
                QCOMPARE(int(f.mNumIndices), mm.polygonSize(p));
                for (int k = 0; k < mm.polygonSize(p); ++k) {
                    const aiVector3D &v = tm->mVertices[f.mIndices[k]];
                    const fbx::Vec3 &c = mm.controlPoints[std::size_t(mm.polygonVertex(p, k))];
                    // qFuzzyCompare works relative to the smaller value and so is useless around
                    // zero; adding 1.0 to both sides makes coordinates of 0 comparable.
                    QVERIFY2(qFuzzyCompare(1.0 + v.x, 1.0 + c.x) && qFuzzyCompare(1.0 + v.y, 1.0 + c.y) &&
                                 qFuzzyCompare(1.0 + v.z, 1.0 + c.z),
                             qPrintable(QString("polygon %1 vertex %2").arg(p).arg(k)));
                    if (tm->HasNormals()) {
                        const aiVector3D &tn = tm->mNormals[f.mIndices[k]];
                        // The writer's normals are one flat list over all corners. In the grid of
                        // quads, polygon 2 starts at corner 8, so its corner 1 has normal 9.
                        const Vec3 &wn = n.mesh->normals[mm.polygonStart(p) + std::size_t(k)];
                        QVERIFY2(tn.x == float(wn[0]) && tn.y == float(wn[1]) && tn.z == float(wn[2]),
                                 qPrintable(QString("polygon %1 normal %2").arg(p).arg(k)));
                    }
                    if (uv) {
                        const aiVector3D &tuv = tm->mTextureCoords[0][f.mIndices[k]];
                        const fbx::Vec2 *point = uv->uvOf(mm.polygonStart(p) + std::size_t(k));
                        QVERIFY(point);
                        const fbx::Vec2 &muv = *point;
                        QVERIFY2(qFuzzyCompare(1.0 + tuv.x, 1.0 + muv.x) && qFuzzyCompare(1.0 + tuv.y, 1.0 + muv.y),
                                 qPrintable(QString("polygon %1 UV %2").arg(p).arg(k)));
                    }
                }
            }
        }
    }
};

// The guiless main creates a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestFbxSceneCrossCheck)
#include "tst_fbxscene_crosscheck.moc"
