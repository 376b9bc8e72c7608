#ifndef ASSETDATES_H
#define ASSETDATES_H

#include <QDateTime>
#include <QString>

// The server's date texts, "yyyy-MM-ddThh:mm:ss.zzzZ": the "T" and the "Z" are
// literal characters, so the time is read as local time.
extern const QString kAssetDatePattern;

// Same result as QDateTime::fromString(text, kAssetDatePattern), but a text of
// the exact fixed-width form is read digit by digit: the catalogue holds tens of
// thousands of dates and the pattern parser is several times slower than the
// JSON parse around it. Everything else goes to the pattern parser.
QDateTime parseAssetDate(const QString& text);

// Seconds since the epoch of QDateTime::fromString(text, kAssetDatePattern);
// 0 when the text does not form a valid local date and time. A text of the
// fixed form is read without the pattern parser and, away from the days on
// which the zone changes its offset, without asking the C library per date.
// Safe to call from several threads at once.
qint64 assetDateSeconds(const QString& text);

#endif // ASSETDATES_H
