#ifndef JSONREAD_H
#define JSONREAD_H

#include <QJsonValue>

// Readers of the catalogue's JSON records: each returns false, leaving *out as
// it was, when the value is absent or of another JSON type, so that a record
// keeps its field unchanged.

// A JSON number that holds a whole value representable as a 64-bit integer.
// Integers are taken exactly (not through a double) so that large ids survive.
bool readJsonWholeNumber(const QJsonValue& value, qint64* out);

// As readJsonWholeNumber, for fields that cannot be negative.
bool readJsonUnsigned(const QJsonValue& value, quint64* out);

bool readJsonNumber(const QJsonValue& value, double* out);
bool readJsonString(const QJsonValue& value, QString* out);
bool readJsonBool(const QJsonValue& value, bool* out);

#endif // JSONREAD_H
