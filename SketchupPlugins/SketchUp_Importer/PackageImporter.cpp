#include "PackageImporter.h"

#include "ImporterFileTypes.h"
#include "PolygonTriangulation.h"
#include "ReportProgress.h"
#include "VRayMaterialJson.h"
#include "VRayVersionQuery.h"

#include <algorithm>

namespace {

constexpr std::size_t kMinimumSlotCount = 10;
constexpr std::size_t kMaterialNameSourceLength = 20;
constexpr double kVertexScale = 10.0;
constexpr SUColor kUntexturedColor = {20, 20, 20, 0};
constexpr const char kDefinitionDescription[] =
    "Component definition by Zembrait! Check our site and assets manager application with plugins.";

bool ok(SUResult result)
{
    return result == SU_ERROR_NONE;
}

// "kivMat0" + position + "_" + up to 20 characters of the FBX name, every character
// but letters, digits and "_" made "_".
std::string sketchupMaterialName(std::size_t position, const std::string &fbxName)
{
    std::string name = "kivMat0" + std::to_string(position) + "_" + fbxName.substr(0, kMaterialNameSourceLength);
    for (char &c : name) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!keep)
            c = '_';
    }
    return name;
}

} // namespace

PackageImporter::PackageImporter(SUModelRef model) : m_model(model) {}

PackageImporter::~PackageImporter() = default;

bool PackageImporter::report(double percent, const char *text)
{
    return ReportProgress(m_callback, percent, text);
}

bool PackageImporter::ImportPackage(const std::string &packagePath, const std::string & /*outputPath*/,
                                    SketchUpPluginProgressCallback *callback)
{
    try {
        m_callback = callback;
        if (!report(0, "Zembrait begin importing file."))
            return false;
        if (packagePath.size() < kExtensionLength)
            return false;
        m_fbxPath = packagePath.substr(0, packagePath.size() - kExtensionLength) + "fbx";

        if (!OpenFbxScene() || !report(3, "Zembrait scene importer loaded."))
            return false;
        const fbx::Node &root = m_scene->rootNode();
        if (root.descendantCount() < 1)
            return false;

        if (!report(10, "Zembrait getting extended material info."))
            return false;
        ResetModelState();
        if (!ReadMaterialDescription())
            return false;
        ComputeUnitScale();
        if (!report(12, "Zembrait processing importer nodes."))
            return false;

        // The whole tree, parents before their children: a direct child of the root
        // becomes an instance in the model, a deeper node an instance inside its
        // parent's definition. A list rather than recursion, so that a deep chain of
        // nodes cannot exhaust the stack.
        struct Pending
        {
            const fbx::Node *node;
            SUEntitiesRef container; // the parent's definition entities; null: the model's
            fbx::Matrix4 parentFrame; // what the parent's definition coordinates are in
        };
        std::vector<Pending> pending;
        for (auto child = root.children.rbegin(); child != root.children.rend(); ++child)
            pending.push_back({*child, SUEntitiesRef{nullptr}, fbx::Matrix4::identity()});
        while (!pending.empty()) {
            const Pending next = pending.back();
            pending.pop_back();
            NodePlacement placement;
            placement.container = next.container;
            placement.parentFrame = next.parentFrame;
            if (!CreateNodeMaterials(*next.node) || !ImportNode(*next.node, placement))
                return false;
            // Without the parent's definition its children have nowhere to go.
            if (placement.definitionEntities.ptr)
                for (auto child = next.node->children.rbegin(); child != next.node->children.rend(); ++child)
                    pending.push_back({*child, placement.definitionEntities, placement.frame});
        }

        if (!report(85, "Zembrait processing extended kivMaterials."))
            return false;
        WriteVRayDictionaries();
        return report(95, "Zembrait finished file import.");
    } catch (...) {
        // Nothing may cross into the host; a failed import is the answer.
        return false;
    }
}

bool PackageImporter::OpenFbxScene()
{
    // Our reader neither evaluates animation nor extracts embedded media, so the import
    // options that would switch those off have nothing to switch.
    fbx::LoadResult loaded = fbx::loadFile(m_fbxPath);
    if (!loaded.ok())
        return false;
    m_scene = std::move(loaded.scene);
    m_scene->convertAxisSystem(fbx::AxisSystem::zUpRightHanded());
    m_sceneMaterialCount = std::max<std::size_t>(m_scene->materialCount(), 1);
    m_slotCount = std::max(m_sceneMaterialCount, kMinimumSlotCount);
    return true;
}

bool PackageImporter::ResetModelState()
{
    m_modelEntities = SUEntitiesRef{nullptr};
    m_firstLayer = SULayerRef{nullptr};
    std::size_t count = 0;
    SULayerRef layers[1] = {{nullptr}};
    if (!ok(SUModelGetLayers(m_model, 1, layers, &count)) || count < 1)
        return false;
    m_firstLayer = layers[0];
    return true;
}

bool PackageImporter::ReadMaterialDescription()
{
    return readMaterialDescription(materialDescriptionPath(m_fbxPath), m_slotCount, m_description);
}

bool PackageImporter::ComputeUnitScale()
{
    m_unitScale = 1.0;
    if (m_scene)
        m_unitScale = m_scene->globalSettings().systemUnit.conversionFactorTo(fbx::SystemUnit::inch());
    return true;
}

bool PackageImporter::CreateNodeMaterials(const fbx::Node &node)
{
    const std::size_t n = node.materialCount();
    m_materialHandles.assign(n, SUMaterialRef{nullptr});
    std::vector<SUMaterialRef> created;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < n; ++i) {
        const fbx::Material *fbxMaterial = node.materials[i];
        const std::string name =
            uniqueMaterialName(sketchupMaterialName(i, fbxMaterial ? fbxMaterial->name : std::string()));
        MaterialSlot *slot = i < m_description.materialSlots.size() ? &m_description.materialSlots[i] : nullptr;
        if (slot)
            slot->sketchupName = name;

        SUMaterialRef material{nullptr};
        if (!ok(SUMaterialCreate(&material)))
            continue;
        if (!ok(SUMaterialSetName(material, name.c_str()))) {
            SUMaterialRelease(&material);
            continue;
        }
        // A texture that cannot be read leaves the material untextured rather than
        // taking the node's other materials down with it.
        bool textured = false;
        if (slot && !slot->maps.empty()) {
            SUTextureRef texture{nullptr};
            if (ok(SUTextureCreateFromFile(&texture, slot->maps.front().filePath.c_str(), 1.0, 1.0))) {
                textured = ok(SUMaterialSetTexture(material, texture));
                if (!textured)
                    SUTextureRelease(&texture);
            }
        }
        if (!textured)
            SUMaterialSetColor(material, &kUntexturedColor);
        SUMaterialSetUseOpacity(material, false);
        m_materialHandles[i] = material;
        created.push_back(material);
        names.push_back(name);
    }
    if (created.empty())
        return true;
    if (!ok(SUModelAddMaterials(m_model, created.size(), created.data()))) {
        // Faces may only use materials of the model: without the add, none at all.
        for (SUMaterialRef &material : created)
            SUMaterialRelease(&material);
        std::fill(m_materialHandles.begin(), m_materialHandles.end(), SUMaterialRef{nullptr});
        return true;
    }
    for (std::size_t i = 0, k = 0; i < n; ++i) {
        if (m_materialHandles[i].ptr)
            m_nodeMaterials.push_back({m_materialHandles[i], i, names[k++]});
    }
    return true;
}

std::string PackageImporter::uniqueMaterialName(const std::string &name)
{
    // Nodes number their materials from 0 each, so two nodes may both have a
    // "kivMat00_Steel"; the V-Ray data lives under the material's name, so a later one
    // gets a numbered suffix rather than sharing it.
    std::string unique = name;
    for (int k = 2; !m_materialNames.insert(unique).second; ++k)
        unique = name + "_" + std::to_string(k);
    return unique;
}

bool PackageImporter::ImportNode(const fbx::Node &node, NodePlacement &placement)
{
    if (!report(15, "Zembrait creating SU definitions."))
        return false;
    const fbx::Mesh *mesh = node.mesh;
    placement.frame = ComputeNodeTransform(node, placement);
    if (!report(17, "Zembrait creating SU component instance."))
        return false;

    // Each call below runs only when what it needs exists; a SketchUp error leaves the
    // dependent parts of this node out and the import goes on.
    SUComponentDefinitionRef definition{nullptr};
    bool definitionInModel = false;
    if (ok(SUComponentDefinitionCreate(&definition))) {
        SUComponentDefinitionSetName(definition, node.name.c_str());
        SUComponentDefinitionSetDescription(definition, kDefinitionDescription);
        definitionInModel = ok(SUModelAddComponentDefinitions(m_model, 1, &definition));
        if (!definitionInModel)
            SUComponentDefinitionRelease(&definition);
    }
    SUEntitiesRef container = placement.container;
    if (!container.ptr) {
        SUEntitiesRef modelEntities{nullptr};
        if (ok(SUModelGetEntities(m_model, &modelEntities)))
            m_modelEntities = modelEntities;
        container = m_modelEntities;
    }
    SUComponentInstanceRef instance{nullptr};
    bool instanceInModel = false;
    if (definitionInModel && container.ptr && ok(SUComponentDefinitionCreateInstance(definition, &instance))) {
        instanceInModel = ok(SUEntitiesAddInstance(container, instance, nullptr));
        if (!instanceInModel)
            SUComponentInstanceRelease(&instance);
    }
    if (instanceInModel) {
        if (m_firstLayer.ptr)
            SUDrawingElementSetLayer(SUComponentInstanceToDrawingElement(instance), m_firstLayer);
        SUComponentInstanceSetTransform(instance, &m_instanceTransform);
    }
    SUEntitiesRef definitionEntities{nullptr};
    if (definitionInModel && !ok(SUComponentDefinitionGetEntities(definition, &definitionEntities)))
        definitionEntities = SUEntitiesRef{nullptr};
    placement.definitionEntities = definitionEntities;

    if (mesh) {
        if (!report(22, "Zembrait generating abstract geometry."))
            return false;
        SUGeometryInputRef input{nullptr};
        if (definitionEntities.ptr && !ok(SUGeometryInputCreate(&input)))
            input = SUGeometryInputRef{nullptr};
        // The input is released on every way out of the geometry steps.
        struct InputGuard
        {
            SUGeometryInputRef &input;
            ~InputGuard()
            {
                if (input.ptr)
                    SUGeometryInputRelease(&input);
            }
        } guard{input};

        SetVertices(*mesh, input);
        if (!report(30, "Zembrait loading UV and polygon info.") || !LoadUvAndPolygons(*mesh) ||
            !report(55, "Zembrait creating SU polygons.") || !AddFaces(*mesh, input) ||
            !report(80, "Zembrait filling SU entities with data."))
            return false;
        if (input.ptr)
            SUEntitiesFill(definitionEntities, input, true);
    }
    return report(83, "Zembrait geomtery processing success.");
}

fbx::Matrix4 PackageImporter::ComputeNodeTransform(const fbx::Node &node, const NodePlacement &placement)
{
    const fbx::Matrix4 geometric = node.hasAttribute() ? node.geometricTransform() : fbx::Matrix4::identity();
    const fbx::Matrix4 product = node.globalTransform() * geometric;
    if (placement.container.ptr) {
        // Inside the parent's definition, whose coordinates are ten times the parent's
        // own frame (its geometric transform included): the node's place in that frame,
        // its translation in the definition's tenfold units.
        const fbx::Matrix4 relative = placement.parentFrame.inverseAffine() * product;
        for (int i = 0; i < 16; ++i)
            m_instanceTransform.values[i] = relative.value(i);
        for (int i = 12; i < 15; ++i)
            m_instanceTransform.values[i] *= kVertexScale;
        return product;
    }
    // Vertices are stored ten times their size, so the axes carry a tenth of the unit
    // scale; the translation is in scene units and becomes inches with the unit scale,
    // so that the nodes of a centimetre or metre scene keep their relative places.
    const double s = m_unitScale / kVertexScale;
    const fbx::Matrix4 scaled = product.scaledAxes(s, s, s);
    for (int i = 0; i < 16; ++i)
        m_instanceTransform.values[i] = scaled.value(i);
    for (int i = 12; i < 15; ++i)
        m_instanceTransform.values[i] *= m_unitScale;
    return product;
}

bool PackageImporter::SetVertices(const fbx::Mesh &mesh, SUGeometryInputRef input)
{
    if (!input.ptr)
        return true;
    std::vector<SUPoint3D> points(mesh.controlPointCount());
    for (std::size_t i = 0; i < points.size(); ++i) {
        const fbx::Vec3 &c = mesh.controlPoints[i];
        points[i] = {c.x * kVertexScale, c.y * kVertexScale, c.z * kVertexScale};
    }
    SUGeometryInputSetVertices(input, points.size(), points.data());
    return true;
}

bool PackageImporter::LoadUvAndPolygons(const fbx::Mesh &mesh)
{
    if (!report(30, "Zembrait loading UV and polygon info."))
        return false;
    m_materialElement = mesh.materialElement(0);

    m_uvSets.clear();
    for (const std::string &setName : mesh.uvSetNames()) {
        const fbx::UvElement *uv = mesh.uvElement(setName);
        if (!uv)
            continue;
        if (uv->mapping == fbx::MappingMode::ByControlPoint) {
            if (!report(35, "Zembrait loading UV eByControlPoint."))
                return false;
            m_uvSets.push_back(uv);
        } else if (uv->mapping == fbx::MappingMode::ByPolygonVertex) {
            if (!report(35, "Zembrait loading UV eByPolygonVertex."))
                return false;
            m_uvSets.push_back(uv);
        }
    }
    return report(55, "Zembrait finished UV loading.");
}

SUMaterialRef PackageImporter::PolygonMaterial(std::size_t polygon) const
{
    // No material element: the node's first material, as for "all same".
    const long long index = m_materialElement ? m_materialElement->materialIndexOf(polygon) : 0;
    if (index >= 0 && static_cast<std::size_t>(index) < m_materialHandles.size())
        return m_materialHandles[static_cast<std::size_t>(index)];
    return SUMaterialRef{nullptr};
}

SUPoint2D PackageImporter::PolygonVertexUv(const fbx::Mesh &mesh, std::size_t polygonVertex) const
{
    // A later set overwrites an earlier one where it has a point: the last such set wins.
    // Without one the point is (0, 0): the faces are built all the same.
    for (auto set = m_uvSets.rbegin(); set != m_uvSets.rend(); ++set) {
        const fbx::UvElement &uv = **set;
        const std::size_t item = uv.mapping == fbx::MappingMode::ByControlPoint
                                     ? static_cast<std::size_t>(mesh.polygonVertices[polygonVertex])
                                     : polygonVertex;
        if (const fbx::Vec2 *point = uv.uvOf(item))
            return {point->x, point->y};
    }
    return {0.0, 0.0};
}

bool PackageImporter::AddFaces(const fbx::Mesh &mesh, SUGeometryInputRef input)
{
    if (!report(60, "Zembrait creating SU geometry."))
        return false;
    if (input.ptr) {
        for (std::size_t p = 0; p < mesh.polygonCount(); ++p)
            if (!AddPolygonFaces(mesh, p, input))
                return false;
    }
    return report(75, "Zembrait creating SU visibility info. ") && report(80, "Zembrait creating SU polygons.");
}

bool PackageImporter::AddPolygonFaces(const fbx::Mesh &mesh, std::size_t polygon, SUGeometryInputRef input)
{
    const int n = mesh.polygonSize(polygon);
    if (n < 3)
        return true;
    const std::size_t start = mesh.polygonStart(polygon);
    const std::size_t controlPointCount = mesh.controlPointCount();
    for (int k = 0; k < n; ++k) {
        const int c = mesh.polygonVertex(polygon, k);
        if (c < 0 || static_cast<std::size_t>(c) >= controlPointCount)
            return true; // a polygon naming no control point is dropped whole
    }
    const SUMaterialRef material = PolygonMaterial(polygon);
    auto corner = [&](int k) { return static_cast<std::size_t>(mesh.polygonVertex(polygon, k)); };

    // A face of three corners a, b, c of the polygon, its record giving the UV points
    // of the listed corners; `hidden` marks which of the three edges are inner ones.
    auto addFace = [&](const int (&corners)[3], const bool (&hidden)[3], const int *recordCorners,
                       std::size_t recordSize) {
        // A corner named twice gives a face without area, which a host may refuse.
        if (corner(corners[0]) == corner(corners[1]) || corner(corners[1]) == corner(corners[2]) ||
            corner(corners[2]) == corner(corners[0]))
            return;
        SULoopInputRef loop{nullptr};
        if (!ok(SULoopInputCreate(&loop)))
            return;
        bool built = true;
        for (int k : corners)
            built = built && ok(SULoopInputAddVertexIndex(loop, corner(k)));
        built = built && ok(SULoopInputAddVertexIndex(loop, corner(corners[0])));
        for (std::size_t e = 0; built && e < 3; ++e) {
            built = ok(SULoopInputEdgeSetSoft(loop, e, true)) && ok(SULoopInputEdgeSetSmooth(loop, e, true)) &&
                    (!hidden[e] || ok(SULoopInputEdgeSetHidden(loop, e, true)));
        }
        std::size_t face = 0;
        if (!built || !ok(SUGeometryInputAddFace(input, &loop, &face))) {
            if (loop.ptr)
                SULoopInputRelease(&loop);
            return;
        }
        if (!material.ptr)
            return;
        SUMaterialInput record{};
        record.num_uv_coords = recordSize;
        for (std::size_t k = 0; k < recordSize; ++k) {
            record.vertex_indices[k] = corner(recordCorners[k]);
            record.uv_coords[k] = PolygonVertexUv(mesh, start + static_cast<std::size_t>(recordCorners[k]));
        }
        record.material = material;
        SUGeometryInputFaceSetFrontMaterial(input, face, &record);
        if (m_description.twoSided)
            SUGeometryInputFaceSetBackMaterial(input, face, &record);
    };

    static const int quadCorners[4] = {0, 1, 2, 3};
    if (n == 3) {
        addFace({0, 1, 2}, {false, false, false}, quadCorners, 3);
        return true;
    }
    std::vector<CornerPoint> points(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        const fbx::Vec3 &c = mesh.controlPoints[corner(k)];
        points[static_cast<std::size_t>(k)] = {c.x, c.y, c.z};
    }
    if (n == 4) {
        // Both halves take their UVs from the quad's one record; the diagonal, the one
        // that lies inside the quad, is hidden.
        if (quadDiagonalCorner(points) == 0) {
            addFace({0, 1, 2}, {false, false, true}, quadCorners, 4);
            addFace({2, 3, 0}, {false, false, true}, quadCorners, 4);
        } else {
            addFace({1, 2, 3}, {false, false, true}, quadCorners, 4);
            addFace({3, 0, 1}, {false, false, true}, quadCorners, 4);
        }
        return true;
    }
    std::vector<CornerTriangle> triangles;
    if (!triangulatePolygon(points, triangles, [this] { return ProgressGoesOn(m_callback); }))
        return false;
    for (const CornerTriangle &t : triangles) {
        const int corners[3] = {t[0], t[1], t[2]};
        // An edge between neighbouring corners is the polygon's own; the others are inner.
        bool hidden[3];
        for (int e = 0; e < 3; ++e) {
            const int a = corners[e], b = corners[(e + 1) % 3];
            hidden[e] = !((b - a + n) % n == 1 || (a - b + n) % n == 1);
        }
        addFace(corners, hidden, corners, 3);
    }
    return true;
}

bool PackageImporter::QueryVRayVersion()
{
    m_vrayVersion = queryVRayVersion();
    return true;
}

bool PackageImporter::WriteVRayDictionaries()
{
    SUTypedValueRef text{nullptr}, number{nullptr};
    if (!ok(SUTypedValueCreate(&text)))
        text = SUTypedValueRef{nullptr};
    if (!ok(SUTypedValueCreate(&number)))
        number = SUTypedValueRef{nullptr};
    QueryVRayVersion();

    // Every imported node's materials get their data, each under its own SketchUp name.
    std::vector<MaterialSlot> materialSlots;
    std::vector<SUMaterialRef> handles;
    for (const NodeMaterial &m : m_nodeMaterials) {
        if (m.position >= m_sceneMaterialCount)
            continue;
        MaterialSlot slot =
            m.position < m_description.materialSlots.size() ? m_description.materialSlots[m.position] : MaterialSlot();
        slot.sketchupName = m.name;
        materialSlots.push_back(std::move(slot));
        handles.push_back(m.handle);
    }
    VRayMaterialJsonBuilder builder;
    builder.build(materialSlots, materialSlots.size(), m_vrayVersion >= kVRaySingleBrdfVersion);

    auto attach = [&](SUEntityRef entity, const char *dictionaryName, const std::vector<TextPair> &pairs,
                      bool withVersion) {
        SUAttributeDictionaryRef dictionary{nullptr};
        if (!ok(SUAttributeDictionaryCreate(&dictionary, dictionaryName)))
            return;
        for (const TextPair &pair : pairs) {
            if (text.ptr && ok(SUTypedValueSetString(text, pair.second.c_str())))
                SUAttributeDictionarySetValue(dictionary, pair.first.c_str(), text);
        }
        if (withVersion && number.ptr && ok(SUTypedValueSetInt32(number, static_cast<int32_t>(m_vrayVersion))))
            SUAttributeDictionarySetValue(dictionary, "version", number);
        if (!ok(SUEntityAddAttributeDictionary(entity, dictionary)))
            SUAttributeDictionaryRelease(&dictionary);
    };
    for (std::size_t i = 0; i < handles.size(); ++i) {
        const SUEntityRef entity = SUMaterialToEntity(handles[i]);
        if (!entity.ptr)
            continue;
        attach(entity, "VRayInfo", builder.entries()[i].infoPairs, true);
        attach(entity, "VRayPlugins", builder.entries()[i].pluginPairs, false);
    }
    builder.clear();
    if (text.ptr)
        SUTypedValueRelease(&text);
    if (number.ptr)
        SUTypedValueRelease(&number);
    return true;
}
