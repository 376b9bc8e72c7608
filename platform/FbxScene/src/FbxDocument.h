// The generic record tree that both file encodings parse into, before the scene
// builder gives it meaning. Internal to the layer.
#pragma once

#include "FbxScene/FbxScene.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace fbx {
namespace detail {

struct Value {
    enum class Kind : std::uint8_t { Int, Real, String, IntArray, RealArray };
    Kind kind = Kind::Int;
    std::int64_t i = 0;
    double d = 0.0;
    std::string s;                  // String (binary strings may hold any bytes)
    std::vector<std::int64_t> ints; // IntArray
    std::vector<double> reals;      // RealArray

    bool isNumber() const { return kind == Kind::Int || kind == Kind::Real; }
    bool isArray() const { return kind == Kind::IntArray || kind == Kind::RealArray; }
    std::size_t arraySize() const { return kind == Kind::IntArray ? ints.size() : reals.size(); }
};

struct Element {
    std::string name;
    std::vector<Value> values;
    std::vector<Element> children;
    std::uint64_t position = 0; // byte offset (binary) or line number (ASCII)

    const Element *child(const char *childName) const
    {
        for (const Element &c : children)
            if (c.name == childName)
                return &c;
        return nullptr;
    }
};

struct Document {
    int version = 0;
    bool binary = false;
    Element root; // its children are the top-level records
};

// Thrown inside the layer only; load() turns it into a LoadError.
struct ParseError : std::runtime_error {
    ParseError(const std::string &what, std::string where)
        : std::runtime_error(what), where(std::move(where)) {}
    std::string where;
};

// Tracks the inflated bytes of all arrays against the options' total budget.
struct ArrayBudget {
    std::uint64_t used = 0;
    std::uint64_t limit = 0;
};

std::string versionRangeProblem(int version); // empty when the version is supported

Document parseBinary(const unsigned char *data, std::size_t size, const LoadOptions &options);
Document parseAscii(const char *data, std::size_t size, const LoadOptions &options);

bool looksBinary(const unsigned char *data, std::size_t size);

// Replaces invalid UTF-8 sequences and NUL bytes with U+FFFD.
std::string sanitizedUtf8(const std::string &bytes);

// "byte 12, in Objects > Geometry": a position and the names of the records around it.
std::string locationText(const std::string &position, const std::vector<std::string> &recordPath);

} // namespace detail
} // namespace fbx
