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
    // Arrays keep the narrowest storage their values fit, so the scene builder can
    // move an index array into the scene as it is: IntArray in `ints`, LongArray
    // (whole numbers beyond 32 bits) in `longs`, RealArray in `reals`.
    enum class Kind : std::uint8_t { Int, Real, String, IntArray, LongArray, RealArray };
    Kind kind = Kind::Int;
    std::int64_t i = 0;
    double d = 0.0;
    std::string s;                   // String (binary strings may hold any bytes)
    std::vector<std::int32_t> ints;  // IntArray
    std::vector<std::int64_t> longs; // LongArray
    std::vector<double> reals;       // RealArray
    // A RealArray of coordinates the binary parser stores as the scene's points (see
    // pointSizeOf), so that they move into the mesh without a copy; `reals` is then empty.
    std::vector<Vec3> points3;
    std::vector<Vec2> points2;

    bool isNumber() const { return kind == Kind::Int || kind == Kind::Real; }
    bool isArray() const { return kind == Kind::IntArray || kind == Kind::LongArray || kind == Kind::RealArray; }
    std::size_t arraySize() const
    {
        return kind == Kind::IntArray    ? ints.size()
               : kind == Kind::LongArray ? longs.size()
                                         : reals.size() + 3 * points3.size() + 2 * points2.size();
    }
    // Frees an array's storage once its numbers have been taken over.
    void dropArray()
    {
        std::vector<std::int32_t>().swap(ints);
        std::vector<std::int64_t>().swap(longs);
        std::vector<double>().swap(reals);
        std::vector<Vec3>().swap(points3);
        std::vector<Vec2>().swap(points2);
    }
};

// The coordinates per point of the array records that the scene reads as points:
// "Vertices" (control points) and "UV"; 1 for every other record.
inline std::size_t pointSizeOf(const std::string &recordName)
{
    return recordName == "Vertices" ? 3 : recordName == "UV" ? 2 : 1;
}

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
    Element *child(const char *childName)
    {
        return const_cast<Element *>(static_cast<const Element *>(this)->child(childName));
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

// A parser's input when it is not all in memory from the start (a file being read).
// The input's bytes live at the address the parser was given, but only those below
// available() are there yet: the binary parser require()s what it is about to read,
// and takes plain arrays out with copyOut(), which may bring them from the file
// straight into their vector without passing the buffer. Both parsers tell, now and
// then, that they will never again read before a position (releaseBefore), so those
// bytes may go back to the system: the record tree holds copies of all it keeps.
class InputSource
{
public:
    virtual std::size_t available() const = 0;
    // Makes the bytes before offset `end` (within the input) available.
    virtual void require(std::size_t end) = 0;
    // Copies `bytes` bytes from `offset` to `out`; the parser reads them no more.
    virtual void copyOut(std::size_t offset, void *out, std::size_t bytes) = 0;
    virtual void releaseBefore(const void *position) = 0;

protected:
    ~InputSource() = default;
};

// Asks the system to back the whole 2 MiB pages of [begin, begin + bytes) with huge
// pages, where it allows that, so that filling them takes a few page faults rather
// than one per 4 KiB. A block that starts within the first 4 KiB of such a page (as the
// allocator's large blocks do, behind their header) takes that page in as well.
void adviseHugePages(const void *begin, std::size_t bytes);

// Brings in the pages wholly inside [begin, begin + bytes) in one call, where the
// system can, rather than one page fault at a time as they are written.
void populatePages(const void *begin, std::size_t bytes);

// Reserves room for an array of `n` elements about to be written, on huge pages where
// the system allows, its pages brought in at once.
template <typename T>
void reserveForArray(std::vector<T> &v, std::size_t n)
{
    v.reserve(n);
    adviseHugePages(v.data(), n * sizeof(T));
    populatePages(v.data(), n * sizeof(T));
}

// The input a parser passes before it tells its InputRelease again.
constexpr std::size_t kReleaseStep = 4u << 20;

Document parseBinary(const unsigned char *data, std::size_t size, const LoadOptions &options,
                     InputSource *source = nullptr);
// The ASCII parser reads from memory: a source must have made all of it available.
Document parseAscii(const char *data, std::size_t size, const LoadOptions &options, InputSource *source = nullptr);

bool looksBinary(const unsigned char *data, std::size_t size);

// Replaces invalid UTF-8 sequences and NUL bytes with U+FFFD.
std::string sanitizedUtf8(const std::string &bytes);

// "byte 12, in Objects > Geometry": a position and the names of the records around it.
std::string locationText(const std::string &position, const std::vector<std::string> &recordPath);

} // namespace detail
} // namespace fbx
