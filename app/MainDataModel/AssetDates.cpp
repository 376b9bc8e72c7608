#include "AssetDates.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>

#include <climits>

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

// A text of the exact fixed-width form with a valid date and time.
bool readFixedForm(const QString& text, QDate* date, QTime* time)
{
    // 2020-05-17T08:30:00.000Z
    // 0123456789012345678901234
    if (text.size() != 24)
        return false;
    const QChar* t = text.constData();
    const int year = fixedDigits(t, 0, 4);
    const int month = fixedDigits(t, 5, 2);
    const int day = fixedDigits(t, 8, 2);
    const int hour = fixedDigits(t, 11, 2);
    const int minute = fixedDigits(t, 14, 2);
    const int second = fixedDigits(t, 17, 2);
    const int msec = fixedDigits(t, 20, 3);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 || msec < 0
        || !fixedCharIs(t, 4, '-') || !fixedCharIs(t, 7, '-') || !fixedCharIs(t, 10, 'T')
        || !fixedCharIs(t, 13, ':') || !fixedCharIs(t, 16, ':') || !fixedCharIs(t, 19, '.')
        || !fixedCharIs(t, 23, 'Z'))
        return false;
    *date = QDate(year, month, day);
    *time = QTime(hour, minute, second, msec);
    return date->isValid() && time->isValid();
}

constexpr int kMixedDay = INT_MIN; // the zone changes its offset during that day
constexpr qint64 kUnixEpochJulianDay = 2440588;

// The local zone's offset from UTC for a whole day, or kMixedDay. Asking the C
// library costs a look-up of the zone each time (with TZ unset, a stat of
// /etc/localtime), and a catalogue's dates share few days. The offset is probed
// from UTC instants around the day (UTC to local is unambiguous and leaves the
// C library's guess for ambiguous local times alone, which a local-to-UTC probe
// would change). The answers are kept for two seconds only, so that a change of
// the system's zone is seen soon after.
int localOffsetOfDay(const QDate& date)
{
    // Shared by the threads of the cache file's reader: each day is asked of
    // the C library once (which serialises those calls anyway).
    static QMutex lock;
    static QHash<qint64, int> offsets;
    static QElapsedTimer age;
    const QMutexLocker locked(&lock);
    if (!age.isValid() || age.hasExpired(2000)) {
        offsets.clear();
        age.start();
    }
    const qint64 day = date.toJulianDay();
    const auto found = offsets.constFind(day);
    if (found != offsets.constEnd())
        return *found;
    // Every UTC instant that a local time of this day can stand for lies
    // within 16 hours of the day's bounds.
    const qint64 localStart = (day - kUnixEpochJulianDay) * 86400;
    auto offsetAt = [](qint64 utcSeconds) {
        return QDateTime::fromSecsSinceEpoch(utcSeconds, Qt::LocalTime).offsetFromUtc();
    };
    const int first = offsetAt(localStart - 16 * 3600);
    const bool constant = offsetAt(localStart + 12 * 3600) == first && offsetAt(localStart + 86400 + 16 * 3600) == first;
    const int offset = constant ? first : kMixedDay;
    offsets.insert(day, offset);
    return offset;
}

} // namespace

QDateTime parseAssetDate(const QString& text)
{
    QDate date;
    QTime time;
    if (readFixedForm(text, &date, &time)) {
        const QDateTime local(date, time, Qt::LocalTime);
        // A time that the local zone skips (spring forward) is moved by
        // QDateTime; the pattern parser has its own answer for it.
        if (local.isValid() && local.date() == date && local.time() == time)
            return local;
    }
    return QDateTime::fromString(text, kAssetDatePattern);
}

qint64 assetDateSeconds(const QString& text)
{
    QDate date;
    QTime time;
    if (readFixedForm(text, &date, &time)) {
        // On a day with one offset throughout, no local time is skipped or
        // repeated: the seconds follow from the offset alone, as QDateTime
        // computes them (milliseconds first, then divided towards zero).
        const int offset = localOffsetOfDay(date);
        if (offset != kMixedDay) {
            const qint64 localSeconds = (date.toJulianDay() - kUnixEpochJulianDay) * 86400 + time.msecsSinceStartOfDay() / 1000;
            return ((localSeconds - offset) * 1000 + time.msec()) / 1000;
        }
    }
    // Any other text, or a day on which the zone changes its offset: the
    // pattern parser's own reading (for a repeated hour it is stable, whereas
    // a QDateTime built from the fields depends on earlier conversions).
    const QDateTime parsed = QDateTime::fromString(text, kAssetDatePattern);
    return parsed.isValid() ? parsed.toSecsSinceEpoch() : 0;
}
