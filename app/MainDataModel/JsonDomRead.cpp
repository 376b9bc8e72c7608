/*
 * Reads values out of simdjson's parsed documents and hands them on as Qt types. The scalar
 * readers test the JSON type before they convert, because simdjson's conversions throw on another
 * type, and answer nullopt on a mismatch. Texts enter through parseAsQtWould, whose parser owns
 * the memory behind each element, so it must outlive them and parse nothing else while they are in
 * use.
 */
#include "JsonDomRead.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstring>

namespace JsonDom
{
std::optional<QString> stringOf(dom::element value)
{
    if (!value.is_string())
        return std::nullopt;
    return textOf(std::string_view(value));
}

std::optional<bool> boolOf(dom::element value)
{
    if (!value.is_bool())
        return std::nullopt;
    return bool(value);
}

std::optional<double> numberOf(dom::element value)
{
    if (!value.is_number())
        return std::nullopt;
    return double(value);
}

std::optional<qint64> wholeOf(dom::element value)
{
    if (value.is_int64())
        return qint64(int64_t(value));
    if (!value.is_number())
        return std::nullopt;
    // Beyond the signed range, or written with a fraction or an exponent.
    const double number = double(value);
    // The range is tested before the cast, since converting an out-of-range double is undefined.
    // -2^63 fits and is allowed, 2^63 does not: 1e3 gives 1000, while 2.5 and 9223372036854775808
    // give nothing.
    if (std::isfinite(number) && number == std::floor(number) && number >= -9223372036854775808.0
        && number < 9223372036854775808.0)
        return qint64(number);
    return std::nullopt;
}

std::optional<quint64> unsignedOf(dom::element value)
{
    // Goes through the signed reader, so values from 2^63 up give nothing too.
    const std::optional<qint64> whole = wholeOf(value);
    if (!whole || *whole < 0)
        return std::nullopt;
    return quint64(*whole);
}

QJsonValue toQJson(dom::element value)
{
    switch (value.type()) {
    case dom::element_type::OBJECT: {
        QJsonObject object;
        for (dom::key_value_pair member : dom::object(value))
            object.insert(textOf(member.key), toQJson(member.value));
        return object;
    }
    case dom::element_type::ARRAY: {
        QJsonArray array;
        for (dom::element item : dom::array(value))
            array.append(toQJson(item));
        return array;
    }
    case dom::element_type::INT64: return QJsonValue(qint64(int64_t(value)));
    // Holds integers above the signed maximum; QJsonValue has no unsigned form, so they become
    // doubles and may be rounded.
    case dom::element_type::UINT64:
    case dom::element_type::DOUBLE: return QJsonValue(double(value));
    case dom::element_type::STRING: return QJsonValue(textOf(std::string_view(value)));
    case dom::element_type::BOOL: return QJsonValue(bool(value));
    case dom::element_type::NULL_VALUE: break;
    }
    return QJsonValue(QJsonValue::Null);
}

bool memberOf(dom::object object, std::string_view key, dom::element* value)
{
    bool found = false;
    // No early exit: {"a":1,"a":2} must yield 2. Without a match *value stays untouched.
    for (dom::key_value_pair member : object) {
        if (member.key == key) {
            *value = member.value;
            found = true;
        }
    }
    return found;
}

simdjson::error_code parseAsQtWould(dom::parser& parser, const char* text, size_t length, dom::element* document)
{
    const simdjson::error_code error = parser.parse(text, length).get(*document);
    if (error == simdjson::SUCCESS)
        return error;
    const QJsonDocument qt = QJsonDocument::fromJson(QByteArray::fromRawData(text, int(length)));
    // Qt refuses the text as well, so simdjson's first error is reported.
    if (qt.isNull())
        return error;
    QByteArray written = qt.toJson(QJsonDocument::Compact);
    // Qt writes every character but a lone surrogate as itself, or a control
    // character as \u00XX: each \uD800..\uDFFF is a lone surrogate, which
    // simdjson refuses too. It reads as the replacement character.
    char* c = written.data();
    const char* end = c + written.size();
    for (; c + 5 < end; ++c) {
        if (*c != '\\')
            continue;
        // The new digits are as long as the old, so the edit is in place and end stays valid.
        if (c[1] == 'u' && (c[2] == 'd' || c[2] == 'D') && std::strchr("89abcdefABCDEF", c[3]))
            std::memcpy(c + 2, "fffd", 4);
        // Without this skip, an escaped backslash followed by plain ud800 would be taken for a
        // surrogate.
        ++c; // the escaped character is no backslash of its own
    }
    return parser.parse(written.constData(), size_t(written.size())).get(*document);
}
} // namespace JsonDom
