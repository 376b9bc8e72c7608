// The hand-written date reader must mean exactly what the pattern parser
// means, in Berlin's time zone (run-isolated fixes TZ) with its DST changes.
#include "AssetDates.h"

#include <QtTest>

// Every row's text is read by both parseAssetDate and QDateTime::fromString, and the two must
// agree, so a new row needs a text and no expected value. Two readers that agree could still both
// be in the wrong zone; localTimeInBerlin guards against that with a fixed number.
class TestAssetDates : public QObject
{
    Q_OBJECT
private slots:
    void sameAsPatternParser_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("winter") << "2020-01-17T08:30:00.000Z";
        QTest::newRow("summer") << "2020-05-17T08:30:00.000Z";
        QTest::newRow("milliseconds") << "2021-12-31T23:59:59.999Z";
        QTest::newRow("epoch") << "1970-01-01T00:00:00.000Z";
        QTest::newRow("before the epoch") << "1969-07-20T20:17:40.000Z";
        // The count since 1970 is negative here and not a whole number of seconds, so
        // assetDateSeconds must round it in the same direction as toSecsSinceEpoch.
        QTest::newRow("before the epoch, milliseconds") << "1969-07-20T20:17:40.500Z";
        QTest::newRow("leap day") << "2024-02-29T12:00:00.000Z";
        QTest::newRow("far future") << "2099-06-30T18:00:00.500Z";
        QTest::newRow("before spring gap") << "2021-03-28T01:59:59.999Z";
        // Berlin clocks jump from 02:00 to 03:00 on this day, so 02:30 does not exist there.
        // Whatever QDateTime makes of it is the expected answer.
        QTest::newRow("in spring gap") << "2021-03-28T02:30:00.000Z";
        QTest::newRow("after spring gap") << "2021-03-28T03:00:00.000Z";
        // This local time occurs twice, at 00:30 and at 01:30 UTC, and both readers must pick the
        // same one.
        QTest::newRow("autumn repeated hour") << "2021-10-31T02:30:00.000Z";
        QTest::newRow("after autumn change") << "2021-10-31T03:00:00.000Z";
        QTest::newRow("not a leap day") << "2021-02-29T12:00:00.000Z";
        QTest::newRow("month 13") << "2021-13-01T12:00:00.000Z";
        QTest::newRow("day 0") << "2021-01-00T12:00:00.000Z";
        QTest::newRow("hour 24") << "2021-01-01T24:00:00.000Z";
        QTest::newRow("minute 60") << "2021-01-01T12:60:00.000Z";
        QTest::newRow("leap second") << "2016-12-31T23:59:60.000Z";
        QTest::newRow("year 0") << "0000-01-01T00:00:00.000Z";
        QTest::newRow("no Z") << "2020-05-17T08:30:00.000";
        QTest::newRow("offset instead of Z") << "2020-05-17T08:30:00.000+02:00";
        QTest::newRow("lower-case z") << "2020-05-17T08:30:00.000z";
        QTest::newRow("space for T") << "2020-05-17 08:30:00.000Z";
        QTest::newRow("slashes") << "2020/05/17T08:30:00.000Z";
        QTest::newRow("no milliseconds") << "2020-05-17T08:30:00Z";
        QTest::newRow("short fields") << "2020-5-17T8:30:00.000Z";
        QTest::newRow("single-digit fields, same length") << "2020-5-7T8:3:0.0000000Z";
        QTest::newRow("letters in digits") << "2020-05-1xT08:30:00.000Z";
        QTest::newRow("arabic-indic digits") << QString::fromUtf8("\xd9\xa2\xd9\xa0\xd9\xa2\xd9\xa0-05-17T08:30:00.000Z");
        // QString::toInt takes a leading plus sign, so converting the four characters is not
        // enough to reject this year.
        QTest::newRow("sign in year") << "+020-05-17T08:30:00.000Z";
        QTest::newRow("trailing space") << "2020-05-17T08:30:00.000Z ";
        QTest::newRow("date only") << "2020-05-17";
        QTest::newRow("empty") << "";
    }
    void sameAsPatternParser()
    {
        QFETCH(QString, text);
        const QDateTime expected = QDateTime::fromString(text, QStringLiteral("yyyy-MM-ddThh:mm:ss.zzzZ"));
        const QDateTime parsed = parseAssetDate(text);
        QCOMPARE(parsed.isValid(), expected.isValid());
        QCOMPARE(parsed, expected);
        if (expected.isValid()) {
            QCOMPARE(parsed.toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
            // Equality of two QDateTime values compares the moment only, so a UTC value for the
            // same moment would pass the checks above.
            QCOMPARE(parsed.timeSpec(), expected.timeSpec());
            QCOMPARE(assetDateSeconds(text), expected.toSecsSinceEpoch());
        } else {
            QCOMPARE(assetDateSeconds(text), qint64(0));
        }
    }

    // If the Z were read as UTC, the result would be 7200 seconds larger, 1589704200.
    void localTimeInBerlin()
    {
        // 08:30 in summer is 06:30 UTC.
        QCOMPARE(assetDateSeconds(QStringLiteral("2020-05-17T08:30:00.000Z")), qint64(1589697000));
    }
};

QTEST_GUILESS_MAIN(TestAssetDates)
#include "tst_assetdates.moc"
