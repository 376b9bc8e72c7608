#include "JsonRead.h"

#include <QVariant>

#include <cmath>

bool readJsonWholeNumber(const QJsonValue& value, qint64* out)
{
    if (!value.isDouble())
        return false;
    // Below 2^53 the double is exact, whatever Qt keeps (the common case, and
    // far cheaper than a QVariant per number).
    const double near = value.toDouble();
    if (std::fabs(near) < 9007199254740992.0) {
        if (near != std::floor(near))
            return false;
        *out = static_cast<qint64>(near);
        return true;
    }
    // Qt keeps a parsed integer as a 64-bit value internally; toDouble() would
    // round ids above 2^53.
    const QVariant variant = value.toVariant();
    if (variant.userType() == QMetaType::LongLong) {
        *out = variant.toLongLong();
        return true;
    }
    const double number = value.toDouble();
    // 2^63 is exactly representable as a double; anything at or beyond it is not a qint64.
    if (!std::isfinite(number) || number != std::floor(number) || number < -9223372036854775808.0
        || number >= 9223372036854775808.0)
        return false;
    *out = static_cast<qint64>(number);
    return true;
}

bool readJsonUnsigned(const QJsonValue& value, quint64* out)
{
    qint64 number = 0;
    if (!readJsonWholeNumber(value, &number) || number < 0)
        return false;
    *out = static_cast<quint64>(number);
    return true;
}

bool readJsonNumber(const QJsonValue& value, double* out)
{
    if (!value.isDouble())
        return false;
    *out = value.toDouble();
    return true;
}

bool readJsonString(const QJsonValue& value, QString* out)
{
    if (!value.isString())
        return false;
    *out = value.toString();
    return true;
}

bool readJsonBool(const QJsonValue& value, bool* out)
{
    if (!value.isBool())
        return false;
    *out = value.toBool();
    return true;
}
