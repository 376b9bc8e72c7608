// A writer of FBX 7.x files for tests: build a scene in code, write it as ASCII or
// binary (32-bit records before 7500, 64-bit from 7500, arrays plain or compressed).
// It is written independently of the reader in platform/FbxScene and shares no code
// with it, so a round trip through both checks each against the other.
//
// Two levels:
//  - Scene -> writeScene(): nodes with transforms, meshes with polygons, UV sets
//    and material assignments spelled as FBX files spell them, materials.
//  - Record -> writeRecords(): the raw record tree, for files that scenes cannot
//    express (damaged ones, odd nesting).
// Plain C++17 and zlib; link the CMake target fbxscene_testwriter.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fbxtest {

using Vec2 = std::array<double, 2>;
using Vec3 = std::array<double, 3>;

// ---------------------------------------------------------------------------------
// Records

struct Property {
    // FBX type codes: 'C' bool, 'Z' int8, 'B' uint8, 'Y' int16, 'I' int32, 'L' int64,
    // 'F' float, 'D' double, 'S' text, 'R' raw bytes, arrays 'b' (booleans), 'c' (bytes),
    // 'i', 'l', 'f', 'd'.
    char type = 'I';
    std::int64_t i = 0;
    double d = 0.0;
    std::string s;
    std::vector<std::int64_t> ints;
    std::vector<double> reals;

    static Property boolean(bool v);
    static Property int16(std::int16_t v);
    static Property int32(std::int32_t v);
    static Property int64(std::int64_t v);
    static Property real32(float v);
    static Property real(double v);
    static Property text(std::string v);
    static Property raw(std::string bytes);
    static Property bytes(std::vector<std::int64_t> v);
    static Property int8(std::int8_t v);
    static Property uint8(std::uint8_t v);
    static Property byteArray(std::vector<std::int64_t> v);
    static Property int32s(std::vector<std::int64_t> v);
    static Property int64s(std::vector<std::int64_t> v);
    static Property real32s(std::vector<double> v);
    static Property reals64(std::vector<double> v);
};

struct Record {
    std::string name;
    std::vector<Property> properties;
    std::vector<Record> children;

    Record() = default;
    Record(std::string n, std::vector<Property> props = {}, std::vector<Record> kids = {})
        : name(std::move(n)), properties(std::move(props)), children(std::move(kids)) {}
    Record &add(Record child)
    {
        children.push_back(std::move(child));
        return children.back();
    }
};

// An object's name as binary files store it: "Name\0\1Class". The ASCII writer turns
// it into "Class::Name".
std::string objectName(const std::string &name, const std::string &cls);

// Property records of a "Properties70" block.
Record vectorProperty(const std::string &name, const std::string &type, const Vec3 &v);
Record intProperty(const std::string &name, const std::string &type, int v);
Record realProperty(const std::string &name, double v);

enum class Encoding { Ascii, Binary };

struct WriteOptions {
    Encoding encoding = Encoding::Binary;
    int version = 7400;
    bool compressArrays = false; // binary only: arrays as zlib streams
    int compressionLevel = 9;    // zlib's, 1 (fastest) to 9 (smallest)
};

std::string writeRecords(const std::vector<Record> &topLevel, const WriteOptions &options);

// ---------------------------------------------------------------------------------
// Scenes

struct UvSet {
    std::string name = "UVMap";
    std::string mapping = "ByPolygonVertex"; // as the file spells it
    std::string reference = "IndexToDirect";
    std::vector<Vec2> uvs;
    std::vector<int> indices; // written when not empty or when the reference is not "Direct"
};

struct MaterialAssignment {
    std::string mapping = "AllSame";
    std::string reference = "IndexToDirect";
    std::vector<int> indices{0};
};

struct Mesh {
    std::string name = "Mesh";
    std::vector<Vec3> controlPoints;
    std::vector<std::vector<int>> polygons;
    std::vector<UvSet> uvSets; // layer 0, 1, ...
    std::optional<MaterialAssignment> materials;
    // One normal per polygon vertex ("ByPolygonVertex", "Direct") in layer 0, written
    // when not empty.
    std::vector<Vec3> normals;
};

// Every property equal to its FBX default is left out of the file, so a template in
// the Definitions section (Scene::nodeTemplate) can supply it.
struct Node {
    std::string name = "Node";
    std::string type = "Mesh"; // the Model's class: "Mesh", "Null", ...
    Vec3 translation{0, 0, 0};
    Vec3 rotation{0, 0, 0};
    Vec3 scaling{1, 1, 1};
    int rotationOrder = 0; // 0 XYZ .. 5 ZYX, 6 spheric
    bool rotationActive = false;
    Vec3 preRotation{0, 0, 0};
    Vec3 postRotation{0, 0, 0};
    Vec3 rotationOffset{0, 0, 0};
    Vec3 rotationPivot{0, 0, 0};
    Vec3 scalingOffset{0, 0, 0};
    Vec3 scalingPivot{0, 0, 0};
    Vec3 geometricTranslation{0, 0, 0};
    Vec3 geometricRotation{0, 0, 0};
    Vec3 geometricScaling{1, 1, 1};
    int inheritType = 0; // "InheritType": 0 RrSs (the default), 1 RSrs, 2 Rrs
    bool rotationSpaceForLimitOnly = false;
    // "P" records added after the node's own, as some exporters repeat a property.
    std::vector<Record> extraProperties;
    bool nullAttribute = false; // a "Null" node attribute instead of a mesh
    std::optional<Mesh> mesh;
    std::vector<int> materials; // indices into Scene::materials, in order
    std::vector<Node> children;
};

struct Material {
    std::string name = "Material";
    std::string shadingModel = "phong";
    Vec3 diffuse{0.8, 0.8, 0.8};
};

struct Scene {
    double unitScaleFactor = 1.0; // centimetres per unit: 1 cm, 2.54 inch, 100 m
    int upAxis = 1, upAxisSign = 1;
    int frontAxis = 2, frontAxisSign = 1;
    int coordAxis = 0, coordAxisSign = 1;
    std::vector<Material> materials;
    std::vector<Node> nodes; // the children of the root
    // "P" records of the "FbxNode" property template (see vectorProperty and friends).
    std::vector<Record> nodeTemplate;

    static Scene zUp(); // Z up, front -Y, right-handed
};

std::vector<Record> sceneRecords(const Scene &scene, int version);
std::string writeScene(const Scene &scene, const WriteOptions &options);
bool writeSceneFile(const std::string &path, const Scene &scene, const WriteOptions &options);
bool writeBytes(const std::string &path, const std::string &bytes);

// A cube of edge 2 * half around the origin: 8 control points, 6 quads, one UV set
// mapped by polygon vertex with an index array.
Mesh cubeMesh(double half = 1.0, const std::string &name = "Cube");

// A flat grid of columns x rows unit quads in the XY plane, with a normal (0, 0, 1) for
// every polygon vertex, as exporters write flat walls and floors.
Mesh flatGridMesh(int columns, int rows, const std::string &name = "Grid");

} // namespace fbxtest
