// A term is read from the server's replies and from the cache file, and is its
// own tree item: its name and description are what the trees show.
#include "TermTaxonomyClass.h"

#include <QJsonDocument>
#include <QTextDocument>
#include <QtTest>

namespace {

// The text a tool tip shows: Qt reads it as markup wherever it finds some.
QString shownToolTip(const QString& toolTip)
{
    // Follows the choice Qt makes for a tool tip: text without recognisable markup appears as it
    // stands, everything else is rendered, and the plain text of the rendered document is what the
    // user reads.
    if (!Qt::mightBeRichText(toolTip))
        return toolTip;
    QTextDocument document;
    document.setHtml(toolTip);
    return document.toPlainText();
}

// Invalid JSON gives an empty object, which dataUnwrapper() answers with false, so a typing error
// in a test's JSON shows up at the QVERIFY that follows.
QJsonObject parse(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

// Feeds JSON objects to dataUnwrapper() and compares the getters, the tree item's column 0 and the
// JSON that dataWrapper() writes. Setting a name or description has to update the field and the
// shown text together, so the tests look at both.
class TestTermTaxonomyClass : public QObject
{
    Q_OBJECT
private slots:
    void writtenTermReadsBackTheSame_data()
    {
        QTest::addColumn<qint64>("termId");
        QTest::addColumn<qint64>("taxonomyId");
        QTest::addColumn<qint64>("parentId");
        QTest::newRow("small ids") << qint64(12) << qint64(34) << qint64(0);
        // A cut to 32 bits would show: 4294967297 is 2^32 + 1 and would turn into 1. The ids stay
        // below 2^53, so they also survive JSON numbers held as doubles.
        QTest::newRow("ids above 32 bits") << qint64(2147483648LL) << qint64(9000000000LL) << qint64(4294967297LL);
    }
    void writtenTermReadsBackTheSame()
    {
        QFETCH(qint64, termId);
        QFETCH(qint64, taxonomyId);
        QFETCH(qint64, parentId);
        TermTaxonomyClass original;
        original.setTermId(termId);
        original.setTermTaxonomyId(taxonomyId);
        original.setParentId(parentId);
        // The name holds markup characters on purpose: column 0 and the written JSON must carry
        // them unescaped.
        original.setName(QStringLiteral("Chairs & <Stools>"));
        original.setDescription(QStringLiteral("Everything to sit on"));

        QJsonObject written = original.dataWrapper();
        // Exactly the three ids, the name and the description; a new field has to raise this
        // count.
        QCOMPARE(written.keys().size(), 5);
        // Through text, as the cache file does.
        QJsonObject reread = QJsonDocument::fromJson(QJsonDocument(written).toJson()).object();
        TermTaxonomyClass copy;
        QVERIFY(copy.dataUnwrapper(reread));
        QCOMPARE(copy.getTermId(), termId);
        QCOMPARE(copy.getTermTaxonomyId(), taxonomyId);
        QCOMPARE(copy.getParentId(), parentId);
        QCOMPARE(copy.getName(), original.getName());
        QCOMPARE(copy.text(0), original.getName());
        QCOMPARE(copy.getDescription(), original.getDescription());
        // The raw tool tip may be escaped, so the text the user would see is compared, not the
        // string itself.
        QCOMPARE(shownToolTip(copy.toolTip(0)), original.getDescription());
    }

    void wrongTypesAndAbsentKeysLeaveFields_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("termId");
        QTest::addColumn<qint64>("taxonomyId");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::newRow("name only") << QByteArray(R"({"name":"Lamps"})") << qint64(1) << qint64(2) << "Lamps" << "old";
        // Numbers written as text are not converted; both ids keep their earlier values.
        QTest::newRow("ids as text") << QByteArray(R"({"term_id":"7","term_taxonomy_id":"8"})") << qint64(1)
                                     << qint64(2) << "old" << "old";
        // Each key is judged by itself: 7.5 is no whole number and leaves the term id at 1, while
        // the 8 beside it is taken over.
        QTest::newRow("fractional id") << QByteArray(R"({"term_id":7.5,"term_taxonomy_id":8})") << qint64(1)
                                       << qint64(8) << "old" << "old";
        QTest::newRow("name as number") << QByteArray(R"({"name":5,"description":null})") << qint64(1) << qint64(2)
                                        << "old" << "old";
        QTest::newRow("unknown keys only") << QByteArray(R"({"count":3})") << qint64(1) << qint64(2) << "old" << "old";
    }
    void wrongTypesAndAbsentKeysLeaveFields()
    {
        QFETCH(QByteArray, json);
        QFETCH(qint64, termId);
        QFETCH(qint64, taxonomyId);
        QFETCH(QString, name);
        QFETCH(QString, description);
        TermTaxonomyClass term;
        // Known starting values, 1, 2 and "old", tell an untouched field from one reset to a
        // default.
        term.setTermId(1);
        term.setTermTaxonomyId(2);
        term.setName(QStringLiteral("old"));
        term.setDescription(QStringLiteral("old"));
        QJsonObject object = QJsonDocument::fromJson(json).object();
        // Returns true even if no key was usable; false is kept for the empty object, as
        // emptyObjectChangesNothing() checks.
        QVERIFY(term.dataUnwrapper(object));
        QCOMPARE(term.getTermId(), termId);
        QCOMPARE(term.getTermTaxonomyId(), taxonomyId);
        QCOMPARE(term.getName(), name);
        QCOMPARE(term.text(0), name);
        QCOMPARE(term.getDescription(), description);
        QCOMPARE(shownToolTip(term.toolTip(0)), description);
    }

    void newTermFromNameOnlyHasEmptyTooltip()
    {
        TermTaxonomyClass term;
        QJsonObject object = parse(R"({"name":"Lamps","term_taxonomy_id":3})");
        QVERIFY(term.dataUnwrapper(object));
        QCOMPARE(term.text(0), QStringLiteral("Lamps"));
        // Without a description the tool tip has to stay entirely empty; wrapper markup around
        // nothing would fail here.
        QCOMPARE(term.toolTip(0), QString());
        // The JSON has no term id, so the value of a new term remains.
        QCOMPARE(term.getTermId(), qint64(0));
    }

    void emptyObjectChangesNothing()
    {
        TermTaxonomyClass term;
        term.setName(QStringLiteral("Lamps"));
        term.setDescription(QStringLiteral("Light"));
        QJsonObject empty;
        QVERIFY(!term.dataUnwrapper(empty));
        QCOMPARE(term.text(0), QStringLiteral("Lamps"));
        QCOMPARE(shownToolTip(term.toolTip(0)), QStringLiteral("Light"));
    }

    // The writer works from the current fields and not from a kept copy of the JSON it read: the
    // later setName() wins, and the unknown key "extra" is lost.
    void writerRebuildsFromFields()
    {
        TermTaxonomyClass term;
        QJsonObject object = parse(R"({"name":"Lamps","term_id":4,"extra":true})");
        QVERIFY(term.dataUnwrapper(object));
        term.setName(QStringLiteral("Lights"));
        const QJsonObject written = term.dataWrapper();
        QCOMPARE(written.value("name").toString(), QStringLiteral("Lights"));
        QVERIFY(!written.contains("extra"));
        QCOMPARE(written.value("term_id").toVariant().toLongLong(), 4LL);
    }

    // The server's description is text, never markup for the tool tip.
    void descriptionShowsAsPlainText_data()
    {
        QTest::addColumn<QString>("description");
        // Rendered as markup, this would lose its tags and the picture's address; the user has to
        // see every character of it.
        QTest::newRow("markup") << "<img src=\"http://shop.example/x.png\"><b>Chairs</b> <a href=\"x\">here</a>";
        // The entity must appear as typed. Escaping alone is not enough, because without a tag Qt
        // does not take the text for markup and would show the escaped form.
        QTest::newRow("entity") << "Tables &amp; chairs";
        QTest::newRow("plain") << "Everything to sit on";
    }
    void descriptionShowsAsPlainText()
    {
        QFETCH(QString, description);
        TermTaxonomyClass term;
        QJsonObject object{{"description", description}};
        QVERIFY(term.dataUnwrapper(object));
        QCOMPARE(term.getDescription(), description);
        QCOMPARE(shownToolTip(term.toolTip(0)), description);
        // The written value must be the original text; an escaped one would be escaped once more
        // at each reading and writing.
        QCOMPARE(term.dataWrapper().value("description").toString(), description);
    }
};

// QTextDocument works with fonts and needs a GUI application, which the guiless main used by the
// other tests does not create.
QTEST_MAIN(TestTermTaxonomyClass)
#include "tst_termtaxonomyclass.moc"
