// The date reader remembers the zone's offset per day; every hour of a year in
// Berlin (both changes of the clock included) must still read as the pattern
// parser reads it, in whatever order the dates arrive.
#include "AssetDates.h"

#include <QtTest>

class TestAssetDatesYear : public QObject
{
    Q_OBJECT
private slots:
    void everyHourOfAYear()
    {
        const QDateTime start(QDate(2021, 1, 1), QTime(0, 0), Qt::UTC);
        QStringList texts;
        for (int hour = 0; hour < 365 * 24; ++hour) {
            const QDateTime t = start.addSecs(qint64(hour) * 3600 + 1234);
            texts << t.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzzZ"));
        }
        // Backwards too, so that no day is read first by its own hour 0.
        for (int i = texts.size() - 1; i >= 0; i -= 7)
            texts << texts.at(i);
        for (const QString &text : qAsConst(texts)) {
            const QDateTime parsed = QDateTime::fromString(text, QStringLiteral("yyyy-MM-ddThh:mm:ss.zzzZ"));
            const qint64 expected = parsed.isValid() ? parsed.toSecsSinceEpoch() : 0; // a skipped hour reads as 0
            QVERIFY2(assetDateSeconds(text) == expected, qPrintable(text));
        }
    }
};

QTEST_GUILESS_MAIN(TestAssetDatesYear)
#include "tst_assetdatesyear.moc"
