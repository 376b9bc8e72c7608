// The objects behind the handles. Every object registers itself while it lives, so a
// handle is checked against the registry (by address and by a serial number, which a
// later object at the same address does not share) before it is used.
#include "SketchUpApi.h"

#include "SkpDocument.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <numeric>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace {

// ---- registry, call counts and the fault switch ---------------------------------------

enum class Kind { Model, Layer, Entities, Definition, Instance, GeometryInput, LoopInput, Material,
                  Texture, Dictionary, TypedValue };

struct Object;

// The live objects with their serial numbers. Every call looks its handles up here and a
// mesh makes and drops one loop per face, so this is an open-addressing table (linear
// probing, deletion by shifting back) that neither allocates per object nor divides.
class LiveObjects {
 public:
  LiveObjects() : slots_(kInitialCapacity) {}

  void insert(const Object* object, uint64_t serial) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    size_t i = home(object);
    while (slots_[i].object && slots_[i].object != object) i = (i + 1) & mask();
    if (!slots_[i].object) ++count_;
    slots_[i] = Slot{object, serial};
  }

  void erase(const Object* object) {
    size_t i = home(object);
    while (slots_[i].object != object) {
      if (!slots_[i].object) return;
      i = (i + 1) & mask();
    }
    // Move later members of the probe run back so no lookup meets a gap before them.
    for (size_t j = (i + 1) & mask(); slots_[j].object; j = (j + 1) & mask()) {
      const size_t k = home(slots_[j].object);
      const bool movable = i <= j ? (k <= i || k > j) : (k <= i && k > j);
      if (movable) {
        slots_[i] = slots_[j];
        i = j;
      }
    }
    slots_[i] = Slot{};
    --count_;
  }

  // The serial of a live object, or null.
  const uint64_t* find(const Object* object) const {
    if (!object) return nullptr;
    for (size_t i = home(object); slots_[i].object; i = (i + 1) & mask())
      if (slots_[i].object == object) return &slots_[i].serial;
    return nullptr;
  }

  size_t size() const { return count_; }

 private:
  static constexpr size_t kInitialCapacity = 64;  // a power of two
  struct Slot {
    const Object* object = nullptr;
    uint64_t serial = 0;
  };
  size_t mask() const { return slots_.size() - 1; }
  size_t home(const Object* object) const {
    const uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object)) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> 32) & mask();
  }
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    count_ = 0;
    for (const Slot& slot : old)
      if (slot.object) insert(slot.object, slot.serial);
  }

  std::vector<Slot> slots_;
  size_t count_ = 0;
};

struct Registry {
  LiveObjects live;
  uint64_t nextSerial = 1;
  int initializeDepth = 0;

  std::vector<std::pair<std::string, size_t>> calls;  // per operation slot: name, count
  std::unordered_map<std::string, size_t> callIndex;  // name -> slot
  std::vector<size_t> calledSinceReset;               // slots, in first-call order
  std::string faultOperation;
  size_t faultAtCall = 0;  // call count of faultOperation at which to fail; 0 = off
  std::string summary;
};

// Made when the library loads and never destroyed (objects may outlive statics); every
// call reaches it, so it is a plain pointer rather than a function-local static.
Registry* const theRegistry = new Registry;
Registry& registry() { return *theRegistry; }

struct Object {
  explicit Object(Kind k) : kind(k), serial(registry().nextSerial++) { registry().live.insert(this, serial); }
  virtual ~Object() { registry().live.erase(this); }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  const Kind kind;
  const uint64_t serial;
};

bool alive(const Object* object, uint64_t serial) {
  const uint64_t* live = registry().live.find(object);
  return live && *live == serial;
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

// Time spent inside the library's calls, for benchmarks: off unless switched on, and
// then only the outermost call counts, the model's save apart.
struct CallTiming {
  bool on = false;
  int depth = 0;
  size_t saveSlot = SIZE_MAX;
  double callSeconds = 0, saveSeconds = 0;
};
CallTiming theTiming;

class CallTimer {
 public:
  explicit CallTimer(size_t slot) : slot_(slot) {
    if (theTiming.on && theTiming.depth++ == 0) start_ = std::chrono::steady_clock::now();
  }
  ~CallTimer() {
    if (!theTiming.on || --theTiming.depth != 0) return;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    (slot_ == theTiming.saveSlot ? theTiming.saveSeconds : theTiming.callSeconds) += seconds;
  }
  CallTimer(const CallTimer&) = delete;
  CallTimer& operator=(const CallTimer&) = delete;

 private:
  size_t slot_;
  std::chrono::steady_clock::time_point start_;
};

#define SU_ENTER(name)                                           \
  const size_t suSlot_ = SU_SLOT(name);                          \
  const CallTimer suTimer_(suSlot_);                             \
  do {                                                           \
    if (SUResult entered = enter(suSlot_)) return entered;       \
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

constexpr uint32_t kNone = UINT32_MAX;  // no record, no UV point, an index beyond 32 bits

// Geometry is held in 32-bit indices: the counts below stay under kNone, so an index that
// does not fit can never name anything.
bool fits32(size_t count) { return count < kNone; }

// Data that a geometry input and the entities it filled may share: a fill that keeps a
// mesh as it is shares the input's arrays and records instead of copying them, and
// whichever side changes shared data first takes a copy of its own.
template <class T>
class CopyOnWrite {
 public:
  CopyOnWrite() : held_(std::make_shared<T>()) {}
  explicit CopyOnWrite(T value) : held_(std::make_shared<T>(std::move(value))) {}
  const T& operator*() const { return *held_; }
  const T* operator->() const { return held_.get(); }
  bool sharesWith(const CopyOnWrite& other) const { return held_ == other.held_; }
  // New content, whether or not the old one is shared.
  void replace(T value) { held_ = std::make_shared<T>(std::move(value)); }
  T& writable() {
    if (held_.use_count() > 1) held_ = std::make_shared<T>(*held_);
    return *held_;
  }

 private:
  std::shared_ptr<T> held_;
};

template <class T>
class SharedArray : public CopyOnWrite<std::vector<T>> {
 public:
  SharedArray() = default;
  SharedArray(std::initializer_list<T> items) : CopyOnWrite<std::vector<T>>(std::vector<T>(items)) {}
  const std::vector<T>& items() const { return **this; }
  size_t size() const { return items().size(); }
  const T& operator[](size_t i) const { return items()[i]; }
  const T* data() const { return items().data(); }
  typename std::vector<T>::const_iterator begin() const { return items().cbegin(); }
  typename std::vector<T>::const_iterator end() const { return items().cend(); }
};

// A face side's material with the UV points of up to four input vertices, as a
// SUGeometryInputFaceSet*Material call gave it.
struct FaceRecord {
  uint32_t material = kNone;  // index into FaceRecords::materials; kNone: no material on that side
  uint32_t uvCount = 0;
  uint32_t vertex[4]{};  // kNone for an index beyond 32 bits, which no loop vertex has
  SUPoint2D uv[4]{};
};

bool sameRecord(const FaceRecord& a, const FaceRecord& b) {
  if (a.material != b.material || a.uvCount != b.uvCount) return false;
  for (size_t k = 0; k < a.uvCount; ++k)
    if (a.vertex[k] != b.vertex[k] || a.uv[k].x != b.uv[k].x || a.uv[k].y != b.uv[k].y) return false;
  return true;
}

// A list that grows by blocks of its own, so a long one never holds an old and a new copy
// at once (as a vector does while it grows) and leaves at most one block unused.
template <class T, size_t BlockBits = 12>
class BlockList {
 public:
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T& operator[](size_t i) const { return blocks_[i >> BlockBits][i & kMask]; }
  const T& back() const { return (*this)[size_ - 1]; }
  void push_back(const T& value) {
    if ((size_ & kMask) == 0) {
      blocks_.emplace_back();
      blocks_.back().reserve(kBlock);
    }
    blocks_.back().push_back(value);
    ++size_;
  }

 private:
  static constexpr size_t kBlock = size_t(1) << BlockBits, kMask = kBlock - 1;
  std::vector<std::vector<T>> blocks_;
  size_t size_ = 0;
};

// The records are the bulk of a textured mesh.
struct FaceRecords {
  struct MaterialRef {
    const Material* material;
    uint64_t serial;
  };
  std::vector<MaterialRef> materials;  // each once, in first-use order
  BlockList<FaceRecord> records;
};

// Faces keep their loops in one array for all, so a large mesh costs no allocation per face.
struct GeometryInput : Object {
  GeometryInput() : Object(Kind::GeometryInput) {}
  SharedArray<SUPoint3D> vertices;
  SharedArray<uint32_t> loopVertices;  // every face's loop, one after another
  SharedArray<uint8_t> loopEdgeFlags;  // per loop vertex: the edge that starts there
  SharedArray<uint32_t> faceStart{0};  // face f's loop is [faceStart[f], faceStart[f + 1])
  SharedArray<uint32_t> front, back;   // per face: index into records, or kNone
  CopyOnWrite<FaceRecords> records;
  std::unordered_map<uint64_t, uint32_t> materialIndex;  // serial -> index into records->materials
  uint32_t lastMaterial = kNone;                          // the one the last record named
  bool indexBeyond32 = false;          // a loop named a vertex no input can have

  size_t faceCount() const { return faceStart.size() - 1; }
};

// Loops are made and handed over once per face: their first corners are kept inline.
template <class T, size_t N>
class SmallList {
 public:
  size_t size() const { return size_; }
  T& operator[](size_t i) { return i < N ? inline_[i] : more_[i - N]; }
  const T& operator[](size_t i) const { return i < N ? inline_[i] : more_[i - N]; }
  void push_back(const T& value) {
    if (size_ < N) inline_[size_] = value;
    else more_.push_back(value);
    ++size_;
  }

 private:
  T inline_[N];
  std::vector<T> more_;
  size_t size_ = 0;
};

struct LoopInput : Object {
  LoopInput() : Object(Kind::LoopInput) {}
  SmallList<size_t, 8> indices;
  SmallList<uint8_t, 8> edgeFlags;  // one per index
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
PointKey keyOf(const SUPoint3D& p) {
  const auto bits = [](double v) {
    if (v == 0) v = 0;  // -0 and 0 are one position
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
  };
  return PointKey{bits(p.x), bits(p.y), bits(p.z)};
}

// The vertices that welding fills stored, found by position: an open-addressing table of
// vertex indices (the positions themselves stay in the vertex array).
class WeldIndex {
 public:
  // Makes room for `more` vertices beyond those held, so the table grows once per fill.
  void reserve(size_t more, const std::vector<SUPoint3D>& vertices) {
    size_t capacity = slots_.empty() ? 16 : slots_.size();
    while (capacity < (count_ + more) * 2) capacity *= 2;
    if (capacity == slots_.size()) return;
    std::vector<uint32_t> old(capacity, kNone);
    old.swap(slots_);
    for (uint32_t index : old)
      if (index != kNone) slots_[freeSlot(keyOf(vertices[index]))] = index;
  }

  // The stored vertex at p's position, or `candidate` when there is none yet: the index p
  // has in `vertices`, or gets there when the caller appends it.
  uint32_t findOrAdd(const SUPoint3D& p, uint32_t candidate, const std::vector<SUPoint3D>& vertices) {
    const PointKey key = keyOf(p);
    size_t i = home(key);
    for (; slots_[i] != kNone; i = (i + 1) & (slots_.size() - 1))
      if (keyOf(vertices[slots_[i]]) == key) return slots_[i];
    slots_[i] = candidate;
    ++count_;
    return candidate;
  }

 private:
  size_t home(const PointKey& k) const {
    return static_cast<size_t>(mix(k.x ^ mix(k.y ^ mix(k.z)))) & (slots_.size() - 1);
  }
  size_t freeSlot(const PointKey& key) const {
    size_t i = home(key);
    while (slots_[i] != kNone) i = (i + 1) & (slots_.size() - 1);
    return i;
  }

  std::vector<uint32_t> slots_;
  size_t count_ = 0;
};

// The slot of the record's UV point for each face corner, front in the low four bits and
// back in the high four; kNoSlot where the record names no UV point for that corner.
constexpr uint8_t kNoSlot = 0x0F;

// Geometry as it is saved, in flat arrays: faces refer to the records of the fill that
// made them. The edges follow from the faces' loops and the flags of their corners; they
// are gathered when the model is saved, once the inputs that made it are gone.
struct StoredGeometry {
  SharedArray<SUPoint3D> vertices;
  WeldIndex weldIndex;
  SharedArray<uint32_t> faceStart{0};  // face f's loop is [faceStart[f], faceStart[f + 1])
  SharedArray<uint32_t> loops;         // vertex indices
  std::vector<uint8_t> cornerSlots;    // per loop vertex, see kNoSlot
  SharedArray<uint8_t> cornerFlags;    // per loop vertex: the edge that starts there
  SharedArray<uint32_t> front, back;   // per face: index into its fill's records, or kNone
  struct Fill {
    CopyOnWrite<FaceRecords> records;  // only read here
    size_t faceEnd = 0;                // the fill's faces end here
  };
  std::vector<Fill> fills;
};

// Every edge of the faces once, sorted by its ends, as a list per start vertex.
struct EdgeLists {
  std::vector<uint32_t> start;  // edges from vertex v are [start[v], start[v + 1])
  std::vector<uint32_t> end;    // the other end, greater than v, ascending per vertex
  std::vector<uint8_t> flags;
};

struct Entities : Object {
  Entities() : Object(Kind::Entities) {}
  Model* model = nullptr;            // set for a model's own entities
  Definition* definition = nullptr;  // set for a definition's entities
  Model* owningModel() const;

  std::vector<std::unique_ptr<Instance>> instances;
  StoredGeometry geometry;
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
  if (!registry().live.find(object) || object->kind != kindOf<T>()) return nullptr;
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
  uint8_t& flags = loop->edgeFlags[edge];
  flags = on ? (flags | flag) : (flags & ~flag);
  return SU_ERROR_NONE;
}

SUResult setFaceMaterial(size_t slot, SUGeometryInputRef ref, size_t face, const SUMaterialInput* input,
                         bool front) {
  if (SUResult entered = enter(slot)) return entered;
  GeometryInput* geometry = get<GeometryInput>(ref.ptr);
  if (!geometry) return SU_ERROR_INVALID_INPUT;
  if (!input) return SU_ERROR_NULL_POINTER_INPUT;
  if (face >= geometry->faceCount()) return SU_ERROR_OUT_OF_RANGE;
  if (input->num_uv_coords > 4) return SU_ERROR_OUT_OF_RANGE;
  const Material* material = nullptr;
  if (input->material.ptr) {
    material = get<Material>(input->material.ptr);
    if (!material) return SU_ERROR_INVALID_INPUT;
  }
  FaceRecords& records = geometry->records.writable();
  FaceRecord record;
  if (material) {
    // Faces come in runs of one material: ask the table only when it changes.
    const uint32_t last = geometry->lastMaterial;
    if (last == kNone || records.materials[last].serial != material->serial) {
      const auto known = geometry->materialIndex.find(material->serial);
      if (known != geometry->materialIndex.end()) {
        geometry->lastMaterial = known->second;
      } else {
        geometry->lastMaterial = static_cast<uint32_t>(records.materials.size());
        geometry->materialIndex.emplace(material->serial, geometry->lastMaterial);
        records.materials.push_back(FaceRecords::MaterialRef{material, material->serial});
      }
    }
    record.material = geometry->lastMaterial;
  }
  record.uvCount = static_cast<uint32_t>(input->num_uv_coords);
  for (size_t i = 0; i < record.uvCount; ++i) {
    record.uv[i] = input->uv_coords[i];
    record.vertex[i] = fits32(input->vertex_indices[i]) ? static_cast<uint32_t>(input->vertex_indices[i]) : kNone;
  }
  // The two triangles of a quad share one record: keep it once.
  if (records.records.empty() || !sameRecord(records.records.back(), record)) records.records.push_back(record);
  (front ? geometry->front : geometry->back).writable()[face] = static_cast<uint32_t>(records.records.size() - 1);
  return SU_ERROR_NONE;
}

// The slot of the record's UV point for each corner of a loop: the first one recorded for
// the corner's input vertex.
uint8_t cornerSlot(const FaceRecord& record, uint32_t inputVertex) {
  for (uint32_t k = 0; k < record.uvCount; ++k)
    if (record.vertex[k] == inputVertex) return static_cast<uint8_t>(k);
  return kNoSlot;
}

// Sorts each vertex's edges by their other end and folds repeats into one edge that keeps
// a flag either copy had (an edge shared by two faces is soft when either face's loop said
// so). `start` holds the list bounds; the lists are compacted in place.
void foldEdgeLists(std::vector<uint32_t>& start, std::vector<uint32_t>& end, std::vector<uint8_t>& flags) {
  std::vector<uint64_t> scratch;
  size_t kept = 0;
  for (size_t v = 0; v + 1 < start.size(); ++v) {
    const size_t begin = start[v], stop = start[v + 1];
    start[v] = static_cast<uint32_t>(kept);
    if (stop - begin <= 16) {
      for (size_t i = begin + 1; i < stop; ++i) {  // lists of a mesh are short
        const uint32_t e = end[i];
        const uint8_t f = flags[i];
        size_t j = i;
        for (; j > begin && end[j - 1] > e; --j) {
          end[j] = end[j - 1];
          flags[j] = flags[j - 1];
        }
        end[j] = e;
        flags[j] = f;
      }
    } else {
      scratch.clear();
      for (size_t i = begin; i < stop; ++i) scratch.push_back(uint64_t(end[i]) << 8 | flags[i]);
      std::sort(scratch.begin(), scratch.end());
      for (size_t i = begin; i < stop; ++i) {
        end[i] = static_cast<uint32_t>(scratch[i - begin] >> 8);
        flags[i] = static_cast<uint8_t>(scratch[i - begin] & 0xFF);
      }
    }
    for (size_t i = begin; i < stop; ++i) {
      if (kept > start[v] && end[kept - 1] == end[i]) {
        flags[kept - 1] |= flags[i];
      } else {
        end[kept] = end[i];
        flags[kept] = flags[i];
        ++kept;
      }
    }
  }
  if (!start.empty()) start.back() = static_cast<uint32_t>(kept);
  end.resize(kept);
  flags.resize(kept);
}

// The edges of all faces, from the lower end to the higher, once per corner, then sorted
// and folded.
EdgeLists gatherEdges(const StoredGeometry& g) {
  const size_t faceCount = g.faceStart.size() - 1;
  auto forEachEdge = [&](auto&& visit) {
    for (size_t f = 0; f < faceCount; ++f) {
      const size_t begin = g.faceStart[f], size = g.faceStart[f + 1] - begin;
      for (size_t k = 0; k < size; ++k) {
        uint32_t a = g.loops[begin + k], b = g.loops[begin + (k + 1) % size];
        if (a == b) continue;
        if (a > b) std::swap(a, b);
        visit(a, b, g.cornerFlags[begin + k]);
      }
    }
  };
  EdgeLists edges;
  edges.start.assign(g.vertices.size() + 1, 0);
  forEachEdge([&](uint32_t a, uint32_t, uint8_t) { ++edges.start[a + 1]; });
  for (size_t v = 0; v < g.vertices.size(); ++v) edges.start[v + 1] += edges.start[v];
  edges.end.resize(edges.start.back());
  edges.flags.resize(edges.start.back());
  std::vector<uint32_t> next(edges.start.begin(), edges.start.end() - 1);
  forEachEdge([&](uint32_t a, uint32_t b, uint8_t f) {
    edges.end[next[a]] = b;
    edges.flags[next[a]++] = f;
  });
  next = std::vector<uint32_t>();
  foldEdgeLists(edges.start, edges.end, edges.flags);
  return edges;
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

// An entities' stored geometry as the document writer walks it.
class StoredGeometrySource : public skp::GeometrySource {
 public:
  explicit StoredGeometrySource(const StoredGeometry& g) : g_(g) {}

  void forEachVertex(const std::function<void(const skp::Point3&)>& visit) const override {
    for (const SUPoint3D& p : g_.vertices) visit(skp::Point3{p.x, p.y, p.z});
  }

  void forEachFace(const std::function<void(const skp::Face&)>& visit) const override {
    skp::Face face;
    size_t f = 0;
    for (const StoredGeometry::Fill& fill : g_.fills) {
      for (; f < fill.faceEnd; ++f) {
        const size_t begin = g_.faceStart[f], end = g_.faceStart[f + 1];
        face.loop.assign(g_.loops.begin() + begin, g_.loops.begin() + end);
        side(fill, g_.front[f], begin, end, 0, face.front);
        side(fill, g_.back[f], begin, end, 4, face.back);
        visit(face);
      }
    }
  }

  void forEachEdge(const std::function<void(const skp::Edge&)>& visit) const override {
    const EdgeLists edges = gatherEdges(g_);
    skp::Edge edge;
    for (size_t v = 0; v + 1 < edges.start.size(); ++v)
      for (size_t e = edges.start[v]; e < edges.start[v + 1]; ++e) {
        edge.start = v;
        edge.end = edges.end[e];
        edge.soft = edges.flags[e] & kSoft;
        edge.smooth = edges.flags[e] & kSmooth;
        edge.hidden = edges.flags[e] & kHidden;
        visit(edge);
      }
  }

 private:
  void side(const StoredGeometry::Fill& fill, uint32_t record, size_t begin, size_t end, int shift,
            skp::FaceSide& out) const {
    out.uv.clear();
    if (record == kNone) {
      out.material = -1;
      return;
    }
    const FaceRecord& r = fill.records->records[record];
    out.material = static_cast<int64_t>(fill.records->materials[r.material].material->indexInModel);
    for (size_t i = begin; i < end; ++i) {
      const uint8_t slot = (g_.cornerSlots[i] >> shift) & 0x0F;
      if (slot == kNoSlot) out.uv.emplace_back();
      else out.uv.push_back(skp::Uv{r.uv[slot].x, r.uv[slot].y});
    }
  }

  const StoredGeometry& g_;
};

// Writes through a file descriptor; the first failure is kept and later writes skipped.
class FileSink : public skp::TextSink {
 public:
  explicit FileSink(int fd) : fd_(fd) {}
  void write(const char* data, size_t size) override {
    while (ok_ && size > 0) {
      const ssize_t n = ::write(fd_, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok_ = false;
        break;
      }
      data += n;
      size -= static_cast<size_t>(n);
    }
  }
  bool ok() const { return ok_; }

 private:
  int fd_;
  bool ok_ = true;
};

// Streams the model's document into `sink`: the small parts go through a Document, the
// geometry straight from the entities' own storage.
void writeModel(const Model& model, skp::TextSink& sink) {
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
  std::vector<StoredGeometrySource> sources;
  sources.reserve(model.definitions.size() + 1);
  skp::DocumentGeometry geometry;
  for (size_t i = 0; i < model.definitions.size(); ++i) {
    d.definitions[i].name = model.definitions[i]->name;
    d.definitions[i].description = model.definitions[i]->description;
    exportInstances(*model.definitions[i]->entities, definitions, d.definitions[i].entities.instances);
    sources.emplace_back(model.definitions[i]->entities->geometry);
    geometry.definitions.push_back(&sources.back());
  }
  exportInstances(*model.entities, definitions, d.entities.instances);
  sources.emplace_back(model.entities->geometry);
  geometry.model = &sources.back();
  skp::writeDocument(d, geometry, sink);
}

// Writes to a temporary file beside `path` and renames it over `path` once complete.
bool writeFileAtomically(const std::string& path, const std::function<void(skp::TextSink&)>& content) {
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return false;
  const mode_t mask = umask(0);
  umask(mask);
  bool ok = fchmod(fd, 0666 & ~mask) == 0;
  FileSink sink(fd);
  try {
    if (ok) content(sink);
  } catch (...) {  // out of memory half-way: no model, and nothing may cross the C API
    ok = false;
  }
  ok = ok && sink.ok();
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
  return writeFileAtomically(path, [&](skp::TextSink& sink) { writeModel(*model, sink); }) ? SU_ERROR_NONE
                                                                                          : SU_ERROR_FILE;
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
  if (input->indexBeyond32) return SU_ERROR_OUT_OF_RANGE;
  for (uint32_t vertex : input->loopVertices)
    if (vertex >= input->vertices.size()) return SU_ERROR_OUT_OF_RANGE;
  for (const FaceRecords::MaterialRef& used : input->records->materials)
    if (!(alive(used.material, used.serial) && used.material->model && used.material->model == model))
      return SU_ERROR_INVALID_ARGUMENT;
  StoredGeometry& g = entities->geometry;
  if (!fits32(g.vertices.size() + input->vertices.size()) || !fits32(g.loops.size() + input->loopVertices.size()))
    return SU_ERROR_OUT_OF_RANGE;

  // Map every input vertex to a stored one, welding equal positions when asked.
  // Entities without vertices take the input's own as long as each one keeps its index;
  // the first that welds onto an earlier one gives them a copy.
  const std::vector<SUPoint3D>& points = input->vertices.items();
  std::vector<uint32_t> stored;  // input vertex -> stored one; empty while they are equal
  if (weld) g.weldIndex.reserve(points.size(), g.vertices.items());
  bool unchanged = g.vertices.size() == 0;  // every input vertex keeps its index
  std::vector<SUPoint3D>* copy = nullptr;
  for (size_t i = 0; i < points.size(); ++i) {
    const uint32_t index = static_cast<uint32_t>(i);
    if (unchanged) {
      const uint32_t found = weld ? g.weldIndex.findOrAdd(points[i], index, points) : index;
      if (found == index) continue;
      unchanged = false;
      stored.resize(points.size());
      std::iota(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(i), 0u);
      stored[i] = found;
      copy = &g.vertices.writable();
      copy->reserve(points.size());
      copy->assign(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (!copy) {
      copy = &g.vertices.writable();
      copy->reserve(copy->size() + points.size());
      stored.resize(points.size());
    }
    const uint32_t next = static_cast<uint32_t>(copy->size());
    stored[i] = weld ? g.weldIndex.findOrAdd(points[i], next, *copy) : next;
    if (stored[i] == next) copy->push_back(points[i]);
  }
  if (unchanged) g.vertices = input->vertices;

  const size_t firstFace = g.faceStart.size() - 1;
  const size_t faceCount = input->faceCount();
  const BlockList<FaceRecord>& records = input->records->records;
  // A side without a material is no side.
  auto sideRecord = [&](uint32_t record) {
    return record != kNone && records[record].material != kNone ? record : kNone;
  };
  // Up to three distinct vertices are enough to make an area.
  auto hasArea = [](const uint32_t* loop, size_t size) {
    size_t distinct = 0;
    for (size_t k = 0; k < size && distinct < 3; ++k)
      if (std::find(loop, loop + k, loop[k]) == loop + k) ++distinct;
    return distinct >= 3;
  };
  g.cornerSlots.reserve(g.cornerSlots.size() + input->loopVertices.size());
  auto addCornerSlots = [&](const uint32_t* inputLoop, size_t size, uint32_t front, uint32_t back) {
    for (size_t k = 0; k < size; ++k) {
      const uint8_t frontSlot = front == kNone ? kNoSlot : cornerSlot(records[front], inputLoop[k]);
      const uint8_t backSlot = back == kNone ? kNoSlot : cornerSlot(records[back], inputLoop[k]);
      g.cornerSlots.push_back(static_cast<uint8_t>(frontSlot | backSlot << 4));
    }
  };

  // The first faces of these entities, kept just as the input has them: share its arrays.
  bool share = unchanged && firstFace == 0;
  for (size_t f = 0; share && f < faceCount; ++f) {
    const size_t begin = input->faceStart[f], size = input->faceStart[f + 1] - begin;
    share = hasArea(input->loopVertices.data() + begin, size) && sideRecord(input->front[f]) == input->front[f] &&
            sideRecord(input->back[f]) == input->back[f];
  }
  if (share) {
    g.loops = input->loopVertices;
    g.cornerFlags = input->loopEdgeFlags;
    g.faceStart = input->faceStart;
    g.front = input->front;
    g.back = input->back;
    for (size_t f = 0; f < faceCount; ++f) {
      const size_t begin = input->faceStart[f], size = input->faceStart[f + 1] - begin;
      addCornerSlots(input->loopVertices.data() + begin, size, input->front[f], input->back[f]);
    }
  } else {
    std::vector<uint32_t>& loops = g.loops.writable();
    std::vector<uint8_t>& cornerFlags = g.cornerFlags.writable();
    std::vector<uint32_t>& faceStart = g.faceStart.writable();
    std::vector<uint32_t>& frontRecords = g.front.writable();
    std::vector<uint32_t>& backRecords = g.back.writable();
    loops.reserve(loops.size() + input->loopVertices.size());
    cornerFlags.reserve(cornerFlags.size() + input->loopEdgeFlags.size());
    faceStart.reserve(faceStart.size() + faceCount);
    frontRecords.reserve(frontRecords.size() + faceCount);
    backRecords.reserve(backRecords.size() + faceCount);
    for (size_t f = 0; f < faceCount; ++f) {
      const size_t begin = input->faceStart[f], size = input->faceStart[f + 1] - begin;
      const uint32_t* loop = input->loopVertices.data() + begin;
      const size_t loopBegin = loops.size();
      for (size_t k = 0; k < size; ++k) loops.push_back(stored.empty() ? loop[k] : stored[loop[k]]);
      if (!hasArea(loops.data() + loopBegin, size)) {  // welded to a line or a point: no face
        loops.resize(loopBegin);
        continue;
      }
      const uint32_t front = sideRecord(input->front[f]), back = sideRecord(input->back[f]);
      addCornerSlots(loop, size, front, back);
      cornerFlags.insert(cornerFlags.end(), input->loopEdgeFlags.begin() + begin,
                         input->loopEdgeFlags.begin() + begin + size);
      faceStart.push_back(static_cast<uint32_t>(loops.size()));
      frontRecords.push_back(front);
      backRecords.push_back(back);
    }
  }
  const size_t faceEnd = g.faceStart.size() - 1;
  if (faceEnd > firstFace) {
    if (!g.fills.empty() && g.fills.back().records.sharesWith(input->records)) g.fills.back().faceEnd = faceEnd;
    else g.fills.push_back(StoredGeometry::Fill{input->records, faceEnd});
  }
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
  if (!fits32(count)) return SU_ERROR_OUT_OF_RANGE;
  for (size_t i = 0; i < count; ++i)
    if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y) || !std::isfinite(points[i].z))
      return SU_ERROR_INVALID_ARGUMENT;
  input->vertices.replace(std::vector<SUPoint3D>(points, points + count));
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
  if (size > 1 && loop->indices[size - 1] == loop->indices[0]) --size;  // closed by a repeat
  if (size < 3) return SU_ERROR_INVALID_ARGUMENT;
  if (!fits32(input->loopVertices.size() + size) || !fits32(input->faceCount() + 1)) return SU_ERROR_OUT_OF_RANGE;
  std::vector<uint32_t>& loopVertices = input->loopVertices.writable();
  std::vector<uint8_t>& loopEdgeFlags = input->loopEdgeFlags.writable();
  for (size_t k = 0; k < size; ++k) {
    const size_t vertex = loop->indices[k];
    if (!fits32(vertex)) input->indexBeyond32 = true;
    loopVertices.push_back(fits32(vertex) ? static_cast<uint32_t>(vertex) : kNone);
    loopEdgeFlags.push_back(loop->edgeFlags[k]);
  }
  if (added) *added = input->faceCount();
  input->faceStart.writable().push_back(static_cast<uint32_t>(loopVertices.size()));
  input->front.writable().push_back(kNone);
  input->back.writable().push_back(kNone);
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
  loop->edgeFlags.push_back(0);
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

void SUTestTimeCalls(bool on) {
  theTiming = CallTiming();
  theTiming.on = on;
  theTiming.saveSlot = SU_SLOT("SUModelSaveToFile");
}

double SUTestCallSeconds(void) { return theTiming.callSeconds; }

double SUTestSaveSeconds(void) { return theTiming.saveSeconds; }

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
