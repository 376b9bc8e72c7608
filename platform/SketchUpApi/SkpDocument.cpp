/*
 * Turns a Document into JSON text and back, and lists a Document as plain indented text. Writing
 * runs from Writer through the Output buffer to a TextSink in blocks, with vertices, faces and
 * edges drawn from a GeometrySource, so a caller can stream geometry that the Document itself does
 * not hold. Loading goes the other way in two stages: Parser builds a tree of Value nodes from the
 * text and knows only JSON, then Reader fills a Document from that tree. Writer and Reader share
 * the format name, the version and the edge flags, so a change to a key or its layout has to be
 * made in both. The summary works from a filled Document alone and looks up materials and
 * definitions by index, so those indices must be in range.
 */
#include "SkpDocument.h"

#include "JsonText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace skp {

namespace {

// Written at the head of each document and compared by Reader before anything else is read; a
// document with another name or a version other than 1 is refused.
constexpr const char* kFormatName = "corvane-model";
constexpr int kFormatVersion = 1;
// Bits of an edge's third number in the file: a soft and hidden edge is written as 1 + 4 = 5.
// Reader accepts 0 to 7 there, so a new flag of 8 would also need the limit in Reader::entities
// raised.
constexpr int kEdgeSoft = 1, kEdgeSmooth = 2, kEdgeHidden = 4;

// ---- writing ------------------------------------------------------------------------

// The geometry a Document holds itself, walked for the writer.
class EntitiesGeometry : public GeometrySource {
 public:
  // Keeps only a reference, so the Entities must outlive this object; making one costs nothing
  // even for a large mesh.
  explicit EntitiesGeometry(const Entities& e) : e_(e) {}
  void forEachVertex(const std::function<void(const Point3&)>& visit) const override {
    for (const Point3& p : e_.vertices) visit(p);
  }
  void forEachFace(const std::function<void(const Face&)>& visit) const override {
    for (const Face& f : e_.faces) visit(f);
  }
  void forEachEdge(const std::function<void(const Edge&)>& visit) const override {
    for (const Edge& edge : e_.edges) visit(edge);
  }

 private:
  const Entities& e_;
};

// Joins the blocks the writer hands over into one string, for callers that want the whole document
// in memory.
class StringSink : public TextSink {
 public:
  void write(const char* data, size_t size) override { text.append(data, size); }
  std::string text;
};

// The writer's text on its way to the sink: a buffer that is handed over whenever it
// fills, so the document is never whole in memory.
class Output {
 public:
  explicit Output(TextSink& sink) : sink_(sink), buffer_(kSize + kSlack), spellings_(kSpellingSlots) {
    // Both pointers point into buffer_, which must therefore keep its size for good. end_ marks
    // where a flush falls due, not the end of the memory: kSlack more characters lie behind it.
    at_ = buffer_.data();
    end_ = at_ + kSize;
  }

  Output& operator+=(char c) {
    room();
    *at_++ = c;
    return *this;
  }
  // A literal: its length is known here, and most are a few characters.
  template <size_t N>
  Output& operator+=(const char (&text)[N]) {
    // After room() more than kSlack characters are free, so a literal up to that length can be
    // copied without a further check. A longer one goes through append, which can split it over
    // several blocks.
    if constexpr (N - 1 <= kSlack) {
      room();
      std::memcpy(at_, text, N - 1);
      at_ += N - 1;
    } else {
      append(text, N - 1);
    }
    return *this;
  }
  // Writes one of two literals. Writer often passes a loop index as the condition: index 0 counts
  // as false and picks the second literal, the one without a leading comma, and later indices pick
  // the first.
  template <size_t A, size_t B>
  void either(bool condition, const char (&ifTrue)[A], const char (&ifFalse)[B]) {
    if (condition) *this += ifTrue;
    else *this += ifFalse;
  }
  void append(const char* text, size_t size) {
    while (size > 0) {
      room();
      // The slack may be filled too. As room() has just run, n is at least 1, so the loop moves on
      // in every round; text larger than the whole buffer goes out in several blocks.
      const size_t n = std::min(size, static_cast<size_t>(end_ + kSlack - at_));
      std::memcpy(at_, text, n);
      at_ += n;
      text += n;
      size -= n;
    }
  }
  // The escaped length is not known beforehand, so the text is built in scratch_ first and then
  // copied by append, which copes with any size. scratch_ is a member so that its memory is used
  // again for the next string.
  void quoted(const std::string& text) {
    scratch_.clear();
    json::appendQuoted(scratch_, text);
    append(scratch_.data(), scratch_.size());
  }
  void integer(int64_t value) {
    room();
    at_ = json::writeInteger(at_, value);
  }
  // The same few numbers come back again and again in a mesh (a grid's coordinates, the
  // UV points shared by neighbouring faces), and their shortest spelling is the dearest
  // part of the text: recent spellings are remembered by the number's bits.
  void number(double value) {
    room();
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // The multiplication mixes the number's bits and the top 12 of the product choose one of 4096
    // slots. Two numbers that meet in one slot simply replace each other, which costs time but not
    // correctness, because the full bits are compared before a spelling is used.
    Spelling& slot = spellings_[(bits * 0x9E3779B97F4A7C15ull) >> (64 - kSpellingBits)];
    // The length test is needed because an empty slot has bits 0, which are also the bits of 0.0;
    // without it the first zero would be written as no text at all. Comparing bits rather than
    // values also keeps 0.0 and -0.0 apart.
    if (slot.length && slot.bits == bits) {
      std::memcpy(at_, slot.text, slot.length);
      at_ += slot.length;
      return;
    }
    char* const start = at_;
    // The number is spelled straight into the buffer and copied to the slot afterwards. The length
    // is kept in one byte, so json::kMaxNumberLength must not grow beyond 255.
    at_ = json::writeNumber(at_, value);
    slot.bits = bits;
    slot.length = static_cast<uint8_t>(at_ - start);
    std::memcpy(slot.text, start, slot.length);
  }
  // Hands over what has gathered and starts again at the front. There is no destructor that does
  // this, so the last block reaches the sink only because Writer::document calls flush at its end.
  void flush() {
    if (at_ == buffer_.data()) return;
    sink_.write(buffer_.data(), static_cast<size_t>(at_ - buffer_.data()));
    at_ = buffer_.data();
  }

 private:
  static constexpr size_t kSize = size_t(1) << 20;
  static constexpr size_t kSlack = json::kMaxNumberLength;  // room for one number past kSize
  static constexpr int kSpellingBits = 12;
  static constexpr size_t kSpellingSlots = size_t(1) << kSpellingBits;

  struct Spelling {
    uint64_t bits = 0;
    uint8_t length = 0;  // 0: empty slot
    char text[json::kMaxNumberLength];
  };

  // Must come before each direct write at at_. It leaves at_ below end_, so at least kSlack + 1
  // characters are free: with at_ at 1048575, one short of kSize, nothing is flushed, the next
  // number may run into the slack, and the call after that flushes.
  void room() {
    if (at_ >= end_) flush();
  }

  TextSink& sink_;
  std::vector<char> buffer_;
  char* at_;
  char* end_;
  std::vector<Spelling> spellings_;
  std::string scratch_;
};

class Writer {
 public:
  explicit Writer(TextSink& sink) : out_(sink) {}

  // Writes the sections in a fixed order, though Reader finds them by key. Line breaks stand only
  // between JSON tokens, where the parser skips them; they put each material, definition, vertex,
  // face and edge on a line of its own.
  void document(const Document& d, const DocumentGeometry& geometry) {
    out_ += "{\"format\":";
    out_.quoted(kFormatName);
    out_ += ",\"version\":";
    out_.integer(kFormatVersion);
    out_ += ",\n\"layers\":[";
    for (size_t i = 0; i < d.layers.size(); ++i) {
      if (i) out_ += ',';
      out_.quoted(d.layers[i]);
    }
    out_ += "],\n\"materials\":[";
    for (size_t i = 0; i < d.materials.size(); ++i) {
      out_.either(i, ",\n", "\n");
      material(d.materials[i]);
    }
    out_ += "],\n\"definitions\":[";
    for (size_t i = 0; i < d.definitions.size(); ++i) {
      const Definition& definition = d.definitions[i];
      out_.either(i, ",\n{\"name\":", "\n{\"name\":");
      out_.quoted(definition.name);
      out_ += ",\"description\":";
      out_.quoted(definition.description);
      out_ += ",\"entities\":";
      // The list of sources may be shorter than the list of definitions, or hold null entries; in
      // both cases the geometry stored in the definition itself is written. Instances come from
      // the Document either way.
      const GeometrySource* source = i < geometry.definitions.size() ? geometry.definitions[i] : nullptr;
      const EntitiesGeometry held(definition.entities);
      entities(source ? *source : static_cast<const GeometrySource&>(held), definition.entities.instances);
      out_ += '}';
    }
    out_ += "],\n\"entities\":";
    const EntitiesGeometry held(d.entities);
    entities(geometry.model ? *geometry.model : static_cast<const GeometrySource&>(held), d.entities.instances);
    out_ += "}\n";
    out_.flush();
  }

 private:
  void material(const Material& m) {
    out_ += "{\"name\":";
    out_.quoted(m.name);
    out_ += ",\"color\":[";
    for (size_t i = 0; i < 4; ++i) {
      if (i) out_ += ',';
      out_.integer(m.color[i]);
    }
    out_ += "],\"useOpacity\":";
    out_.either(m.useOpacity, "true", "false");
    out_ += ",\"texture\":";
    if (m.texture) {
      out_ += "{\"file\":";
      out_.quoted(m.texture->file);
      out_ += ",\"sScale\":";
      out_.number(m.texture->sScale);
      out_ += ",\"tScale\":";
      out_.number(m.texture->tScale);
      out_ += '}';
    } else {
      out_ += "null";
    }
    out_ += ",\"dictionaries\":[";
    for (size_t i = 0; i < m.dictionaries.size(); ++i) {
      const AttributeDictionary& dictionary = m.dictionaries[i];
      out_.either(i, ",{\"name\":", "{\"name\":");
      out_.quoted(dictionary.name);
      out_ += ",\"values\":[";
      for (size_t k = 0; k < dictionary.values.size(); ++k) {
        const AttributeValue& value = dictionary.values[k];
        out_.either(k, ",\n{\"key\":", "\n{\"key\":");
        out_.quoted(value.key);
        if (value.value.type == TypedValue::Type::Int32) {
          out_ += ",\"int32\":";
          out_.integer(value.value.int32);
        } else {
          out_ += ",\"string\":";
          out_.quoted(value.value.text);
        }
        out_ += '}';
      }
      out_ += "]}";
    }
    out_ += "]}";
  }

  // A negative material means the side has none: null is written and any UV points are dropped.
  // Otherwise there is one entry for each element of uv, with null for a vertex without a point,
  // so that positions still match the loop.
  void side(const FaceSide& s) {
    if (s.material < 0) {
      out_ += "null";
      return;
    }
    out_ += "{\"material\":";
    out_.integer(s.material);
    out_ += ",\"uv\":[";
    for (size_t i = 0; i < s.uv.size(); ++i) {
      if (i) out_ += ',';
      if (!s.uv[i]) {
        out_ += "null";
        continue;
      }
      out_ += '[';
      out_.number(s.uv[i]->u);
      out_ += ',';
      out_.number(s.uv[i]->v);
      out_ += ']';
    }
    out_ += "]}";
  }

  // The three visits must stay in this order in the text, and each source has to deliver its
  // vertices in the order that loops and edges count them, since the file refers to a vertex only
  // by its position in the list. The comma is governed by a flag because a source does not tell
  // its number of items.
  void entities(const GeometrySource& geometry, const std::vector<Instance>& instances) {
    out_ += "{\"vertices\":[";
    bool first = true;
    geometry.forEachVertex([&](const Point3& p) {
      out_.either(first, "\n[", ",\n[");
      first = false;
      out_.number(p.x);
      out_ += ',';
      out_.number(p.y);
      out_ += ',';
      out_.number(p.z);
      out_ += ']';
    });
    out_ += "],\"faces\":[";
    first = true;
    geometry.forEachFace([&](const Face& face) {
      out_.either(first, "\n{\"loop\":[", ",\n{\"loop\":[");
      first = false;
      for (size_t k = 0; k < face.loop.size(); ++k) {
        if (k) out_ += ',';
        out_.integer(static_cast<int64_t>(face.loop[k]));
      }
      out_ += "],\"front\":";
      side(face.front);
      out_ += ",\"back\":";
      side(face.back);
      out_ += '}';
    });
    out_ += "],\"edges\":[";
    first = true;
    geometry.forEachEdge([&](const Edge& edge) {
      out_.either(first, "\n[", ",\n[");
      first = false;
      out_.integer(static_cast<int64_t>(edge.start));
      out_ += ',';
      out_.integer(static_cast<int64_t>(edge.end));
      out_ += ',';
      out_.integer((edge.soft ? kEdgeSoft : 0) | (edge.smooth ? kEdgeSmooth : 0) |
                                    (edge.hidden ? kEdgeHidden : 0));
      out_ += ']';
    });
    out_ += "],\"instances\":[";
    for (size_t i = 0; i < instances.size(); ++i) {
      const Instance& instance = instances[i];
      out_.either(i, ",\n{\"definition\":", "\n{\"definition\":");
      out_.integer(static_cast<int64_t>(instance.definition));
      out_ += ",\"name\":";
      out_.quoted(instance.name);
      out_ += ",\"layer\":";
      out_.quoted(instance.layer);
      out_ += ",\"transform\":[";
      for (size_t k = 0; k < 16; ++k) {
        if (k) out_ += ',';
        out_.number(instance.transform[k]);
      }
      out_ += "]}";
    }
    out_ += "]}";
  }

  Output out_;
};

// ---- reading ------------------------------------------------------------------------

struct Value {
  // The type says which of the fields below counts; the others keep their defaults. A tree node
  // owns its children and its text, so it no longer needs the parsed string.
  enum class Type { Null, Bool, Number, String, Array, Object };
  Type type = Type::Null;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<Value> items;
  std::vector<std::pair<std::string, Value>> members;

  // Searches in file order, so the first of two equal keys wins. Answers null for an absent key
  // and also for a node that is not an object, whose member list is empty.
  const Value* member(const std::string& key) const {
    for (const auto& m : members)
      if (m.first == key) return &m.second;
    return nullptr;
  }
};

// A recursive descent parser for JSON with a single read position, pos_. Each method starts at the
// first character of its item and, on success, leaves pos_ just behind it. The text is held by
// reference and must outlive the parser.
class Parser {
 public:
  explicit Parser(const std::string& text) : text_(text) {}

  // Only one value is allowed, with white space around it. After a failure pos_ stays where
  // reading stopped and is reported as a byte offset, not as a line or character number.
  bool parse(Value& root, std::string& error) {
    if (!value(root, 0)) {
      error = error_ + " at byte " + std::to_string(pos_);
      return false;
    }
    skipSpace();
    if (pos_ != text_.size()) {
      error = "text after the document at byte " + std::to_string(pos_);
      return false;
    }
    return true;
  }

 private:
  // Bounds the recursion, so that deeply nested input ends in an error instead of exhausting the
  // stack. The deepest value of a document, a UV number in a definition's face, sits at depth 9
  // with the root at 0.
  static constexpr int kMaxDepth = 32;

  // Keeps the first message: when hex4 fails inside a surrogate pair, its own message survives the
  // \"lone surrogate\" that the caller reports after it.
  bool fail(const char* what) {
    if (error_.empty()) error_ = what;
    return false;
  }
  void skipSpace() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\n' || text_[pos_] == '\r' || text_[pos_] == '\t'))
      ++pos_;
  }
  bool literal(const char* word) {
    const size_t n = std::char_traits<char>::length(word);
    // A text that ends too early, such as \"tru\", compares unequal, because compare cuts the
    // range at the end of the text.
    if (text_.compare(pos_, n, word) != 0) return fail("unknown literal");
    pos_ += n;
    return true;
  }

  bool value(Value& v, int depth) {
    if (depth > kMaxDepth) return fail("nesting too deep");
    skipSpace();
    if (pos_ >= text_.size()) return fail("unexpected end");
    const char c = text_[pos_];
    if (c == '{') return object(v, depth);
    if (c == '[') return array(v, depth);
    if (c == '"') {
      v.type = Value::Type::String;
      return string(v.text);
    }
    if (c == 't') { v.type = Value::Type::Bool; v.boolean = true; return literal("true"); }
    if (c == 'f') { v.type = Value::Type::Bool; v.boolean = false; return literal("false"); }
    if (c == 'n') { v.type = Value::Type::Null; return literal("null"); }
    // Anything not recognised by its first character is tried as a number, so a stray character,
    // or the ']' after a trailing comma in an array, ends as \"expected a value\".
    return number(v);
  }

  bool object(Value& v, int depth) {
    v.type = Value::Type::Object;
    ++pos_;
    skipSpace();
    if (pos_ < text_.size() && text_[pos_] == '}') { ++pos_; return true; }
    for (;;) {
      skipSpace();
      std::string key;
      if (pos_ >= text_.size() || text_[pos_] != '"') return fail("expected a key");
      if (!string(key)) return false;
      skipSpace();
      if (pos_ >= text_.size() || text_[pos_] != ':') return fail("expected ':'");
      ++pos_;
      // The member is added before its value is parsed, so the value is built in place and not
      // copied. The reference passed down stays valid because the recursion adds only to the
      // child's own lists.
      v.members.emplace_back(std::move(key), Value());
      if (!value(v.members.back().second, depth + 1)) return false;
      skipSpace();
      if (pos_ < text_.size() && text_[pos_] == ',') { ++pos_; continue; }
      if (pos_ < text_.size() && text_[pos_] == '}') { ++pos_; return true; }
      return fail("expected ',' or '}'");
    }
  }

  bool array(Value& v, int depth) {
    v.type = Value::Type::Array;
    ++pos_;
    skipSpace();
    if (pos_ < text_.size() && text_[pos_] == ']') { ++pos_; return true; }
    for (;;) {
      v.items.emplace_back();
      if (!value(v.items.back(), depth + 1)) return false;
      skipSpace();
      if (pos_ < text_.size() && text_[pos_] == ',') { ++pos_; continue; }
      if (pos_ < text_.size() && text_[pos_] == ']') { ++pos_; return true; }
      return fail("expected ',' or ']'");
    }
  }

  // Reads exactly four hex digits, high digit first. The length is checked once up front, so the
  // loop can read without looking for the end.
  bool hex4(uint32_t& out) {
    if (pos_ + 4 > text_.size()) return fail("short \\u escape");
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[pos_++];
      out <<= 4;
      if (c >= '0' && c <= '9') out |= c - '0';
      else if (c >= 'a' && c <= 'f') out |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') out |= c - 'A' + 10;
      else return fail("bad \\u escape");
    }
    return true;
  }

  // Encodes a code point in one to four bytes: the first byte tells the length, and each further
  // one carries six bits. For example U+00E9 gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
  static void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // Appends to out without clearing it, so callers pass an empty string. Bytes outside escapes are
  // copied as they are.
  bool string(std::string& out) {
    ++pos_;  // opening quote
    for (;;) {
      if (pos_ >= text_.size()) return fail("unterminated string");
      const char c = text_[pos_++];
      if (c == '"') return true;
      // The cast matters where char is signed: bytes of 0x80 and above, as in UTF-8 text, would be
      // negative there and be refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) return fail("control character in string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= text_.size()) return fail("unterminated escape");
      const char e = text_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t cp = 0;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            uint32_t low = 0;
            if (text_.compare(pos_, 2, "\\u") != 0) return fail("lone surrogate");
            pos_ += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return fail("lone surrogate");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return fail("lone surrogate");
          }
          appendUtf8(out, cp);
          break;
        }
        default: return fail("unknown escape");
      }
    }
  }

  bool number(Value& v) {
    v.type = Value::Type::Number;
    const char* begin = text_.data() + pos_;
    const char* end = text_.data() + text_.size();
    // from_chars ignores the locale, so a decimal comma set by the host program has no effect
    // here, and it reports a number too large for a double, such as 1e999, as an error.
    const auto result = std::from_chars(begin, end, v.number);
    if (result.ec != std::errc() || result.ptr == begin) return fail("expected a value");
    pos_ += static_cast<size_t>(result.ptr - begin);
    return true;
  }

  const std::string& text_;
  size_t pos_ = 0;
  std::string error_;
};

// Turns the parsed tree into a Document, checking every type and index on the way.
class Reader {
 public:
  // Fills d as it goes, so after a failure d is half filled and parseDocument discards it.
  // Materials have to be read before the entities, because the faces' material indices are checked
  // against the size of d.materials.
  bool read(const Value& root, Document& d) {
    if (root.type != Value::Type::Object) return fail("document", "not an object");
    std::string format;
    if (!text(root, "format", format, "document")) return false;
    if (format != kFormatName) return fail("document", "unknown format");
    double version = 0;
    if (!num(root, "version", version, "document")) return false;
    if (version != kFormatVersion) return fail("document", "unsupported version");

    const Value* layers = arr(root, "layers", "document");
    if (!layers) return false;
    for (const Value& layer : layers->items) {
      if (layer.type != Value::Type::String) return fail("layers", "not a string");
      d.layers.push_back(layer.text);
    }
    const Value* materials = arr(root, "materials", "document");
    if (!materials) return false;
    for (size_t i = 0; i < materials->items.size(); ++i) {
      d.materials.emplace_back();
      if (!material(materials->items[i], d.materials.back(), "material " + std::to_string(i)))
        return false;
    }
    const Value* definitions = arr(root, "definitions", "document");
    if (!definitions) return false;
    // Instances refer to definitions and faces to materials by index: size both first.
    d.definitions.resize(definitions->items.size());
    // All definitions exist by now, if only empty, so an instance in definition 0 may refer to
    // definition 3, which has not been read yet.
    for (size_t i = 0; i < definitions->items.size(); ++i) {
      const Value& item = definitions->items[i];
      const std::string where = "definition " + std::to_string(i);
      if (item.type != Value::Type::Object) return fail(where, "not an object");
      Definition& definition = d.definitions[i];
      if (!text(item, "name", definition.name, where) ||
          !text(item, "description", definition.description, where))
        return false;
      const Value* e = item.member("entities");
      // When entities() fails its message is already set and must not be overwritten; only a
      // missing key needs a message here.
      if (!e || !entities(*e, definition.entities, d, where)) return e ? false : fail(where, "no entities");
    }
    const Value* e = root.member("entities");
    if (!e) return fail("document", "no entities");
    return entities(*e, d.entities, d, "model entities");
  }

  std::string error;

 private:
  // Unlike the parser's fail, this replaces an earlier message, so a caller must return at once
  // after a failure.
  bool fail(const std::string& where, const std::string& what) {
    error = where + ": " + what;
    return false;
  }
  bool text(const Value& o, const char* key, std::string& out, const std::string& where) {
    const Value* v = o.member(key);
    if (!v || v->type != Value::Type::String) return fail(where, std::string("no text \"") + key + "\"");
    out = v->text;
    return true;
  }
  bool num(const Value& o, const char* key, double& out, const std::string& where) {
    const Value* v = o.member(key);
    if (!v || v->type != Value::Type::Number) return fail(where, std::string("no number \"") + key + "\"");
    out = v->number;
    return true;
  }
  const Value* arr(const Value& o, const char* key, const std::string& where) {
    const Value* v = o.member(key);
    if (!v || v->type != Value::Type::Array) {
      fail(where, std::string("no array \"") + key + "\"");
      return nullptr;
    }
    return v;
  }
  // Accepts whole numbers from 0 to limit - 1; a limit of 0 therefore refuses every index, as for
  // a material index in a document without materials. The range is checked while the value is
  // still a double, because converting one that does not fit an integer is undefined.
  bool index(const Value& v, uint64_t limit, uint64_t& out, const std::string& where) {
    if (v.type != Value::Type::Number || v.number < 0 || v.number != std::floor(v.number) ||
        v.number >= static_cast<double>(limit))
      return fail(where, "index out of range");
    out = static_cast<uint64_t>(v.number);
    return true;
  }
  // Demands exactly n numbers and writes them to out, which must have room for n. It serves UV
  // points (2), vertices (3) and transforms (16).
  bool point(const Value& v, size_t n, double* out, const std::string& where) {
    if (v.type != Value::Type::Array || v.items.size() != n) return fail(where, "bad coordinates");
    for (size_t i = 0; i < n; ++i) {
      if (v.items[i].type != Value::Type::Number) return fail(where, "bad coordinates");
      out[i] = v.items[i].number;
    }
    return true;
  }

  bool material(const Value& v, Material& m, const std::string& where) {
    if (v.type != Value::Type::Object) return fail(where, "not an object");
    if (!text(v, "name", m.name, where)) return false;
    const Value* color = arr(v, "color", where);
    if (!color) return false;
    if (color->items.size() != 4) return fail(where, "colour needs four values");
    for (size_t i = 0; i < 4; ++i) {
      uint64_t byte = 0;
      // The limit of 256 makes each part a whole number from 0 to 255, so the narrowing in the
      // next step loses nothing.
      if (!index(color->items[i], 256, byte, where)) return false;
      m.color[i] = static_cast<uint8_t>(byte);
    }
    const Value* opacity = v.member("useOpacity");
    if (!opacity || opacity->type != Value::Type::Bool) return fail(where, "no useOpacity");
    m.useOpacity = opacity->boolean;
    const Value* texture = v.member("texture");
    // The key itself is required: a material without a texture says null, and leaving the key out
    // is an error.
    if (!texture) return fail(where, "no texture");
    if (texture->type == Value::Type::Object) {
      Texture t;
      if (!text(*texture, "file", t.file, where) || !num(*texture, "sScale", t.sScale, where) ||
          !num(*texture, "tScale", t.tScale, where))
        return false;
      m.texture = t;
    } else if (texture->type != Value::Type::Null) {
      return fail(where, "bad texture");
    }
    const Value* dictionaries = arr(v, "dictionaries", where);
    if (!dictionaries) return false;
    for (const Value& item : dictionaries->items) {
      if (item.type != Value::Type::Object) return fail(where, "bad dictionary");
      AttributeDictionary dictionary;
      if (!text(item, "name", dictionary.name, where)) return false;
      const Value* values = arr(item, "values", where);
      if (!values) return false;
      for (const Value& entry : values->items) {
        if (entry.type != Value::Type::Object) return fail(where, "bad dictionary value");
        AttributeValue value;
        if (!text(entry, "key", value.key, where)) return false;
        // The type is told by which key is present, \"string\" being tried first. An int32 with a
        // fraction or outside the 32-bit range matches neither branch and is refused instead of
        // being rounded or cut.
        if (const Value* s = entry.member("string"); s && s->type == Value::Type::String) {
          value.value.type = TypedValue::Type::String;
          value.value.text = s->text;
        } else if (const Value* n = entry.member("int32");
                   n && n->type == Value::Type::Number && n->number == std::floor(n->number) &&
                   n->number >= INT32_MIN && n->number <= INT32_MAX) {
          value.value.type = TypedValue::Type::Int32;
          value.value.int32 = static_cast<int32_t>(n->number);
        } else {
          return fail(where, "dictionary value of no known type");
        }
        dictionary.values.push_back(std::move(value));
      }
      m.dictionaries.push_back(std::move(dictionary));
    }
    return true;
  }

  // A null side leaves s as the caller built it. loopSize is the number of vertices in the face's
  // loop, which the UV list must match one for one, with null where a vertex has no point.
  bool side(const Value* v, FaceSide& s, size_t loopSize, const Document& d, const std::string& where) {
    if (!v) return fail(where, "missing face side");
    if (v->type == Value::Type::Null) return true;
    if (v->type != Value::Type::Object) return fail(where, "bad face side");
    const Value* material = v->member("material");
    uint64_t m = 0;
    if (!material || !index(*material, d.materials.size(), m, where)) return false;
    s.material = static_cast<int64_t>(m);
    const Value* uv = arr(*v, "uv", where);
    if (!uv) return false;
    if (uv->items.size() != loopSize) return fail(where, "one UV per loop vertex expected");
    for (const Value& item : uv->items) {
      if (item.type == Value::Type::Null) {
        s.uv.emplace_back();
        continue;
      }
      double p[2] = {0, 0};
      if (!point(item, 2, p, where)) return false;
      s.uv.push_back(Uv{p[0], p[1]});
    }
    return true;
  }

  bool entities(const Value& v, Entities& e, const Document& d, const std::string& where) {
    if (v.type != Value::Type::Object) return fail(where, "entities not an object");
    const Value* vertices = arr(v, "vertices", where);
    const Value* faces = vertices ? arr(v, "faces", where) : nullptr;
    const Value* edges = faces ? arr(v, "edges", where) : nullptr;
    const Value* instances = edges ? arr(v, "instances", where) : nullptr;
    // Each lookup above runs only if the one before it succeeded, so this one test covers all four
    // arrays and the message names the first that is missing.
    if (!instances) return false;
    e.vertices.reserve(vertices->items.size());
    for (const Value& item : vertices->items) {
      double p[3] = {0, 0, 0};
      if (!point(item, 3, p, where + " vertex")) return false;
      e.vertices.push_back(Point3{p[0], p[1], p[2]});
    }
    e.faces.reserve(faces->items.size());
    for (size_t i = 0; i < faces->items.size(); ++i) {
      const Value& item = faces->items[i];
      const std::string at = where + " face " + std::to_string(i);
      if (item.type != Value::Type::Object) return fail(at, "not an object");
      Face face;
      const Value* loop = arr(item, "loop", at);
      if (!loop) return false;
      if (loop->items.size() < 3) return fail(at, "loop of fewer than three vertices");
      for (const Value& index_ : loop->items) {
        uint64_t k = 0;
        // Checked against the vertices just read, so they have to be complete before the first
        // face or edge.
        if (!index(index_, e.vertices.size(), k, at)) return false;
        face.loop.push_back(k);
      }
      if (!side(item.member("front"), face.front, face.loop.size(), d, at) ||
          !side(item.member("back"), face.back, face.loop.size(), d, at))
        return false;
      e.faces.push_back(std::move(face));
    }
    e.edges.reserve(edges->items.size());
    for (const Value& item : edges->items) {
      const std::string at = where + " edge";
      if (item.type != Value::Type::Array || item.items.size() != 3) return fail(at, "bad edge");
      Edge edge;
      uint64_t flags = 0;
      if (!index(item.items[0], e.vertices.size(), edge.start, at) ||
          !index(item.items[1], e.vertices.size(), edge.end, at) || !index(item.items[2], 8, flags, at))
        return false;
      // An edge has no direction here, so it is stored with the smaller index first: 2 to 5 is
      // accepted, while 5 to 2 is refused, as is an edge from a vertex to itself.
      if (edge.start >= edge.end) return fail(at, "edge ends out of order");
      edge.soft = flags & kEdgeSoft;
      edge.smooth = flags & kEdgeSmooth;
      edge.hidden = flags & kEdgeHidden;
      e.edges.push_back(edge);
    }
    for (const Value& item : instances->items) {
      const std::string at = where + " instance";
      if (item.type != Value::Type::Object) return fail(at, "not an object");
      Instance instance;
      const Value* definition = item.member("definition");
      if (!definition || !index(*definition, d.definitions.size(), instance.definition, at)) return false;
      if (!text(item, "name", instance.name, at) || !text(item, "layer", instance.layer, at)) return false;
      const Value* transform = item.member("transform");
      if (!transform || !point(*transform, 16, instance.transform.data(), at)) return false;
      e.instances.push_back(std::move(instance));
    }
    return true;
  }
};

// ---- summary ------------------------------------------------------------------------

void appendQuotedText(std::string& out, const std::string& text) { json::appendQuoted(out, text); }

// Adds one side to the face's line: the label and '-' without a material, else the material's
// quoted name and its UV points, with '-' for a vertex without one. The material index is used
// unchecked; Reader has checked it for a loaded document, and one built by hand must keep the same
// rule.
void summariseSide(std::string& out, const char* label, const FaceSide& s, const Document& d) {
  out += ' ';
  out += label;
  out += ' ';
  if (s.material < 0) {
    out += '-';
    return;
  }
  appendQuotedText(out, d.materials[static_cast<size_t>(s.material)].name);
  out += " uv";
  for (const auto& uv : s.uv) {
    out += ' ';
    if (!uv) {
      out += '-';
      continue;
    }
    out += '(';
    json::appendNumber(out, uv->u);
    out += ' ';
    json::appendNumber(out, uv->v);
    out += ')';
  }
}

// Each list starts with its count and keeps its stored order. A triangle without materials reads
// \"f0 loop 0 1 2 front - back -\", a soft hidden edge \"e 0 1 soft hidden\".
void summariseEntities(std::string& out, const Entities& e, const Document& d, const std::string& indent) {
  out += indent + "vertices " + std::to_string(e.vertices.size()) + "\n";
  for (size_t i = 0; i < e.vertices.size(); ++i) {
    out += indent + "  v" + std::to_string(i) + ' ';
    json::appendNumber(out, e.vertices[i].x);
    out += ' ';
    json::appendNumber(out, e.vertices[i].y);
    out += ' ';
    json::appendNumber(out, e.vertices[i].z);
    out += '\n';
  }
  out += indent + "faces " + std::to_string(e.faces.size()) + "\n";
  for (size_t i = 0; i < e.faces.size(); ++i) {
    const Face& face = e.faces[i];
    out += indent + "  f" + std::to_string(i) + " loop";
    for (uint64_t k : face.loop) out += ' ' + std::to_string(k);
    summariseSide(out, "front", face.front, d);
    summariseSide(out, "back", face.back, d);
    out += '\n';
  }
  out += indent + "edges " + std::to_string(e.edges.size()) + "\n";
  for (const Edge& edge : e.edges) {
    out += indent + "  e " + std::to_string(edge.start) + ' ' + std::to_string(edge.end);
    if (edge.soft) out += " soft";
    if (edge.smooth) out += " smooth";
    if (edge.hidden) out += " hidden";
    out += '\n';
  }
  out += indent + "instances " + std::to_string(e.instances.size()) + "\n";
  for (size_t i = 0; i < e.instances.size(); ++i) {
    const Instance& instance = e.instances[i];
    out += indent + "  i" + std::to_string(i) + " definition ";
    // Shows the definition's name in place of its index, so the line does not change when
    // definitions are only reordered; two definitions of the same name look alike here.
    appendQuotedText(out, d.definitions[instance.definition].name);
    out += " name ";
    appendQuotedText(out, instance.name);
    out += " layer ";
    appendQuotedText(out, instance.layer);
    out += " transform";
    for (double value : instance.transform) {
      out += ' ';
      json::appendNumber(out, value);
    }
    out += '\n';
  }
}

}  // namespace

std::string writeDocument(const Document& document) {
  StringSink sink;
  // An empty DocumentGeometry names no sources, so all geometry comes from the document itself.
  writeDocument(document, DocumentGeometry(), sink);
  // The move is spelled out because a member of a local object is not moved on return by itself,
  // and the text may be large.
  return std::move(sink.text);
}

void writeDocument(const Document& document, const DocumentGeometry& geometry, TextSink& sink) {
  Writer writer(sink);
  writer.document(document, geometry);
}

// A parser error gets a prefix that tells broken JSON from a well-formed text that does not fit
// the model, for which the reader's message stands alone. ok is set last, after both stages have
// succeeded.
LoadResult parseDocument(const std::string& text) {
  LoadResult result;
  Value root;
  Parser parser(text);
  if (!parser.parse(root, result.error)) {
    result.error = "not a model document: " + result.error;
    return result;
  }
  Reader reader;
  if (!reader.read(root, result.document)) {
    result.error = reader.error;
    // Drops what was read before the failure, so that a caller does not take half a model for a
    // whole one.
    result.document = Document();
    return result;
  }
  result.ok = true;
  return result;
}

LoadResult loadDocument(const std::string& path) {
  // Binary mode stops line endings from being translated, so the byte offsets in parser errors
  // match the file on every platform.
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    LoadResult result;
    result.error = "cannot open " + path;
    return result;
  }
  std::ostringstream content;
  // Reads the whole file into memory. An empty file adds nothing and is refused by the parser,
  // with the message ending in \"not a model document: unexpected end at byte 0\" after the path.
  content << file.rdbuf();
  LoadResult result = parseDocument(content.str());
  if (!result.ok) result.error = path + ": " + result.error;
  return result;
}

// Gives equal documents equal text, so that two can be compared line by line. Nothing is sorted:
// the same materials in another order give another text. Names are quoted, which shows where a
// name with spaces begins and ends.
std::string canonicalSummary(const Document& d) {
  std::string out;
  out += "layers " + std::to_string(d.layers.size()) + "\n";
  for (const std::string& layer : d.layers) {
    out += "  ";
    appendQuotedText(out, layer);
    out += '\n';
  }
  out += "materials " + std::to_string(d.materials.size()) + "\n";
  for (size_t i = 0; i < d.materials.size(); ++i) {
    const Material& m = d.materials[i];
    out += "  m" + std::to_string(i) + ' ';
    appendQuotedText(out, m.name);
    out += " color";
    for (uint8_t c : m.color) out += ' ' + std::to_string(c);
    out += m.useOpacity ? " opacity on" : " opacity off";
    // A material without a texture simply has no texture part on its line, where a face side
    // without a material shows '-'.
    if (m.texture) {
      out += " texture ";
      appendQuotedText(out, m.texture->file);
      out += ' ';
      json::appendNumber(out, m.texture->sScale);
      out += ' ';
      json::appendNumber(out, m.texture->tScale);
    }
    out += '\n';
    for (const AttributeDictionary& dictionary : m.dictionaries) {
      out += "    dictionary ";
      appendQuotedText(out, dictionary.name);
      out += ' ' + std::to_string(dictionary.values.size()) + '\n';
      for (const AttributeValue& value : dictionary.values) {
        out += "      ";
        appendQuotedText(out, value.key);
        if (value.value.type == TypedValue::Type::Int32) {
          out += " int32 " + std::to_string(value.value.int32);
        } else {
          out += " string ";
          appendQuotedText(out, value.value.text);
        }
        out += '\n';
      }
    }
  }
  out += "definitions " + std::to_string(d.definitions.size()) + "\n";
  for (size_t i = 0; i < d.definitions.size(); ++i) {
    const Definition& definition = d.definitions[i];
    out += "  d" + std::to_string(i) + ' ';
    appendQuotedText(out, definition.name);
    out += " description ";
    appendQuotedText(out, definition.description);
    out += '\n';
    summariseEntities(out, definition.entities, d, "    ");
  }
  out += "model entities\n";
  summariseEntities(out, d.entities, d, "  ");
  return out;
}

}  // namespace skp
