// The model library on its own: ownership, handle checks, geometry filling, the fault
// switch, the saved document and its loader.
#include "SketchUpApi.h"
#include "SkpDocument.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <vector>

namespace {

using testfiles::readFile;

// QVERIFY returns from the function it stands in, so a failed write marks the test as failed but
// the caller goes on.
void writeFile(const QString& path, const QByteArray& content) {
  QVERIFY(testfiles::writeFile(path, content));
}

// Pairs the k-th coordinate with vertex k of the geometry input, not with the k-th corner of a
// face. A face over vertices 2, 3, 4 given four coordinates therefore uses numbers 2 and 3 and has
// none for vertex 4. The arrays have a fixed size; the callers here pass at most four.
SUMaterialInput materialInput(SUMaterialRef material, std::initializer_list<SUPoint2D> uvs) {
  SUMaterialInput input{};
  input.material = material;
  for (const SUPoint2D& uv : uvs) {
    // The running count serves as array position and as vertex index, so it may only grow after
    // both are stored.
    input.uv_coords[input.num_uv_coords] = uv;
    input.vertex_indices[input.num_uv_coords] = input.num_uv_coords;
    ++input.num_uv_coords;
  }
  return input;
}

// A triangle loop closed by repeating its first vertex, all edges soft and smooth.
SULoopInputRef triangleLoop(size_t a, size_t b, size_t c, int hiddenEdge = -1) {
  SULoopInputRef loop{nullptr};
  SULoopInputCreate(&loop);
  // Edge k runs from the k-th index to the next: edge 0 is a-b, edge 1 is b-c and edge 2 is c-a.
  // The saved face still lists three corners.
  for (size_t v : {a, b, c, a}) SULoopInputAddVertexIndex(loop, v);
  // Flags must follow the vertices, because an edge index the loop does not have yet is refused as
  // out of range.
  for (size_t edge = 0; edge < 3; ++edge) {
    SULoopInputEdgeSetSoft(loop, edge, true);
    SULoopInputEdgeSetSmooth(loop, edge, true);
  }
  // With the default -1 no edge is hidden. A call with (0, 1, 2, 2) hides the edge from 2 back to
  // 0.
  if (hiddenEdge >= 0) SULoopInputEdgeSetHidden(loop, static_cast<size_t>(hiddenEdge), true);
  return loop;
}

// A new geometry input with the unit triangle's points and one face over vertices 0, 1
// and `third`; answers the face's addition (a refused loop is released here).
SUResult unitTriangleInput(SUGeometryInputRef& input, size_t third = 2) {
  // The caller releases the input in either case, also when the face was refused.
  SUGeometryInputCreate(&input);
  const SUPoint3D points[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
  SUGeometryInputSetVertices(input, 3, points);
  // An index beyond the three vertices passes here. It is only checked when entities are filled,
  // which the refusal test relies on.
  SULoopInputRef loop = triangleLoop(0, 1, third);
  const SUResult added = SUGeometryInputAddFace(input, &loop, nullptr);
  // A successful addition sets the handle to null, so a handle still set means that the loop
  // stayed ours.
  if (loop.ptr) SULoopInputRelease(&loop);
  return added;
}

// A new model's own entities.
SUEntitiesRef newModelEntities(SUModelRef& model) {
  // The model handle must be null on entry, or creation refuses to overwrite it. The entities
  // belong to the model, so the caller releases the model alone and must not use them afterwards.
  SUModelCreate(&model);
  SUEntitiesRef entities{nullptr};
  SUModelGetEntities(model, &entities);
  return entities;
}

// The model as saved and loaded back.
skp::Document savedDocument(SUModelRef model) {
  // The folder and the file vanish on return; the document is complete in memory by then and needs
  // neither the file nor the model.
  QTemporaryDir dir;
  const std::string path = dir.filePath("m.skp").toStdString();
  // QVERIFY cannot be used in a function that returns a value. qFail only records the failure, so
  // the code runs on and the load below fails as well.
  if (SUModelSaveToFile(model, path.c_str()) != SU_ERROR_NONE) QTest::qFail("save failed", __FILE__, __LINE__);
  skp::LoadResult loaded = skp::loadDocument(path);
  if (!loaded.ok) QTest::qFail(loaded.error.c_str(), __FILE__, __LINE__);
  // A member of a local is not moved by itself on return, so without std::move the whole document
  // would be copied.
  return std::move(loaded.document);
}

}  // namespace

// The library keeps its state for the whole process, so init and cleanup bracket each test and
// each data row. A test has to release what it created and balance its own initialize calls, or
// the checks in cleanup fail.
class TestSketchUpApi : public QObject {
  Q_OBJECT

 private slots:
  // Starts from a reset library at initialize depth one. Finding live objects here would mean that
  // something survived the previous test.
  void init() {
    SUTestReset();
    SUInitialize();
    QCOMPARE(SUTestLiveObjectCount(), size_t(0));
  }
  // The single SUTerminate pairs with the SUInitialize in init, so a depth other than 0 shows that
  // the test body left its own calls unbalanced.
  void cleanup() {
    SUTerminate();
    SUTestReset();
    QCOMPARE(SUTestInitializeDepth(), 0);
    QVERIFY2(SUTestLiveObjectCount() == 0, "a test left objects alive");
  }

  // The depth goes from 1 to 0, where creation is refused, then 1, 2 and back to 1, where it
  // works. It drops to 0 again for the release.
  void creationNeedsInitialize() {
    SUTerminate();
    SUModelRef model{nullptr};
    QCOMPARE(SUModelCreate(&model), SU_ERROR_NOT_INITIALIZED);
    QVERIFY(!model.ptr);
    SUInitialize();
    SUInitialize();  // nests
    SUTerminate();
    QCOMPARE(SUModelCreate(&model), SU_ERROR_NONE);
    SUTerminate();
    QCOMPARE(SUModelRelease(&model), SU_ERROR_NONE);  // releasing works at any time
    QVERIFY(!model.ptr);
    // Gives cleanup the depth of 1 that its SUTerminate takes away.
    SUInitialize();
  }

  void newModelHasOneLayerAndEntities() {
    SUModelRef model{nullptr};
    QCOMPARE(SUModelCreate(&model), SU_ERROR_NONE);
    // A handle that is already set is refused, since overwriting it would lose the only way to
    // release the first model.
    QCOMPARE(SUModelCreate(&model), SU_ERROR_OVERWRITE_VALID);
    SULayerRef layers[2] = {{nullptr}, {nullptr}};
    // Neither expected answer is 7, so a count that was never written would show.
    size_t count = 7;
    QCOMPARE(SUModelGetLayers(model, 2, layers, &count), SU_ERROR_NONE);
    QCOMPARE(count, size_t(1));
    // There was room for two layers; the slot beyond the returned count stays untouched.
    QVERIFY(layers[0].ptr && !layers[1].ptr);
    // The count tells how many were copied, not how many exist: with room for none it is 0
    // although the model has a layer. A null array is accepted in that case.
    QCOMPARE(SUModelGetLayers(model, 0, nullptr, &count), SU_ERROR_NONE);
    QCOMPARE(count, size_t(0));
    SUEntitiesRef entities{nullptr};
    QCOMPARE(SUModelGetEntities(model, &entities), SU_ERROR_NONE);
    QVERIFY(entities.ptr);
    // Layers and entities belong to the model: only the model is a live object of ours.
    const size_t live = SUTestLiveObjectCount();
    QCOMPARE(SUModelRelease(&model), SU_ERROR_NONE);
    QVERIFY(SUTestLiveObjectCount() < live);
    // The first release set the handle to null. A null handle and a null pointer to a handle get
    // different errors, as the next line shows.
    QCOMPARE(SUModelRelease(&model), SU_ERROR_INVALID_INPUT);  // already released
    QCOMPARE(SUModelRelease(nullptr), SU_ERROR_NULL_POINTER_INPUT);
  }

  // Handing an object over leaves the caller's handle usable but takes away the right to release
  // it. The chain here is texture to material, dictionary to material, and then material,
  // definition and instance to the model.
  void ownedObjectsCannotBeReleasedDirectly() {
    QTemporaryDir dir;
    writeFile(dir.filePath("t.png"), "image");
    SUModelRef model{nullptr};
    SUModelCreate(&model);
    SUMaterialRef material{nullptr};
    SUMaterialCreate(&material);
    SUTextureRef texture{nullptr};
    // The content is no real image; the library only asks for a readable file that is not empty.
    QCOMPARE(SUTextureCreateFromFile(&texture, dir.filePath("t.png").toUtf8().constData(), 1, 1), SU_ERROR_NONE);
    QCOMPARE(SUMaterialSetTexture(material, texture), SU_ERROR_NONE);
    QCOMPARE(SUTextureRelease(&texture), SU_ERROR_NOT_OWNED);
    SUAttributeDictionaryRef dictionary{nullptr};
    SUAttributeDictionaryCreate(&dictionary, "VRayInfo");
    QCOMPARE(SUEntityAddAttributeDictionary(SUMaterialToEntity(material), dictionary), SU_ERROR_NONE);
    QCOMPARE(SUAttributeDictionaryRelease(&dictionary), SU_ERROR_NOT_OWNED);
    QCOMPARE(SUModelAddMaterials(model, 1, &material), SU_ERROR_NONE);
    QCOMPARE(SUMaterialRelease(&material), SU_ERROR_NOT_OWNED);
    QCOMPARE(SUModelAddMaterials(model, 1, &material), SU_ERROR_INVALID_INPUT);  // already owned

    SUComponentDefinitionRef definition{nullptr};
    SUComponentDefinitionCreate(&definition);
    // The definition has to be in the model before its instance can be placed there.
    QCOMPARE(SUModelAddComponentDefinitions(model, 1, &definition), SU_ERROR_NONE);
    QCOMPARE(SUComponentDefinitionRelease(&definition), SU_ERROR_NOT_OWNED);
    SUComponentInstanceRef instance{nullptr};
    QCOMPARE(SUComponentDefinitionCreateInstance(definition, &instance), SU_ERROR_NONE);
    SUEntitiesRef entities{nullptr};
    SUModelGetEntities(model, &entities);
    QCOMPARE(SUEntitiesAddInstance(entities, instance, nullptr), SU_ERROR_NONE);
    QCOMPARE(SUComponentInstanceRelease(&instance), SU_ERROR_NOT_OWNED);
    QCOMPARE(SUEntitiesAddInstance(entities, instance, nullptr), SU_ERROR_INVALID_INPUT);  // placed once

    // The six are the model, material, texture, dictionary, definition and instance. The lower
    // bound leaves room for inner objects that may be counted too.
    QVERIFY(SUTestLiveObjectCount() >= 6);
    // Cleanup's check for zero live objects proves that the owned ones went with the model.
    QCOMPARE(SUModelRelease(&model), SU_ERROR_NONE);  // takes everything it owns along
  }

  void releasedOrForeignHandlesAreErrors() {
    SUMaterialRef material{nullptr};
    SUMaterialCreate(&material);
    // Release sets the caller's handle to null, so a copy is needed to try the old address.
    const SUMaterialRef stale = material;
    QCOMPARE(SUMaterialRelease(&material), SU_ERROR_NONE);
    QVERIFY(!material.ptr);
    QCOMPARE(SUMaterialSetName(stale, "x"), SU_ERROR_INVALID_INPUT);
    // The conversion has no result code, so it reports a stale handle through a null entity.
    QVERIFY(!SUMaterialToEntity(stale).ptr);

    SUModelRef model{nullptr};
    SUModelCreate(&model);
    // The address belongs to a live object, but to a model. This shows that the kind of object is
    // checked, not just whether the address is known.
    const SUMaterialRef wrongKind{model.ptr};
    QCOMPARE(SUMaterialSetName(wrongKind, "x"), SU_ERROR_INVALID_INPUT);
    QCOMPARE(SUMaterialRelease(const_cast<SUMaterialRef*>(&wrongKind)), SU_ERROR_INVALID_INPUT);
    // The null model is reported rather than the path that cannot be written, so the handle is
    // checked first.
    QCOMPARE(SUModelSaveToFile(SUModelRef{nullptr}, "/nonexistent"), SU_ERROR_INVALID_INPUT);
    SUModelRelease(&model);
  }

  void addingMaterialsIsAllOrNothing() {
    SUModelRef model{nullptr};
    SUModelCreate(&model);
    SUMaterialRef a{nullptr}, b{nullptr};
    SUMaterialCreate(&a);
    SUMaterialCreate(&b);
    // The first two entries could be added on their own; only the third, a repeat, spoils the
    // call. An implementation that adds while it checks would leave a and b in the model.
    const SUMaterialRef twice[] = {a, b, a};
    QCOMPARE(SUModelAddMaterials(model, 3, twice), SU_ERROR_INVALID_INPUT);
    QCOMPARE(SUMaterialRelease(&a), SU_ERROR_NONE);  // still the caller's
    // The release has set a to null, so this array holds one good handle followed by a null one.
    const SUMaterialRef withStale[] = {b, a};
    QCOMPARE(SUModelAddMaterials(model, 2, withStale), SU_ERROR_INVALID_INPUT);
    // Succeeds only if b was not taken over by the refused call, in which it came first.
    QCOMPARE(SUMaterialRelease(&b), SU_ERROR_NONE);
    SUModelRelease(&model);
  }

  // The input never gets vertices. Adding a face looks at the loop's own shape, while its indices
  // are only checked against the vertices during a fill.
  void faceTakesItsLoopOver() {
    SUGeometryInputRef input{nullptr};
    SUGeometryInputCreate(&input);
    SULoopInputRef loop{nullptr};
    SULoopInputCreate(&loop);
    SULoopInputAddVertexIndex(loop, 0);
    SULoopInputAddVertexIndex(loop, 1);
    // Two vertices give edges 0 and 1, so 2 is the first index out of range.
    QCOMPARE(SULoopInputEdgeSetSoft(loop, 2, true), SU_ERROR_OUT_OF_RANGE);
    // A marker value that a refused addition must leave alone.
    size_t face = 99;
    QCOMPARE(SUGeometryInputAddFace(input, &loop, &face), SU_ERROR_INVALID_ARGUMENT);  // two vertices
    QVERIFY(loop.ptr);  // refused: still the caller's
    QCOMPARE(face, size_t(99));
    // The refused loop can still be changed: a third vertex makes the same loop acceptable.
    SULoopInputAddVertexIndex(loop, 2);
    const size_t live = SUTestLiveObjectCount();
    QCOMPARE(SUGeometryInputAddFace(input, &loop, &face), SU_ERROR_NONE);
    QVERIFY(!loop.ptr);
    QCOMPARE(face, size_t(0));
    // The loop stops being an object of its own once the face has it, so the live count drops by
    // one.
    QCOMPARE(SUTestLiveObjectCount(), live - 1);
    QCOMPARE(SUGeometryInputRelease(&input), SU_ERROR_NONE);
  }

  // A textured quad as the importer builds it: two triangles sharing a hidden diagonal,
  // a repeated position welded away, a back material, an instance on the first layer.
  void buildSaveAndLoad() {
    QTemporaryDir dir;
    const QString texturePath = dir.filePath("maps_1/wood.png");
    QDir(dir.path()).mkpath("maps_1");
    writeFile(texturePath, "not really an image");

    SUModelRef model{nullptr};
    QCOMPARE(SUModelCreate(&model), SU_ERROR_NONE);
    SUMaterialRef materials[2] = {{nullptr}, {nullptr}};
    SUMaterialCreate(&materials[0]);
    SUMaterialSetName(materials[0], "Wood");
    SUTextureRef texture{nullptr};
    QCOMPARE(SUTextureCreateFromFile(&texture, texturePath.toUtf8().constData(), 1.0, 2.0), SU_ERROR_NONE);
    QCOMPARE(SUMaterialSetTexture(materials[0], texture), SU_ERROR_NONE);
    SUMaterialCreate(&materials[1]);
    SUMaterialSetName(materials[1], "Grey");
    // The alpha of 0 is stored as given, and the expected summary shows it next to opacity off.
    const SUColor grey{20, 20, 20, 0};
    QCOMPARE(SUMaterialSetColor(materials[1], &grey), SU_ERROR_NONE);
    QCOMPARE(SUMaterialSetUseOpacity(materials[1], false), SU_ERROR_NONE);
    QCOMPARE(SUModelAddMaterials(model, 2, materials), SU_ERROR_NONE);

    SUTypedValueRef text{nullptr}, number{nullptr};
    SUTypedValueCreate(&text);
    SUTypedValueCreate(&number);
    SUAttributeDictionaryRef info{nullptr};
    QCOMPARE(SUAttributeDictionaryCreate(&info, "VRayInfo"), SU_ERROR_NONE);
    SUTypedValueSetString(text, "MtlSingleBRDF");
    QCOMPARE(SUAttributeDictionarySetValue(info, "class", text), SU_ERROR_NONE);
    SUTypedValueSetInt32(number, 42002);
    QCOMPARE(SUAttributeDictionarySetValue(info, "version", number), SU_ERROR_NONE);
    SUTypedValueType type = SUTypedValueType_Empty;
    QCOMPARE(SUTypedValueGetType(number, &type), SU_ERROR_NONE);
    QCOMPARE(type, SUTypedValueType_Int32);
    QCOMPARE(SUEntityAddAttributeDictionary(SUMaterialToEntity(materials[0]), info), SU_ERROR_NONE);
    // The dictionary keeps its own copy of a value. Both are released here, yet they appear in the
    // saved file.
    SUTypedValueRelease(&text);
    SUTypedValueRelease(&number);

    SUComponentDefinitionRef definition{nullptr};
    SUComponentDefinitionCreate(&definition);
    SUComponentDefinitionSetName(definition, "Box");
    SUComponentDefinitionSetDescription(definition, "A box");
    // Must come before the instance is placed, which is refused for a definition outside the
    // model.
    QCOMPARE(SUModelAddComponentDefinitions(model, 1, &definition), SU_ERROR_NONE);
    SUEntitiesRef modelEntities{nullptr};
    SUModelGetEntities(model, &modelEntities);
    SUComponentInstanceRef instance{nullptr};
    SUComponentDefinitionCreateInstance(definition, &instance);
    QCOMPARE(SUEntitiesAddInstance(modelEntities, instance, nullptr), SU_ERROR_NONE);
    SULayerRef layer{nullptr};
    size_t layerCount = 0;
    SUModelGetLayers(model, 1, &layer, &layerCount);
    // Only a placed instance can be given a layer, so this follows SUEntitiesAddInstance.
    QCOMPARE(SUDrawingElementSetLayer(SUComponentInstanceToDrawingElement(instance), layer), SU_ERROR_NONE);
    // The translation sits in elements 12 to 14, so this moves the instance by 5 along x.
    SUTransformation transform{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1}};
    QCOMPARE(SUComponentInstanceSetTransform(instance, &transform), SU_ERROR_NONE);

    SUEntitiesRef entities{nullptr};
    QCOMPARE(SUComponentDefinitionGetEntities(definition, &entities), SU_ERROR_NONE);
    SUGeometryInputRef input{nullptr};
    SUGeometryInputCreate(&input);
    // The last point has a negative zero. It equals 0 in a comparison but differs in its bits, so
    // welding by raw bytes would keep five vertices instead of four.
    const SUPoint3D points[] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, -0.0}};
    QCOMPARE(SUGeometryInputSetVertices(input, 5, points), SU_ERROR_NONE);
    // Covers input vertices 0 to 3 only. Vertex 4 has no coordinate, which the second face makes
    // visible.
    const SUMaterialInput wood = materialInput(materials[0], {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    const SUMaterialInput greyInput = materialInput(materials[1], {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    // Edge 2 runs from vertex 2 back to 0, the diagonal of the quad.
    SULoopInputRef loop = triangleLoop(0, 1, 2, 2);
    size_t face = 0;
    QCOMPARE(SUGeometryInputAddFace(input, &loop, &face), SU_ERROR_NONE);
    QCOMPARE(SUGeometryInputFaceSetFrontMaterial(input, face, &wood), SU_ERROR_NONE);
    QCOMPARE(SUGeometryInputFaceSetBackMaterial(input, face, &wood), SU_ERROR_NONE);
    // Here edge 2 runs from 4 to 2. After welding that is 0-2 again, so both triangles hide the
    // same edge. The variable can be reused because the first loop now belongs to its face.
    loop = triangleLoop(2, 3, 4, 2);  // vertex 4 repeats vertex 0's position
    QCOMPARE(SUGeometryInputAddFace(input, &loop, &face), SU_ERROR_NONE);
    QCOMPARE(SUGeometryInputFaceSetFrontMaterial(input, face, &greyInput), SU_ERROR_NONE);
    // Two faces have been added, so 0 and 1 are the valid indices.
    QCOMPARE(SUGeometryInputFaceSetFrontMaterial(input, 2, &greyInput), SU_ERROR_OUT_OF_RANGE);
    QCOMPARE(SUEntitiesFill(entities, input, true), SU_ERROR_NONE);
    // The entities hold their own copy of the geometry, so the input may go before the model is
    // saved.
    SUGeometryInputRelease(&input);

    const QString path = dir.filePath("model.skp");
    QCOMPARE(SUModelSaveToFile(model, path.toUtf8().constData()), SU_ERROR_NONE);
    QCOMPARE(SUModelRelease(&model), SU_ERROR_NONE);

    const skp::LoadResult loaded = skp::loadDocument(path.toStdString());
    QVERIFY2(loaded.ok, loaded.error.c_str());
    // The second face was entered as 2 3 4 and is saved as 2 3 0. Its last corner shows "-" and
    // not vertex 0's coordinate, because coordinates are looked up by input vertex before welding.
    // Two triangles have six sides, and the shared diagonal leaves five edges. The Wood material
    // was never given a colour, so its line shows the defaults.
    const QString expected = QStringLiteral(
        "layers 1\n"
        "  \"Layer0\"\n"
        "materials 2\n"
        "  m0 \"Wood\" color 0 0 0 255 opacity on texture \"%1\" 1 2\n"
        "    dictionary \"VRayInfo\" 2\n"
        "      \"class\" string \"MtlSingleBRDF\"\n"
        "      \"version\" int32 42002\n"
        "  m1 \"Grey\" color 20 20 20 0 opacity off\n"
        "definitions 1\n"
        "  d0 \"Box\" description \"A box\"\n"
        "    vertices 4\n"
        "      v0 0 0 0\n"
        "      v1 10 0 0\n"
        "      v2 10 10 0\n"
        "      v3 0 10 0\n"
        "    faces 2\n"
        "      f0 loop 0 1 2 front \"Wood\" uv (0 0) (1 0) (1 1) back \"Wood\" uv (0 0) (1 0) (1 1)\n"
        "      f1 loop 2 3 0 front \"Grey\" uv (1 1) (0 1) - back -\n"
        "    edges 5\n"
        "      e 0 1 soft smooth\n"
        "      e 0 2 soft smooth hidden\n"
        "      e 0 3 soft smooth\n"
        "      e 1 2 soft smooth\n"
        "      e 2 3 soft smooth\n"
        "    instances 0\n"
        "model entities\n"
        "  vertices 0\n"
        "  faces 0\n"
        "  edges 0\n"
        "  instances 1\n"
        "    i0 definition \"Box\" name \"\" layer \"Layer0\" transform 1 0 0 0 0 1 0 0 0 0 1 0 5 0 0 1\n")
                                 .arg(texturePath);
    QCOMPARE(QString::fromStdString(skp::canonicalSummary(loaded.document)), expected);
  }

  void weldingMergesEqualPositions_data() {
    QTest::addColumn<bool>("weld");
    QTest::addColumn<int>("vertices");
    QTest::addColumn<int>("edges");
    // Points 2 and 3 are equal, and so are 0 and 5, which makes four out of six. The triangles
    // then share the diagonal 0-2, so 3 + 3 - 1 = 5 edges remain. Unwelded, nothing is shared and
    // all six of each stay.
    QTest::newRow("welded") << true << 4 << 5;
    QTest::newRow("apart") << false << 6 << 6;
  }
  void weldingMergesEqualPositions() {
    QFETCH(bool, weld);
    SUModelRef model{nullptr};
    const SUEntitiesRef entities = newModelEntities(model);
    SUGeometryInputRef input{nullptr};
    SUGeometryInputCreate(&input);
    const SUPoint3D points[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}};
    SUGeometryInputSetVertices(input, 6, points);
    // The triangles use separate indices, 0 to 2 and 3 to 5, so only equal positions can join
    // them.
    SULoopInputRef loop = triangleLoop(0, 1, 2);
    SUGeometryInputAddFace(input, &loop, nullptr);
    loop = triangleLoop(3, 4, 5);
    SUGeometryInputAddFace(input, &loop, nullptr);
    QCOMPARE(SUEntitiesFill(entities, input, weld), SU_ERROR_NONE);
    SUGeometryInputRelease(&input);
    const skp::Document d = savedDocument(model);
    SUModelRelease(&model);
    // QTEST compares with the row's column of that name and needs the same type, hence the cast to
    // int.
    QTEST(int(d.entities.vertices.size()), "vertices");
    QTEST(int(d.entities.edges.size()), "edges");
    QCOMPARE(d.entities.faces.size(), size_t(2));
  }

  // A later fill welds onto what an earlier one stored and shares its edges.
  void laterFillWeldsOntoEarlierOne() {
    SUModelRef model{nullptr};
    SUModelCreate(&model);
    SUEntitiesRef entities{nullptr};
    SUModelGetEntities(model, &entities);
    // Each round builds a new input with the same triangle, so nothing but the stored positions
    // links the two fills.
    for (int fill = 0; fill < 2; ++fill) {
      SUGeometryInputRef input{nullptr};
      QCOMPARE(unitTriangleInput(input), SU_ERROR_NONE);
      QCOMPARE(SUEntitiesFill(entities, input, true), SU_ERROR_NONE);
      SUGeometryInputRelease(&input);
    }
    const skp::Document d = savedDocument(model);
    SUModelRelease(&model);
    // Vertices and edges are shared, but a face that repeats an earlier one is still added: three,
    // two and three.
    QCOMPARE(d.entities.vertices.size(), size_t(3));
    QCOMPARE(d.entities.faces.size(), size_t(2));
    QCOMPARE(d.entities.edges.size(), size_t(3));
  }

  // A fill keeps the input's faces as they were: changing, growing and filling the input
  // again changes only the second entities.
  void inputChangedAfterAFillLeavesThatFillAlone() {
    SUModelRef model{nullptr};
    SUModelCreate(&model);
    SUMaterialRef material{nullptr};
    SUMaterialCreate(&material);
    SUMaterialSetName(material, "m");
    SUModelAddMaterials(model, 1, &material);
    SUComponentDefinitionRef definition{nullptr};
    SUComponentDefinitionCreate(&definition);
    SUModelAddComponentDefinitions(model, 1, &definition);
    // The model's own entities take the first fill and the definition's take the second, so one
    // saved document shows both.
    SUEntitiesRef first{nullptr}, second{nullptr};
    SUModelGetEntities(model, &first);
    SUComponentDefinitionGetEntities(definition, &second);
    SUGeometryInputRef input{nullptr};
    QCOMPARE(unitTriangleInput(input), SU_ERROR_NONE);
    // Only vertex 0 gets a coordinate. The other two corners must come back without one.
    const SUMaterialInput before = materialInput(material, {{0.25, 0.5}});
    SUGeometryInputFaceSetFrontMaterial(input, 0, &before);
    QCOMPARE(SUEntitiesFill(first, input, true), SU_ERROR_NONE);
    const SUMaterialInput after = materialInput(material, {{0.75, 1}});
    // Replaces the record of face 0 in the input after the first fill has already used it.
    SUGeometryInputFaceSetFrontMaterial(input, 0, &after);
    // The corners are 0, 2, 1, so the hidden edge 1 runs from 2 to 1 and is stored as 1-2. The
    // first fill has that edge too, but without the flag.
    SULoopInputRef loop = triangleLoop(0, 2, 1, 1);
    QCOMPARE(SUGeometryInputAddFace(input, &loop, nullptr), SU_ERROR_NONE);
    QCOMPARE(SUEntitiesFill(second, input, true), SU_ERROR_NONE);
    SUGeometryInputRelease(&input);
    const skp::Document d = savedDocument(model);
    SUModelRelease(&model);
    QCOMPARE(SUTestLiveObjectCount(), size_t(0));
    QCOMPARE(d.entities.faces.size(), size_t(1));
    QCOMPARE(d.entities.edges.size(), size_t(3));
    // Edges are sorted as 0-1, 0-2, 1-2, so position 2 is the one the later face hides.
    QVERIFY2(!d.entities.edges[2].hidden, "the first fill's edges took a later face's flag");
    QCOMPARE(d.definitions.size(), size_t(1));
    QCOMPARE(d.definitions[0].entities.faces.size(), size_t(2));
    QVERIFY(d.definitions[0].entities.edges[2].hidden);  // 1-2, hidden by the later face
    // Exact comparison is fine below, since 0.25, 0.5, 0.75 and 1 have exact binary forms and must
    // survive saving unchanged.
    const auto& kept = d.entities.faces[0].front.uv;
    const auto& changed = d.definitions[0].entities.faces[0].front.uv;
    QVERIFY2(kept.size() == 3 && kept[0] && kept[0]->u == 0.25 && kept[0]->v == 0.5 && !kept[1] && !kept[2],
             "the first fill's face took the later material record");
    QVERIFY2(changed.size() == 3 && changed[0] && changed[0]->u == 0.75 && changed[0]->v == 1,
             "the second fill's face missed the changed record");
  }

  // A fan of triangles added in reverse order: the centre's edges come out sorted, each
  // once, with the flags of every face that had it.
  void edgesComeSortedOnceWithTheirFlagsJoined() {
    // With 24 rim points the fan has 23 triangles.
    constexpr size_t kRim = 24;
    SUModelRef model{nullptr};
    const SUEntitiesRef entities = newModelEntities(model);
    SUGeometryInputRef input{nullptr};
    SUGeometryInputCreate(&input);
    std::vector<SUPoint3D> points = {{0, 0, 0}};
    // Rim point i lands at index i + 1, because the centre takes index 0.
    for (size_t i = 0; i < kRim; ++i) points.push_back({double(i), 1, 0});
    SUGeometryInputSetVertices(input, points.size(), points.data());
    // Runs from 23 down to 1 so that the edges arrive in the opposite of the expected order.
    // Stopping at 1 also keeps the unsigned counter from wrapping below zero.
    for (size_t i = kRim - 1; i >= 1; --i) {
      // Edge 0 (centre to i) is hidden; edge 2 (i + 1 back to the centre) is not.
      SULoopInputRef loop = triangleLoop(0, i, i + 1, 0);
      QCOMPARE(SUGeometryInputAddFace(input, &loop, nullptr), SU_ERROR_NONE);
    }
    QCOMPARE(SUEntitiesFill(entities, input, true), SU_ERROR_NONE);
    SUGeometryInputRelease(&input);
    const skp::Document d = savedDocument(model);
    SUModelRelease(&model);
    const std::vector<skp::Edge>& edges = d.entities.edges;
    // 24 spokes and 23 rim edges make 47. Each spoke between two triangles is counted once.
    QCOMPARE(edges.size(), kRim + kRim - 1);  // spokes and rim
    // The comparison is strict on the pair of start and end, so a repeated edge fails as well as a
    // misplaced one.
    for (size_t k = 1; k < edges.size(); ++k)
      QVERIFY2(edges[k - 1].start < edges[k].start ||
                   (edges[k - 1].start == edges[k].start && edges[k - 1].end < edges[k].end),
               "edges out of order or repeated");
    // Spokes start at vertex 0, so they fill the first 24 places. Spoke 5 is the hidden edge of
    // triangle 5 and the plain one of triangle 4, and hidden wins. Spoke 24 only closes triangle
    // 23, so it must stay visible.
    for (size_t i = 1; i <= kRim; ++i) {
      const skp::Edge& spoke = edges[i - 1];
      QCOMPARE(spoke.start, uint64_t(0));
      QCOMPARE(spoke.end, uint64_t(i));
      QVERIFY(spoke.soft && spoke.smooth);
      QVERIFY2(spoke.hidden == (i < kRim), "a spoke's hidden flag was lost or invented");
    }
  }

  // The problem number picks the one defect that the test body builds in. Results are stored as
  // int so that they fit the column type.
  void fillRefusesWhatItCannotHold_data() {
    QTest::addColumn<int>("problem");
    QTest::addColumn<int>("expected");
    QTest::newRow("material not in the model") << 0 << int(SU_ERROR_INVALID_ARGUMENT);
    QTest::newRow("material of another model") << 1 << int(SU_ERROR_INVALID_ARGUMENT);
    QTest::newRow("material released since") << 2 << int(SU_ERROR_INVALID_ARGUMENT);
    QTest::newRow("vertex index beyond the vertices") << 3 << int(SU_ERROR_OUT_OF_RANGE);
    // Equal to a valid index in its low 32 bits: it must not be cut down to one.
    QTest::newRow("vertex index beyond 32 bits") << 4 << int(SU_ERROR_OUT_OF_RANGE);
  }
  void fillRefusesWhatItCannotHold() {
    QFETCH(int, problem);
    SUModelRef model{nullptr}, other{nullptr};
    SUModelCreate(&model);
    SUModelCreate(&other);
    SUMaterialRef material{nullptr};
    SUMaterialCreate(&material);
    // In the other cases the material stays loose. Rows 3 and 4 therefore have a loose material as
    // well as a bad index, and they expect the index error, so the vertices must be checked before
    // the materials.
    if (problem == 1) SUModelAddMaterials(other, 1, &material);
    SUEntitiesRef entities{nullptr};
    SUModelGetEntities(model, &entities);
    SUGeometryInputRef input{nullptr};
    // 3 is the first index past the three vertices. Two to the power of 32 plus 2 would turn into
    // the valid index 2 if it were cut to 32 bits.
    const size_t third = problem == 3 ? 3 : problem == 4 ? (size_t(1) << 32) + 2 : 2;
    QCOMPARE(unitTriangleInput(input, third), SU_ERROR_NONE);
    const SUMaterialInput use = materialInput(material, {{0, 0}});
    SUGeometryInputFaceSetFrontMaterial(input, 0, &use);
    // Released after the face has recorded it, so the fill meets a handle that was good when it
    // was set.
    if (problem == 2) SUMaterialRelease(&material);

    QTEST(int(SUEntitiesFill(entities, input, true)), "expected");

    // Looks at the saved model, since an error code alone would not show a half-done fill.
    QVERIFY2(savedDocument(model).entities.faces.empty(), "a refused fill added faces");
    SUGeometryInputRelease(&input);
    // In case 1 the other model owns the material, and in case 2 it is already gone.
    if (problem == 0 || problem >= 3) SUMaterialRelease(&material);
    SUModelRelease(&model);
    SUModelRelease(&other);
  }

  // Tries one instance against the wrong places before the right one. Each refusal must leave it
  // free, or the successful placement further down would fail.
  void instancesStayWithinTheirModel() {
    SUModelRef model{nullptr}, other{nullptr};
    SUModelCreate(&model);
    SUModelCreate(&other);
    SUComponentDefinitionRef loose{nullptr};
    SUComponentDefinitionCreate(&loose);
    SUComponentInstanceRef instance{nullptr};
    // An instance can be made from a definition that no model has yet; the membership only counts
    // when it is placed.
    SUComponentDefinitionCreateInstance(loose, &instance);
    SUEntitiesRef entities{nullptr}, otherEntities{nullptr};
    SUModelGetEntities(model, &entities);
    SUModelGetEntities(other, &otherEntities);
    QCOMPARE(SUEntitiesAddInstance(entities, instance, "a"), SU_ERROR_INVALID_ARGUMENT);  // definition not added
    SULayerRef layer{nullptr};
    size_t count = 0;
    SUModelGetLayers(model, 1, &layer, &count);
    QCOMPARE(SUDrawingElementSetLayer(SUComponentInstanceToDrawingElement(instance), layer),
             SU_ERROR_INVALID_ARGUMENT);  // not placed yet
    SUModelAddComponentDefinitions(model, 1, &loose);
    // The definition is now in the first model, which does not entitle its instance to a place in
    // the second.
    QCOMPARE(SUEntitiesAddInstance(otherEntities, instance, "a"), SU_ERROR_INVALID_ARGUMENT);
    QCOMPARE(SUEntitiesAddInstance(entities, instance, "a"), SU_ERROR_NONE);
    SULayerRef otherLayer{nullptr};
    SUModelGetLayers(other, 1, &otherLayer, &count);
    QCOMPARE(SUDrawingElementSetLayer(SUComponentInstanceToDrawingElement(instance), otherLayer),
             SU_ERROR_INVALID_ARGUMENT);
    QCOMPARE(SUDrawingElementSetLayer(SUComponentInstanceToDrawingElement(instance), layer), SU_ERROR_NONE);
    // The identity with a NaN as its x translation, so a single bad number is enough for a
    // refusal.
    const SUTransformation bad{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, NAN, 0, 0, 1}};
    QCOMPARE(SUComponentInstanceSetTransform(instance, &bad), SU_ERROR_INVALID_ARGUMENT);
    // Takes the definition and the instance along, so neither is released separately.
    SUModelRelease(&model);
    SUModelRelease(&other);
  }

  void dictionaryRules() {
    SUMaterialRef material{nullptr};
    SUMaterialCreate(&material);
    SUAttributeDictionaryRef first{nullptr}, second{nullptr};
    // Equal names are no problem while the dictionaries are loose. They clash only when both go to
    // the same entity.
    SUAttributeDictionaryCreate(&first, "VRayPlugins");
    SUAttributeDictionaryCreate(&second, "VRayPlugins");
    QCOMPARE(SUAttributeDictionaryCreate(&first, "x"), SU_ERROR_OVERWRITE_VALID);
    SUTypedValueRef value{nullptr};
    SUTypedValueCreate(&value);
    QCOMPARE(SUAttributeDictionarySetValue(first, "a", value), SU_ERROR_NO_DATA);  // nothing set yet
    SUTypedValueSetString(value, "1");
    SUAttributeDictionarySetValue(first, "a", value);
    SUTypedValueSetString(value, "2");
    SUAttributeDictionarySetValue(first, "b", value);
    SUTypedValueSetInt32(value, 3);
    // The key keeps its first position although its value changes from text to a number, so the
    // saved order is still a, b.
    SUAttributeDictionarySetValue(first, "a", value);  // replaces in place
    QCOMPARE(SUEntityAddAttributeDictionary(SUMaterialToEntity(material), first), SU_ERROR_NONE);
    QCOMPARE(SUEntityAddAttributeDictionary(SUMaterialToEntity(material), second), SU_ERROR_DUPLICATE);
    QCOMPARE(SUAttributeDictionaryRelease(&second), SU_ERROR_NONE);  // refused, so still ours
    // The dictionary is already attached, but the null entity is what gets reported.
    QCOMPARE(SUEntityAddAttributeDictionary(SUEntityRef{nullptr}, first), SU_ERROR_INVALID_INPUT);

    SUModelRef model{nullptr};
    SUModelCreate(&model);
    SUModelAddMaterials(model, 1, &material);
    const skp::Document d = savedDocument(model);
    SUModelRelease(&model);
    SUTypedValueRelease(&value);
    // Refers into the local document, which lives to the end of the test. Using at() makes a
    // missing material or dictionary throw instead of reading past the end.
    const auto& values = d.materials.at(0).dictionaries.at(0).values;
    QCOMPARE(values.size(), size_t(2));
    QCOMPARE(values[0].key, std::string("a"));
    QVERIFY(values[0].value.type == skp::TypedValue::Type::Int32 && values[0].value.int32 == 3);
    QCOMPARE(values[1].value.text, std::string("2"));
  }

  // The missing, empty and folder rows share one error, so a caller cannot tell them apart by the
  // result.
  void textureNeedsAReadableFile_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("expected");
    QTest::newRow("image") << "map.png" << int(SU_ERROR_NONE);
    QTest::newRow("missing") << "none.png" << int(SU_ERROR_FILE);
    QTest::newRow("empty") << "empty.png" << int(SU_ERROR_FILE);
    QTest::newRow("folder") << "folder" << int(SU_ERROR_FILE);
  }
  void textureNeedsAReadableFile() {
    QFETCH(QString, name);
    QTemporaryDir dir;
    writeFile(dir.filePath("map.png"), "bytes");
    writeFile(dir.filePath("empty.png"), "");
    QDir(dir.path()).mkdir("folder");
    SUTextureRef texture{nullptr};
    QTEST(int(SUTextureCreateFromFile(&texture, dir.filePath(name).toUtf8().constData(), 1, 1)), "expected");
    // In the image row the handle is set, and that is refused first. In the other rows the failed
    // creation left it null, so the width of 0 is what gets refused.
    QCOMPARE(SUTextureCreateFromFile(&texture, "x", 0, 1), texture.ptr ? SU_ERROR_OVERWRITE_VALID : SU_ERROR_INVALID_ARGUMENT);
    if (texture.ptr) QCOMPARE(SUTextureRelease(&texture), SU_ERROR_NONE);
  }

  // Each operation's fault makes exactly that call fail, without any effect, and hands
  // nothing over; the next call of it works again.
  void faultSwitchFailsOneCallWithoutEffect_data() {
    QTest::addColumn<QString>("operation");
    // The names must match the library's function names exactly, as they serve as row names, as
    // fault keys and as labels for the recorded answers.
    for (const char* name : {"SUModelCreate", "SUMaterialCreate", "SUMaterialSetName", "SUModelAddMaterials",
                             "SUGeometryInputAddFace", "SUEntitiesFill", "SUEntityAddAttributeDictionary",
                             "SUModelSaveToFile"})
      QTest::newRow(name) << QString(name);
  }
  void faultSwitchFailsOneCallWithoutEffect() {
    QFETCH(QString, operation);
    const QByteArray op = operation.toLatin1();
    QTemporaryDir dir;
    const std::string path = dir.filePath("m.skp").toStdString();

    // A small model whose every step reports its answer; with the fault set, exactly the
    // faulted step answers SU_ERROR_FAULT_INJECTED and the saved model lacks its effect.
    auto build = [&](std::vector<std::pair<QByteArray, SUResult>>& answers) {
      SUModelRef model{nullptr};
      answers.push_back({"SUModelCreate", SUModelCreate(&model)});
      // Without a model nothing else can run, so this round records a single answer and no file is
      // written.
      if (!model.ptr) return;
      SUMaterialRef material{nullptr};
      answers.push_back({"SUMaterialCreate", SUMaterialCreate(&material)});
      if (material.ptr) {
        answers.push_back({"SUMaterialSetName", SUMaterialSetName(material, "M")});
        SUAttributeDictionaryRef dictionary{nullptr};
        SUAttributeDictionaryCreate(&dictionary, "D");
        const SUResult attached = SUEntityAddAttributeDictionary(SUMaterialToEntity(material), dictionary);
        answers.push_back({"SUEntityAddAttributeDictionary", attached});
        // A refused dictionary still belongs to us, and leaving it would show up in the live
        // count. QCOMPARE only returns from the lambda here.
        if (attached != SU_ERROR_NONE) QCOMPARE(SUAttributeDictionaryRelease(&dictionary), SU_ERROR_NONE);
        const SUResult added = SUModelAddMaterials(model, 1, &material);
        answers.push_back({"SUModelAddMaterials", added});
        if (added != SU_ERROR_NONE) QCOMPARE(SUMaterialRelease(&material), SU_ERROR_NONE);
      }
      SUEntitiesRef entities{nullptr};
      SUModelGetEntities(model, &entities);
      SUGeometryInputRef input{nullptr};
      // When the face is refused, the input still has its vertices but no faces. Filling from it
      // must succeed and add nothing.
      answers.push_back({"SUGeometryInputAddFace", unitTriangleInput(input)});
      answers.push_back({"SUEntitiesFill", SUEntitiesFill(entities, input, true)});
      SUGeometryInputRelease(&input);
      answers.push_back({"SUModelSaveToFile", SUModelSaveToFile(model, path.c_str())});
      SUModelRelease(&model);
    };

    std::vector<std::pair<QByteArray, SUResult>> answers;
    // The 1 means the next call of that name. Each of these functions is called once in a build,
    // so the fault hits the first round.
    SUTestFailCall(op.constData(), 1);
    build(answers);
    // Steps after the faulted one must answer without error, so a fault may not spill over into
    // later calls.
    for (const auto& answer : answers)
      QVERIFY2(answer.second == (answer.first == op ? SU_ERROR_FAULT_INJECTED : SU_ERROR_NONE), answer.first.constData());
    // Checked before the second build, so a leak on the failing path is not mixed up with the
    // normal one.
    QCOMPARE(SUTestLiveObjectCount(), size_t(0));
    const skp::LoadResult loaded = skp::loadDocument(path);
    if (op == "SUModelCreate" || op == "SUModelSaveToFile") {
      QVERIFY2(!QFile::exists(QString::fromStdString(path)), "a failed save left a file");
    } else {
      QVERIFY(loaded.ok);
      const skp::Document& d = loaded.document;
      // A failed addition loses the material just as a failed creation does. A failed name or
      // dictionary only changes what the saved material contains.
      const bool hasMaterial = op != "SUMaterialCreate" && op != "SUModelAddMaterials";
      QCOMPARE(d.materials.size(), size_t(hasMaterial ? 1 : 0));
      if (hasMaterial) {
        QCOMPARE(d.materials[0].name, std::string(op == "SUMaterialSetName" ? "" : "M"));
        QCOMPARE(d.materials[0].dictionaries.size(), size_t(op == "SUEntityAddAttributeDictionary" ? 0 : 1));
      }
      // A face refused by the input and a fill that was refused look the same in the file: no
      // faces.
      const bool hasFace = op != "SUGeometryInputAddFace" && op != "SUEntitiesFill";
      QCOMPARE(d.entities.faces.size(), size_t(hasFace ? 1 : 0));
    }

    // The switch fired once: the same build now succeeds throughout.
    answers.clear();
    // Uses the same path again, so the save also has to cope with the file of the first round.
    build(answers);
    for (const auto& answer : answers) QVERIFY2(answer.second == SU_ERROR_NONE, answer.first.constData());
    // One faulted call and one good call make two, so calls that fail through the switch are
    // counted as well.
    QVERIFY(SUTestCallCount(op.constData()) >= 2);
  }

  void faultSwitchCountsFromNow() {
    // Clears the call counts, so that the totals below are exact.
    SUTestReset();
    SUMaterialRef material{nullptr};
    SUMaterialCreate(&material);
    SUMaterialSetName(material, "a");
    // One call has already been made, but the 2 counts from here: "b" is the first and passes, "c"
    // is the second and fails, "d" works again.
    SUTestFailCall("SUMaterialSetName", 2);
    QCOMPARE(SUMaterialSetName(material, "b"), SU_ERROR_NONE);
    QCOMPARE(SUMaterialSetName(material, "c"), SU_ERROR_FAULT_INJECTED);
    QCOMPARE(SUMaterialSetName(material, "d"), SU_ERROR_NONE);
    // Four calls include the first one, made before the switch was set, and the one that failed.
    QCOMPARE(SUTestCallCount("SUMaterialSetName"), size_t(4));
    QCOMPARE(QByteArray(SUTestCallSummary()), QByteArray("SUMaterialCreate=1 SUMaterialSetName=4"));
    SUMaterialRelease(&material);
  }

  void saveIsDeterministicAndReplacesWhole() {
    QTemporaryDir dir;
    SUModelRef model{nullptr};
    SUModelCreate(&model);
    SUMaterialRef material{nullptr};
    SUMaterialCreate(&material);
    // Texts that must survive the round trip exactly.
    const std::string name = "quote\" back\\ line\n tab\t \xC3\xA9 \x01";
    SUMaterialSetName(material, name.c_str());
    SUModelAddMaterials(model, 1, &material);
    const QString first = dir.filePath("a.skp"), second = dir.filePath("b.skp");
    // Writing over the old content without cutting it off would leave a tail of x, and the
    // comparison with the first file would fail.
    writeFile(second, QByteArray(100000, 'x'));  // an older, longer file is replaced whole
    QCOMPARE(SUModelSaveToFile(model, first.toUtf8().constData()), SU_ERROR_NONE);
    QCOMPARE(SUModelSaveToFile(model, second.toUtf8().constData()), SU_ERROR_NONE);
    QCOMPARE(readFile(first), readFile(second));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({"a.skp", "b.skp"}));  // no temporary left

    // Written only after the folder listing was checked, which expects exactly two files.
    writeFile(dir.filePath("plain"), "a file, not a folder");
    // The parent of the target is a regular file, so nothing can be created below it.
    QCOMPARE(SUModelSaveToFile(model, dir.filePath("plain/c.skp").toUtf8().constData()), SU_ERROR_FILE);
    // An empty path gets the same answer as a missing one, not a file error.
    QCOMPARE(SUModelSaveToFile(model, ""), SU_ERROR_NULL_POINTER_INPUT);
    SUModelRelease(&model);

    const skp::LoadResult loaded = skp::loadDocument(first.toStdString());
    QVERIFY2(loaded.ok, loaded.error.c_str());
    QCOMPARE(loaded.document.materials.at(0).name, name);
    // Loading and writing again gives the same bytes, so the loader drops nothing that the writer
    // stores for this model.
    QCOMPARE(QByteArray::fromStdString(skp::writeDocument(loaded.document)), readFile(first));
  }

  // The longer rows complete the same valid start and break one rule each, so that a refusal
  // points to that rule.
  void loaderRefusesBadDocuments_data() {
    QTest::addColumn<QByteArray>("text");
    // Ends with a comma, so it is only valid with more members after it. The row that is cut short
    // uses it as it is.
    const QByteArray head = R"({"format":"corvane-model","version":1,"layers":["Layer0"],)";
    const QByteArray noEntities = R"("entities":{"vertices":[],"faces":[],"edges":[],"instances":[]}})";
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("cut short") << head;
    QTest::newRow("array") << QByteArray("[]");
    QTest::newRow("other format") << QByteArray(R"({"format":"x","version":1})");
    QTest::newRow("newer version") << QByteArray(R"({"format":"corvane-model","version":2})");
    // There is a single vertex, so index 1 in the loop is the first one too large.
    QTest::newRow("face vertex out of range")
        << head + R"("materials":[],"definitions":[],"entities":{"vertices":[[0,0,0]],"faces":[{"loop":[0,0,1],"front":null,"back":null}],"edges":[],"instances":[]}})";
    QTest::newRow("face material out of range")
        << head + R"("materials":[],"definitions":[],"entities":{"vertices":[[0,0,0],[1,0,0],[1,1,0]],"faces":[{"loop":[0,1,2],"front":{"material":0,"uv":[null,null,null]},"back":null}],"edges":[],"instances":[]}})";
    // Has a real material at index 0, unlike the row before, so the one coordinate entry for three
    // corners is what fails.
    QTest::newRow("uv count differs from loop")
        << head + R"("materials":[{"name":"m","color":[0,0,0,0],"useOpacity":true,"texture":null,"dictionaries":[]}],"definitions":[],"entities":{"vertices":[[0,0,0],[1,0,0],[1,1,0]],"faces":[{"loop":[0,1,2],"front":{"material":0,"uv":[null]},"back":null}],"edges":[],"instances":[]}})";
    QTest::newRow("instance of no definition")
        << head + R"("materials":[],"definitions":[],"entities":{"vertices":[],"faces":[],"edges":[],"instances":[{"definition":0,"name":"","layer":"Layer0","transform":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]}]}})";
    // The entry reads start, end and flags. Edges are stored with the smaller vertex first, so 1
    // before 0 is refused.
    QTest::newRow("edge ends reversed")
        << head + R"("materials":[],"definitions":[],"entities":{"vertices":[[0,0,0],[1,0,0]],"faces":[],"edges":[[1,0,0]],"instances":[]}})";
    // 256 is one more than a byte holds; cutting it down would quietly turn it into 0.
    QTest::newRow("colour byte too large")
        << head + R"("materials":[{"name":"m","color":[256,0,0,0],"useOpacity":true,"texture":null,"dictionaries":[]}],"definitions":[],)" + noEntities;
    QTest::newRow("fractional index")
        << head + R"("materials":[],"definitions":[],"entities":{"vertices":[[0,0,0],[1,0,0]],"faces":[],"edges":[[0,0.5,0]],"instances":[]}})";
    // The brackets are balanced, so this is well-formed JSON. The loader has to answer with an
    // error instead of recursing until the stack runs out.
    QTest::newRow("nested too deep") << QByteArray(10000, '[') + QByteArray(10000, ']');
    QTest::newRow("text after the document") << head + R"("materials":[],"definitions":[],)" + noEntities + "x";
    // The raw string passes the escape on unchanged. D800 is the first half of a pair and stands
    // for no character by itself.
    QTest::newRow("lone surrogate") << QByteArray(R"({"format":"\ud800"})");
  }
  void loaderRefusesBadDocuments() {
    QFETCH(QByteArray, text);
    const skp::LoadResult loaded = skp::parseDocument(text.toStdString());
    QVERIFY(!loaded.ok);
    QVERIFY(!loaded.error.empty());
    // Several rows have a good layer list before the faulty part, so this also shows that nothing
    // read up to the error is handed out.
    QVERIFY(loaded.document.materials.empty() && loaded.document.layers.empty());
  }

  // The counterpart to the refused rows: the same start and the same empty entities are accepted
  // when nothing is wrong with them.
  void loaderReadsWhatSaveWrote() {
    const QByteArray text =
        R"({"format":"corvane-model","version":1,"layers":["Layer0"],"materials":[],"definitions":[],)"
        R"("entities":{"vertices":[],"faces":[],"edges":[],"instances":[]}})";
    const skp::LoadResult loaded = skp::parseDocument(text.toStdString());
    QVERIFY2(loaded.ok, loaded.error.c_str());
    QCOMPARE(loaded.document.layers, std::vector<std::string>({"Layer0"}));
    // A file that cannot be opened is reported through the result as well.
    QVERIFY(!skp::loadDocument("/nonexistent/model.skp").ok);
  }
};

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestSketchUpApi)
#include "tst_sketchupapi.moc"
