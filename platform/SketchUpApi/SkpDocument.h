// The saved model as plain data: what SUModelSaveToFile writes and what tests and tools
// read back. A loaded document is sanitised: every material, definition and vertex index
// is in range, so readers of it never re-check.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace skp {

struct TypedValue {
  enum class Type { Int32, String };
  Type type = Type::String;
  int32_t int32 = 0;
  std::string text;
};

struct AttributeValue {
  std::string key;
  TypedValue value;
};

struct AttributeDictionary {
  std::string name;
  std::vector<AttributeValue> values;  // in the order the keys were first set
};

struct Texture {
  std::string file;
  double sScale = 1.0;
  double tScale = 1.0;
};

struct Material {
  std::string name;
  std::array<uint8_t, 4> color{{0, 0, 0, 255}};  // red, green, blue, alpha
  bool useOpacity = true;
  std::optional<Texture> texture;
  std::vector<AttributeDictionary> dictionaries;
};

struct Point3 {
  double x = 0, y = 0, z = 0;
};

struct Uv {
  double u = 0, v = 0;
};

struct FaceSide {
  int64_t material = -1;             // index into Document::materials, -1 for none
  std::vector<std::optional<Uv>> uv;  // per loop vertex; empty without material
};

struct Face {
  std::vector<uint64_t> loop;  // indices into Entities::vertices
  FaceSide front, back;
};

struct Edge {
  uint64_t start = 0, end = 0;  // start < end
  bool soft = false, smooth = false, hidden = false;
};

struct Instance {
  uint64_t definition = 0;  // index into Document::definitions
  std::string name;
  std::string layer;
  std::array<double, 16> transform{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
};

struct Entities {
  std::vector<Point3> vertices;
  std::vector<Face> faces;
  std::vector<Edge> edges;  // sorted by (start, end)
  std::vector<Instance> instances;
};

struct Definition {
  std::string name;
  std::string description;
  Entities entities;
};

struct Document {
  std::vector<std::string> layers;
  std::vector<Material> materials;
  std::vector<Definition> definitions;
  Entities entities;
};

// The file text of a document: JSON, keys in a fixed order, numbers in shortest
// round-trip form, so equal models give equal bytes.
std::string writeDocument(const Document& document);

// Where the writer puts the text, piece by piece, so a large model never has to be one
// string in memory.
class TextSink {
 public:
  virtual ~TextSink() = default;
  virtual void write(const char* data, size_t size) = 0;
};

// The vertices, faces and edges of one entities as the writer walks them, so a model can
// be written straight from storage of its own. A visit may reuse the object it passes.
class GeometrySource {
 public:
  virtual ~GeometrySource() = default;
  virtual void forEachVertex(const std::function<void(const Point3&)>& visit) const = 0;
  virtual void forEachFace(const std::function<void(const Face&)>& visit) const = 0;
  virtual void forEachEdge(const std::function<void(const Edge&)>& visit) const = 0;
};

// The geometry of the model's entities and of every definition's, in document order; it
// takes the place of the vertices, faces and edges held in the document itself.
struct DocumentGeometry {
  const GeometrySource* model = nullptr;
  std::vector<const GeometrySource*> definitions;
};

// The same text as writeDocument, into `sink`, with the geometry from `geometry`.
void writeDocument(const Document& document, const DocumentGeometry& geometry, TextSink& sink);

struct LoadResult {
  bool ok = false;
  std::string error;  // what and where, when !ok
  Document document;
};
LoadResult parseDocument(const std::string& text);
LoadResult loadDocument(const std::string& path);

// A stable, line-oriented description of a model for tests and tools: counts, names,
// transforms, faces with edge flags, materials with UVs, textures and dictionaries.
std::string canonicalSummary(const Document& document);

}  // namespace skp
