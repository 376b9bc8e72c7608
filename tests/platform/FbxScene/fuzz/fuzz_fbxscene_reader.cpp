// libFuzzer target for the FBX reader. Beyond "no crash", it walks every scene that
// loads through the layer's guarantees (every index in range, every layer element
// covering its mapping), so the sanitizers catch a guarantee the loader failed to keep.
#include "FbxScene/FbxScene.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_map>

namespace fbx::detail {
std::string sanitizedUtf8(const std::string &bytes);
}

namespace {

volatile double sink;

// Every string that leaves the layer must be valid UTF-8 already.
void requireUtf8(const std::string &s)
{
    if (fbx::detail::sanitizedUtf8(s) != s)
        std::abort();
}

void walk(const fbx::Scene &scene)
{
    double sum = 0.0;
    // Descendants counted once for all nodes, children before parents (the scene lists
    // parents first): a per-node count would be quadratic on a deep chain.
    std::unordered_map<const fbx::Node *, std::size_t> descendants;
    for (std::size_t i = scene.nodeCount(); i-- > 0;) {
        const fbx::Node &n = scene.node(i);
        std::size_t count = 0;
        for (const fbx::Node *c : n.children)
            count += 1 + descendants[c];
        descendants[&n] = count;
    }
    if (descendants[&scene.rootNode()] + 1 != scene.nodeCount())
        std::abort();
    for (std::size_t i = 0; i < scene.nodeCount(); ++i) {
        const fbx::Node &n = scene.node(i);
        sum += n.globalTransform().value(12) + n.geometricTransform().value(0);
        requireUtf8(n.name);
        sum += static_cast<double>(descendants[&n] + n.name.size());
        for (const fbx::Node *c : n.children)
            sum += c->parent == &n ? 1.0 : 0.0;
        for (std::size_t k = 0; k < n.materialCount(); ++k)
            sum += static_cast<double>(n.material(static_cast<long long>(k))->name.size());
        if (const fbx::Mesh *m = n.mesh) {
            for (const fbx::MaterialElement &e : m->materialElements)
                for (std::size_t p = 0; p < m->polygonCount(); ++p)
                    sum += n.material(e.materialIndexOf(p)) ? 1.0 : 0.0;
        }
    }
    for (std::size_t i = 0; i < scene.meshCount(); ++i) {
        const fbx::Mesh &m = scene.mesh(i);
        requireUtf8(m.name);
        for (std::size_t p = 0; p < m.polygonCount(); ++p)
            for (int k = 0; k < m.polygonSize(p); ++k)
                sum += m.controlPoints[static_cast<std::size_t>(m.polygonVertex(p, k))].x;
        for (const fbx::UvElement &uv : m.uvElements) {
            requireUtf8(uv.name);
            const std::size_t items = std::max(m.mappedItemCount(uv.mapping), uv.itemCount()) + 1;
            for (std::size_t item = 0; item < items; ++item)
                if (const fbx::Vec2 *point = uv.uvOf(item))
                    sum += point->x + point->y;
            const fbx::UvElement *byName = m.uvElement(uv.name);
            sum += byName ? 1.0 : 0.0;
        }
    }
    for (const std::string &warning : scene.warnings())
        requireUtf8(warning);
    for (std::size_t i = 0; i < scene.materialCount(); ++i) {
        requireUtf8(scene.material(i).name);
        requireUtf8(scene.material(i).shadingModel);
        sum += static_cast<double>(scene.material(i).name.size());
    }
    sink = sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fbx::LoadOptions options;
    options.maxArrayBytes = 16u << 20;
    options.maxTotalArrayBytes = 64u << 20;
    options.maxRecords = 1u << 20;
    fbx::LoadResult r = fbx::loadMemory(data, size, options);
    if (!r.ok()) {
        requireUtf8(r.error.description());
        sink = static_cast<double>(r.error.description().size());
        return 0;
    }
    walk(*r.scene);
    r.scene->convertAxisSystem(fbx::AxisSystem::zUpRightHanded());
    walk(*r.scene);
    return 0;
}
