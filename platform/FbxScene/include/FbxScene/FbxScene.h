// The FBX scene layer: a reader of FBX 7.x files (7100 to 7700, binary and ASCII) that
// parses a file once into the plain structures below.
//
// After a successful load every index in the scene is in range and every string is
// valid UTF-8: polygon vertices name existing control points (a polygon that names
// another is left out, and noted in Scene::warnings()), and UV index arrays name
// existing UV entries or -1, so code that walks the scene does not check again. The one index the loader cannot check is a
// polygon's material index, which counts into the materials of the node that shows the
// mesh (one mesh may be shown by several nodes); Node::material() answers null for an
// index outside them.
//
// A failure is a LoadError with a description (what went wrong and where in the file);
// no exception leaves this layer.
#pragma once

#include "FbxScene/FbxMath.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fbx {

// ---------------------------------------------------------------------------------
// Units and axes

// The length of one scene unit. FBX files store it as "UnitScaleFactor", in centimetres.
struct SystemUnit {
    double centimetres = 1.0;

    static SystemUnit centimetre() { return {1.0}; }
    static SystemUnit millimetre() { return {0.1}; }
    static SystemUnit metre() { return {100.0}; }
    static SystemUnit inch() { return {2.54}; }
    static SystemUnit foot() { return {30.48}; }

    // The factor that turns a length in this unit into a length in `target`.
    double conversionFactorTo(const SystemUnit &target) const { return centimetres / target.centimetres; }
};

enum class Axis { X = 0, Y = 1, Z = 2 };

struct SignedAxis {
    Axis axis = Axis::Y;
    int sign = 1; // +1 or -1
};

// Which of the two axes left beside the up axis is the front axis: even names the
// first of them in X, Y, Z order, odd the second (up Y, odd: front Z).
enum class FrontParity { Even, Odd };
enum class Handedness { Right, Left };

// An axis system as FBX files spell it: "UpAxis"/"UpAxisSign", "FrontAxis"/
// "FrontAxisSign" and "CoordAxis"/"CoordAxisSign" (the coordinate or right axis).
struct AxisSystem {
    SignedAxis up{Axis::Y, 1};
    SignedAxis front{Axis::Z, 1};
    SignedAxis coord{Axis::X, 1};

    // Builds the system from its up vector, front parity and sign, and handedness.
    static AxisSystem fromUpFront(SignedAxis up, FrontParity parity, int frontSign, Handedness handedness);
    static AxisSystem yUpRightHanded() { return {}; }
    // Z up, front -Y (minus odd parity), right-handed.
    static AxisSystem zUpRightHanded();

    Handedness handedness() const;
    // The matrix that takes coordinates in this system to coordinates in `target`,
    // keeping what is up, front and right.
    Matrix4 conversionTo(const AxisSystem &target) const;
    bool operator==(const AxisSystem &o) const;
    bool operator!=(const AxisSystem &o) const { return !(*this == o); }
};

struct GlobalSettings {
    SystemUnit systemUnit;          // "UnitScaleFactor"
    SystemUnit originalSystemUnit;  // "OriginalUnitScaleFactor" (the unit before export)
    AxisSystem axisSystem;          // the axes of the scene's coordinates (after any conversion)
    AxisSystem fileAxisSystem;      // the axes the file was written in
};

// ---------------------------------------------------------------------------------
// Layer elements of a mesh, with their mapping and reference modes as FBX files spell
// them in "MappingInformationType" and "ReferenceInformationType".

enum class MappingMode {
    None,            // "NoMappingInformation", or none given
    ByControlPoint,  // "ByControlPoint", "ByVertice", "ByVertex"
    ByPolygonVertex, // "ByPolygonVertex"
    ByPolygon,       // "ByPolygon"
    ByEdge,          // "ByEdge"
    AllSame          // "AllSame"
};

enum class ReferenceMode {
    Direct,       // "Direct"
    Index,        // "Index" (older spelling of an index array)
    IndexToDirect // "IndexToDirect"
};

const char *mappingModeName(MappingMode mode);
const char *referenceModeName(ReferenceMode mode);

// One UV set ("LayerElementUV"). When the reference mode is Direct, entry i of the
// direct array belongs to mapped item i; otherwise entry i of the index array names
// the direct array entry of item i. Guaranteed: every index is -1 (no UV) or lies
// inside the direct array. Exporters may write fewer entries than there are mapped
// items; the items beyond them have no UV.
struct UvElement {
    std::string name;
    int layerIndex = 0;
    MappingMode mapping = MappingMode::None;
    ReferenceMode reference = ReferenceMode::Direct;
    std::vector<Vec2> directArray;
    std::vector<int> indexArray;

    bool indexed() const { return reference != ReferenceMode::Direct; }
    // The UV of mapped item `item`, or null when the item has none: it lies beyond the
    // entries, or its index is -1.
    const Vec2 *uvOf(std::size_t item) const
    {
        if (item >= itemCount())
            return nullptr;
        if (!indexed())
            return &directArray[item];
        const int index = indexArray[item];
        return index < 0 ? nullptr : &directArray[static_cast<std::size_t>(index)];
    }
    // Entries that mapped items may be looked up for: the index array's count when
    // indexed, the direct array's count otherwise.
    std::size_t itemCount() const { return indexed() ? indexArray.size() : directArray.size(); }
};

// The material assignment of a mesh ("LayerElementMaterial"). The index array holds
// material indices into the materials of the node that shows the mesh; for ByPolygon,
// a polygon beyond its entries has no material. AllSame means material 0 for every
// polygon, whatever the array holds.
struct MaterialElement {
    int layerIndex = 0;
    MappingMode mapping = MappingMode::None;
    ReferenceMode reference = ReferenceMode::IndexToDirect;
    std::vector<int> indexArray;

    // The material index of polygon `polygon` (0 for AllSame and for mappings that do
    // not go by polygon, -1 for a polygon beyond the entries); may lie outside the
    // node's materials.
    int materialIndexOf(std::size_t polygon) const;
};

struct Mesh {
    std::int64_t id = 0;
    std::string name;
    std::vector<Vec3> controlPoints;
    // Control point index of every polygon vertex, polygon after polygon.
    std::vector<int> polygonVertices;
    // Polygon p uses polygonVertices[polygonStarts[p] .. polygonStarts[p + 1]);
    // polygonStarts has polygonCount() + 1 entries. Every polygon has at least one vertex.
    std::vector<std::size_t> polygonStarts{0};
    std::size_t edgeCount = 0;
    std::vector<UvElement> uvElements;             // in layer order
    std::vector<MaterialElement> materialElements; // in layer order

    std::size_t controlPointCount() const { return controlPoints.size(); }
    std::size_t polygonCount() const { return polygonStarts.size() - 1; }
    std::size_t polygonVertexCount() const { return polygonVertices.size(); }
    std::size_t polygonStart(std::size_t polygon) const { return polygonStarts[polygon]; }
    int polygonSize(std::size_t polygon) const
    {
        return static_cast<int>(polygonStarts[polygon + 1] - polygonStarts[polygon]);
    }
    int polygonVertex(std::size_t polygon, int k) const
    {
        return polygonVertices[polygonStarts[polygon] + static_cast<std::size_t>(k)];
    }

    // The items a layer element of this mapping has one entry for: control points,
    // polygon vertices, polygons or edges; 1 for AllSame, 0 for None.
    std::size_t mappedItemCount(MappingMode mapping) const;

    std::vector<std::string> uvSetNames() const;
    const UvElement *uvElement(const std::string &setName) const; // null when absent
    const MaterialElement *materialElement(std::size_t i) const;  // null when absent
};

struct Material {
    std::int64_t id = 0;
    std::string name;
    std::string shadingModel; // "ShadingModel", e.g. "phong" or "lambert"
};

// ---------------------------------------------------------------------------------
// Nodes

enum class AttributeType { None, Mesh, Null, Camera, Light, Skeleton, Other };

// How a node takes over its parent's transform ("InheritType"), with the parent's global
// rotation R and scaling S and the node's own r and s: RSrs is the plain product
// parent * local; RrSs applies the parent's scaling after the node's rotation; Rrs
// leaves out the parent's own "Lcl Scaling". They differ only below a scaled parent.
enum class InheritType { RrSs = 0, RSrs = 1, Rrs = 2 };

// A node's transform properties as the file gives them (template defaults applied).
struct NodeTransform {
    Vec3 translation;                  // "Lcl Translation"
    Vec3 rotation;                     // "Lcl Rotation", degrees
    Vec3 scaling{1.0, 1.0, 1.0};       // "Lcl Scaling"
    RotationOrder rotationOrder = RotationOrder::XYZ; // "RotationOrder"
    bool rotationActive = false;       // "RotationActive": enables order and pre/post rotation
    Vec3 preRotation;                  // "PreRotation", degrees, XYZ
    Vec3 postRotation;                 // "PostRotation", degrees, XYZ
    bool rotationSpaceForLimitOnly = false; // "RotationSpaceForLimitOnly": order, pre/post rotation only for limits
    Vec3 rotationOffset;               // "RotationOffset"
    Vec3 rotationPivot;                // "RotationPivot"
    Vec3 scalingOffset;                // "ScalingOffset"
    Vec3 scalingPivot;                 // "ScalingPivot"
    Vec3 geometricTranslation;         // "GeometricTranslation"
    Vec3 geometricRotation;            // "GeometricRotation", degrees, XYZ
    Vec3 geometricScaling{1.0, 1.0, 1.0}; // "GeometricScaling"
    InheritType inheritType = InheritType::RrSs; // "InheritType"

    // T * Roff * Rp * Rpre * R * Rpost^-1 * Rp^-1 * Soff * Sp * S * Sp^-1
    Matrix4 localMatrix() const;
    // Rpre * R * Rpost^-1, the rotation of localMatrix().
    Matrix4 rotationMatrix() const;
    // T * R * S of the geometric values: applies to the node's own geometry only.
    Matrix4 geometricMatrix() const;
};

class Scene;

struct Node {
    std::int64_t id = 0;               // 0 for the root
    std::string name;
    const Node *parent = nullptr;      // null only for the root
    std::vector<const Node *> children; // in connection order
    AttributeType attributeType = AttributeType::None;
    const Mesh *mesh = nullptr;        // set when attributeType is Mesh
    std::vector<const Material *> materials; // in connection order
    NodeTransform transform;

    bool isRoot() const { return parent == nullptr; }
    bool hasAttribute() const { return attributeType != AttributeType::None; }
    std::size_t childCount() const { return children.size(); }
    // Children, grandchildren and so on.
    std::size_t descendantCount() const;
    std::size_t materialCount() const { return materials.size(); }
    // Null when `index` lies outside the node's materials.
    const Material *material(long long index) const;

    Matrix4 localTransform() const { return transform.localMatrix(); }
    Matrix4 geometricTransform() const { return transform.geometricMatrix(); }
    // The local transform placed in the parent's global one as the inherit type says,
    // with the root's transform holding the axis conversion.
    const Matrix4 &globalTransform() const { return global_; }

private:
    friend class Scene;
    friend struct SceneBuilder;
    Matrix4 global_;
};

// ---------------------------------------------------------------------------------
// Scene

class Scene
{
public:
    Scene();
    ~Scene();
    Scene(const Scene &) = delete;
    Scene &operator=(const Scene &) = delete;

    int fileVersion() const { return fileVersion_; } // e.g. 7400
    bool fileIsBinary() const { return fileIsBinary_; }

    const Node &rootNode() const { return *nodes_.front(); }
    // Every node, the root first, parents before their children.
    std::size_t nodeCount() const { return nodes_.size(); }
    const Node &node(std::size_t i) const { return *nodes_[i]; }

    std::size_t meshCount() const { return meshes_.size(); }
    const Mesh &mesh(std::size_t i) const { return *meshes_[i]; }
    // Every surface material of the file, in file order.
    std::size_t materialCount() const { return materials_.size(); }
    const Material &material(std::size_t i) const { return *materials_[i]; }

    const GlobalSettings &globalSettings() const { return settings_; }

    // What the load left out of the file and where, one text each: a polygon that
    // names a control point its mesh does not have.
    const std::vector<std::string> &warnings() const { return warnings_; }

    // Re-expresses every global transform in `target`: the root's transform becomes the
    // conversion from the scene's current axes, and nodes' local properties stay as read.
    // Geometry is not touched. Converting to the scene's own system changes nothing.
    void convertAxisSystem(const AxisSystem &target);

private:
    friend struct SceneBuilder;
    void updateGlobalTransforms();

    int fileVersion_ = 0;
    bool fileIsBinary_ = false;
    GlobalSettings settings_;
    std::vector<std::unique_ptr<Node>> nodes_;
    std::vector<std::unique_ptr<Mesh>> meshes_;
    std::vector<std::unique_ptr<Material>> materials_;
    std::vector<std::string> warnings_;
};

// ---------------------------------------------------------------------------------
// Loading

// The memory that the arrays of one file may take together: a quarter of this
// machine's physical memory, at most 2 GiB (2 GiB where the system does not tell).
std::uint64_t defaultArrayMemoryBudget();

// Bounds for reading downloaded files; a file beyond them fails with a description.
struct LoadOptions {
    std::uint64_t maxFileBytes = 1ull << 30;        // 1 GiB
    int maxNestingDepth = 64;                        // nested records or blocks
    std::uint64_t maxArrayBytes = 512ull << 20;      // one array, after inflating
    // All arrays of the file together. A binary array's element count fixes its size
    // before it is read or inflated, so the sizes the arrays declare are summed as they
    // come, and the array that would pass the budget is refused before it takes any
    // memory; a compressed array must then inflate to exactly its declared size.
    std::uint64_t maxTotalArrayBytes = defaultArrayMemoryBudget();
    std::uint64_t maxRecords = 1ull << 24;           // records and their single values together
};

struct LoadError {
    std::string what;  // e.g. "the array's inflated size does not match its element count"
    std::string where; // e.g. "byte 1234, in Objects > Geometry > Vertices" or "line 42, ..."

    std::string description() const { return where.empty() ? what : what + " (" + where + ")"; }
};

class LoadResult
{
public:
    bool ok() const { return scene != nullptr; }
    std::unique_ptr<Scene> scene; // set on success
    LoadError error;              // set on failure
};

LoadResult loadFile(const std::string &path, const LoadOptions &options = {});
LoadResult loadMemory(const void *data, std::size_t size, const LoadOptions &options = {});

} // namespace fbx
