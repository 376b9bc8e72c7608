// Reader of the binary encoding: a header with the version, then nested node records.
// A record holds its end offset, its property count and property bytes, its name,
// the properties and, when it ends later than its properties, the nested records,
// closed by an all-zero record. Before version 7500 the three numbers are 32 bits
// wide, from 7500 on 64 bits.
//
// Every number read from the file is checked against the bytes that are really there
// before it is used, and an array's declared size is bounded both by the options (with
// the sizes of all arrays before it) and by what its compressed bytes can hold before
// any room is taken for it, so a small file never makes a large allocation.
#include "FbxDocument.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace fbx {
namespace detail {

namespace {

// Sizes a vector for an array about to be written into it.
template <typename T>
void sizeForArray(std::vector<T> &v, std::size_t n)
{
    reserveForArray(v, n);
    v.resize(n);
}

const char kMagic[] = "Kaydara FBX Binary  "; // followed by NUL, 0x1A, 0x00
constexpr std::size_t kMagicLength = 20;
constexpr std::size_t kHeaderSize = 27;
// Deflate cannot compress better than about 1032:1; a claimed inflated size beyond
// that is a lie that must not be allocated.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

class BinaryParser
{
public:
    BinaryParser(const unsigned char *data, std::size_t size, const LoadOptions &options, InputSource *source)
        : data_(data), size_(size), options_(options), source_(source), available_(source ? source->available() : size)
    {
        budget_.limit = options.maxTotalArrayBytes;
    }
    ~BinaryParser()
    {
        if (decompressor_)
            libdeflate_free_decompressor(decompressor_);
    }
    BinaryParser(const BinaryParser &) = delete;
    BinaryParser &operator=(const BinaryParser &) = delete;

    Document parse()
    {
        Document doc;
        doc.binary = true;
        if (size_ < kHeaderSize)
            fail("the file ends inside the binary header", 0);
        require(kHeaderSize);
        // Byte 22 is the byte order flag: 0 little-endian, as every current writer
        // writes; a big-endian file would need every number turned around.
        if (data_[22] != 0)
            fail("big-endian FBX files are not supported", 22);
        doc.version = static_cast<int>(readU32(23));
        const std::string problem = versionRangeProblem(doc.version);
        if (!problem.empty())
            fail(problem, 23);
        wide_ = doc.version >= 7500;
        recordHeaderSize_ = wide_ ? 25 : 13;

        std::size_t pos = kHeaderSize;
        bool closed = false;
        while (pos < size_) {
            if (isNullRecord(pos, size_)) {
                closed = true;
                break; // what follows is the footer, which carries nothing we read
            }
            doc.root.children.emplace_back();
            pos = parseRecord(pos, size_, 1, doc.root.children.back());
        }
        if (!closed)
            fail("the file ends before the end marker of its top-level records (truncated file?)", pos);
        return doc;
    }

private:
    [[noreturn]] void fail(const std::string &what, std::uint64_t at) const
    {
        throw ParseError(what, locationText("byte " + std::to_string(at), path_));
    }

    void countRecords(std::uint64_t n, std::size_t at)
    {
        if (n > options_.maxRecords - records_)
            fail("the file holds more than " + std::to_string(options_.maxRecords) + " records and values", at);
        records_ += n;
    }

    std::uint32_t readU32(std::size_t at) const
    {
        return static_cast<std::uint32_t>(data_[at]) | static_cast<std::uint32_t>(data_[at + 1]) << 8 |
               static_cast<std::uint32_t>(data_[at + 2]) << 16 | static_cast<std::uint32_t>(data_[at + 3]) << 24;
    }
    std::uint64_t readU64(std::size_t at) const
    {
        return static_cast<std::uint64_t>(readU32(at)) | static_cast<std::uint64_t>(readU32(at + 4)) << 32;
    }
    std::uint64_t readWord(std::size_t at) const { return wide_ ? readU64(at) : readU32(at); }

    bool isNullRecord(std::size_t pos, std::size_t end)
    {
        if (end - pos < recordHeaderSize_)
            return false;
        require(pos + recordHeaderSize_);
        for (std::size_t i = 0; i < recordHeaderSize_; ++i)
            if (data_[pos + i] != 0)
                return false;
        return true;
    }

    // Parses the record at `pos`, which must end by `end`; answers its end offset.
    std::size_t parseRecord(std::size_t pos, std::size_t end, int depth, Element &out)
    {
        passed(pos);
        if (depth > options_.maxNestingDepth)
            fail("records are nested deeper than " + std::to_string(options_.maxNestingDepth) + " levels", pos);
        if (end - pos < recordHeaderSize_)
            fail("a record header runs past the end of its parent (truncated file?)", pos);
        require(pos + recordHeaderSize_);
        const std::size_t w = wide_ ? 8 : 4;
        std::uint64_t endOffset = readWord(pos);
        const std::uint64_t propertyCount = readWord(pos + w);
        const std::uint64_t propertyBytes = readWord(pos + 2 * w);
        const std::size_t nameLength = data_[pos + 3 * w];
        const std::size_t nameStart = pos + recordHeaderSize_;
        out.position = pos;

        if (nameLength > end - nameStart)
            fail("a record name runs past the end of its parent", pos);
        require(nameStart + nameLength);
        out.name.assign(reinterpret_cast<const char *>(data_ + nameStart), nameLength);
        path_.push_back(out.name);

        const std::size_t propsStart = nameStart + nameLength;
        // Some writers leave a record's end offset 0 (Maya's "Creator"). A record with
        // a name or properties is no end marker, so such a record can only end where its
        // properties end, without nested records.
        if (endOffset == 0 && (nameLength != 0 || propertyCount != 0 || propertyBytes != 0))
            endOffset = std::min<std::uint64_t>(propsStart + propertyBytes, end + 1);
        if (endOffset > end)
            fail("the record's end offset " + std::to_string(endOffset) + " lies beyond its parent's end " +
                     std::to_string(end),
                 pos);
        if (endOffset < propsStart || propertyBytes > endOffset - propsStart)
            fail("the record's end offset " + std::to_string(endOffset) + " lies before the end of its properties",
                 pos);
        // The smallest property takes two bytes (type code and a one-byte value).
        if (propertyCount > propertyBytes / 2)
            fail("the record claims " + std::to_string(propertyCount) + " properties in " +
                     std::to_string(propertyBytes) + " bytes",
                 pos);

        countRecords(1 + propertyCount, pos);

        const std::size_t propsEnd = propsStart + static_cast<std::size_t>(propertyBytes);
        // The claim is checked, yet reserve only a little: memory should follow what
        // the file really holds, not what it says it holds.
        out.values.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(propertyCount, 16)));
        std::size_t p = propsStart;
        for (std::uint64_t i = 0; i < propertyCount; ++i) {
            out.values.emplace_back();
            p = parseProperty(p, propsEnd, out.values.back());
            passed(p);
        }
        if (p != propsEnd)
            fail("the record's properties take " + std::to_string(p - propsStart) + " bytes, not the " +
                     std::to_string(propertyBytes) + " it claims",
                 propsStart);

        const std::size_t recordEnd = static_cast<std::size_t>(endOffset);
        std::size_t c = propsEnd;
        while (c < recordEnd) {
            if (isNullRecord(c, recordEnd)) {
                c += recordHeaderSize_;
                if (c != recordEnd)
                    fail("bytes follow the end marker of the nested records", c);
                break;
            }
            out.children.emplace_back();
            c = parseRecord(c, recordEnd, depth + 1, out.children.back());
        }
        path_.pop_back();
        return recordEnd;
    }

    std::size_t parseProperty(std::size_t p, std::size_t end, Value &v)
    {
        if (p >= end)
            fail("a property runs past the end of the record's properties", p);
        require(p + 1);
        const char type = static_cast<char>(data_[p]);
        ++p;
        auto need = [&](std::uint64_t n) {
            if (n > end - p)
                fail(std::string("a property of type '") + type + "' runs past the end of the record's properties", p);
            require(p + static_cast<std::size_t>(n));
        };
        switch (type) {
        case 'C': // boolean
            need(1);
            v.kind = Value::Kind::Int;
            v.i = data_[p] != 0;
            return p + 1;
        case 'B': // unsigned byte
            need(1);
            v.kind = Value::Kind::Int;
            v.i = data_[p];
            return p + 1;
        case 'Z': // signed byte
            need(1);
            v.kind = Value::Kind::Int;
            v.i = static_cast<std::int8_t>(data_[p]);
            return p + 1;
        case 'Y':
            need(2);
            v.kind = Value::Kind::Int;
            v.i = static_cast<std::int16_t>(data_[p] | data_[p + 1] << 8);
            return p + 2;
        case 'I':
            need(4);
            v.kind = Value::Kind::Int;
            v.i = static_cast<std::int32_t>(readU32(p));
            return p + 4;
        case 'L':
            need(8);
            v.kind = Value::Kind::Int;
            v.i = static_cast<std::int64_t>(readU64(p));
            return p + 8;
        case 'F': {
            need(4);
            const std::uint32_t bits = readU32(p);
            float f;
            std::memcpy(&f, &bits, 4);
            v.kind = Value::Kind::Real;
            v.d = f;
            return p + 4;
        }
        case 'D': {
            need(8);
            const std::uint64_t bits = readU64(p);
            double d;
            std::memcpy(&d, &bits, 8);
            v.kind = Value::Kind::Real;
            v.d = d;
            return p + 8;
        }
        case 'S':
        case 'R': {
            need(4);
            const std::uint32_t length = readU32(p);
            p += 4;
            need(length);
            v.kind = Value::Kind::String;
            v.s.assign(reinterpret_cast<const char *>(data_ + p), length);
            return p + length;
        }
        case 'f':
        case 'd':
        case 'i':
        case 'l':
        case 'b':
        case 'c':
            return parseArray(type, p, end, v);
        default:
            fail("unknown property type code " + std::to_string(static_cast<unsigned char>(type)), p - 1);
        }
    }

    std::size_t parseArray(char type, std::size_t p, std::size_t end, Value &v)
    {
        const std::size_t at = p - 1; // the property's type code
        if (end - p < 12)
            fail("an array header runs past the end of the record's properties", at);
        require(p + 12);
        const std::uint64_t count = readU32(p);
        const std::uint32_t encoding = readU32(p + 4);
        const std::uint64_t storedBytes = readU32(p + 8);
        p += 12;
        const std::uint64_t elementSize = (type == 'd' || type == 'l') ? 8 : (type == 'b' || type == 'c' ? 1 : 4);
        const std::uint64_t rawBytes = count * elementSize;
        if (storedBytes > end - p)
            fail("an array's " + std::to_string(storedBytes) + " stored bytes run past the end of the record's properties",
                 at);
        if (rawBytes > options_.maxArrayBytes)
            fail("an array of " + std::to_string(count) + " elements exceeds the limit of " +
                     std::to_string(options_.maxArrayBytes) + " bytes",
                 at);
        if (encoding == 0) {
            if (storedBytes != rawBytes)
                fail("an array of " + std::to_string(count) + " elements stores " + std::to_string(storedBytes) +
                         " bytes instead of " + std::to_string(rawBytes),
                     at);
        } else if (encoding == 1) {
            if (rawBytes > storedBytes * kMaxDeflateRatio + 64)
                fail("a compressed array claims " + std::to_string(count) + " elements, more than its " +
                         std::to_string(storedBytes) + " compressed bytes can hold",
                     at);
        } else {
            fail("an array has the unknown encoding " + std::to_string(encoding), at);
        }
        // The declared size counts against the budget before any room is taken or any
        // byte inflated; inflate() then holds the array to it.
        if (rawBytes > budget_.limit - budget_.used)
            fail("the file's arrays exceed the limit of " + std::to_string(budget_.limit) + " bytes in total", at);
        budget_.used += rawBytes;

        const std::size_t n = static_cast<std::size_t>(count);
        // Each array goes straight into the vector the scene builder takes over: the
        // file's little-endian layout is our targets' own, so plain arrays are copied
        // and compressed ones inflated into place. Only float and boolean arrays,
        // which the scene reads as doubles and ints, pass through a buffer.
        auto fill = [&](void *destination) {
            const std::size_t bytes = static_cast<std::size_t>(storedBytes);
            if (encoding == 1) {
                inflate(p, bytes, destination, static_cast<std::size_t>(rawBytes), at);
            } else if (bytes != 0) {
                copyOut(p, destination, bytes);
            }
        };
        switch (type) {
        case 'd': {
            v.kind = Value::Kind::RealArray;
            // The scene's points are plain runs of doubles, as the file stores them.
            static_assert(sizeof(Vec3) == 3 * sizeof(double) && sizeof(Vec2) == 2 * sizeof(double),
                          "points are packed doubles");
            const std::size_t pointSize = pointSizeOf(path_.back());
            if (n != 0 && pointSize == 3 && n % 3 == 0) {
                sizeForArray(v.points3, n / 3);
                fill(v.points3.data());
            } else if (n != 0 && pointSize == 2 && n % 2 == 0) {
                sizeForArray(v.points2, n / 2);
                fill(v.points2.data());
            } else {
                sizeForArray(v.reals, n);
                fill(v.reals.data());
            }
            break;
        }
        case 'f': {
            std::vector<float> floats(n);
            fill(floats.data());
            v.kind = Value::Kind::RealArray;
            v.reals.assign(floats.begin(), floats.end());
            break;
        }
        case 'l':
            v.kind = Value::Kind::LongArray;
            sizeForArray(v.longs, n);
            fill(v.longs.data());
            break;
        case 'i':
            v.kind = Value::Kind::IntArray;
            sizeForArray(v.ints, n);
            fill(v.ints.data());
            break;
        default: { // 'b' (booleans) and 'c' (bytes, such as a thumbnail's image)
            std::vector<unsigned char> flags(n);
            fill(flags.data());
            v.kind = Value::Kind::IntArray;
            v.ints.assign(flags.begin(), flags.end());
            break;
        }
        }
        return p + static_cast<std::size_t>(storedBytes);
    }

    // Inflates the `inBytes` compressed bytes at input offset `in` into exactly
    // `outBytes` bytes at `out`; anything else is a damaged array. The compressed bytes
    // are inflated in one call, straight from the input.
    void inflate(std::size_t in, std::size_t inBytes, void *out, std::size_t outBytes, std::size_t at)
    {
        require(in + inBytes);
        if (!decompressor_) {
            decompressor_ = libdeflate_alloc_decompressor();
            if (!decompressor_)
                fail("the compression library could not be started", at);
        }
        // Two bytes of zlib header come before the deflate stream and four of checksum
        // after it; libdeflate checks both.
        std::size_t produced = 0;
        unsigned char spare = 0;
        const libdeflate_result rc = libdeflate_zlib_decompress(
            decompressor_, data_ + in, inBytes, outBytes == 0 ? &spare : out, outBytes, &produced);
        if (rc == LIBDEFLATE_SUCCESS && produced == outBytes)
            return;
        if (rc == LIBDEFLATE_INSUFFICIENT_SPACE)
            fail("a compressed array inflates to more bytes than its element count allows", at);
        if (rc == LIBDEFLATE_SUCCESS || rc == LIBDEFLATE_SHORT_OUTPUT)
            fail("a compressed array inflates to " + std::to_string(produced) + " bytes instead of " +
                     std::to_string(outBytes),
                 at);
        fail("a compressed array is not valid zlib data", at);
    }

    // Makes the input before `end` readable; within the input, as the caller checked.
    void require(std::size_t end)
    {
        if (end > available_) {
            source_->require(end);
            available_ = source_->available();
        }
    }

    void copyOut(std::size_t offset, void *out, std::size_t bytes)
    {
        if (source_) {
            source_->copyOut(offset, out, bytes);
            available_ = source_->available();
        } else {
            std::memcpy(out, data_ + offset, bytes);
        }
    }

    // Hands the input before `pos` back to its owner, one step of input at a time.
    void passed(std::size_t pos)
    {
        if (source_ && pos >= nextRelease_) {
            source_->releaseBefore(data_ + pos);
            nextRelease_ = pos + kReleaseStep;
        }
    }

    const unsigned char *data_;
    std::size_t size_;
    const LoadOptions &options_;
    InputSource *source_;
    std::size_t available_; // the input below this offset can be read
    std::size_t nextRelease_ = kReleaseStep;
    ArrayBudget budget_;
    std::uint64_t records_ = 0;
    bool wide_ = false;
    std::size_t recordHeaderSize_ = 13;
    std::vector<std::string> path_;
    libdeflate_decompressor *decompressor_ = nullptr;
};

} // namespace

bool looksBinary(const unsigned char *data, std::size_t size)
{
    return size >= kMagicLength && std::memcmp(data, kMagic, kMagicLength) == 0;
}

Document parseBinary(const unsigned char *data, std::size_t size, const LoadOptions &options,
                     InputSource *source)
{
    return BinaryParser(data, size, options, source).parse();
}

} // namespace detail
} // namespace fbx
