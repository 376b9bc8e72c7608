#pragma once

// Imports one package (FBX scene, material description, texture folders) into the
// SketchUp model that the conversion created: every node of the scene becomes one
// component definition with one instance (a direct child of the root in the model, a
// deeper node inside its parent's definition), its mesh the definition's faces with
// UVs and materials; the materials then get their V-Ray data.

#include "MaterialDescription.h"
#include "SketchUpApi.h"

#include <FbxScene/FbxScene.h>

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

class SketchUpPluginProgressCallback;

class PackageImporter
{
public:
    explicit PackageImporter(SUModelRef model);
    ~PackageImporter();
    PackageImporter(const PackageImporter &) = delete;
    PackageImporter &operator=(const PackageImporter &) = delete;

    // True when the whole package went into the model. Cancelling, an unreadable FBX
    // file or description, or an exception inside the import answer false; SketchUp
    // errors only skip the calls that depend on them.
    bool ImportPackage(const std::string &packagePath, const std::string &outputPath,
                       SketchUpPluginProgressCallback *callback);

private:
    bool OpenFbxScene();
    bool ResetModelState();
    bool ReadMaterialDescription();
    bool ComputeUnitScale();
    bool CreateNodeMaterials(const fbx::Node &node);
    // Where one node's instance goes, and what the walk learns from it for the node's
    // children.
    struct NodePlacement
    {
        SUEntitiesRef container{nullptr};          // the parent's definition entities; null: the model's
        fbx::Matrix4 parentFrame;                  // the parent's global frame (with its geometric transform)
        SUEntitiesRef definitionEntities{nullptr}; // out: this node's definition entities
        fbx::Matrix4 frame;                        // out: this node's global frame
    };
    bool ImportNode(const fbx::Node &node, NodePlacement &placement);
    bool QueryVRayVersion();
    bool WriteVRayDictionaries();

    // Sets the instance transformation; answers the node's global frame.
    fbx::Matrix4 ComputeNodeTransform(const fbx::Node &node, const NodePlacement &placement);
    bool SetVertices(const fbx::Mesh &mesh, SUGeometryInputRef input);
    bool LoadUvAndPolygons(const fbx::Mesh &mesh);
    bool AddFaces(const fbx::Mesh &mesh, SUGeometryInputRef input);
    // False only when the user cancelled during a large polygon.
    bool AddPolygonFaces(const fbx::Mesh &mesh, std::size_t polygon, SUGeometryInputRef input);
    SUMaterialRef PolygonMaterial(std::size_t polygon) const;
    SUPoint2D PolygonVertexUv(const fbx::Mesh &mesh, std::size_t polygonVertex) const;

    bool report(double percent, const char *text);
    std::string uniqueMaterialName(const std::string &name);

    // A material of an imported node that gets V-Ray data: its handle, position among
    // the node's materials, and SketchUp name.
    struct NodeMaterial
    {
        SUMaterialRef handle;
        std::size_t position;
        std::string name;
    };

    SUModelRef m_model;
    SUEntitiesRef m_modelEntities{nullptr};
    SULayerRef m_firstLayer{nullptr};
    SketchUpPluginProgressCallback *m_callback = nullptr;
    std::string m_fbxPath;

    std::unique_ptr<fbx::Scene> m_scene;
    std::size_t m_sceneMaterialCount = 1;
    std::size_t m_slotCount = 10;
    double m_unitScale = 1.0;
    SUTransformation m_instanceTransform{};

    // What the current node's polygons are made from: its UV sets that give points, in
    // set order, and its material element. A polygon vertex's point and a polygon's
    // material are looked up when its faces are made, so a large mesh needs no arrays
    // of them.
    std::vector<const fbx::UvElement *> m_uvSets;
    const fbx::MaterialElement *m_materialElement = nullptr;
    std::vector<SUMaterialRef> m_materialHandles; // current node, in its material order

    MaterialDescription m_description;
    std::vector<NodeMaterial> m_nodeMaterials; // every node's, in import order
    std::unordered_set<std::string> m_materialNames; // every SketchUp name given so far
    double m_vrayVersion = 0;
};
