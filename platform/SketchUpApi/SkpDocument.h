// The saved model as plain data: what SUModelSaveToFile writes and what tests and tools
// read back. A loaded document is sanitised: every material, definition and vertex index
// is in range, so readers of it never re-check.
#pragma once

#include <array>
#include <cstdint>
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
