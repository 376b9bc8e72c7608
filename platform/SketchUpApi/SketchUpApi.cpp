// The objects behind the handles. Every object registers itself while it lives, so a
// handle is checked against the registry (by address and by a serial number, which a
// later object at the same address does not share) before it is used.
#include "SketchUpApi.h"

#include "SkpDocument.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace {

// ---- registry, call counts and the fault switch ---------------------------------------

enum class Kind { Model, Layer, Entities, Definition, Instance, GeometryInput, LoopInput, Material,
                  Texture, Dictionary, TypedValue };

struct Object;

struct Registry {
  std::unordered_map<const Object*, uint64_t> live;  // object -> serial
  uint64_t nextSerial = 1;
  int initializeDepth = 0;

  std::vector<std::pair<std::string, size_t>> calls;  // per operation slot: name, count
  std::unordered_map<std::string, size_t> callIndex;  // name -> slot
  std::vector<size_t> calledSinceReset;               // slots, in first-call order
  std::string faultOperation;
  size_t faultAtCall = 0;  // call count of faultOperation at which to fail; 0 = off
  std::string summary;
};

Registry& registry() {
  static Registry* instance = new Registry;  // never destroyed: objects may outlive statics
  return *instance;
}

struct Object {
  explicit Object(Kind k) : kind(k), serial(registry().nextSerial++) { registry().live[this] = serial; }
  virtual ~Object() { registry().live.erase(this); }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  const Kind kind;
  const uint64_t serial;
};

bool alive(const Object* object, uint64_t serial) {
  const auto it = registry().live.find(object);
  return it != registry().live.end() && it->second == serial;
}

// The slot of an operation in the call counts, made on its first call; each operation
// keeps its slot in a static, so counting a call costs no lookup.
size_t operationSlot(const char* operation) {
  Registry& r = registry();
  auto [it, added] = r.callIndex.emplace(operation, r.calls.size());
  if (added) r.calls.emplace_back(operation, 0);
  return it->second;
}

// Counts the call; answers an error when the library is not initialised or the fault
// switch names this call.
size_t countCall(size_t slot) {
  Registry& r = registry();
  const size_t count = ++r.calls[slot].second;
  if (count == 1) r.calledSinceReset.push_back(slot);
  return count;
}

SUResult enter(size_t slot, bool needsInitialize = true) {
  Registry& r = registry();
  const auto& call = r.calls[slot];
  const size_t count = countCall(slot);
  if (r.faultAtCall != 0 && count == r.faultAtCall && r.faultOperation == call.first) {
    r.faultAtCall = 0;
    return SU_ERROR_FAULT_INJECTED;
  }
  if (needsInitialize && r.initializeDepth <= 0) return SU_ERROR_NOT_INITIALIZED;
  return SU_ERROR_NONE;
}

void count(size_t slot) { countCall(slot); }

// SUTestReset forgets the counts, not the slots: a slot's count restarts at zero.
#define SU_SLOT(name) []() { static const size_t slot = operationSlot(name); return slot; }()

#define SU_ENTER(name)                                           \
  do {                                                           \
    if (SUResult entered = enter(SU_SLOT(name))) return entered; \
  } while (0)

// ---- the objects ---------------------------------------------------------------------

struct Model;
struct Definition;
struct Material;

struct Layer : Object {
  Layer() : Object(Kind::Layer) {}
  std::string name;
  Model* model = nullptr;
};

struct MaterialUse {
  Material* material = nullptr;  // null: no material on that side
  uint64_t serial = 0;
  size_t uvCount = 0;
  SUPoint2D uv[4]{};
  size_t vertex[4]{};
};

bool sameUse(const MaterialUse& a, const MaterialUse& b) {
  if (a.material != b.material || a.serial != b.serial || a.uvCount != b.uvCount) return false;
  for (size_t k = 0; k < a.uvCount; ++k)
    if (a.vertex[k] != b.vertex[k] || a.uv[k].x != b.uv[k].x || a.uv[k].y != b.uv[k].y) return false;
  return true;
}

constexpr size_t kNoUse = SIZE_MAX;

// Faces keep their loops in one shared array and their materials in another, so a large
// mesh costs no allocation per face.
struct FaceInput {
  size_t loopBegin = 0, loopSize = 0;
  size_t front = kNoUse, back = kNoUse;  // index into GeometryInput::uses
};

struct GeometryInput : Object {
  GeometryInput() : Object(Kind::GeometryInput) {}
  std::vector<SUPoint3D> vertices;
  std::vector<size_t> loopVertices;
  std::vector<uint8_t> loopEdgeFlags;  // per loop vertex: the edge that starts there
  std::vector<FaceInput> faces;
  std::vector<MaterialUse> uses;
};

struct LoopInput : Object {
  LoopInput() : Object(Kind::LoopInput) {}
  std::vector<size_t> indices;
  std::vector<uint8_t> edgeFlags;
};

struct Instance;

struct PointKey {
  uint64_t x, y, z;
  bool operator==(const PointKey& o) const { return x == o.x && y == o.y && z == o.z; }
};
uint64_t mix(uint64_t v) {  // a full-avalanche mix, so nearby grid points spread over buckets
  v ^= v >> 30;
  v *= 0xBF58476D1CE4E5B9ull;
  v ^= v >> 27;
  v *= 0x94D049BB133111EBull;
  return v ^ (v >> 31);
}
struct PointKeyHash {
  size_t operator()(const PointKey& k) const { return static_cast<size_t>(mix(k.x ^ mix(k.y ^ mix(k.z)))); }
};
PointKey keyOf(const SUPoint3D& p) {
  const auto bits = [](double v) {
    if (v == 0) v = 0;  // -0 and 0 are one position
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
  };
  return PointKey{bits(p.x), bits(p.y), bits(p.z)};
}

struct Entities : Object {
  Entities() : Object(Kind::Entities) {}
  Model* model = nullptr;            // set for a model's own entities
  Definition* definition = nullptr;  // set for a definition's entities
  Model* owningModel() const;

  std::vector<std::unique_ptr<Instance>> instances;
  // Geometry as it is saved: face materials are indices into the model's materials, which
  // only grow, and the edges stay sorted by their ends. data.instances stays empty.
  skp::Entities data;
  std::unordered_map<PointKey, size_t, PointKeyHash> weldIndex;
};

struct Definition : Object {
  Definition() : Object(Kind::Definition) {
    entities = std::make_unique<Entities>();
    entities->definition = this;
  }
  std::string name, description;
  std::unique_ptr<Entities> entities;
  Model* model = nullptr;
};

struct Instance : Object {
  Instance() : Object(Kind::Instance) {}
  Definition* definition = nullptr;
  uint64_t definitionSerial = 0;
  std::string name;
  Layer* layer = nullptr;
  SUTransformation transform{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  Entities* container = nullptr;
};

struct Texture : Object {
  Texture() : Object(Kind::Texture) {}
  std::string file;
  double sScale = 1, tScale = 1;
  Material* material = nullptr;
};

struct TypedValue : Object {
  TypedValue() : Object(Kind::TypedValue) {}
  SUTypedValueType type = SUTypedValueType_Empty;
  int32_t int32 = 0;
  std::string text;
};

struct Dictionary : Object {
  Dictionary() : Object(Kind::Dictionary) {}
  skp::AttributeDictionary data;
  Object* entity = nullptr;
};

struct Material : Object {
  Material() : Object(Kind::Material) {}
  std::string name;
  SUColor color{0, 0, 0, 255};
  bool useOpacity = true;
  std::unique_ptr<Texture> texture;
  std::vector<std::unique_ptr<Dictionary>> dictionaries;
  Model* model = nullptr;
  size_t indexInModel = 0;
};

struct Model : Object {
  Model() : Object(Kind::Model) {
    auto layer = std::make_unique<Layer>();
    layer->name = "Layer0";
    layer->model = this;
    layers.push_back(std::move(layer));
    entities = std::make_unique<Entities>();
    entities->model = this;
  }
  ~Model() override {
    // Instances refer to definitions: drop them before the definitions they use.
    entities.reset();
    for (auto& definition : definitions) definition->entities.reset();
  }
  std::vector<std::unique_ptr<Layer>> layers;
  std::unique_ptr<Entities> entities;
  std::vector<std::unique_ptr<Definition>> definitions;
  std::vector<std::unique_ptr<Material>> materials;
};

Model* Entities::owningModel() const { return model ? model : definition ? definition->model : nullptr; }

template <class T>
constexpr Kind kindOf();
template <> constexpr Kind kindOf<Model>() { return Kind::Model; }
template <> constexpr Kind kindOf<Layer>() { return Kind::Layer; }
template <> constexpr Kind kindOf<Entities>() { return Kind::Entities; }
template <> constexpr Kind kindOf<Definition>() { return Kind::Definition; }
template <> constexpr Kind kindOf<Instance>() { return Kind::Instance; }
template <> constexpr Kind kindOf<GeometryInput>() { return Kind::GeometryInput; }
template <> constexpr Kind kindOf<LoopInput>() { return Kind::LoopInput; }
template <> constexpr Kind kindOf<Material>() { return Kind::Material; }
template <> constexpr Kind kindOf<Texture>() { return Kind::Texture; }
template <> constexpr Kind kindOf<Dictionary>() { return Kind::Dictionary; }
template <> constexpr Kind kindOf<TypedValue>() { return Kind::TypedValue; }

// The live object of kind T behind a handle, or null.
template <class T>
T* get(const void* ptr) {
  const Object* object = static_cast<const Object*>(ptr);
  if (!object || registry().live.count(object) == 0 || object->kind != kindOf<T>()) return nullptr;
  return static_cast<T*>(const_cast<Object*>(object));
}

// Common shape of every Create call: checks the output handle, then makes the object.
template <class T, class Ref>
SUResult create(Ref* ref) {
  if (!ref) return SU_ERROR_NULL_POINTER_OUTPUT;
  if (ref->ptr) return SU_ERROR_OVERWRITE_VALID;
  ref->ptr = new T;
  return SU_ERROR_NONE;
}

// Common shape of every Release call: only a live object that nothing else owns.
template <class T, class Ref, class OwnedTest>
SUResult release(size_t slot, Ref* ref, OwnedTest owned) {
  count(slot);
  if (!ref) return SU_ERROR_NULL_POINTER_INPUT;
  T* object = get<T>(ref->ptr);
  if (!object) return SU_ERROR_INVALID_INPUT;
  if (owned(*object)) return SU_ERROR_NOT_OWNED;
  delete object;
  ref->ptr = nullptr;
  return SU_ERROR_NONE;
}

// The model takes over every object of `refs`, or none of them: each must be a live,
// loose object of kind T, and none may repeat.
template <class T, class Ref>
SUResult adoptAll(Model* model, size_t len, const Ref refs[], std::vector<std::unique_ptr<T>>& into) {
  if (len > 0 && !refs) return SU_ERROR_NULL_POINTER_INPUT;
  std::vector<T*> taken;
  for (size_t i = 0; i < len; ++i) {
    T* object = get<T>(refs[i].ptr);
    if (!object || object->model || std::find(taken.begin(), taken.end(), object) != taken.end())
      return SU_ERROR_INVALID_INPUT;
    taken.push_back(object);
  }
  for (T* object : taken) {
    object->model = model;
    if constexpr (std::is_same_v<T, Material>) object->indexInModel = into.size();
    into.emplace_back(object);
  }
  return SU_ERROR_NONE;
}

constexpr uint8_t kSoft = 1, kSmooth = 2, kHidden = 4;

SUResult setEdgeFlag(size_t slot, SULoopInputRef ref, size_t edge, uint8_t flag, bool on) {
  if (SUResult entered = enter(slot)) return entered;
  LoopInput* loop = get<LoopInput>(ref.ptr);
  if (!loop) return SU_ERROR_INVALID_INPUT;
  if (edge >= loop->indices.size()) return SU_ERROR_OUT_OF_RANGE;
  if (loop->edgeFlags.size() < loop->indices.size()) loop->edgeFlags.resize(loop->indices.size(), 0);
  loop->edgeFlags[edge] = on ? (loop->edgeFlags[edge] | flag) : (loop->edgeFlags[edge] & ~flag);
  return SU_ERROR_NONE;
}

SUResult setFaceMaterial(size_t slot, SUGeometryInputRef ref, size_t face, const SUMaterialInput* input,
                         bool front) {
  if (SUResult entered = enter(slot)) return entered;
  GeometryInput* geometry = get<GeometryInput>(ref.ptr);
  if (!geometry) return SU_ERROR_INVALID_INPUT;
  if (!input) return SU_ERROR_NULL_POINTER_INPUT;
  if (face >= geometry->faces.size()) return SU_ERROR_OUT_OF_RANGE;
  if (input->num_uv_coords > 4) return SU_ERROR_OUT_OF_RANGE;
  MaterialUse use;
  if (input->material.ptr) {
    use.material = get<Material>(input->material.ptr);
    if (!use.material) return SU_ERROR_INVALID_INPUT;
    use.serial = use.material->serial;
  }
  use.uvCount = input->num_uv_coords;
  for (size_t i = 0; i < use.uvCount; ++i) {
    use.uv[i] = input->uv_coords[i];
    use.vertex[i] = input->vertex_indices[i];
  }
  // The two triangles of a quad share one record: keep it once.
  if (geometry->uses.empty() || !sameUse(geometry->uses.back(), use)) geometry->uses.push_back(use);
  (front ? geometry->faces[face].front : geometry->faces[face].back) = geometry->uses.size() - 1;
  return SU_ERROR_NONE;
}

void storeSide(const MaterialUse& use, const size_t* inputLoop, size_t loopSize, skp::FaceSide& side) {
  if (!use.material) return;
  side.material = static_cast<int64_t>(use.material->indexInModel);
  side.uv.resize(loopSize);
  for (size_t i = 0; i < loopSize; ++i)
    for (size_t k = 0; k < use.uvCount; ++k)
      if (use.vertex[k] == inputLoop[i]) {
        side.uv[i] = skp::Uv{use.uv[k].x, use.uv[k].y};
        break;
      }
}

bool edgeBefore(const skp::Edge& a, const skp::Edge& b) {
  return a.start != b.start ? a.start < b.start : a.end < b.end;
}

// Sorts `edges` by their ends and folds repeats into one edge that keeps a flag either
// copy had (an edge shared by two faces is soft when either face's loop said so).
void foldEdges(std::vector<skp::Edge>& edges) {
  std::sort(edges.begin(), edges.end(), edgeBefore);
  size_t kept = 0;
  for (size_t i = 0; i < edges.size(); ++i) {
    if (kept > 0 && edges[kept - 1].start == edges[i].start && edges[kept - 1].end == edges[i].end) {
      skp::Edge& edge = edges[kept - 1];
      edge.soft = edge.soft || edges[i].soft;
      edge.smooth = edge.smooth || edges[i].smooth;
      edge.hidden = edge.hidden || edges[i].hidden;
    } else {
      edges[kept++] = edges[i];
    }
  }
  edges.resize(kept);
}

// ---- save ----------------------------------------------------------------------------

void exportInstances(const Entities& e, const std::unordered_map<const Definition*, uint64_t>& definitions,
                     std::vector<skp::Instance>& out) {
  for (const auto& instance : e.instances) {
    skp::Instance i;
    i.definition = definitions.at(instance->definition);
    i.name = instance->name;
    i.layer = instance->layer ? instance->layer->name : e.owningModel()->layers.front()->name;
    std::copy(std::begin(instance->transform.values), std::end(instance->transform.values), i.transform.begin());
    out.push_back(std::move(i));
  }
}

// Lends the model's geometry to a document for the time of writing it, so a large model
// is not copied to be saved; the geometry goes back when the loan ends, also on a throw.
class GeometryLoan {
 public:
  GeometryLoan(Model& model, skp::Document& d) {
    lend(*model.entities, d.entities);
    for (size_t i = 0; i < model.definitions.size(); ++i) lend(*model.definitions[i]->entities, d.definitions[i].entities);
  }
  ~GeometryLoan() {
    for (auto& [entities, borrowed] : loans_) {
      entities->data = std::move(*borrowed);
      entities->data.instances.clear();
    }
  }
  GeometryLoan(const GeometryLoan&) = delete;
  GeometryLoan& operator=(const GeometryLoan&) = delete;

 private:
  void lend(Entities& e, skp::Entities& into) {
    std::vector<skp::Instance> instances = std::move(into.instances);
    into = std::move(e.data);
    into.instances = std::move(instances);
    loans_.emplace_back(&e, &into);
  }
  std::vector<std::pair<Entities*, skp::Entities*>> loans_;
};

std::string documentText(Model& model) {
  skp::Document d;
  for (const auto& layer : model.layers) d.layers.push_back(layer->name);
  for (const auto& material : model.materials) {
    skp::Material m;
    m.name = material->name;
    m.color = {{material->color.red, material->color.green, material->color.blue, material->color.alpha}};
    m.useOpacity = material->useOpacity;
    if (material->texture)
      m.texture = skp::Texture{material->texture->file, material->texture->sScale, material->texture->tScale};
    for (const auto& dictionary : material->dictionaries) m.dictionaries.push_back(dictionary->data);
    d.materials.push_back(std::move(m));
  }
  std::unordered_map<const Definition*, uint64_t> definitions;
  for (const auto& definition : model.definitions) definitions[definition.get()] = definitions.size();
  d.definitions.resize(model.definitions.size());
  for (size_t i = 0; i < model.definitions.size(); ++i) {
    d.definitions[i].name = model.definitions[i]->name;
    d.definitions[i].description = model.definitions[i]->description;
    exportInstances(*model.definitions[i]->entities, definitions, d.definitions[i].entities.instances);
  }
  exportInstances(*model.entities, definitions, d.entities.instances);
  const GeometryLoan loan(model, d);
  return skp::writeDocument(d);
}

bool writeFileAtomically(const std::string& path, const std::string& content) {
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return false;
  const mode_t mask = umask(0);
  umask(mask);
  bool ok = fchmod(fd, 0666 & ~mask) == 0;
  size_t written = 0;
  while (ok && written < content.size()) {
    const ssize_t n = write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else written += static_cast<size_t>(n);
  }
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  ok = ok && std::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temporary.c_str());
  return ok;
}

}  // namespace

extern "C" {

void SUInitialize(void) {
  count(SU_SLOT("SUInitialize"));
  ++registry().initializeDepth;
}

void SUTerminate(void) {
  count(SU_SLOT("SUTerminate"));
  if (registry().initializeDepth > 0) --registry().initializeDepth;
}

SUResult SUModelCreate(SUModelRef* model) {
  SU_ENTER("SUModelCreate");
  return create<Model>(model);
}

SUResult SUModelRelease(SUModelRef* model) {
  return release<Model>(SU_SLOT("SUModelRelease"), model, [](const Model&) { return false; });
}

SUResult SUModelSaveToFile(SUModelRef ref, const char* path) {
  SU_ENTER("SUModelSaveToFile");
  Model* model = get<Model>(ref.ptr);
  if (!model) return SU_ERROR_INVALID_INPUT;
  if (!path || !*path) return SU_ERROR_NULL_POINTER_INPUT;
  return writeFileAtomically(path, documentText(*model)) ? SU_ERROR_NONE : SU_ERROR_FILE;
}

SUResult SUModelGetLayers(SUModelRef ref, size_t len, SULayerRef layers[], size_t* count) {
  SU_ENTER("SUModelGetLayers");
  Model* model = get<Model>(ref.ptr);
  if (!model) return SU_ERROR_INVALID_INPUT;
  if (!count || (len > 0 && !layers)) return SU_ERROR_NULL_POINTER_OUTPUT;
  const size_t n = std::min(len, model->layers.size());
  for (size_t i = 0; i < n; ++i) layers[i].ptr = model->layers[i].get();
  *count = n;
  return SU_ERROR_NONE;
}

SUResult SUModelGetEntities(SUModelRef ref, SUEntitiesRef* entities) {
  SU_ENTER("SUModelGetEntities");
  Model* model = get<Model>(ref.ptr);
  if (!model) return SU_ERROR_INVALID_INPUT;
  if (!entities) return SU_ERROR_NULL_POINTER_OUTPUT;
  entities->ptr = model->entities.get();
  return SU_ERROR_NONE;
}

SUResult SUModelAddComponentDefinitions(SUModelRef ref, size_t len, const SUComponentDefinitionRef definitions[]) {
  SU_ENTER("SUModelAddComponentDefinitions");
  Model* model = get<Model>(ref.ptr);
  if (!model) return SU_ERROR_INVALID_INPUT;
  return adoptAll(model, len, definitions, model->definitions);
}

SUResult SUModelAddMaterials(SUModelRef ref, size_t len, const SUMaterialRef materials[]) {
  SU_ENTER("SUModelAddMaterials");
  Model* model = get<Model>(ref.ptr);
  if (!model) return SU_ERROR_INVALID_INPUT;
  return adoptAll(model, len, materials, model->materials);
}

SUResult SUComponentDefinitionCreate(SUComponentDefinitionRef* definition) {
  SU_ENTER("SUComponentDefinitionCreate");
  return create<Definition>(definition);
}

SUResult SUComponentDefinitionRelease(SUComponentDefinitionRef* definition) {
  return release<Definition>(SU_SLOT("SUComponentDefinitionRelease"), definition,
                             [](const Definition& d) { return d.model != nullptr; });
}

SUResult SUComponentDefinitionSetName(SUComponentDefinitionRef ref, const char* name) {
  SU_ENTER("SUComponentDefinitionSetName");
  Definition* definition = get<Definition>(ref.ptr);
  if (!definition) return SU_ERROR_INVALID_INPUT;
  if (!name) return SU_ERROR_NULL_POINTER_INPUT;
  definition->name = name;
  return SU_ERROR_NONE;
}

SUResult SUComponentDefinitionSetDescription(SUComponentDefinitionRef ref, const char* description) {
  SU_ENTER("SUComponentDefinitionSetDescription");
  Definition* definition = get<Definition>(ref.ptr);
  if (!definition) return SU_ERROR_INVALID_INPUT;
  if (!description) return SU_ERROR_NULL_POINTER_INPUT;
  definition->description = description;
  return SU_ERROR_NONE;
}

SUResult SUComponentDefinitionGetEntities(SUComponentDefinitionRef ref, SUEntitiesRef* entities) {
  SU_ENTER("SUComponentDefinitionGetEntities");
  Definition* definition = get<Definition>(ref.ptr);
  if (!definition) return SU_ERROR_INVALID_INPUT;
  if (!entities) return SU_ERROR_NULL_POINTER_OUTPUT;
  entities->ptr = definition->entities.get();
  return SU_ERROR_NONE;
}

SUResult SUComponentDefinitionCreateInstance(SUComponentDefinitionRef ref, SUComponentInstanceRef* instance) {
  SU_ENTER("SUComponentDefinitionCreateInstance");
  Definition* definition = get<Definition>(ref.ptr);
  if (!definition) return SU_ERROR_INVALID_INPUT;
  if (!instance) return SU_ERROR_NULL_POINTER_OUTPUT;
  if (instance->ptr) return SU_ERROR_OVERWRITE_VALID;
  Instance* made = new Instance;
  made->definition = definition;
  made->definitionSerial = definition->serial;
  instance->ptr = made;
  return SU_ERROR_NONE;
}

SUResult SUComponentInstanceRelease(SUComponentInstanceRef* instance) {
  return release<Instance>(SU_SLOT("SUComponentInstanceRelease"), instance,
                           [](const Instance& i) { return i.container != nullptr; });
}

SUResult SUComponentInstanceSetTransform(SUComponentInstanceRef ref, const SUTransformation* transform) {
  SU_ENTER("SUComponentInstanceSetTransform");
  Instance* instance = get<Instance>(ref.ptr);
  if (!instance) return SU_ERROR_INVALID_INPUT;
  if (!transform) return SU_ERROR_NULL_POINTER_INPUT;
  for (double v : transform->values)
    if (!std::isfinite(v)) return SU_ERROR_INVALID_ARGUMENT;
  instance->transform = *transform;
  return SU_ERROR_NONE;
}

SUDrawingElementRef SUComponentInstanceToDrawingElement(SUComponentInstanceRef instance) {
  count(SU_SLOT("SUComponentInstanceToDrawingElement"));
  return SUDrawingElementRef{get<Instance>(instance.ptr)};
}

SUResult SUDrawingElementSetLayer(SUDrawingElementRef element, SULayerRef ref) {
  SU_ENTER("SUDrawingElementSetLayer");
  Instance* instance = get<Instance>(element.ptr);
  Layer* layer = get<Layer>(ref.ptr);
  if (!instance || !layer) return SU_ERROR_INVALID_INPUT;
  // A loose instance could outlive the layer's model; only placed ones take a layer.
  if (!instance->container || instance->container->owningModel() != layer->model) return SU_ERROR_INVALID_ARGUMENT;
  instance->layer = layer;
  return SU_ERROR_NONE;
}

SUResult SUEntitiesAddInstance(SUEntitiesRef ref, SUComponentInstanceRef instanceRef, const char* name) {
  SU_ENTER("SUEntitiesAddInstance");
  Entities* entities = get<Entities>(ref.ptr);
  Instance* instance = get<Instance>(instanceRef.ptr);
  if (!entities || !instance) return SU_ERROR_INVALID_INPUT;
  if (instance->container) return SU_ERROR_INVALID_INPUT;
  Model* model = entities->owningModel();
  if (!model || !alive(instance->definition, instance->definitionSerial) || instance->definition->model != model)
    return SU_ERROR_INVALID_ARGUMENT;
  if (entities->definition == instance->definition) return SU_ERROR_INVALID_ARGUMENT;  // inside itself
  instance->name = name ? name : "";
  instance->container = entities;
  entities->instances.emplace_back(instance);
  return SU_ERROR_NONE;
}

SUResult SUEntitiesFill(SUEntitiesRef ref, SUGeometryInputRef inputRef, bool weld) {
  SU_ENTER("SUEntitiesFill");
  Entities* entities = get<Entities>(ref.ptr);
  GeometryInput* input = get<GeometryInput>(inputRef.ptr);
  if (!entities || !input) return SU_ERROR_INVALID_INPUT;
  const Model* model = entities->owningModel();
  for (size_t vertex : input->loopVertices)
    if (vertex >= input->vertices.size()) return SU_ERROR_OUT_OF_RANGE;
  for (const MaterialUse& use : input->uses)
    if (use.material && !(alive(use.material, use.serial) && use.material->model && use.material->model == model))
      return SU_ERROR_INVALID_ARGUMENT;

  skp::Entities& data = entities->data;
  // Map every input vertex to a stored one, welding equal positions when asked.
  std::vector<size_t> stored(input->vertices.size());
  data.vertices.reserve(data.vertices.size() + input->vertices.size());
  if (weld) entities->weldIndex.reserve(entities->weldIndex.size() + input->vertices.size());
  for (size_t i = 0; i < input->vertices.size(); ++i) {
    const SUPoint3D& p = input->vertices[i];
    if (weld) {
      const auto [it, added] = entities->weldIndex.emplace(keyOf(p), data.vertices.size());
      if (added) data.vertices.push_back(skp::Point3{p.x, p.y, p.z});
      stored[i] = it->second;
    } else {
      stored[i] = data.vertices.size();
      data.vertices.push_back(skp::Point3{p.x, p.y, p.z});
    }
  }
  std::vector<skp::Edge> edges = std::move(data.edges);
  edges.reserve(edges.size() + input->loopVertices.size());
  data.faces.reserve(data.faces.size() + input->faces.size());
  for (const FaceInput& in : input->faces) {
    const size_t* loop = input->loopVertices.data() + in.loopBegin;
    const uint8_t* flags = input->loopEdgeFlags.data() + in.loopBegin;
    skp::Face face;
    face.loop.resize(in.loopSize);
    for (size_t k = 0; k < in.loopSize; ++k) face.loop[k] = stored[loop[k]];
    size_t distinct = 0;  // up to three are enough to make an area
    for (size_t k = 0; k < in.loopSize && distinct < 3; ++k)
      if (std::find(face.loop.begin(), face.loop.begin() + k, face.loop[k]) == face.loop.begin() + k) ++distinct;
    if (distinct < 3) continue;  // welded to a line or a point: no face
    if (in.front != kNoUse) storeSide(input->uses[in.front], loop, in.loopSize, face.front);
    if (in.back != kNoUse) storeSide(input->uses[in.back], loop, in.loopSize, face.back);
    for (size_t k = 0; k < in.loopSize; ++k) {
      uint64_t a = face.loop[k], b = face.loop[(k + 1) % in.loopSize];
      if (a == b) continue;
      if (a > b) std::swap(a, b);
      edges.push_back(skp::Edge{a, b, bool(flags[k] & kSoft), bool(flags[k] & kSmooth), bool(flags[k] & kHidden)});
    }
    data.faces.push_back(std::move(face));
  }
  foldEdges(edges);
  data.edges = std::move(edges);
  return SU_ERROR_NONE;
}

SUResult SUGeometryInputCreate(SUGeometryInputRef* input) {
  SU_ENTER("SUGeometryInputCreate");
  return create<GeometryInput>(input);
}

SUResult SUGeometryInputRelease(SUGeometryInputRef* input) {
  return release<GeometryInput>(SU_SLOT("SUGeometryInputRelease"), input, [](const GeometryInput&) { return false; });
}

SUResult SUGeometryInputSetVertices(SUGeometryInputRef ref, size_t count, const SUPoint3D points[]) {
  SU_ENTER("SUGeometryInputSetVertices");
  GeometryInput* input = get<GeometryInput>(ref.ptr);
  if (!input) return SU_ERROR_INVALID_INPUT;
  if (count > 0 && !points) return SU_ERROR_NULL_POINTER_INPUT;
  for (size_t i = 0; i < count; ++i)
    if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y) || !std::isfinite(points[i].z))
      return SU_ERROR_INVALID_ARGUMENT;
  input->vertices.assign(points, points + count);
  return SU_ERROR_NONE;
}

SUResult SUGeometryInputAddFace(SUGeometryInputRef ref, SULoopInputRef* loopRef, size_t* added) {
  SU_ENTER("SUGeometryInputAddFace");
  GeometryInput* input = get<GeometryInput>(ref.ptr);
  if (!input) return SU_ERROR_INVALID_INPUT;
  if (!loopRef) return SU_ERROR_NULL_POINTER_INPUT;
  LoopInput* loop = get<LoopInput>(loopRef->ptr);
  if (!loop) return SU_ERROR_INVALID_INPUT;
  size_t size = loop->indices.size();
  if (size > 1 && loop->indices.back() == loop->indices.front()) --size;  // closed by a repeat
  if (size < 3) return SU_ERROR_INVALID_ARGUMENT;
  FaceInput face;
  face.loopBegin = input->loopVertices.size();
  face.loopSize = size;
  input->loopVertices.insert(input->loopVertices.end(), loop->indices.begin(), loop->indices.begin() + size);
  for (size_t k = 0; k < size; ++k) input->loopEdgeFlags.push_back(k < loop->edgeFlags.size() ? loop->edgeFlags[k] : 0);
  if (added) *added = input->faces.size();
  input->faces.push_back(face);
  delete loop;
  loopRef->ptr = nullptr;
  return SU_ERROR_NONE;
}

SUResult SUGeometryInputFaceSetFrontMaterial(SUGeometryInputRef input, size_t face, const SUMaterialInput* material) {
  return setFaceMaterial(SU_SLOT("SUGeometryInputFaceSetFrontMaterial"), input, face, material, true);
}

SUResult SUGeometryInputFaceSetBackMaterial(SUGeometryInputRef input, size_t face, const SUMaterialInput* material) {
  return setFaceMaterial(SU_SLOT("SUGeometryInputFaceSetBackMaterial"), input, face, material, false);
}

SUResult SULoopInputCreate(SULoopInputRef* loop) {
  SU_ENTER("SULoopInputCreate");
  return create<LoopInput>(loop);
}

SUResult SULoopInputRelease(SULoopInputRef* loop) {
  return release<LoopInput>(SU_SLOT("SULoopInputRelease"), loop, [](const LoopInput&) { return false; });
}

SUResult SULoopInputAddVertexIndex(SULoopInputRef ref, size_t vertex) {
  SU_ENTER("SULoopInputAddVertexIndex");
  LoopInput* loop = get<LoopInput>(ref.ptr);
  if (!loop) return SU_ERROR_INVALID_INPUT;
  loop->indices.push_back(vertex);
  return SU_ERROR_NONE;
}

SUResult SULoopInputEdgeSetSoft(SULoopInputRef loop, size_t edge, bool soft) {
  return setEdgeFlag(SU_SLOT("SULoopInputEdgeSetSoft"), loop, edge, kSoft, soft);
}
SUResult SULoopInputEdgeSetSmooth(SULoopInputRef loop, size_t edge, bool smooth) {
  return setEdgeFlag(SU_SLOT("SULoopInputEdgeSetSmooth"), loop, edge, kSmooth, smooth);
}
SUResult SULoopInputEdgeSetHidden(SULoopInputRef loop, size_t edge, bool hidden) {
  return setEdgeFlag(SU_SLOT("SULoopInputEdgeSetHidden"), loop, edge, kHidden, hidden);
}

SUResult SUMaterialCreate(SUMaterialRef* material) {
  SU_ENTER("SUMaterialCreate");
  return create<Material>(material);
}

SUResult SUMaterialRelease(SUMaterialRef* material) {
  return release<Material>(SU_SLOT("SUMaterialRelease"), material, [](const Material& m) { return m.model != nullptr; });
}

SUResult SUMaterialSetName(SUMaterialRef ref, const char* name) {
  SU_ENTER("SUMaterialSetName");
  Material* material = get<Material>(ref.ptr);
  if (!material) return SU_ERROR_INVALID_INPUT;
  if (!name) return SU_ERROR_NULL_POINTER_INPUT;
  material->name = name;
  return SU_ERROR_NONE;
}

SUResult SUMaterialSetColor(SUMaterialRef ref, const SUColor* color) {
  SU_ENTER("SUMaterialSetColor");
  Material* material = get<Material>(ref.ptr);
  if (!material) return SU_ERROR_INVALID_INPUT;
  if (!color) return SU_ERROR_NULL_POINTER_INPUT;
  material->color = *color;
  return SU_ERROR_NONE;
}

SUResult SUMaterialSetUseOpacity(SUMaterialRef ref, bool useOpacity) {
  SU_ENTER("SUMaterialSetUseOpacity");
  Material* material = get<Material>(ref.ptr);
  if (!material) return SU_ERROR_INVALID_INPUT;
  material->useOpacity = useOpacity;
  return SU_ERROR_NONE;
}

SUResult SUMaterialSetTexture(SUMaterialRef ref, SUTextureRef textureRef) {
  SU_ENTER("SUMaterialSetTexture");
  Material* material = get<Material>(ref.ptr);
  Texture* texture = get<Texture>(textureRef.ptr);
  if (!material || !texture) return SU_ERROR_INVALID_INPUT;
  if (texture->material) return SU_ERROR_INVALID_INPUT;
  texture->material = material;
  material->texture.reset(texture);
  return SU_ERROR_NONE;
}

SUEntityRef SUMaterialToEntity(SUMaterialRef material) {
  count(SU_SLOT("SUMaterialToEntity"));
  return SUEntityRef{get<Material>(material.ptr)};
}

SUResult SUTextureCreateFromFile(SUTextureRef* texture, const char* path, double sScale, double tScale) {
  SU_ENTER("SUTextureCreateFromFile");
  if (!texture) return SU_ERROR_NULL_POINTER_OUTPUT;
  if (texture->ptr) return SU_ERROR_OVERWRITE_VALID;
  if (!path) return SU_ERROR_NULL_POINTER_INPUT;
  if (!std::isfinite(sScale) || !std::isfinite(tScale) || sScale <= 0 || tScale <= 0)
    return SU_ERROR_INVALID_ARGUMENT;
  struct stat info {};
  std::ifstream file(path, std::ios::binary);
  if (!file || stat(path, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) return SU_ERROR_FILE;
  Texture* made = new Texture;
  made->file = path;
  made->sScale = sScale;
  made->tScale = tScale;
  texture->ptr = made;
  return SU_ERROR_NONE;
}

SUResult SUTextureRelease(SUTextureRef* texture) {
  return release<Texture>(SU_SLOT("SUTextureRelease"), texture, [](const Texture& t) { return t.material != nullptr; });
}

SUResult SUEntityAddAttributeDictionary(SUEntityRef entity, SUAttributeDictionaryRef ref) {
  SU_ENTER("SUEntityAddAttributeDictionary");
  Material* material = get<Material>(entity.ptr);
  Dictionary* dictionary = get<Dictionary>(ref.ptr);
  if (!material || !dictionary) return SU_ERROR_INVALID_INPUT;
  if (dictionary->entity) return SU_ERROR_INVALID_INPUT;
  for (const auto& held : material->dictionaries)
    if (held->data.name == dictionary->data.name) return SU_ERROR_DUPLICATE;
  dictionary->entity = material;
  material->dictionaries.emplace_back(dictionary);
  return SU_ERROR_NONE;
}

SUResult SUAttributeDictionaryCreate(SUAttributeDictionaryRef* dictionary, const char* name) {
  SU_ENTER("SUAttributeDictionaryCreate");
  if (!dictionary) return SU_ERROR_NULL_POINTER_OUTPUT;
  if (dictionary->ptr) return SU_ERROR_OVERWRITE_VALID;
  if (!name) return SU_ERROR_NULL_POINTER_INPUT;
  if (!*name) return SU_ERROR_INVALID_ARGUMENT;
  Dictionary* made = new Dictionary;
  made->data.name = name;
  dictionary->ptr = made;
  return SU_ERROR_NONE;
}

SUResult SUAttributeDictionaryRelease(SUAttributeDictionaryRef* dictionary) {
  return release<Dictionary>(SU_SLOT("SUAttributeDictionaryRelease"), dictionary,
                             [](const Dictionary& d) { return d.entity != nullptr; });
}

SUResult SUAttributeDictionarySetValue(SUAttributeDictionaryRef ref, const char* key, SUTypedValueRef valueRef) {
  SU_ENTER("SUAttributeDictionarySetValue");
  Dictionary* dictionary = get<Dictionary>(ref.ptr);
  TypedValue* value = get<TypedValue>(valueRef.ptr);
  if (!dictionary || !value) return SU_ERROR_INVALID_INPUT;
  if (!key) return SU_ERROR_NULL_POINTER_INPUT;
  if (value->type == SUTypedValueType_Empty) return SU_ERROR_NO_DATA;
  skp::TypedValue copy;
  copy.type = value->type == SUTypedValueType_Int32 ? skp::TypedValue::Type::Int32 : skp::TypedValue::Type::String;
  copy.int32 = value->int32;
  copy.text = value->text;
  for (auto& held : dictionary->data.values)
    if (held.key == key) {
      held.value = copy;
      return SU_ERROR_NONE;
    }
  dictionary->data.values.push_back(skp::AttributeValue{key, copy});
  return SU_ERROR_NONE;
}

SUResult SUTypedValueCreate(SUTypedValueRef* value) {
  SU_ENTER("SUTypedValueCreate");
  return create<TypedValue>(value);
}

SUResult SUTypedValueRelease(SUTypedValueRef* value) {
  return release<TypedValue>(SU_SLOT("SUTypedValueRelease"), value, [](const TypedValue&) { return false; });
}

SUResult SUTypedValueSetString(SUTypedValueRef ref, const char* text) {
  SU_ENTER("SUTypedValueSetString");
  TypedValue* value = get<TypedValue>(ref.ptr);
  if (!value) return SU_ERROR_INVALID_INPUT;
  if (!text) return SU_ERROR_NULL_POINTER_INPUT;
  value->type = SUTypedValueType_String;
  value->text = text;
  return SU_ERROR_NONE;
}

SUResult SUTypedValueSetInt32(SUTypedValueRef ref, int32_t number) {
  SU_ENTER("SUTypedValueSetInt32");
  TypedValue* value = get<TypedValue>(ref.ptr);
  if (!value) return SU_ERROR_INVALID_INPUT;
  value->type = SUTypedValueType_Int32;
  value->int32 = number;
  value->text.clear();
  return SU_ERROR_NONE;
}

SUResult SUTypedValueGetType(SUTypedValueRef ref, SUTypedValueType* type) {
  SU_ENTER("SUTypedValueGetType");
  TypedValue* value = get<TypedValue>(ref.ptr);
  if (!value) return SU_ERROR_INVALID_INPUT;
  if (!type) return SU_ERROR_NULL_POINTER_OUTPUT;
  *type = value->type;
  return SU_ERROR_NONE;
}

size_t SUTestLiveObjectCount(void) { return registry().live.size(); }

int SUTestInitializeDepth(void) { return registry().initializeDepth; }

void SUTestFailCall(const char* operation, size_t nth) {
  Registry& r = registry();
  r.faultOperation = operation ? operation : "";
  const auto it = r.callIndex.find(r.faultOperation);
  const size_t already = it == r.callIndex.end() ? 0 : r.calls[it->second].second;
  r.faultAtCall = nth == 0 || r.faultOperation.empty() ? 0 : already + nth;
}

void SUTestReset(void) {
  Registry& r = registry();
  for (auto& call : r.calls) call.second = 0;
  r.calledSinceReset.clear();
  r.faultOperation.clear();
  r.faultAtCall = 0;
}

size_t SUTestCallCount(const char* operation) {
  const Registry& r = registry();
  const auto it = r.callIndex.find(operation ? operation : "");
  return it == r.callIndex.end() ? 0 : r.calls[it->second].second;
}

const char* SUTestCallSummary(void) {
  Registry& r = registry();
  r.summary.clear();
  for (size_t slot : r.calledSinceReset) {
    if (!r.summary.empty()) r.summary += ' ';
    r.summary += r.calls[slot].first + '=' + std::to_string(r.calls[slot].second);
  }
  return r.summary.c_str();
}

}  // extern "C"
