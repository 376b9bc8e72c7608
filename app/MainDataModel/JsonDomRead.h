#ifndef JSONDOMREAD_H
#define JSONDOMREAD_H

#include <QJsonValue>
#include <QList>
#include <QString>

#include <simdjson.h>

#include <optional>
#include <string_view>

// The reading rules of JsonRead.h for values of simdjson's parsed documents
// (the catalogue cache file, the server's replies): a value of another JSON
// type is no value.
namespace JsonDom
{
namespace dom = simdjson::dom;

inline QString textOf(std::string_view text)
{
    return QString::fromUtf8(text.data(), int(text.size()));
}

std::optional<QString> stringOf(dom::element value);
std::optional<bool> boolOf(dom::element value);
std::optional<double> numberOf(dom::element value);
// A number that holds a whole value representable as a 64-bit integer: an
// integer text exactly, a fraction or exponent form when it is whole and in range.
std::optional<qint64> wholeOf(dom::element value);
std::optional<quint64> unsignedOf(dom::element value);

// An array's elements that have a value by `read`; no list when it is no array.
template <typename Read>
auto listOf(dom::element value, Read read) -> std::optional<QList<typename decltype(read(value))::value_type>>
{
    using Element = typename decltype(read(value))::value_type;
    if (!value.is_array())
        return std::nullopt;
    const dom::array array(value);
    QList<Element> elements;
    elements.reserve(int(array.size()));
    for (dom::element item : array) {
        if (auto one = read(item))
            elements.append(std::move(*one));
    }
    return elements;
}

// Any value as Qt JSON, for the small lists and replies that Qt's readers take.
QJsonValue toQJson(dom::element value);

// The value of an object's member, false when there is none. Of a key given
// twice the last counts, as in Qt's JSON objects.
bool memberOf(dom::object object, std::string_view key, dom::element* value);

// Parses a text as Qt's JSON reader would accept it: simdjson's parse, and for
// a text that simdjson refuses but Qt reads (an integer beyond 64 bits, which
// Qt reads as a double; a byte order mark; an escaped lone surrogate, which
// reads as the replacement character) simdjson's parse of Qt's own compact
// writing of it. The parser keeps what it parsed.
simdjson::error_code parseAsQtWould(dom::parser& parser, const char* text, size_t length, dom::element* document);
} // namespace JsonDom

#endif // JSONDOMREAD_H
