// Reader of the ASCII encoding: "Name: value, value {" blocks, ";" comments, quoted
// texts, bare words and "*N { a: ... }" arrays, whose values may wrap over lines
// after a comma. Arrays are read straight into number vectors, never as one record
// per number, and the record count is bounded, so memory stays in proportion to the
// file.
#include "FbxDocument.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

namespace fbx {
namespace detail {

namespace {

// Values of one ordinary record; only arrays hold more.
constexpr std::size_t kMaxValuesPerRecord = 4096;

// The characters that end a name, a bare word or a number.
struct DelimiterTable {
    bool is[256] = {};
    constexpr DelimiterTable()
    {
        for (char c : {',', ':', '{', '}', '"', ';', ' ', '\t', '\r', '\n', '\f', '\v'})
            is[static_cast<unsigned char>(c)] = true;
    }
    constexpr bool operator[](unsigned char c) const { return is[c]; }
};
constexpr DelimiterTable kDelimiters;

class AsciiParser
{
public:
    AsciiParser(const char *data, std::size_t size, const LoadOptions &options, InputSource *source)
        : d_(data), n_(size), options_(options), source_(source)
    {
        budget_.limit = options.maxTotalArrayBytes;
    }

    Document parse()
    {
        Document doc;
        doc.binary = false;
        if (n_ >= 3 && std::memcmp(d_, "\xEF\xBB\xBF", 3) == 0) {
            d_ += 3; // a UTF-8 byte order mark
            n_ -= 3;
        }
        // The first comment names the version; refuse an unsupported file before
        // reading the rest of it.
        const int commentVersion = headerCommentVersion();
        if (commentVersion != 0) {
            const std::string problem = versionRangeProblem(commentVersion);
            if (!problem.empty())
                throw ParseError(problem, "line 1");
        } else if (const int headerVersion = headerRecordVersion(); headerVersion != 0) {
            // Without the comment, the header's own record names the version; a 6.x
            // file would fail on some construct of its own before the header is read.
            const std::string problem = versionRangeProblem(headerVersion);
            if (!problem.empty())
                throw ParseError(problem, "FBXHeaderExtension > FBXVersion");
        }
        parseBlock(doc.root, 0, false);

        int version = 0;
        if (const Element *header = doc.root.child("FBXHeaderExtension")) {
            if (const Element *v = header->child("FBXVersion")) {
                if (!v->values.empty() && v->values[0].kind == Value::Kind::Int)
                    version = static_cast<int>(std::max<std::int64_t>(0, std::min<std::int64_t>(v->values[0].i, 1 << 30)));
            }
        }
        if (version == 0)
            version = commentVersion;
        if (version == 0)
            throw ParseError("the file names no FBX version (not an FBX file?)", "");
        const std::string problem = versionRangeProblem(version);
        if (!problem.empty())
            throw ParseError(problem, "FBXHeaderExtension > FBXVersion");
        doc.version = version;
        return doc;
    }

private:
    [[noreturn]] void fail(const std::string &what) const
    {
        throw ParseError(what, locationText("line " + std::to_string(line_), path_));
    }

    int headerCommentVersion() const
    {
        // "; FBX 7.4.0 project file"
        static const char prefix[] = "; FBX ";
        const std::size_t len = sizeof prefix - 1;
        if (n_ < len + 5 || std::memcmp(d_, prefix, len) != 0)
            return 0;
        const char *p = d_ + len;
        const char *end = d_ + std::min<std::size_t>(n_, 64);
        int parts[3] = {0, 0, 0};
        for (int i = 0; i < 3; ++i) {
            if (p >= end || *p < '0' || *p > '9')
                return i >= 2 ? parts[0] * 1000 + parts[1] * 100 : 0;
            parts[i] = *p++ - '0';
            if (i < 2) {
                if (p >= end || *p != '.')
                    return 0;
                ++p;
            }
        }
        return parts[0] * 1000 + parts[1] * 100 + parts[2] * 10;
    }

    // The number of the first "FBXVersion:" record that begins a line near the start
    // of the file (the header comes first); 0 when there is none.
    int headerRecordVersion() const
    {
        static const char key[] = "FBXVersion:";
        const std::size_t keyLength = sizeof key - 1;
        const std::string_view head(d_, std::min<std::size_t>(n_, 1u << 20));
        for (std::size_t at = head.find(key); at != std::string_view::npos; at = head.find(key, at + 1)) {
            std::size_t lineStart = at;
            while (lineStart > 0 && (head[lineStart - 1] == ' ' || head[lineStart - 1] == '\t'))
                --lineStart;
            if (lineStart != 0 && head[lineStart - 1] != '\n')
                continue;
            std::size_t p = at + keyLength;
            while (p < head.size() && (head[p] == ' ' || head[p] == '\t'))
                ++p;
            int version = 0;
            const auto r = std::from_chars(head.data() + p, head.data() + head.size(), version);
            return r.ec == std::errc() ? std::max(version, 0) : 0;
        }
        return 0;
    }

    // The spellings of infinities and undefined values of C runtimes and exporters:
    // "inf", "-1.#INF", "1.#INF00", "nan", "1.#IND", "-1.#IND00", "-1.#NAN", "#QNAN",
    // "#SNAN", a bare "ind", in any case.
    static bool nonFiniteNumber(std::string_view text, double &value)
    {
        std::string word;
        for (char c : text)
            word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        const bool negative = !word.empty() && word[0] == '-';
        std::size_t p = !word.empty() && (word[0] == '-' || word[0] == '+') ? 1 : 0;
        while (p < word.size() && ((word[p] >= '0' && word[p] <= '9') || word[p] == '.'))
            ++p;
        if (p < word.size() && word[p] == '#')
            ++p;
        // Old runtimes pad the word with digits: "1.#INF00", "-1.#IND00", "1.#QNAN0".
        std::size_t end = word.size();
        while (end > p && word[end - 1] >= '0' && word[end - 1] <= '9')
            --end;
        const std::string_view rest = std::string_view(word).substr(p, end - p);
        if (rest == "inf" || rest == "infinity") {
            value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
            return true;
        }
        if (rest == "ind" || rest == "nan" || rest == "qnan" || rest == "snan") {
            value = std::numeric_limits<double>::quiet_NaN();
            return true;
        }
        return false;
    }

    bool atEnd() const { return pos_ >= n_; }
    char peek() const { return d_[pos_]; }

    // Skips blanks and comments; crosses line ends only when asked.
    void skipSpace(bool crossLines)
    {
        while (pos_ < n_) {
            const char c = d_[pos_];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++pos_;
            } else if (c == ';') {
                while (pos_ < n_ && d_[pos_] != '\n')
                    ++pos_;
            } else if (c == '\n' && crossLines) {
                ++pos_;
                ++line_;
            } else {
                break;
            }
        }
    }

    static bool isDelimiter(char c) { return kDelimiters[static_cast<unsigned char>(c)]; }

    void countRecords(std::uint64_t n)
    {
        if (n > options_.maxRecords - records_)
            fail("the file holds more than " + std::to_string(options_.maxRecords) + " records and values");
        records_ += n;
    }

    void parseBlock(Element &parent, int depth, bool inBraces)
    {
        for (;;) {
            passed();
            skipSpace(true);
            if (atEnd()) {
                if (inBraces)
                    fail("a block opened with '{' is never closed (truncated file?)");
                return;
            }
            if (peek() == '}') {
                if (!inBraces)
                    fail("a '}' closes no block");
                ++pos_;
                return;
            }
            parent.children.emplace_back();
            parseRecord(parent.children.back(), depth + 1);
        }
    }

    void parseRecord(Element &e, int depth)
    {
        if (depth > options_.maxNestingDepth)
            fail("blocks are nested deeper than " + std::to_string(options_.maxNestingDepth) + " levels");
        const std::size_t start = pos_;
        while (pos_ < n_ && !isDelimiter(d_[pos_]))
            ++pos_;
        if (pos_ == start || atEnd() || peek() != ':')
            fail("expected a record name followed by ':'");
        e.name.assign(d_ + start, pos_ - start);
        e.position = line_;
        ++pos_;
        countRecords(1);
        path_.push_back(e.name);

        bool isArray = false;
        std::uint64_t declaredCount = 0;
        skipSpace(false);
        if (!atEnd() && peek() == '*') {
            ++pos_;
            const std::size_t s = pos_;
            while (pos_ < n_ && peek() >= '0' && peek() <= '9') {
                const std::uint64_t digit = static_cast<std::uint64_t>(peek() - '0');
                declaredCount = declaredCount > (std::numeric_limits<std::uint64_t>::max() - digit) / 10
                                    ? std::numeric_limits<std::uint64_t>::max()
                                    : declaredCount * 10 + digit;
                ++pos_;
            }
            if (pos_ == s)
                fail("expected the element count of an array after '*'");
            isArray = true;
        } else if (!atEnd() && peek() != '\n' && peek() != '{' && peek() != '}') {
            for (;;) {
                // Embedded media start with an empty value: "Content: , "...""
                if (atEnd() || peek() != ',') {
                    if (e.values.size() >= kMaxValuesPerRecord)
                        fail("a record holds more than " + std::to_string(kMaxValuesPerRecord) + " values");
                    e.values.emplace_back();
                    parseValue(e.values.back());
                    countRecords(1);
                }
                skipSpace(false);
                if (!atEnd() && peek() == ',') {
                    ++pos_;
                    skipSpace(true); // a comma continues the values on the next line
                    continue;
                }
                break;
            }
        }

        // A block may open on the record's line or on the next one.
        const std::size_t savedPos = pos_;
        const std::uint64_t savedLine = line_;
        skipSpace(true);
        if (!atEnd() && peek() == '{') {
            ++pos_;
            if (isArray)
                parseArrayBody(e, declaredCount);
            else
                parseBlock(e, depth, true);
        } else {
            if (isArray)
                fail("an array's '{' is missing");
            pos_ = savedPos;
            line_ = savedLine;
        }
        path_.pop_back();
    }

    // "a: 1,2,3 }" after the array's '{'. The numbers go straight into the narrowest
    // storage that holds them all (32-bit, then 64-bit whole numbers, then doubles),
    // which the scene builder takes over as it is.
    void parseArrayBody(Element &e, std::uint64_t declaredCount)
    {
        e.values.emplace_back();
        Value &v = e.values.back();
        v.kind = Value::Kind::IntArray;
        skipSpace(true);
        if (!atEnd() && peek() == '}') {
            ++pos_;
            return;
        }
        if (atEnd() || peek() != 'a' || pos_ + 1 >= n_ || d_[pos_ + 1] != ':')
            fail("expected 'a:' at the start of an array's values");
        pos_ += 2;
        skipSpace(true);
        // The declared count is a claim: reserve no more than the rest of the text can
        // hold (a number and its comma take two bytes) and the array limit allows.
        const std::size_t reserved = static_cast<std::size_t>(
            std::min<std::uint64_t>({declaredCount, (n_ - pos_) / 2 + 1, options_.maxArrayBytes / 8}));
        v.ints.reserve(reserved);
        std::size_t count = 0;
        while (!atEnd() && peek() != '}') {
            passed();
            std::int64_t whole = 0;
            double real = 0.0;
            const bool isReal = readArrayNumber(whole, real);
            if (8 > budget_.limit - budget_.used)
                fail("the file's arrays exceed the limit of " + std::to_string(budget_.limit) + " bytes in total");
            budget_.used += 8;
            if (8 * (static_cast<std::uint64_t>(count) + 1) > options_.maxArrayBytes)
                fail("an array exceeds the limit of " + std::to_string(options_.maxArrayBytes) + " bytes");
            ++count;
            if (isReal) {
                if (v.kind != Value::Kind::RealArray)
                    widen(v, Value::Kind::RealArray, reserved);
                v.reals.push_back(real);
            } else if (v.kind == Value::Kind::IntArray) {
                if (whole >= std::numeric_limits<std::int32_t>::min() && whole <= std::numeric_limits<std::int32_t>::max())
                    v.ints.push_back(static_cast<std::int32_t>(whole));
                else {
                    widen(v, Value::Kind::LongArray, reserved);
                    v.longs.push_back(whole);
                }
            } else if (v.kind == Value::Kind::LongArray) {
                v.longs.push_back(whole);
            } else {
                v.reals.push_back(static_cast<double>(whole));
            }
            if (!atEnd() && peek() == ',') {
                ++pos_;
                if (!atEnd() && !startsNumber(peek()))
                    skipSpace(true);
                continue;
            }
            skipSpace(true);
            if (!atEnd() && peek() == ',') {
                ++pos_;
                skipSpace(true);
            } else if (!atEnd() && peek() != '}') {
                fail("expected ',' or '}' between array values");
            }
        }
        if (atEnd())
            fail("an array's '}' is missing (truncated file?)");
        ++pos_;
        // Gives back what a declared count above the real one reserved.
        v.ints.shrink_to_fit();
        v.longs.shrink_to_fit();
        v.reals.shrink_to_fit();
    }

    // Moves the array's numbers into wider storage, once per array at most twice.
    static void widen(Value &v, Value::Kind to, std::size_t reserved)
    {
        const std::size_t keep = std::max(reserved, v.arraySize() + 1);
        if (to == Value::Kind::LongArray) {
            v.longs.reserve(keep);
            v.longs.assign(v.ints.begin(), v.ints.end());
        } else {
            v.reals.reserve(keep);
            if (v.kind == Value::Kind::IntArray)
                v.reals.assign(v.ints.begin(), v.ints.end());
            else
                v.reals.assign(v.longs.begin(), v.longs.end());
            std::vector<std::int64_t>().swap(v.longs);
        }
        std::vector<std::int32_t>().swap(v.ints);
        v.kind = to;
    }

    static bool startsNumber(char c) { return (c >= '0' && c <= '9') || c == '-'; }

    // One array value; answers whether it is a real (in `real`) rather than a whole
    // number (in `whole`). Plain whole numbers and decimals, nearly all an array holds,
    // are read here in one pass; every other spelling goes through parseNumber().
    bool readArrayNumber(std::int64_t &whole, double &real)
    {
        const char *const start = d_ + pos_;
        const char *const end = d_ + n_;
        const char *p = start;
        const bool negative = p < end && *p == '-';
        if (negative)
            ++p;
        const char *const digits = p;
        std::uint64_t x = 0;
        // 18 digits cannot overflow; longer ones take the careful path.
        while (p < end && p - digits < 18 && *p >= '0' && *p <= '9')
            x = x * 10 + static_cast<std::uint64_t>(*p++ - '0');
        if (p > digits && (p == end || isDelimiter(*p))) {
            whole = negative ? -static_cast<std::int64_t>(x) : static_cast<std::int64_t>(x);
            pos_ = static_cast<std::size_t>(p - d_);
            return false;
        }
        if (p < end && (*p == '.' || *p == 'e' || *p == 'E')) {
            // No delimiter can continue a number, so this reads the same text that
            // parseNumber() would cut out first.
            const auto r = std::from_chars(start, end, real);
            if (r.ec == std::errc() && (r.ptr == end || isDelimiter(*r.ptr))) {
                pos_ = static_cast<std::size_t>(r.ptr - d_);
                return true;
            }
        }
        Value number;
        parseNumber(number);
        whole = number.i;
        real = number.d;
        return number.kind == Value::Kind::Real;
    }

    // Tells the input's owner, now and then, that the text before the current
    // position is never read again. Called only where nothing before pos_ will be
    // read again.
    void passed()
    {
        if (source_ && pos_ >= nextRelease_) {
            source_->releaseBefore(d_ + pos_);
            nextRelease_ = pos_ + kReleaseStep;
        }
    }

    void parseValue(Value &v)
    {
        if (atEnd())
            fail("a value is missing at the end of the file");
        const char c = peek();
        if (c == '"') {
            ++pos_;
            const std::size_t s = pos_;
            while (pos_ < n_ && d_[pos_] != '"') {
                if (d_[pos_] == '\n')
                    ++line_;
                ++pos_;
            }
            if (atEnd())
                fail("a quoted text is never closed");
            v.kind = Value::Kind::String;
            v.s.assign(d_ + s, pos_ - s);
            unescapeQuotes(v.s);
            ++pos_;
            return;
        }
        if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.') {
            parseNumber(v);
            return;
        }
        if (isDelimiter(c))
            fail(std::string("unexpected '") + c + "' where a value belongs");
        // A bare word such as T or Y.
        const std::size_t s = pos_;
        while (pos_ < n_ && !isDelimiter(d_[pos_]))
            ++pos_;
        const std::string_view word(d_ + s, pos_ - s);
        if (nonFiniteNumber(word, v.d)) {
            v.kind = Value::Kind::Real; // "ind", "#QNAN": a number, not a word
            return;
        }
        v.kind = Value::Kind::String;
        v.s.assign(word);
    }

    // Texts cannot hold a bare '"', so writers spell it "&quot;".
    static void unescapeQuotes(std::string &s)
    {
        static const char entity[] = "&quot;";
        std::size_t at = s.find(entity);
        while (at != std::string::npos) {
            s.replace(at, sizeof entity - 1, "\"");
            at = s.find(entity, at + 1);
        }
    }

    void parseNumber(Value &v)
    {
        const std::size_t s = pos_;
        while (pos_ < n_ && !isDelimiter(d_[pos_]))
            ++pos_;
        const char *first = d_ + s;
        const char *last = d_ + pos_;
        if (first == last)
            fail("expected a number");
        const char *digits = (*first == '+') ? first + 1 : first;
        bool real = false;
        for (const char *p = first; p < last; ++p)
            if (!((*p >= '0' && *p <= '9') || *p == '-' || *p == '+'))
                real = true;
        if (!real) {
            std::int64_t x = 0;
            const auto r = std::from_chars(digits, last, x);
            if (r.ec == std::errc() && r.ptr == last) {
                v.kind = Value::Kind::Int;
                v.i = x;
                return;
            }
        }
        double x = 0.0;
        const auto r = std::from_chars(digits, last, x);
        if (r.ec == std::errc() && r.ptr == last) {
            v.kind = Value::Kind::Real;
            v.d = x;
            return;
        }
        const std::string text(first, last);
        const bool negative = text[0] == '-';
        v.kind = Value::Kind::Real;
        if (nonFiniteNumber(text, v.d))
            return;
        if (r.ec == std::errc::result_out_of_range) {
            v.d = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
            return;
        }
        fail("'" + sanitizedUtf8(text.substr(0, 40)) + "' is not a number");
    }

    const char *d_;
    std::size_t n_;
    const LoadOptions &options_;
    InputSource *source_;
    std::size_t nextRelease_ = kReleaseStep;
    std::size_t pos_ = 0;
    std::uint64_t line_ = 1;
    std::uint64_t records_ = 0;
    ArrayBudget budget_;
    std::vector<std::string> path_;
};

} // namespace

Document parseAscii(const char *data, std::size_t size, const LoadOptions &options, InputSource *source)
{
    return AsciiParser(data, size, options, source).parse();
}

} // namespace detail
} // namespace fbx
