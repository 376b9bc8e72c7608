/*
 * Checks how a package's XML file becomes material slots, map paths and a two-sided flag, and how
 * the paths themselves are formed. Tests with rows get them from the _data slot of the same name;
 * Qt Test runs the test once per row, and columns are fetched by name, so names and types must
 * agree on both sides. Tests that read XML first write it into a fresh temporary folder, because
 * the reader takes a path. The broadest test flattens the result to text with one helper, so a row
 * states its whole expected outcome as a string.
 */
#include "MaterialDescription.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// One line per filled slot; paths relative to the package folder.
QString summary(const MaterialDescription &d, const std::string &folder)
{
    QStringList lines;
    for (std::size_t i = 0; i < d.materialSlots.size(); ++i) {
        const MaterialSlot &s = d.materialSlots[i];
        // A slot prints under its vector index, so skipped slots show as gaps in the numbering. A
        // slot with only a type or only an id still prints.
        if (s.id.empty() && s.type.empty())
            continue;
        QStringList maps, extras;
        for (const MapEntry &m : s.maps) {
            QString path = QString::fromStdString(m.filePath);
            // The temporary folder's name changes from run to run, so its prefix becomes a dot. A
            // path that does not start with the folder is printed whole and fails the comparison.
            if (path.startsWith(QString::fromStdString(folder)))
                path = "." + path.mid(int(folder.size()));
            maps << QStringLiteral("%1/%2:%3").arg(QString::fromStdString(m.kindName)).arg(m.kindCode).arg(path);
        }
        for (const ExtraValue &e : s.extras)
            extras << QStringLiteral("%1/%2=%3").arg(QString::fromStdString(e.name)).arg(e.nameCode)
                          .arg(QString::fromStdString(e.value));
        // Each arg call fills the lowest-numbered markers left, so the calls must follow marker
        // order: the index takes %1, the two strings %2 and %3, the type code %4, the joined lists
        // %5 and %6.
        lines << QStringLiteral("slot %1 id=%2 type=%3/%4 maps=[%5] extras=[%6]")
                     .arg(i).arg(QString::fromStdString(s.id), QString::fromStdString(s.type))
                     .arg(s.typeCode).arg(maps.join(','), extras.join(','));
    }
    // The flag belongs to the description as a whole, not to a slot, hence one line after the
    // slots.
    if (d.twoSided)
        lines << QStringLiteral("two-sided");
    return lines.join('\n');
}

} // namespace

class TestMaterialDescription : public QObject
{
    Q_OBJECT

private slots:
    void reads_data();
    void reads();
    void failsWithoutReadableFile_data();
    void failsWithoutReadableFile();
    void descriptionPathBesideFbx_data();
    void descriptionPathBesideFbx();
    void safePathComponent_data();
    void safePathComponent();
    void mapsThroughLinks_data();
    void mapsThroughLinks();
};

void TestMaterialDescription::reads_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<int>("slotCount");
    QTest::addColumn<QString>("expected");

    // Id 1 lands in slot 0, while the folder keeps the id itself: maps_1. The unlisted name tiling
    // is kept with code 0 rather than dropped.
    QTest::newRow("common form")
        << QByteArray(R"(<root type="model"><Material id="1" type="regular"><map type="diffuse" name="wood.png"/>)"
                      R"(<extra_values IOR="1.5" refractionColor="#fecd27" tiling="2"/></Material></root>)")
        << 10
        << "slot 0 id=1 type=regular/1 maps=[diffuse/1:./maps_1/wood.png] "
           "extras=[IOR/1=1.5,refractionColor/15=#fecd27,tiling/0=2]";
    // Id 3 goes to slot 2. With 10 slots, ids 0, x and 11 all fall back to slot 0, each replacing
    // the one before, so the last, type c, remains.
    QTest::newRow("id selects slot, bad ids the first")
        << QByteArray(R"(<r><Material id="3" type="regular"/><Material id="0" type="a"/>)"
                      R"(<Material id="x" type="b"/><Material id="11" type="c"/></r>)")
        << 10
        << "slot 0 id=11 type=c/4 maps=[] extras=[]\n"
           "slot 2 id=3 type=regular/1 maps=[] extras=[]";
    // The slot count sets the upper limit: with 12 slots, id 12 is valid and takes the last one,
    // index 11.
    QTest::newRow("id up to slot count")
        << QByteArray(R"(<r><Material id="12" type="regular"/></r>)") << 12
        << "slot 11 id=12 type=regular/1 maps=[] extras=[]";
    // A diffuse map goes to the front and the others to the back: n, then d n, then d n r, then d2
    // d n r. So the later of two diffuse maps comes first.
    QTest::newRow("diffuse first, others in order")
        << QByteArray(R"(<r><Material id="1" type="regular"><map type="normal" name="n.png"/>)"
                      R"(<map type="diffuse" name="d.png"/><map type="roughness" name="r.png"/>)"
                      R"(<map type="diffuse" name="d2.png"/></Material></r>)")
        << 10
        << "slot 0 id=1 type=regular/1 maps=[diffuse/1:./maps_1/d2.png,diffuse/1:./maps_1/d.png,"
           "normal/6:./maps_1/n.png,roughness/2:./maps_1/r.png] extras=[]";
    // The name null is matched by exact case, so Null counts as a file name. A map needs both type
    // and name, and an element called other is ignored even with both. An unlisted kind such as
    // lightcolor stays, with code 0.
    QTest::newRow("null skipped, Null kept, incomplete maps skipped")
        << QByteArray(R"(<r><Material id="2"><map type="diffuse" name="null"/><map type="opacity"/>)"
                      R"(<map name="x.png"/><map type="IOR" name="Null"/><other type="fog" name="f.png"/>)"
                      R"(<map type="lightcolor" name="l.png"/></Material></r>)")
        << 10
        << "slot 1 id=2 type=unknown/0 maps=[IOR/10:./maps_2/Null,lightcolor/0:./maps_2/l.png] extras=[]";
    QTest::newRow("only the first extra_values in the common form")
        << QByteArray(R"(<r><Material id="1" type="regular"><extra_values lvl_max="3" bogus="x"/>)"
                      R"(<extra_values IOR="2"/></Material></r>)")
        << 10 << "slot 0 id=1 type=regular/1 maps=[] extras=[lvl_max/14=3,bogus/0=x]";
    QTest::newRow("two_sided sets the flag")
        << QByteArray(R"(<r><Material id="1" type="regular"/><Material id="2" type="two_sided"/></r>)") << 10
        << "slot 0 id=1 type=regular/1 maps=[] extras=[]\nslot 1 id=2 type=two_sided/2 maps=[] extras=[]\ntwo-sided";
    QTest::newRow("multimaterial sets the flag")
        << QByteArray(R"(<r><Material id="1" type="multimaterial"/></r>)") << 10
        << "slot 0 id=1 type=multimaterial/3 maps=[] extras=[]\ntwo-sided";
    // Two_Sided gets code 4, like other unlisted types, and does not set the flag.
    QTest::newRow("type case counts")
        << QByteArray(R"(<r><Material id="1" type="Two_Sided"/></r>)") << 10
        << "slot 0 id=1 type=Two_Sided/4 maps=[] extras=[]";
    // With children named by their kind, the rules differ from the common form: the slot is
    // reported as regular, two_sided does not set the flag, and both extra_values elements
    // contribute. Diffuse still comes first, and glossiness is dropped for want of a type
    // attribute.
    QTest::newRow("other layout: maps named by their kind")
        << QByteArray(R"(<r><Material id="1" type="two_sided"><normal type="normal" name="n.png"/>)"
                      R"(<diffuse type="diffuse" name="d.png"/><extra_values IOR="1.3"/>)"
                      R"(<glossiness name="g.png"/><extra_values refractionIOR="1.6"/></Material></r>)")
        << 10
        << "slot 0 id=1 type=regular/1 maps=[diffuse/1:./maps_1/d.png,normal/6:./maps_1/n.png] "
           "extras=[IOR/1=1.3,refractionIOR/17=1.6]";
    // The slot is replaced, not merged, so a.png is gone. The flag set by the first element
    // outlives it, although the slot now says regular.
    QTest::newRow("later element overwrites its slot")
        << QByteArray(R"(<r><Material id="1" type="two_sided"><map type="diffuse" name="a.png"/></Material>)"
                      R"(<Material id="1" type="regular"><map type="specular" name="b.png"/></Material></r>)")
        << 10 << "slot 0 id=1 type=regular/1 maps=[specular/4:./maps_1/b.png] extras=[]\ntwo-sided";
    // The id is reported unchanged; just the folder name is altered, the slash becoming an
    // underscore: maps_ plus _.. gives maps__.. as a single component.
    QTest::newRow("separators in an id stay inside one folder name")
        << QByteArray(R"(<r><Material id="/.."><map type="diffuse" name="up.png"/></Material></r>)")
        << 10
        << "slot 0 id=/.. type=unknown/0 maps=[diffuse/1:./maps__../up.png] extras=[]";
    // Separators become underscores, so each name stays one component. The names .., . and the
    // empty one leave nothing usable, and their maps are dropped.
    QTest::newRow("hostile file names stay inside the package")
        << QByteArray(R"(<r><Material id="1"><map type="diffuse" name="../../etc/passwd"/>)"
                      R"(<map type="normal" name=".."/><map type="fog" name="."/><map type="IOR" name=""/>)"
                      R"(<map type="opacity" name="C:\win\x.png"/><map type="specular" name="/abs.png"/></Material></r>)")
        << 10
        << "slot 0 id=1 type=unknown/0 maps=[diffuse/1:./maps_1/.._.._etc_passwd,opacity/8:./maps_1/C:_win_x.png,"
           "specular/4:./maps_1/_abs.png] extras=[]";
    // Length limits act differently by field: the four-character id drops its whole material, the
    // type is cut to 31 characters and the kind to 63, while the 300-character file name and the
    // 64-character value drop just their own entry.
    QTest::newRow("over-long texts")
        << QByteArray(R"(<r><Material id="1234" type="regular"/><Material id="2" type=")" + QByteArray(40, 't') +
                      R"("><map type=")" + QByteArray(70, 'k') + R"(" name="k.png"/>)"
                      R"(<map type="diffuse" name=")" + QByteArray(300, 'p') + R"("/>)"
                      R"(<extra_values IOR=")" + QByteArray(64, '1') + R"(" lvl_max="1"/></Material></r>)")
        << 10
        << "slot 1 id=2 type=" + QString(31, 't') + "/4 maps=[" + QString(63, 'k') +
               "/0:./maps_2/k.png] extras=[lvl_max/14=1]";
    QTest::newRow("entities are processed")
        << QByteArray(R"(<r><Material id="1"><map type="diffuse" name="a&amp;b.png"/></Material></r>)") << 10
        << "slot 0 id=1 type=unknown/0 maps=[diffuse/1:./maps_1/a&b.png] extras=[]";
    // Skipping the element is not a failure: the read still succeeds and leaves the slots empty.
    QTest::newRow("material without id is not read")
        << QByteArray(R"(<r><Material type="regular"><map type="diffuse" name="a.png"/></Material></r>)") << 10
        << "";
}

void TestMaterialDescription::reads()
{
    QFETCH(QByteArray, xml);
    QFETCH(int, slotCount);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath("pkg.xml"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(xml);
    // Closing flushes the buffered bytes; the reader opens the file by path and would otherwise
    // miss them.
    file.close();

    MaterialDescription d;
    std::string why;
    QVERIFY2(readMaterialDescription(file.fileName().toStdString(), std::size_t(slotCount), d, &why), why.c_str());
    // Checked separately because the summary leaves out unfilled slots and would not show a wrong
    // count.
    QCOMPARE(int(d.materialSlots.size()), slotCount);
    QCOMPARE(summary(d, dir.path().toStdString()), expected);
}

void TestMaterialDescription::failsWithoutReadableFile_data()
{
    QTest::addColumn<QByteArray>("xml"); // empty: no file at all
    QTest::addColumn<bool>("withFolder");
    QTest::newRow("missing file") << QByteArray() << true;
    QTest::newRow("malformed") << QByteArray("<r><Material id=\"1\"></r>") << true;
    QTest::newRow("no element") << QByteArray("<?xml version=\"1.0\"?>") << true;
    // This file exists and is well formed, so the failure comes from the path having no folder
    // part.
    QTest::newRow("path without folder") << QByteArray("<r/>") << false;
}

void TestMaterialDescription::failsWithoutReadableFile()
{
    QFETCH(QByteArray, xml);
    QFETCH(bool, withFolder);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Makes the bare name pkg.xml resolve to the file written below.
    QDir::setCurrent(dir.path());
    const QString path = withFolder ? dir.filePath("pkg.xml") : QStringLiteral("pkg.xml");
    if (!xml.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(xml);
    }
    MaterialDescription d;
    // Set beforehand to prove that a failed read clears an old value instead of leaving it.
    d.twoSided = true;
    std::string why;
    QVERIFY(!readMaterialDescription(path.toStdString(), 10, d, &why));
    QVERIFY(!why.empty());
    // Even after a failure the slots are there to be indexed.
    QCOMPARE(int(d.materialSlots.size()), 10);
    QVERIFY(!d.twoSided);
}

void TestMaterialDescription::descriptionPathBesideFbx_data()
{
    QTest::addColumn<QString>("fbx");
    QTest::addColumn<QString>("xml");
    QTest::newRow("plain") << "/a/b/chair.fbx" << "/a/b/chair.xml";
#ifdef _WIN32
    QTest::newRow("backslashes") << "C:\\pkg\\chair.fbx" << "C:/pkg/chair.xml";
#else
    // Here a backslash is an ordinary character in a name, so turning it into a slash would point
    // to another folder.
    QTest::newRow("backslash in a folder's name") << "/a/b\\c/chair.fbx" << "/a/b\\c/chair.xml";
#endif
    QTest::newRow("short") << "ab" << "xml";
}

void TestMaterialDescription::descriptionPathBesideFbx()
{
    QFETCH(QString, fbx);
    QFETCH(QString, xml);
    QCOMPARE(QString::fromStdString(materialDescriptionPath(fbx.toStdString())), xml);
}

void TestMaterialDescription::safePathComponent_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("component");
    QTest::newRow("plain") << "wood.png" << "wood.png";
    QTest::newRow("slash") << "a/b" << "a_b";
    QTest::newRow("backslash") << "a\\b" << "a_b";
    // Dots are refused when they are the whole text; inside a longer name, as in a..b, they stay.
    QTest::newRow("parent") << ".." << "";
    QTest::newRow("self") << "." << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("parent path") << "../x" << ".._x";
    QTest::newRow("dots in name") << "a..b" << "a..b";
    QTest::newRow("control characters") << "a\nb\x7f" << "a_b_";
}

void TestMaterialDescription::safePathComponent()
{
    QFETCH(QString, text);
    QFETCH(QString, component);
    // The leading :: is needed because the test slot of the same name hides the free function.
    QCOMPARE(QString::fromStdString(::safePathComponent(text.toStdString())), component);
}

void TestMaterialDescription::mapsThroughLinks_data()
{
    // Paths relative to a folder that holds "pkg" (the package, with pkg/maps_2/real.png)
    // and "outside/secret.png" beside it.
    QTest::addColumn<QString>("link");   // made in the package; empty: none
    // A relative target counts from the folder holding the link: ../maps_2/real.png from maps_1
    // stays in pkg, while ../../outside climbs out of it.
    QTest::addColumn<QString>("target"); // what the link points to
    QTest::addColumn<QString>("file");   // a plain file made in the package; empty: none
    QTest::addColumn<QString>("mapName");
    QTest::addColumn<bool>("kept");

    QTest::newRow("plain file") << QString() << QString() << "maps_1/wood.png" << "wood.png" << true;
    // The image need not exist for its map to be kept.
    QTest::newRow("missing file") << QString() << QString() << QString() << "wood.png" << true;
    QTest::newRow("file link inside the package")
        << "maps_1/wood.png" << "../maps_2/real.png" << QString() << "wood.png" << true;
    QTest::newRow("file link leaving the package")
        << "maps_1/wood.png" << "../../outside/secret.png" << QString() << "wood.png" << false;
    QTest::newRow("folder link leaving the package")
        << "maps_1" << "../outside" << QString() << "secret.png" << false;
}

void TestMaterialDescription::mapsThroughLinks()
{
    QFETCH(QString, link);
    QFETCH(QString, target);
    QFETCH(QString, file);
    QFETCH(QString, mapName);
    QFETCH(bool, kept);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QDir package(root.filePath("pkg"));
    QVERIFY(QDir().mkpath(package.filePath("maps_1")) && QDir().mkpath(package.filePath("maps_2")) &&
            QDir().mkpath(root.filePath("outside")));
    for (const QString &path : {root.filePath("outside/secret.png"), package.filePath("maps_2/real.png"),
                                file.isEmpty() ? QString() : package.filePath(file)}) {
        QFile f(path);
        // An empty path stands for no file and is passed over; otherwise the five bytes of the
        // text must be written.
        QVERIFY(path.isEmpty() || (f.open(QIODevice::WriteOnly) && f.write("image") == 5));
    }
    if (!link.isEmpty()) {
        // Matters for the maps_1 row, where the folder made above occupies the link's name. In the
        // file link rows nothing is there yet.
        QDir(package.filePath(link)).removeRecursively(); // a link in place of the folder
        QVERIFY(QFile::link(target, package.filePath(link)));
    }
    QFile xml(package.filePath("pkg.xml"));
    QVERIFY(xml.open(QIODevice::WriteOnly));
    xml.write(R"(<r><Material id="1" type="regular"><map type="diffuse" name=")" + mapName.toUtf8() + R"("/></Material></r>)");
    xml.close();

    MaterialDescription d;
    QVERIFY(readMaterialDescription(xml.fileName().toStdString(), 10, d));
    // The read succeeds either way; a link leading out of the package costs the map, not the
    // material.
    QCOMPARE(d.materialSlots[0].maps.size(), std::size_t(kept ? 1 : 0));
}

QTEST_GUILESS_MAIN(TestMaterialDescription)
#include "tst_materialdescription.moc"
