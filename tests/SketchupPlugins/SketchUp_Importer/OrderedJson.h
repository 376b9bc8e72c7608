/*
 * A recursive descent parser that builds a tree of OrderedJson nodes. parse creates a reader and
 * calls value, which chooses by the next character between a string, a literal, a number and a
 * container, and calls itself for items and members. The methods share one read position that only
 * moves forward and one error text that keeps the first failure; a false answer is passed up by
 * each caller. Nodes are filled while reading, so a failed parse can leave a partial tree behind.
 */
#pragma once

// A strict JSON reader for tests that keeps object members in file order, duplicates
// included (the V-Ray texts may repeat a member name, which QJsonObject would fold).

#include <string>
#include <utility>
#include <vector>

struct OrderedJson
{
    // Tells which field below holds the value; the container lists stay empty for scalars, and
    // `text` stays empty for containers.
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    std::string text; // string value, or the number / literal as written
    std::vector<OrderedJson> items;
    std::vector<std::pair<std::string, OrderedJson>> members;

    // Finds the first member of that name; later duplicates are reachable only through `members`.
    // Null when there is none, and also for nodes that are not objects. The pointer refers into
    // this node and lasts only as long as `members` is unchanged.
    const OrderedJson *member(const std::string &key) const
    {
        for (const auto &m : members)
            if (m.first == key)
                return &m.second;
        return nullptr;
    }
    // A repeated name appears as often as it was written, so comparing this list checks presence,
    // order and duplicates together.
    std::vector<std::string> keys() const
    {
        std::vector<std::string> out;
        for (const auto &m : members)
            out.push_back(m.first);
        return out;
    }
};

class OrderedJsonReader
{
public:
    // False with `error` set when `input` is not exactly one JSON value.
    static bool parse(const std::string &input, OrderedJson &out, std::string &error)
    {
        // Nothing clears `out`: strings, items and members are appended to it, so callers pass a
        // fresh node.
        OrderedJsonReader r(input);
        // The comma expression skips closing white space before testing for the end of the input.
        // "{} x" parses its object, then fails with "trailing text at 3".
        if (!r.value(out, 0) || (r.skipSpace(), r.m_pos != input.size())) {
            error = r.m_error.empty() ? "trailing text at " + std::to_string(r.m_pos) : r.m_error;
            return false;
        }
        return true;
    }

private:
    explicit OrderedJsonReader(const std::string &s) : m_s(s) {}

    bool fail(const char *what)
    {
        // The position is where reading stopped, which can be one past the character at fault,
        // since several callers advance before they test.
        if (m_error.empty())
            m_error = std::string(what) + " at " + std::to_string(m_pos);
        return false;
    }
    void skipSpace()
    {
        while (m_pos < m_s.size() && (m_s[m_pos] == ' ' || m_s[m_pos] == '\n' || m_s[m_pos] == '\r' || m_s[m_pos] == '\t'))
            ++m_pos;
    }
    bool literal(const char *word, OrderedJson &out, OrderedJson::Kind kind)
    {
        const std::string w(word);
        // compare cuts the range off at the end of the input, so a final "tru" is simply unequal.
        // Characters after a match are left to the caller.
        if (m_s.compare(m_pos, w.size(), w) != 0)
            return fail("bad literal");
        m_pos += w.size();
        out.kind = kind;
        out.text = w;
        return true;
    }
    static void appendUtf8(std::string &out, unsigned cp)
    {
        // The size of the code point decides the number of bytes. 0xE9 takes the second branch:
        // 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xc0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3f));
        } else if (cp < 0x10000) {
            out += char(0xe0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3f));
            out += char(0x80 | (cp & 0x3f));
        } else {
            out += char(0xf0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3f));
            out += char(0x80 | ((cp >> 6) & 0x3f));
            out += char(0x80 | (cp & 0x3f));
        }
    }
    // Starts on the opening quote and ends behind the closing one, appending the decoded text to
    // `out`.
    bool string(std::string &out)
    {
        if (m_pos >= m_s.size() || m_s[m_pos] != '"')
            return fail("expected string");
        ++m_pos;
        while (m_pos < m_s.size()) {
            // Unsigned, because where char is signed the bytes of a UTF-8 sequence are negative
            // and would count as control characters below.
            const unsigned char c = static_cast<unsigned char>(m_s[m_pos++]);
            if (c == '"')
                return true;
            if (c < 0x20)
                return fail("raw control character in string");
            if (c != '\\') {
                out += char(c);
                continue;
            }
            // A backslash as the last byte leaves the loop and is reported as an unterminated
            // string.
            if (m_pos >= m_s.size())
                break;
            const char e = m_s[m_pos++];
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
                if (m_pos + 4 > m_s.size())
                    return fail("short \\u escape");
                // The digits 0041 give 65, which is appended as the single byte "A".
                const unsigned cp = std::stoul(m_s.substr(m_pos, 4), nullptr, 16);
                m_pos += 4;
                appendUtf8(out, cp);
                break;
            }
            default:
                return fail("bad escape");
            }
        }
        return fail("unterminated string");
    }
    bool value(OrderedJson &out, int depth)
    {
        // Bounds the recursion, and with it the stack. The outermost value has depth 0, so one at
        // depth 32 is still read and one at depth 33 fails.
        if (depth > 32)
            return fail("nesting too deep");
        skipSpace();
        if (m_pos >= m_s.size())
            return fail("unexpected end");
        const char c = m_s[m_pos];
        if (c == '"') {
            out.kind = OrderedJson::String;
            return string(out.text);
        }
        if (c == '{') {
            out.kind = OrderedJson::Object;
            ++m_pos;
            skipSpace();
            // The empty object is handled here because the loop insists on a member. For the same
            // reason a comma before the closing brace fails: string() finds no quote.
            if (m_pos < m_s.size() && m_s[m_pos] == '}')
                return ++m_pos, true;
            for (;;) {
                skipSpace();
                std::pair<std::string, OrderedJson> member;
                if (!string(member.first))
                    return false;
                skipSpace();
                if (m_pos >= m_s.size() || m_s[m_pos++] != ':')
                    return fail("expected ':'");
                if (!value(member.second, depth + 1))
                    return false;
                // Appended without a search for the same name, which is what keeps duplicates and
                // file order.
                out.members.push_back(std::move(member));
                skipSpace();
                if (m_pos < m_s.size() && m_s[m_pos] == ',') { ++m_pos; continue; }
                if (m_pos < m_s.size() && m_s[m_pos] == '}') { ++m_pos; return true; }
                return fail("expected ',' or '}'");
            }
        }
        if (c == '[') {
            out.kind = OrderedJson::Array;
            ++m_pos;
            skipSpace();
            // As with objects, only an empty array may close here; in "[1,]" the bracket after the
            // comma is read as a value and fails as an unexpected character.
            if (m_pos < m_s.size() && m_s[m_pos] == ']')
                return ++m_pos, true;
            for (;;) {
                OrderedJson item;
                if (!value(item, depth + 1))
                    return false;
                out.items.push_back(std::move(item));
                skipSpace();
                if (m_pos < m_s.size() && m_s[m_pos] == ',') { ++m_pos; continue; }
                if (m_pos < m_s.size() && m_s[m_pos] == ']') { ++m_pos; return true; }
                return fail("expected ',' or ']'");
            }
        }
        if (c == 't')
            return literal("true", out, OrderedJson::Bool);
        if (c == 'f')
            return literal("false", out, OrderedJson::Bool);
        if (c == 'n')
            return literal("null", out, OrderedJson::Null);
        const std::size_t start = m_pos;
        if (m_s[m_pos] == '-')
            ++m_pos;
        const std::size_t digits = m_pos;
        while (m_pos < m_s.size() && std::string("0123456789.eE+-").find(m_s[m_pos]) != std::string::npos)
            ++m_pos;
        // Compared with `digits` and not `start`, so that a lone minus sign fails as well.
        if (m_pos == digits)
            return fail("unexpected character");
        out.kind = OrderedJson::Number;
        // Kept as text and not converted, so 1.50 stays "1.50".
        out.text = m_s.substr(start, m_pos - start);
        return true;
    }

    // A reference, not a copy: the input must outlive the reader, which it does because parse
    // keeps the reader on its own stack.
    const std::string &m_s;
    std::size_t m_pos = 0;
    std::string m_error;
};
