// Transform maths of the layer against values worked out by hand: each row moves one
// point through a node written to a file and read back, so the property names, the
// order of the transform steps and the matrix layout are all pinned.
#include "FbxScene/FbxScene.h"
#include "FbxTestWriter.h"

#include <QtTest>

#include <cmath>

using namespace fbxtest;

Q_DECLARE_METATYPE(fbxtest::Node)
Q_DECLARE_METATYPE(fbxtest::Scene)
Q_DECLARE_METATYPE(fbx::Vec3)

namespace {

QString text(const fbx::Vec3 &v) { return QString("(%1, %2, %3)").arg(v.x).arg(v.y).arg(v.z); }

bool near(const fbx::Vec3 &a, const fbx::Vec3 &b)
{
    return std::fabs(a.x - b.x) < 1e-9 && std::fabs(a.y - b.y) < 1e-9 && std::fabs(a.z - b.z) < 1e-9;
}

std::unique_ptr<fbx::Scene> load(const Scene &want, const WriteOptions &options = {Encoding::Binary, 7400, false})
{
    const std::string bytes = writeScene(want, options);
    fbx::LoadResult r = fbx::loadMemory(bytes.data(), bytes.size());
    if (!r.ok())
        qWarning("%s", r.error.description().c_str());
    return std::move(r.scene);
}

Node node(const std::string &name)
{
    Node n;
    n.name = name;
    n.type = "Null";
    return n;
}

} // namespace

class TestFbxSceneTransforms : public QObject
{
    Q_OBJECT

private slots:
    void nodeMovesPointAsComputedByHand_data()
    {
        QTest::addColumn<Node>("want");
        QTest::addColumn<fbx::Vec3>("point");
        QTest::addColumn<fbx::Vec3>("expected");

        Node n = node("n");
        n.translation = {1, 2, 3};
        QTest::newRow("translation") << n << fbx::Vec3{1, 0, 0} << fbx::Vec3{2, 2, 3};

        n = node("n");
        n.rotation = {0, 0, 90};
        QTest::newRow("rotation about z") << n << fbx::Vec3{1, 0, 0} << fbx::Vec3{0, 1, 0};

        n = node("n");
        n.rotation = {0, 0, 45};
        const double h = std::sqrt(0.5);
        QTest::newRow("rotation 45 degrees") << n << fbx::Vec3{1, 0, 0} << fbx::Vec3{h, h, 0};

        // (0,1,0): X by 90 gives (0,0,1), which Z by 90 leaves; Z first gives (-1,0,0),
        // which X by 90 leaves.
        n = node("n");
        n.rotation = {90, 0, 90};
        n.rotationActive = true;
        QTest::newRow("order XYZ") << n << fbx::Vec3{0, 1, 0} << fbx::Vec3{0, 0, 1};
        n.rotationOrder = 5;
        QTest::newRow("order ZYX") << n << fbx::Vec3{0, 1, 0} << fbx::Vec3{-1, 0, 0};
        n.rotationActive = false;
        QTest::newRow("order ignored while rotation is inactive") << n << fbx::Vec3{0, 1, 0} << fbx::Vec3{0, 0, 1};
        // Y by 90 turns (1,0,0) into (0,0,-1); X by 90 then gives (0,1,0). X first
        // leaves (1,0,0), and Y by 90 gives (0,0,-1).
        n = node("n");
        n.rotation = {90, 90, 0};
        n.rotationActive = true;
        n.rotationOrder = 2;
        QTest::newRow("order YZX") << n << fbx::Vec3{1, 0, 0} << fbx::Vec3{0, 1, 0};
        n.rotationOrder = 1;
        QTest::newRow("order XZY") << n << fbx::Vec3{1, 0, 0} << fbx::Vec3{0, 0, -1};

        n = node("n");
        n.scaling = {2, 3, 4};
        QTest::newRow("scaling") << n << fbx::Vec3{1, 1, 1} << fbx::Vec3{2, 3, 4};

        n = node("n");
        n.rotation = {0, 0, 90};
        n.rotationPivot = {1, 0, 0};
        QTest::newRow("rotation pivot") << n << fbx::Vec3{2, 0, 0} << fbx::Vec3{1, 1, 0};

        n = node("n");
        n.rotation = {0, 0, 90};
        n.rotationOffset = {5, 0, 0};
        QTest::newRow("rotation offset") << n << fbx::Vec3{1, 0, 0} << fbx::Vec3{5, 1, 0};

        n = node("n");
        n.scaling = {2, 2, 2};
        n.scalingPivot = {1, 0, 0};
        QTest::newRow("scaling pivot") << n << fbx::Vec3{2, 0, 0} << fbx::Vec3{3, 0, 0};

        n = node("n");
        n.scaling = {2, 2, 2};
        n.scalingOffset = {0, 0, 7};
        QTest::newRow("scaling offset") << n << fbx::Vec3{1, 0, 0} << fbx::Vec3{2, 0, 7};

        n = node("n");
        n.preRotation = {0, 0, 90};
        n.rotationActive = true;
        QTest::newRow("pre-rotation") << n << fbx::Vec3{1, 0, 0} << fbx::Vec3{0, 1, 0};
        // Pre-rotation acts after the rotation: X by 90 takes (0,0,1) to (0,-1,0),
        // then Z by 90 to (1,0,0).
        n.rotation = {90, 0, 0};
        QTest::newRow("pre-rotation after rotation") << n << fbx::Vec3{0, 0, 1} << fbx::Vec3{1, 0, 0};
        n.rotationActive = false;
        QTest::newRow("pre-rotation ignored while inactive") << n << fbx::Vec3{0, 0, 1} << fbx::Vec3{0, -1, 0};

        n = node("n");
        n.postRotation = {0, 0, 90};
        n.rotationActive = true;
        QTest::newRow("post-rotation is undone") << n << fbx::Vec3{1, 0, 0} << fbx::Vec3{0, -1, 0};

        // With the rotation space for limits only, the pre- and post-rotation and the
        // rotation order serve the rotation limits alone and leave the transform: the
        // rotation turns in XYZ order.
        n = node("n");
        n.postRotation = {0, 0, 90};
        n.rotationActive = true;
        n.rotationSpaceForLimitOnly = true;
        QTest::newRow("post-rotation only for limits") << n << fbx::Vec3{1, 0, 0} << fbx::Vec3{1, 0, 0};
        n.preRotation = {0, 0, 90};
        QTest::newRow("pre-rotation only for limits") << n << fbx::Vec3{1, 0, 0} << fbx::Vec3{1, 0, 0};
        // As in "order XYZ" and "order ZYX" above: (0,1,0) goes to (0,0,1) in XYZ order.
        n = node("n");
        n.rotation = {90, 0, 90};
        n.rotationActive = true;
        n.rotationOrder = 5;
        n.rotationSpaceForLimitOnly = true;
        QTest::newRow("order only for limits") << n << fbx::Vec3{0, 1, 0} << fbx::Vec3{0, 0, 1};
        // All at once: X by 90 then Z by 90 takes (0,1,0) to (0,0,1) and (1,0,0) to
        // (0,1,0); the pre-rotation by 90 about Z and the post-rotation by 45 about Y
        // would move both.
        n.preRotation = {0, 0, 90};
        n.postRotation = {0, 45, 0};
        n.translation = {1, 2, 3};
        QTest::newRow("order, pre- and post-rotation only for limits")
            << n << fbx::Vec3{1, 0, 0} << fbx::Vec3{1, 3, 3};
        // The same node without it: the post-rotation undone (Y by -45) takes (1,0,0)
        // to (h,0,h), Z by 90 to (0,h,h), then X by 90 to (0,-h,h), the pre-rotation
        // (Z by 90) to (h,0,h), the translation to (1+h,2,3+h).
        n.rotationSpaceForLimitOnly = false;
        QTest::newRow("order, pre- and post-rotation while they count")
            << n << fbx::Vec3{1, 0, 0} << fbx::Vec3{1 + h, 2, 3 + h};

        // A property named twice: the last one counts.
        n = node("n");
        n.translation = {1, 2, 3};
        n.extraProperties = {vectorProperty("Lcl Translation", "Lcl Translation", {5, 0, 0})};
        QTest::newRow("property named twice") << n << fbx::Vec3{1, 0, 0} << fbx::Vec3{6, 0, 0};

        // (1,1,0): less the scaling pivot (1,0,0): (0,1,0); scaled by 2: (0,2,0); pivot
        // back: (1,2,0); scaling offset: (1,2,3); less the rotation pivot: (0,2,3); Z by
        // 90: (-2,0,3); pivot back: (-1,0,3); rotation offset: (-1,2,3); translation: (9,2,3).
        n = node("n");
        n.translation = {10, 0, 0};
        n.rotationOffset = {0, 2, 0};
        n.rotationPivot = {1, 0, 0};
        n.rotation = {0, 0, 90};
        n.scalingOffset = {0, 0, 3};
        n.scalingPivot = {1, 0, 0};
        n.scaling = {2, 2, 2};
        QTest::newRow("every step at once") << n << fbx::Vec3{1, 1, 0} << fbx::Vec3{9, 2, 3};
    }

    void nodeMovesPointAsComputedByHand()
    {
        QFETCH(Node, want);
        QFETCH(fbx::Vec3, point);
        QFETCH(fbx::Vec3, expected);
        Scene scene;
        scene.nodes.push_back(want);
        for (Encoding e : {Encoding::Ascii, Encoding::Binary}) {
            const auto s = load(scene, {e, 7400, false});
            QVERIFY(s);
            const fbx::Node &n = *s->rootNode().children[0];
            const fbx::Vec3 local = n.localTransform().transformPoint(point);
            const fbx::Vec3 global = n.globalTransform().transformPoint(point);
            QVERIFY2(near(local, expected), qPrintable("local: " + text(local) + ", expected " + text(expected)));
            QVERIFY2(near(global, expected), qPrintable("global: " + text(global) + ", expected " + text(expected)));
        }
    }

    // (1,0,0) in the child: the parent turns it by 90 about Z and lifts it by 5.
    void childTakesOverParentTransform()
    {
        Scene scene;
        Node parent = node("parent");
        parent.translation = {0, 0, 5};
        parent.rotation = {0, 0, 90};
        Node child = node("child");
        child.translation = {1, 0, 0};
        Node grandChild = node("grandchild");
        grandChild.translation = {0, 1, 0};
        child.children.push_back(grandChild);
        parent.children.push_back(child);
        scene.nodes.push_back(parent);
        const auto s = load(scene);
        QVERIFY(s);
        const fbx::Node &c = *s->rootNode().children[0]->children[0];
        const fbx::Vec3 origin = c.globalTransform().transformPoint({0, 0, 0});
        QVERIFY2(near(origin, {0, 1, 5}), qPrintable(text(origin)));
        const fbx::Vec3 g = c.children[0]->globalTransform().transformPoint({0, 0, 0});
        QVERIFY2(near(g, {-1, 1, 5}), qPrintable(text(g)));
    }

    // Below a parent scaled (2, 1, 1), a child turned by 90 about Z at (1, 0, 0) moves
    // (1, 1, 0): RSrs turns it to (-1, 1, 0), moves it to (0, 1, 0), then the parent
    // scales it, which leaves (0, 1, 0); RrSs scales first, to (2, 1, 0), turns it to
    // (-1, 2, 0) and moves it by the parent's (2, 0, 0) to (1, 2, 0); Rrs leaves the
    // parent's scaling out: (-1, 1, 0) moved to (1, 1, 0).
    void childInheritsAsItsTypeSays_data()
    {
        QTest::addColumn<int>("inheritType");
        QTest::addColumn<bool>("parentTurned");
        QTest::addColumn<fbx::Vec3>("expected");
        QTest::newRow("RrSs") << 0 << false << fbx::Vec3{1, 2, 0};
        QTest::newRow("RSrs") << 1 << false << fbx::Vec3{0, 1, 0};
        QTest::newRow("Rrs") << 2 << false << fbx::Vec3{1, 1, 0};
        // The parent also turned by 90 about Z: each result turned so, (x, y) to (-y, x).
        QTest::newRow("RrSs, parent turned") << 0 << true << fbx::Vec3{-2, 1, 0};
        QTest::newRow("RSrs, parent turned") << 1 << true << fbx::Vec3{-1, 0, 0};
        QTest::newRow("Rrs, parent turned") << 2 << true << fbx::Vec3{-1, 1, 0};
    }

    void childInheritsAsItsTypeSays()
    {
        QFETCH(int, inheritType);
        QFETCH(bool, parentTurned);
        QFETCH(fbx::Vec3, expected);
        Scene scene;
        Node parent = node("parent");
        parent.scaling = {2, 1, 1};
        if (parentTurned)
            parent.rotation = {0, 0, 90};
        Node child = node("child");
        child.translation = {1, 0, 0};
        child.rotation = {0, 0, 90};
        child.inheritType = inheritType;
        parent.children.push_back(child);
        scene.nodes.push_back(parent);
        for (Encoding e : {Encoding::Ascii, Encoding::Binary}) {
            const auto s = load(scene, {e, 7400, false});
            QVERIFY(s);
            const fbx::Vec3 p = s->rootNode().children[0]->children[0]->globalTransform().transformPoint({1, 1, 0});
            QVERIFY2(near(p, expected), qPrintable(text(p) + ", expected " + text(expected)));
        }
    }

    // The geometric transform moves the node's own geometry only, not its children.
    void geometricTransformIsNotInherited()
    {
        Scene scene;
        Node parent = node("parent");
        parent.translation = {1, 0, 0};
        parent.geometricTranslation = {0, 0, 1};
        parent.geometricRotation = {0, 0, 90};
        parent.geometricScaling = {2, 2, 2};
        parent.children.push_back(node("child"));
        scene.nodes.push_back(parent);
        const auto s = load(scene);
        QVERIFY(s);
        const fbx::Node &p = *s->rootNode().children[0];
        // (1,0,0) scaled to (2,0,0), turned to (0,2,0), lifted to (0,2,1), moved to (1,2,1).
        const fbx::Vec3 geometry = (p.globalTransform() * p.geometricTransform()).transformPoint({1, 0, 0});
        QVERIFY2(near(geometry, {1, 2, 1}), qPrintable(text(geometry)));
        const fbx::Vec3 child = p.children[0]->globalTransform().transformPoint({0, 0, 0});
        QVERIFY2(near(child, {1, 0, 0}), qPrintable(text(child)));
    }

    void axisConversion_data()
    {
        QTest::addColumn<Scene>("file");
        QTest::addColumn<fbx::Vec3>("translation");
        QTest::addColumn<fbx::Vec3>("expected");
        // In a Y-up file, up is +Y and front +Z; in the Z-up target up is +Z and front -Y.
        QTest::newRow("y-up up") << Scene{} << fbx::Vec3{0, 5, 0} << fbx::Vec3{0, 0, 5};
        QTest::newRow("y-up front") << Scene{} << fbx::Vec3{0, 0, 2} << fbx::Vec3{0, -2, 0};
        QTest::newRow("y-up right") << Scene{} << fbx::Vec3{3, 0, 0} << fbx::Vec3{3, 0, 0};
        QTest::newRow("z-up stays") << Scene::zUp() << fbx::Vec3{1, 2, 3} << fbx::Vec3{1, 2, 3};
        Scene xUp;
        xUp.upAxis = 0;
        xUp.frontAxis = 2;
        xUp.coordAxis = 1;
        xUp.coordAxisSign = -1; // right-handed: -Y = X x Z
        QTest::newRow("x-up up") << xUp << fbx::Vec3{4, 0, 0} << fbx::Vec3{0, 0, 4};
        QTest::newRow("x-up right") << xUp << fbx::Vec3{0, -1, 0} << fbx::Vec3{1, 0, 0};
    }

    void axisConversion()
    {
        QFETCH(Scene, file);
        QFETCH(fbx::Vec3, translation);
        QFETCH(fbx::Vec3, expected);
        Node n = node("n");
        n.translation = {translation.x, translation.y, translation.z};
        Node child = node("child");
        child.translation = {translation.x, translation.y, translation.z};
        n.children.push_back(child);
        file.nodes.push_back(n);
        const auto s = load(file);
        QVERIFY(s);
        const fbx::AxisSystem target = fbx::AxisSystem::zUpRightHanded();
        QCOMPARE(target.handedness(), fbx::Handedness::Right);
        QCOMPARE(s->globalSettings().fileAxisSystem.handedness(), fbx::Handedness::Right);
        s->convertAxisSystem(target);
        QVERIFY(s->globalSettings().axisSystem == target);
        const fbx::Node &node = *s->rootNode().children[0];
        const fbx::Vec3 got = node.globalTransform().translationPart();
        QVERIFY2(near(got, expected), qPrintable(text(got) + ", expected " + text(expected)));
        // The child lies twice as far along the same direction.
        const fbx::Vec3 c = node.children[0]->globalTransform().translationPart();
        QVERIFY2(near(c, {2 * expected.x, 2 * expected.y, 2 * expected.z}), qPrintable(text(c)));
        // Converting again, or back, starts from the file's own axes.
        s->convertAxisSystem(target);
        QVERIFY(near(node.globalTransform().translationPart(), expected));
        s->convertAxisSystem(s->globalSettings().fileAxisSystem);
        QVERIFY(near(node.globalTransform().translationPart(), translation));
        // Local properties stay as the file has them.
        QVERIFY(near(node.transform.translation, translation));
    }

    void axisSystemFromParity_data()
    {
        QTest::addColumn<int>("up");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("frontSign");
        QTest::addColumn<int>("handedness");
        QTest::addColumn<int>("front");
        QTest::addColumn<int>("coord");
        QTest::addColumn<int>("coordSign");
        QTest::newRow("y up, odd, right") << 1 << int(fbx::FrontParity::Odd) << 1 << int(fbx::Handedness::Right) << 2 << 0 << 1;
        QTest::newRow("z up, -odd, right") << 2 << int(fbx::FrontParity::Odd) << -1 << int(fbx::Handedness::Right) << 1 << 0 << 1;
        QTest::newRow("z up, odd, right") << 2 << int(fbx::FrontParity::Odd) << 1 << int(fbx::Handedness::Right) << 1 << 0 << -1;
        QTest::newRow("y up, odd, left") << 1 << int(fbx::FrontParity::Odd) << 1 << int(fbx::Handedness::Left) << 2 << 0 << -1;
        QTest::newRow("y up, even, right") << 1 << int(fbx::FrontParity::Even) << 1 << int(fbx::Handedness::Right) << 0 << 2 << -1;
    }

    void axisSystemFromParity()
    {
        QFETCH(int, up);
        QFETCH(int, parity);
        QFETCH(int, frontSign);
        QFETCH(int, handedness);
        QFETCH(int, front);
        QFETCH(int, coord);
        QFETCH(int, coordSign);
        const fbx::AxisSystem a = fbx::AxisSystem::fromUpFront({fbx::Axis(up), 1}, fbx::FrontParity(parity), frontSign,
                                                               fbx::Handedness(handedness));
        QCOMPARE(int(a.front.axis), front);
        QCOMPARE(a.front.sign, frontSign);
        QCOMPARE(int(a.coord.axis), coord);
        QCOMPARE(a.coord.sign, coordSign);
        QCOMPARE(int(a.handedness()), handedness);
    }

    // The matrix layout that the importer hands on: values 12 to 14 hold the
    // translation, values 3, 7 and 11 are 0, and scaling the axes leaves the translation.
    void matrixLayoutAndAxisScaling()
    {
        const fbx::Matrix4 t = fbx::Matrix4::translation({5, 0, 0});
        const fbx::Matrix4 m = (t * fbx::Matrix4::rotation({0, 0, 90})).scaledAxes(0.5, 0.5, 0.5);
        QCOMPARE(m.value(12), 5.0);
        QCOMPARE(m.value(13), 0.0);
        QCOMPARE(m.value(14), 0.0);
        QCOMPARE(m.value(3), 0.0);
        QCOMPARE(m.value(7), 0.0);
        QCOMPARE(m.value(11), 0.0);
        QCOMPARE(m.value(15), 1.0);
        QCOMPARE(m.at(0, 3), 5.0);
        // Column 0 is the image of the X axis: turned to +Y and halved.
        QCOMPARE(m.value(0), 0.0);
        QCOMPARE(m.value(1), 0.5);
        QVERIFY(near(m.transformPoint({2, 0, 0}), {5, 1, 0}));
        QVERIFY(near(m.transformDirection({2, 0, 0}), {0, 1, 0}));
    }

    void inverseUndoesAffineMatrix()
    {
        const fbx::Matrix4 m = fbx::Matrix4::fromTrs({1, -2, 3}, {10, 20, 30}, {2, 0.5, 4});
        QVERIFY((m * m.inverseAffine()).isNear(fbx::Matrix4::identity(), 1e-12));
        QVERIFY((m.inverseAffine() * m).isNear(fbx::Matrix4::identity(), 1e-12));
        const fbx::Matrix4 singular = fbx::Matrix4::scaling({0, 1, 1});
        QVERIFY(singular.inverseAffine().isNear(fbx::Matrix4::identity(), 0));
    }
};

QTEST_GUILESS_MAIN(TestFbxSceneTransforms)
#include "tst_fbxscene_transforms.moc"
