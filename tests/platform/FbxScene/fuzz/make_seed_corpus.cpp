// Writes the fuzzer's seed corpus: small scenes in every encoding and record width, so
// that the fuzzer starts from files that reach deep into the reader.
#include "FbxTestWriter.h"

#include <cstdio>
#include <string>

using namespace fbxtest;

// Builds two scenes in memory and saves each of them in five encodings, ten files in all, in the
// folder given as the sole argument. The cube scene gathers pivots, rotations, a second UV set,
// per-polygon materials and a child node; the other one has Z up, mixed polygon sizes and a
// property template. The folder must exist already. A file that cannot be written makes the exit
// code 1, but the remaining ones are still tried.
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];

    Scene cube;
    cube.materials = {{"Oak", "phong", {0.5, 0.3, 0.1}}, {"Steel", "lambert", {0.7, 0.7, 0.7}}};
    Node n;
    n.name = "Cube";
    n.mesh = cubeMesh();
    n.mesh->materials = MaterialAssignment{"ByPolygon", "IndexToDirect", {0, 1, 0, 1, 0, 1}};
    UvSet byPoint;
    byPoint.name = "second";
    byPoint.mapping = "ByControlPoint";
    byPoint.reference = "Direct";
    // One UV for each of the cube's eight control points: Direct reference pairs them by position,
    // so no index list is set.
    for (int i = 0; i < 8; ++i)
        byPoint.uvs.push_back({i * 0.125, 1 - i * 0.125});
    n.mesh->uvSets.push_back(byPoint);
    n.materials = {0, 1};
    n.translation = {1, 2, 3};
    n.rotation = {0, 45, 90};
    n.rotationActive = true;
    n.rotationOrder = 4;
    n.preRotation = {-90, 0, 0};
    n.rotationPivot = {0.5, 0, 0};
    n.scalingPivot = {0, 0.5, 0};
    n.geometricTranslation = {0, 0, 1};
    Node child;
    child.name = "Child";
    child.type = "Null";
    child.nullAttribute = true;
    n.children.push_back(child);
    cube.nodes.push_back(n);

    Scene polys = Scene::zUp();
    polys.unitScaleFactor = 2.54;
    Node p;
    p.name = "Polygons";
    Mesh m;
    m.controlPoints = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}};
    m.polygons = {{0, 1, 2}, {0, 2, 3, 1}, {0, 1, 4, 2, 3}};
    p.mesh = m;
    polys.nodes.push_back(p);
    // This lands in the Model template under Definitions, not among the node's own properties.
    polys.nodeTemplate = {intProperty("RotationActive", "bool", 1)};

    const struct {
        const char *name;
        WriteOptions options;
    } encodings[] = {
        {"ascii7400", {Encoding::Ascii, 7400, false}},   {"bin7400", {Encoding::Binary, 7400, false}},
        {"bin7400z", {Encoding::Binary, 7400, true}},    {"bin7500", {Encoding::Binary, 7500, false}},
        {"bin7700z", {Encoding::Binary, 7700, true}},
    };
    int written = 0;
    for (const auto &e : encodings) {
        // A true result adds 1, so two scenes in five encodings reach the 10 tested below.
        written += writeSceneFile(dir + "/cube-" + e.name + ".fbx", cube, e.options);
        written += writeSceneFile(dir + "/polygons-" + e.name + ".fbx", polys, e.options);
    }
    return written == 10 ? 0 : 1;
}
