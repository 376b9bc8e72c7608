// Names from the server become file names inside Corvane's folders; none may
// reach outside its folder or name the folder itself.
#include "SafePath.h"

#include <QtTest>

// Runs sample names through safePathComponent and compares the cleaned name with the expected one.
// Separators, control characters and shell wildcards each become one underscore, so
// "../../.bashrc" ends as ".._.._.bashrc"; an empty text, "." and ".." are refused with a null
// string.
class TestSafePath : public QObject
{
    Q_OBJECT
private slots:
    void component_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "chair.zip" << "chair.zip";
        QTest::newRow("spaces and unicode kept") << QString::fromUtf8("Stuhl \xc3\xa4 1.zip")
                                                 << QString::fromUtf8("Stuhl \xc3\xa4 1.zip");
        QTest::newRow("dots inside kept") << "..chair..zip" << "..chair..zip";
        QTest::newRow("parent walk") << "../../.bashrc" << ".._.._.bashrc";
        QTest::newRow("absolute") << "/etc/passwd" << "_etc_passwd";
        QTest::newRow("backslashes") << "..\\..\\x.zip" << ".._.._x.zip";
        // The explicit length of 7 keeps the NUL inside the string; without it the text would end
        // after "a".
        QTest::newRow("NUL") << QString::fromLatin1("a\0b.zip", 7) << "a_b.zip";
        QTest::newRow("newline and tab") << "a\nb\tc" << "a_b_c";
        // The literal is split so that the letters after the hex escapes are not read as further
        // hex digits.
        QTest::newRow("DEL and C1 control") << QString::fromUtf8("a\x7f" "b\xc2\x85" "c") << "a_b_c";
        QTest::newRow("asterisk") << "*.zip" << "_.zip";
        QTest::newRow("question mark and brackets") << "chair?[1-9]].zip" << "chair__1-9__.zip";
        QTest::newRow("only a separator") << "/" << "_";
        QTest::newRow("empty refused") << "" << QString();
        QTest::newRow("dot refused") << "." << QString();
        QTest::newRow("dot dot refused") << ".." << QString();
        QTest::newRow("three dots kept") << "..." << "...";
    }
    void component()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const QString result = safePathComponent(text);
        QCOMPARE(result, expected);
        // QCOMPARE treats a null and an empty QString as equal, so refusal needs this second
        // check.
        QCOMPARE(result.isNull(), expected.isNull());
    }
};

QTEST_GUILESS_MAIN(TestSafePath)
#include "tst_safepath.moc"
