#include "AssetDates.h"

const QString kAssetDatePattern = QStringLiteral("yyyy-MM-ddThh:mm:ss.zzzZ");

namespace {

// Reads `count` ASCII digits starting at `pos`; -1 when any of them is not one.
int fixedDigits(const QChar* text, int pos, int count)
{
    int value = 0;
    for (int i = pos; i < pos + count; ++i) {
        const ushort c = text[i].unicode();
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool fixedCharIs(const QChar* text, int pos, char expected)
{
    return text[pos].unicode() == ushort(expected);
}

} // namespace

QDateTime parseAssetDate(const QString& text)
{
    // 2020-05-17T08:30:00.000Z
    // 0123456789012345678901234
    if (text.size() == 24) {
        const QChar* t = text.constData();
        const int year = fixedDigits(t, 0, 4);
        const int month = fixedDigits(t, 5, 2);
        const int day = fixedDigits(t, 8, 2);
        const int hour = fixedDigits(t, 11, 2);
        const int minute = fixedDigits(t, 14, 2);
        const int second = fixedDigits(t, 17, 2);
        const int msec = fixedDigits(t, 20, 3);
        if (year >= 0 && month >= 0 && day >= 0 && hour >= 0 && minute >= 0 && second >= 0 && msec >= 0
            && fixedCharIs(t, 4, '-') && fixedCharIs(t, 7, '-') && fixedCharIs(t, 10, 'T')
            && fixedCharIs(t, 13, ':') && fixedCharIs(t, 16, ':') && fixedCharIs(t, 19, '.')
            && fixedCharIs(t, 23, 'Z')) {
            const QDate date(year, month, day);
            const QTime time(hour, minute, second, msec);
            if (date.isValid() && time.isValid()) {
                const QDateTime local(date, time, Qt::LocalTime);
                // A time that the local zone skips (spring forward) is moved by
                // QDateTime; the pattern parser has its own answer for it.
                if (local.isValid() && local.date() == date && local.time() == time)
                    return local;
            }
        }
    }
    return QDateTime::fromString(text, kAssetDatePattern);
}

qint64 assetDateSeconds(const QString& text)
{
    const QDateTime parsed = parseAssetDate(text);
    return parsed.isValid() ? parsed.toSecsSinceEpoch() : 0;
}
