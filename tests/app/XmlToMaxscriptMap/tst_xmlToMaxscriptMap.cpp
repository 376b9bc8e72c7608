/*
 * Tests the generator that turns an XML material description into MAXScript, from reading the XML
 * to the finished text. Most tests write a description into a new folder under one temporary
 * directory, load it, build a script for one engine number and then compare text or run the lexer
 * over the result. The engine and the debug switch are process-wide, so init() sets them back
 * before each test. The golden comparison replaces the folder path first, because that path
 * differs from run to run.
 */
#include "RegistryHelperClass.h"
#include "MaxscriptLexer.h"
#include "xmlToMaxscriptMap.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The first material carries a number, two texts and a switch as extra values, the second a number
// only. The second has exactly one map, leaf.png, so its line is the last one of the bitmaps
// block; selectsRenderBlock() relies on that to find where the render block starts.
const char *const kTwoMaterials =
    "<asset type=\"scan\">\n"
    "  <Material id=\"1\" type=\"regular\">\n"
    "    <map type=\"diffuse\" name=\"wood_diffuse.png\"/>\n"
    "    <map type=\"normal\" name=\"wood_normal.png\"/>\n"
    "    <map type=\"glossiness\" name=\"wood_gloss.png\"/>\n"
    "    <extra_values bump_amount=\"45\" diffuseColor=\"#ccc\" roughnessWorkflow=\"TRUE\" fallofftype=\"silk\"/>\n"
    "  </Material>\n"
    "  <Material id=\"2\" type=\"two_sided\">\n"
    "    <map type=\"diffuse\" name=\"leaf.png\"/>\n"
    "    <extra_values tiling=\"2.5\"/>\n"
    "  </Material>\n"
    "</asset>\n";

// The root type "material" makes this a material asset, whose script ends differently from that of
// a geometry asset; endsByAssetKind() compares the two endings.
const char *const kLightMaterial =
    "<asset type=\"material\">\n"
    "  <Material id=\"1\" type=\"light\">\n"
    "    <map type=\"lightColor\" name=\"glow.png\"/>\n"
    "    <extra_values lightIntensity=\"12\" lightColor=\"#fecd27\"/>\n"
    "  </Material>\n"
    "</asset>\n";

QString goldenDir()
{
    // The macro must expand to a string literal, because QStringLiteral accepts nothing else.
    return QStringLiteral(CORVANE_GOLDEN_DIR);
}

// Reads Qt resources (":/...") and files on disk alike. A file that cannot be opened gives an
// empty array, the same as an empty file, so callers check for emptiness before they compare;
// otherwise two missing files would count as equal.
QByteArray resourceBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// A description of one material with one diffuse map and, when fogColor is
// not null, one extra value; the DOM writer escapes the texts for XML.
QByteArray oneMaterial(const QString &materialType, const QString &mapName, const QString &fogColor,
                       const QString &rootType = QStringLiteral("scan"))
{
    // The document is built through the DOM rather than by joining strings, so a quotation mark or
    // "<" in a test value stays part of that value and cannot change the XML structure.
    QDomDocument doc;
    QDomElement root = doc.createElement(QStringLiteral("asset"));
    root.setAttribute(QStringLiteral("type"), rootType);
    doc.appendChild(root);
    QDomElement material = doc.createElement(QStringLiteral("Material"));
    material.setAttribute(QStringLiteral("type"), materialType);
    root.appendChild(material);
    QDomElement map = doc.createElement(QStringLiteral("map"));
    map.setAttribute(QStringLiteral("type"), QStringLiteral("diffuse"));
    map.setAttribute(QStringLiteral("name"), mapName);
    material.appendChild(map);
    // The test is for null, not for empty: QString() leaves the element out, while "" would still
    // write an empty fogColor attribute.
    if (!fogColor.isNull()) {
        QDomElement extra = doc.createElement(QStringLiteral("extra_values"));
        extra.setAttribute(QStringLiteral("fogColor"), fogColor);
        material.appendChild(extra);
    }
    return doc.toByteArray();
}

// The assignments "KivMat [ n ] . <group> . <member> = <literal>" of a script.
struct Assignment
{
    QString member;
    // The single token after "="; its text is the decoded value, so it compares directly with the
    // input of the test.
    MaxscriptToken literal;
    // Ten when the assignment stands alone on its line. A larger number means that something
    // follows the literal, for example a command that broke out of a string.
    int tokensOnLine;
};

QVector<Assignment> kivMatAssignments(const MaxscriptLex &lex)
{
    QVector<Assignment> found;
    const auto &t = lex.tokens;
    // Slides a window of ten tokens over the script. The bound i + 9 < size keeps the literal at
    // t[i + 9] in range, and an empty token list gives an empty result.
    for (int i = 0; i + 9 < t.size(); ++i) {
        // Offsets in the window: KivMat 0, "[" 1, index 2, "]" 3, "." 4, group 5, "." 6, member 7,
        // "=" 8, literal 9. The index, the closing bracket and the names are not compared here;
        // callers choose by member.
        if (t[i].text != QLatin1String("KivMat") || t[i + 1].text != QLatin1String("[")
            || t[i + 4].text != QLatin1String(".") || t[i + 6].text != QLatin1String(".")
            || t[i + 8].text != QLatin1String("="))
            continue;
        int onLine = 0;
        // Counts over the whole script rather than from i onwards, so tokens in front of the
        // assignment on the same line are counted too.
        for (const MaxscriptToken &tok : t)
            onLine += tok.line == t[i].line ? 1 : 0;
        found.append({t[i + 7].text, t[i + 9], onLine});
    }
    return found;
}

} // namespace

// Qt Test runs the private slots in the order of their declaration and pairs each test with the
// slot of the same name plus "_data", which supplies its rows. Renaming one of the two without the
// other leaves the test without data, and its QFETCH calls fail.
class TestXmlToMaxscriptMap : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls this before every test function, and for data-driven tests before every row.
    void init();

    void readsDescription_data();
    void readsDescription();
    void refusesUnreadableDescriptions_data();
    void refusesUnreadableDescriptions();
    void writesFalloffLibraryOnEveryLoad();

    void selectsRenderBlock_data();
    void selectsRenderBlock();
    void autoDetectGuardsSevenBlocks();
    void endsByAssetKind();
    void bitmapsComeLastMapFirst();
    void converterSavesPerEngine();

    void hostileParameterIsOneLiteral_data();
    void hostileParameterIsOneLiteral();
    void hostileMapNameIsOneLiteral_data();
    void hostileMapNameIsOneLiteral();
    void pathLiteralForm_data();
    void pathLiteralForm();

    void templatesAreSound_data();
    void templatesAreSound();
    void tilingIsReadAsNumber_data();
    void tilingIsReadAsNumber();
    void scriptsAreSound_data();
    void scriptsAreSound();
    void lexerCatchesFaults_data();
    void lexerCatchesFaults();

    void matchesGolden_data();
    void matchesGolden();

    void debugCopyHoldsLastScript();
    void debugModeReadsOverrides();

private:
    // Returns the new folder and also stores it in m_package.
    QString writePackage(const QByteArray &xml, const QString &name = QStringLiteral("asset"));
    // Returns an empty string when the description does not load.
    QString buildScript(const QByteArray &xml, int engine, bool converter = false);

    // Deletes the directory and all packages in it when the test object is destroyed.
    QTemporaryDir m_root;
    // Folder of the latest writePackage() call. Tests that go through buildScript() need it to
    // form the expected paths, and must read it after the build, since each build moves it to a
    // new folder.
    QString m_package;
};

void TestXmlToMaxscriptMap::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Pravik"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("Pravik"));
    QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
    QVERIFY(m_root.isValid());
    // Everything the tests write through the settings goes below the temporary directory. The
    // debug folder is derived from the download folder, so the path has to be set before mkpath()
    // asks for it.
    HelperClass::setDownloadDir(m_root.filePath(QStringLiteral("downloaded")));
    QVERIFY(QDir().mkpath(HelperClass::getDebugDir()));
}

void TestXmlToMaxscriptMap::init()
{
    // The first argument says whether to set the mode, the second gives the value. Both this mode
    // and the engine are static state; without the reset, a test that stopped halfway in override
    // mode would make the following tests read override files.
    XmlToMaxscriptMap::isDebug(true, false);
    HelperClass::setMaterialCreatorEngine(0);
}

QString TestXmlToMaxscriptMap::writePackage(const QByteArray &xml, const QString &name)
{
    // The counter gives every call its own folder (package_1, package_2, ...), so a falloff
    // library left by an earlier load cannot satisfy a check made on a later one.
    static int serial = 0;
    const QString folder = m_root.filePath(QStringLiteral("extracted/package_%1").arg(++serial));
    QDir().mkpath(folder);
    // The file is closed, and so flushed, when this object goes out of scope at the return; the
    // caller can load the description at once.
    QFile file(folder + QLatin1Char('/') + name + QStringLiteral(".xml"));
    if (file.open(QIODevice::WriteOnly))
        file.write(xml);
    m_package = folder;
    return folder;
}

QString TestXmlToMaxscriptMap::buildScript(const QByteArray &xml, int engine, bool converter)
{
    const QString folder = writePackage(xml);
    // The generator takes no engine argument; it gets the number from the settings, so this must
    // come before the build.
    HelperClass::setMaterialCreatorEngine(engine);
    XmlToMaxscriptMap map;
    // The null string keeps a failed load apart from a real script. Tests that expect a script
    // check isEmpty() first or fail on the content they look for.
    if (!map.loadMaterialList(folder, QStringLiteral("asset.xml")))
        return QString();
    // The empty second path is written to the script as the literal @"", which
    // converterSavesPerEngine() expects.
    return converter ? map.maxscriptBuildConverter(folder + QStringLiteral("/asset.fbx"), QString())
                     : map.maxscriptBuild();
}

void TestXmlToMaxscriptMap::readsDescription_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("rootType");
    QTest::addColumn<bool>("material");
    // per material: "type|Kind=relative path,...|name=value:kind,..."
    QTest::addColumn<QStringList>("expected");

    // Without a type attribute the root counts as "scan" and the material as "regular". The
    // texture folder is maps_ plus the material's position, counted from 1.
    QTest::newRow("root without type is geometry")
        << QByteArray("<a><Material><map type=\"diffuse\" name=\"d.png\"/></Material></a>")
        << "scan" << false << QStringList{"regular|Diffuse=maps_1/d.png|"};
    QTest::newRow("root type Material is a material asset")
        << QByteArray("<a type=\"Material\"><Material type=\"light\"/></a>")
        << "material" << true << QStringList{"light||"};
    // The ids 7 and 3 must not show up in the result: the folders are maps_1 and maps_2, in
    // document order.
    QTest::newRow("numbered by position, not by id")
        << QByteArray("<a><Material id=\"7\"><map type=\"diffuse\" name=\"x.png\"/></Material>"
                      "<Material id=\"3\"><map type=\"normal\" name=\"y.png\"/></Material></a>")
        << "scan" << false << QStringList{"regular|Diffuse=maps_1/x.png|", "regular|Normal=maps_2/y.png|"};
    QTest::newRow("extra values without any map are not read")
        << QByteArray("<a><Material><extra_values tiling=\"3\"/></Material></a>")
        << "scan" << false << QStringList{"regular||"};
    // The name "NULL" gives no map entry, in any letter case, but the map element itself is enough
    // for extra_values to be read. Other rows use "null" in the same way to get parameters without
    // a texture.
    QTest::newRow("a skipped map still enables extra values")
        << QByteArray("<a><Material><map type=\"diffuse\" name=\"NULL\"/><extra_values tiling=\"3\"/></Material></a>")
        << "scan" << false << QStringList{"regular||tiling=3:number"};
    // A kind is matched without regard to case and stored with a capital first letter and the rest
    // in lower case: "IOR" becomes "Ior" and "lightcolor" becomes "Lightcolor".
    QTest::newRow("kind case and first letter")
        << QByteArray("<a><Material><map type=\"DIFFUSE\" name=\"a.png\"/><map type=\"lightcolor\" name=\"b.png\"/>"
                      "<map type=\"IOR\" name=\"c.png\"/><map type=\"self_illumination\" name=\"d.png\"/></Material></a>")
        << "scan" << false
        << QStringList{"regular|Diffuse=maps_1/a.png,Lightcolor=maps_1/b.png,Ior=maps_1/c.png,Self_illumination=maps_1/d.png|"};
    QTest::newRow("maps without type, unknown kinds and kinds with spaces give no map")
        << QByteArray("<a><Material><map name=\"a.png\"/><map type=\"glitter\" name=\"b.png\"/>"
                      "<map type=\"dif fuse\" name=\"c.png\"/><map type=\"\" name=\"d.png\"/></Material></a>")
        << "scan" << false << QStringList{"regular||"};
    // Parameter names come out in lower case and sorted, not in the order of the XML: IOR,
    // roughnessWorkflow, diffuseColor is read back as diffusecolor, ior, roughnessworkflow. The
    // switch value is lowercased as well, from "TRUE" to "true".
    QTest::newRow("numbers, switches and texts")
        << QByteArray("<a><Material><map type=\"diffuse\" name=\"null\"/>"
                      "<extra_values IOR=\"1.5\" roughnessWorkflow=\"TRUE\" diffuseColor=\"#fecd27\"/></Material></a>")
        << "scan" << false
        << QStringList{"regular||diffusecolor=#fecd27:text,ior=1.5:number,roughnessworkflow=true:switch"};
    // A number may have a leading minus, a fraction and an exponent. A plus sign, a space,
    // hexadecimal, "nan", "inf" or a point without digits after it makes the value text, which
    // keeps its exact spelling, including the space in " 1.5".
    QTest::newRow("only plain decimals are numbers")
        << QByteArray("<a><Material><map type=\"diffuse\" name=\"null\"/>"
                      "<extra_values ior=\"nan\" anisotropy=\"inf\" rotation=\"0x10\" tiling=\" 1.5\" "
                      "lvl_max=\"+1\" fogbias=\"-2\" sssradius=\"1e5\" maxdepth=\"5\" sssamount=\"1.\"/></Material></a>")
        << "scan" << false
        << QStringList{"regular||anisotropy=inf:text,fogbias=-2:number,ior=nan:text,lvl_max=+1:text,"
                       "maxdepth=5:number,rotation=0x10:text,sssamount=1.:text,sssradius=1e5:number,tiling= 1.5:text"};
    QTest::newRow("unknown parameter names and the type name give no line")
        << QByteArray("<a><Material><map type=\"diffuse\" name=\"null\"/>"
                      "<extra_values type=\"light\" sparkle=\"1\" fogColor=\"#fff\"/></Material></a>")
        << "scan" << false << QStringList{"regular||fogcolor=#fff:text"};
    // Separators become underscores, so "../../etc/passwd" ends as one file name inside maps_1.
    // The name ".." has no usable form and its map is dropped, which is why no Normal entry is
    // expected.
    QTest::newRow("map names stay in their texture folder")
        << QByteArray("<a><Material><map type=\"diffuse\" name=\"../../etc/passwd\"/>"
                      "<map type=\"normal\" name=\"..\"/><map type=\"specular\" name=\"sub\\spec.png\"/></Material></a>")
        << "scan" << false << QStringList{"regular|Diffuse=maps_1/.._.._etc_passwd,Specular=maps_1/sub_spec.png|"};
    // Material elements count at any depth, so the one inside group is material 1 and its sibling
    // outside is material 2. The root type is lowercased, from "MODEL" to "model".
    QTest::newRow("materials anywhere below the root")
        << QByteArray("<a type=\"MODEL\"><group><Material type=\"two_sided\"/></group><Material/></a>")
        << "model" << false << QStringList{"two_sided||", "regular||"};
}

void TestXmlToMaxscriptMap::readsDescription()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, rootType);
    QFETCH(bool, material);
    QFETCH(QStringList, expected);

    const QString folder = writePackage(xml);
    XmlToMaxscriptMap map;
    // The list must be loaded before the accessors below have anything to return.
    QVERIFY(map.loadMaterialList(folder, QStringLiteral("asset.xml")));
    QCOMPARE(map.rootType(), rootType);
    QCOMPARE(map.isMaterial(), material);
    QCOMPARE(map.materialCount(), expected.size());

    QStringList got;
    for (const XmlToMaxscriptMap::MaterialRecord &record : map.materials()) {
        QStringList maps;
        for (const auto &m : record.maps) {
            QString relative = m.texturePath;
            // An absolute path is required, and the prefix check also makes the cut below valid:
            // size + 1 removes the folder and the slash, which leaves for example "maps_1/d.png".
            QVERIFY2(relative.startsWith(folder + QLatin1Char('/')), qPrintable(relative));
            maps << m.kind + QLatin1Char('=') + relative.mid(folder.size() + 1);
        }
        QStringList parameters;
        for (const auto &p : record.parameters) {
            // Indexed by the parameter's kind, so the order must follow the enum: number 0, switch
            // 1, text 2. A new kind needs an entry here.
            static const char *const kinds[] = {"number", "switch", "text"};
            parameters << p.name + QLatin1Char('=') + p.value + QLatin1Char(':') + QLatin1String(kinds[p.kind]);
        }
        got << record.type + QLatin1Char('|') + maps.join(QLatin1Char(',')) + QLatin1Char('|')
                + parameters.join(QLatin1Char(','));
    }
    // Comparing whole strings per material also catches surplus maps or parameters, which a search
    // for the expected ones would miss.
    QCOMPARE(got, expected);
}

void TestXmlToMaxscriptMap::refusesUnreadableDescriptions_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<bool>("writeFile");
    QTest::newRow("missing file") << QByteArray() << false;
    QTest::newRow("not well-formed") << QByteArray("<a><Material></a>") << true;
    // Element names are case-sensitive: the lowercase "material" is no Material element, and a map
    // outside a material does not count either.
    QTest::newRow("no Material element") << QByteArray("<a type=\"material\"><material/><map type=\"diffuse\"/></a>") << true;
    QTest::newRow("empty file") << QByteArray() << true;
    // Every level repeats the one below it ten times: l1 is ten times l0, and l9 would be 10^9
    // copies of it. The load has to fail rather than expand the attribute.
    QByteArray bomb("<!DOCTYPE a [<!ENTITY l0 \"lollollollollollollollollollol\">");
    for (int level = 1; level < 10; ++level)
        bomb += QStringLiteral("<!ENTITY l%1 \"%2\">").arg(level).arg(QStringLiteral("&l%1;").arg(level - 1).repeated(10)).toUtf8();
    bomb += "]><a><Material type=\"&l9;\"/></a>";
    QTest::newRow("entity expansion bomb") << bomb << true;
}

void TestXmlToMaxscriptMap::refusesUnreadableDescriptions()
{
    QFETCH(QByteArray, xml);
    QFETCH(bool, writeFile);
    const QString folder = writePackage(xml);
    // writePackage() creates the file in any case, so the missing-file row removes it again; the
    // folder stays, as the falloff library is still expected there.
    if (!writeFile)
        QFile::remove(folder + QStringLiteral("/asset.xml"));
    XmlToMaxscriptMap map;
    QVERIFY(!map.loadMaterialList(folder, QStringLiteral("asset.xml")));
    // A refused description must not leave the object claiming to be a material asset.
    QVERIFY(!map.isMaterial());
    QVERIFY2(QFile::exists(folder + QStringLiteral("/falloffMat.mat")), "the falloff library is written whatever the outcome");
}

void TestXmlToMaxscriptMap::writesFalloffLibraryOnEveryLoad()
{
    const QString folder = writePackage(kTwoMaterials);
    const QString library = folder + QStringLiteral("/falloffMat.mat");
    {
        // The inner scope closes the file, so its bytes are on disk before the load. The leftover
        // is long on purpose: writing a shorter library over it without truncating would leave a
        // tail of "x", and the comparison below would fail.
        QFile stale(library);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write(QByteArray(100000, 'x'));
    }
    XmlToMaxscriptMap map;
    QVERIFY(map.loadMaterialList(folder, QStringLiteral("asset.xml")));
    QCOMPARE(map.falloffLibraryPath(), library);
    const QByteArray shipped = resourceBytes(QStringLiteral(":/MAXSCRIPTS/falloffMat"));
    // Guards the next comparison, which would also hold if both reads came back empty.
    QVERIFY(!shipped.isEmpty());
    QCOMPARE(resourceBytes(library), shipped);
    QVERIFY(map.maxscriptBuild().contains(QStringLiteral("\n falloffMaterialPath = @\"%1\" \n").arg(library)));
}

void TestXmlToMaxscriptMap::selectsRenderBlock_data()
{
    QTest::addColumn<int>("engine");
    QTest::addColumn<QString>("resource");
    // Numbers outside the known engines fall back to the standard template. Zero has no row here,
    // because it selects auto-detection, which puts a condition around each block.
    QTest::newRow("-1 acts as standard") << -1 << ":/MAXSCRIPTS/standardRnd";
    QTest::newRow("1 standard") << 1 << ":/MAXSCRIPTS/standardRnd";
    QTest::newRow("2 V-Ray") << 2 << ":/MAXSCRIPTS/vrayRnd";
    QTest::newRow("3 Corona") << 3 << ":/MAXSCRIPTS/coronaRnd";
    QTest::newRow("4 Arnold") << 4 << ":/MAXSCRIPTS/arnoldRnd";
    QTest::newRow("5 FStorm") << 5 << ":/MAXSCRIPTS/fstormRnd";
    QTest::newRow("6 Redshift") << 6 << ":/MAXSCRIPTS/redshiftRnd";
    QTest::newRow("7 Octane") << 7 << ":/MAXSCRIPTS/octaneRnd";
    QTest::newRow("8 acts as standard") << 8 << ":/MAXSCRIPTS/standardRnd";
    QTest::newRow("9 acts as standard") << 9 << ":/MAXSCRIPTS/standardRnd";
}

void TestXmlToMaxscriptMap::selectsRenderBlock()
{
    QFETCH(int, engine);
    QFETCH(QString, resource);
    const QString block = QString::fromUtf8(resourceBytes(resource));
    QVERIFY(!block.isEmpty());

    const QString script = buildScript(kTwoMaterials, engine);
    // The expected last line of the bitmaps block, with the space before its line end. The render
    // block is located by what precedes it, so the test also fixes the order of the two blocks.
    const QString bitmapsEnd = QStringLiteral("KivMat[2].RM.kivDiffuseMapNode = @\"%1/maps_2/leaf.png\" \n")
                                   .arg(m_package);
    const int start = script.indexOf(bitmapsEnd);
    QVERIFY2(start > 0, "the render block follows the bitmaps block");
    const QString afterBitmaps = script.mid(start + bitmapsEnd.size());
    // Checks that the template goes into the script unchanged: directly after the bitmaps, with
    // one added line end.
    QVERIFY2(afterBitmaps.startsWith(block + QLatin1Char('\n')), "exactly the engine's template, then a line end");
    // With a fixed engine the script must not test the current renderer; that condition belongs to
    // auto-detection only.
    QVERIFY(!afterBitmaps.contains(QLatin1String("matchPattern (renderers.current")));
    // The template for this engine is expected to hold the message that the engine is not
    // supported.
    if (engine == 6)
        QVERIFY(block.contains(QLatin1String("\"This render engine is not yet supported\"")));
}

void TestXmlToMaxscriptMap::autoDetectGuardsSevenBlocks()
{
    XmlToMaxscriptMap map;
    const QString block = map.maxscriptRenderEngine(XmlToMaxscriptMap::AutoDetectEngine);
    const QStringList patterns = {"Default*", "V_Ray*", "Corona*", "Arnold*", "FStorm*", "Redshift*", "Octane*"};
    // Pointers to the wrapper methods, paired with the patterns by index: entry k supplies the
    // block for pattern k. Both lists need the same length and order.
    const QList<QString (XmlToMaxscriptMap::*)()> wrappers = {
        &XmlToMaxscriptMap::maxscriptStdRendererWrapper, &XmlToMaxscriptMap::maxscriptVRayRendererWrapper,
        &XmlToMaxscriptMap::maxscriptCoronaRendererWrapper, &XmlToMaxscriptMap::maxscriptArnoldRendererWrapper,
        &XmlToMaxscriptMap::maxscriptFStormRendererWrapper, &XmlToMaxscriptMap::maxscriptRedshiftRendererWrapper,
        &XmlToMaxscriptMap::maxscriptOctaneRendererWrapper};
    QString expected;
    for (int k = 0; k < patterns.size(); ++k) {
        // From the second pattern on, the text first closes the bracket that the previous "then("
        // opened. The first has nothing to close and gets only a line end; the last bracket is
        // closed after the loop.
        expected += k == 0 ? QStringLiteral("\n") : QStringLiteral(")\n");
        expected += QStringLiteral("if matchPattern (renderers.current as string) pattern:\"%1\" then(\n").arg(patterns[k]);
        expected += (map.*wrappers[k])();
    }
    expected += QStringLiteral(")\n");
    QCOMPARE(block, expected);
    // Run on the block alone, so a template with an unbalanced bracket shows up here, where
    // another part of the script cannot make up for it.
    const MaxscriptLex lex = lexMaxscript(block);
    QVERIFY2(lex.errors.isEmpty(), qPrintable(lex.errors.join(QLatin1Char('\n'))));
}

void TestXmlToMaxscriptMap::endsByAssetKind()
{
    const QString material = buildScript(kLightMaterial, 1);
    // A material script calls its import handler directly at the end and registers no callbacks.
    QVERIFY(material.endsWith(QLatin1String(")\nkivImportHandler()\n")));
    QVERIFY(!material.contains(QLatin1String("callbacks.addScript")));

    const QString geometry = buildScript(kTwoMaterials, 1);
    // A geometry script only registers its handlers, so they run when 3ds Max reports that an
    // import has finished or failed. The ids name the two registrations.
    QVERIFY(geometry.endsWith(QLatin1String(
        "\tif selection.count > 0 do startTool nimraPlacer\n)\n"
        "callbacks.addScript #postImport \"kivImportHandler()\" id:#kivGlobalImporter\n"
        "callbacks.addScript #importFailed \"kivErrorHandler()\" id:#kivGlobalError\n")));
    QVERIFY(geometry.contains(QLatin1String("\tlocal type = \"scan\"\n")));
    QVERIFY(geometry.contains(QLatin1String("\tlocal KivTotalMaterials = 2\n")));
}

void TestXmlToMaxscriptMap::bitmapsComeLastMapFirst()
{
    // Two diffuse maps in one material show why the order matters. The lines are written from the
    // last map to the first, so second.png is assigned before d.png, and after the script has run
    // the first diffuse map of the description is the one that stays. Materials themselves keep
    // their order.
    const QString folder = writePackage(
        "<a><Material><map type=\"diffuse\" name=\"d.png\"/><map type=\"normal\" name=\"n.png\"/>"
        "<map type=\"diffuse\" name=\"second.png\"/></Material>"
        "<Material><map type=\"opacity\" name=\"o.png\"/></Material></a>");
    XmlToMaxscriptMap map;
    QVERIFY(map.loadMaterialList(folder, QStringLiteral("asset.xml")));
    const QString expected = QStringLiteral(
        "\n"
        "\nKivMat[1].RM.kivDiffuseMapNode = @\"%1/maps_1/second.png\" "
        "\nKivMat[1].RM.kivNormalMapNode = @\"%1/maps_1/n.png\" "
        "\nKivMat[1].RM.kivDiffuseMapNode = @\"%1/maps_1/d.png\" "
        "\nKivMat[2].RM.kivOpacityMapNode = @\"%1/maps_2/o.png\" "
        "\n").arg(folder);
    QCOMPARE(map.maxscriptBitmapsWrapper(), expected);
}

void TestXmlToMaxscriptMap::converterSavesPerEngine()
{
    const QString script = buildScript(kTwoMaterials, 2, true);
    const QString exportTail = QString::fromUtf8(resourceBytes(QStringLiteral(":/MAXSCRIPTS/exportScript")));
    QVERIFY(!exportTail.isEmpty());
    // arg() applies to the first literal only and the export tail is joined afterwards, so a "%"
    // in the tail is not taken for a placeholder.
    const QString expectedEnd = QStringLiteral("\t)\n)\nsourceFile = @\"%1/asset.fbx\"\noutPath = @\"\"\n")
                                    .arg(m_package) + exportTail;
    QVERIFY2(script.endsWith(expectedEnd), "handler closed, then the two paths, then the export tail");
    // The converter script must not start the placement tool that the geometry script starts after
    // an import.
    QVERIFY(!script.contains(QLatin1String("startTool")));
    for (const char *engine : {"Default", "V_Ray", "Corona", "Arnold", "FStorm", "Octane"})
        QVERIFY(exportTail.contains(QLatin1Char('"') + QLatin1String(engine) + QLatin1Char('"')));
    // Redshift is left out of the export list, in line with its template, which only reports that
    // it is unsupported.
    QVERIFY(!exportTail.contains(QLatin1String("\"Redshift\"")));
    // The user's open scene is never reset away unasked: 3ds Max's own save
    // question comes before the first reset, and a cancel converts nothing.
    const int ask = exportTail.indexOf(QLatin1String("local kivMayReset = checkForSave()"));
    QVERIFY2(ask >= 0 && ask < exportTail.indexOf(QLatin1String("resetMaxFile")), "checkForSave before any reset");
    // Together with the next check this covers both answers: the engine loop runs only if the
    // reset is allowed, and otherwise a message is printed.
    QVERIFY(exportTail.contains(QLatin1String("if kivMayReset do for kivRendererName in #(")));
    QVERIFY(exportTail.contains(QLatin1String("if not kivMayReset do\n\t\tprint \"conversion cancelled\"")));
}

void TestXmlToMaxscriptMap::hostileParameterIsOneLiteral_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("decoded");
    // In all rows the decoded text equals the input: quoting must keep the value exactly, not
    // strip or replace characters.
    QTest::newRow("quotation mark") << "#ff\"0000" << "#ff\"0000";
    QTest::newRow("backslash") << "C:\\maps\\" << "C:\\maps\\";
    QTest::newRow("line feed") << "#fff\nDOSCommand \"x\"" << "#fff\nDOSCommand \"x\"";
    QTest::newRow("carriage return and tab") << "a\r\tb" << "a\r\tb";
    // Written without escaping, the first quotation mark would end the literal and the rest would
    // run as a command of its own.
    QTest::newRow("breaking out") << "\" ; DOSCommand \"x" << "\" ; DOSCommand \"x";
    QTest::newRow("comment opener") << "-- /* x" << "-- /* x";
    QTest::newRow("verbatim opener") << "@\"" << "@\"";
    // QString::arg() also replaces placeholders found in text that an earlier arg() call inserted.
    // A value containing %2 would be changed if the script were assembled by chained calls.
    QTest::newRow("percent placeholders") << "%1 %2 %3" << "%1 %2 %3";
}

void TestXmlToMaxscriptMap::hostileParameterIsOneLiteral()
{
    QFETCH(QString, value);
    QFETCH(QString, decoded);
    // The same value is used as material type, as fogColor and as root type, so one script covers
    // three places where text from the XML reaches the output. The map name "null" gives no bitmap
    // but still lets the extra values be read.
    const QString script = buildScript(oneMaterial(value, QStringLiteral("null"), value, value), 1);
    QVERIFY(!script.isEmpty());
    const MaxscriptLex lex = lexMaxscript(script);
    QVERIFY2(lex.errors.isEmpty(), qPrintable(lex.errors.join(QLatin1Char('\n'))));

    int fog = 0;
    int type = 0;
    for (const Assignment &a : kivMatAssignments(lex)) {
        if (a.member == QLatin1String("kivMap_fogcolor") || a.member == QLatin1String("kivMap_type")) {
            (a.member == QLatin1String("kivMap_type") ? type : fog) += 1;
            QCOMPARE(a.literal.kind, MaxscriptToken::String);
            QCOMPARE(a.literal.text, decoded);
            // Ten tokens are exactly the assignment. Even if the literal decoded correctly, an
            // eleventh token on the line would show that part of the value had become code.
            QCOMPARE(a.tokensOnLine, 10);
        }
    }
    // The loop above passes if it finds no assignment at all; the counts make sure that each one
    // was present, and present once.
    QCOMPARE(fog, 1);
    QCOMPARE(type, 1);

    // The root type, lowercased, is the handler's one "type" literal.
    int rootTypes = 0;
    for (int i = 0; i + 3 < lex.tokens.size(); ++i) {
        if (lex.tokens[i].text == QLatin1String("local") && lex.tokens[i + 1].text == QLatin1String("type")) {
            ++rootTypes;
            QCOMPARE(lex.tokens[i + 2].text, QStringLiteral("="));
            QCOMPARE(lex.tokens[i + 3].kind, MaxscriptToken::String);
            QCOMPARE(lex.tokens[i + 3].text, decoded.toLower());
            // The next token must begin on a later line, so nothing may follow the literal on its
            // own line.
            QVERIFY(lex.tokens[i + 4].line > lex.tokens[i + 3].line);
        }
    }
    QCOMPARE(rootTypes, 1);
}

void TestXmlToMaxscriptMap::hostileMapNameIsOneLiteral_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("literalKind");
    // Verbatim (@"...") is the normal form for paths. The ordinary string form is expected only
    // when the path contains a quotation mark, which a verbatim string cannot hold.
    QTest::newRow("plain") << "wood.png" << "wood.png" << int(MaxscriptToken::Verbatim);
    QTest::newRow("quotation mark") << "a\".png" << "a\".png" << int(MaxscriptToken::String);
    QTest::newRow("breaking out") << "\" ; DOSCommand \"x" << "\" ; DOSCommand \"x" << int(MaxscriptToken::String);
    // The backslashes are replaced while the file name is made, before any quoting, so the path
    // needs no escapes and stays verbatim. The line break in the next row is treated the same way.
    QTest::newRow("backslash separator") << "..\\..\\x.png" << ".._.._x.png" << int(MaxscriptToken::Verbatim);
    QTest::newRow("line break") << "a\nb.png" << "a_b.png" << int(MaxscriptToken::Verbatim);
}

void TestXmlToMaxscriptMap::hostileMapNameIsOneLiteral()
{
    QFETCH(QString, name);
    QFETCH(QString, file);
    QFETCH(int, literalKind);
    const QString script = buildScript(oneMaterial(QStringLiteral("regular"), name, QString()), 2);
    const MaxscriptLex lex = lexMaxscript(script);
    QVERIFY2(lex.errors.isEmpty(), qPrintable(lex.errors.join(QLatin1Char('\n'))));
    int count = 0;
    for (const Assignment &a : kivMatAssignments(lex)) {
        if (a.member != QLatin1String("kivDiffuseMapNode"))
            continue;
        ++count;
        QCOMPARE(int(a.literal.kind), literalKind);
        // The lexer returns the decoded text, so this is compared with the plain path, whichever
        // literal form was used.
        QCOMPARE(a.literal.text, m_package + QStringLiteral("/maps_1/") + file);
        QCOMPARE(a.tokensOnLine, 10);
    }
    QCOMPARE(count, 1);
}

void TestXmlToMaxscriptMap::pathLiteralForm_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("literal");
    // In a verbatim string a backslash stands for itself, so Windows paths need no doubling.
    QTest::newRow("plain path is verbatim") << "C:\\a b\\c.fbx" << "@\"C:\\a b\\c.fbx\"";
    QTest::newRow("empty") << "" << "@\"\"";
    // A quotation mark switches to the ordinary form, where it is written as \" and a line break
    // as \n. The slashes of these paths need no escape.
    QTest::newRow("quotation mark") << "/x/\"y\"" << "\"/x/\\\"y\\\"\"";
    QTest::newRow("control character") << "/x\ny" << "\"/x\\ny\"";
}

void TestXmlToMaxscriptMap::pathLiteralForm()
{
    QFETCH(QString, path);
    QFETCH(QString, literal);
    QCOMPARE(XmlToMaxscriptMap::maxscriptPath(path), literal);
}

void TestXmlToMaxscriptMap::templatesAreSound_data()
{
    QTest::addColumn<QString>("resource");
    // Covers the definitions, the seven engine blocks and the export tail. A new template has to
    // be added here; tilingIsReadAsNumber() uses the same list.
    for (const char *name : {"definitionsPrefix", "standardRnd", "vrayRnd", "coronaRnd", "arnoldRnd", "fstormRnd",
                             "redshiftRnd", "octaneRnd", "exportScript"})
        QTest::newRow(name) << QStringLiteral(":/MAXSCRIPTS/") + QLatin1String(name);
}

void TestXmlToMaxscriptMap::templatesAreSound()
{
    QFETCH(QString, resource);
    const QByteArray bytes = resourceBytes(resource);
    QVERIFY(!bytes.isEmpty());
    const QString text = QString::fromUtf8(bytes);
    // The round trip finds bytes that are not valid UTF-8: decoding replaces them with U+FFFD,
    // which encodes to other bytes than before.
    QCOMPARE(text.toUtf8(), bytes);
    // The members a template uses are looked up in the structs of definitionsPrefix, since that
    // text precedes the render block in a finished script.
    const MaxscriptLex definitions = lexMaxscript(QString::fromUtf8(resourceBytes(QStringLiteral(":/MAXSCRIPTS/definitionsPrefix"))));
    const MaxscriptLex lex = lexMaxscript(text);
    QVERIFY2(lex.errors.isEmpty(), qPrintable(lex.errors.join(QLatin1Char('\n'))));
    const QStringList missing = lex.undefinedMembers(definitions.structMembers());
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
}

// A description may spell the tiling as text ("2,5"); a bitmap given that text
// stops the script, so every read of it goes through kivNum, which falls back to
// the default.
void TestXmlToMaxscriptMap::tilingIsReadAsNumber_data()
{
    templatesAreSound_data();
}

void TestXmlToMaxscriptMap::tilingIsReadAsNumber()
{
    QFETCH(QString, resource);
    const MaxscriptLex lex = lexMaxscript(QString::fromUtf8(resourceBytes(resource)));
    QVERIFY2(lex.errors.isEmpty(), qPrintable(lex.errors.join(QLatin1Char('\n'))));
    const auto &t = lex.tokens;
    // Starts at 1 because the body looks at the token before the current one. Only reads through
    // "." matter; the bare name in the struct definition is passed over.
    for (int i = 1; i < t.size(); ++i) {
        // MAXScript ignores letter case in identifiers, so the comparison does too.
        if (t[i].text.compare(QLatin1String("kivMap_tiling"), Qt::CaseInsensitive) != 0
            || t[i - 1].text != QLatin1String("."))
            continue;
        int first = i;  // back to "a" of "a.b.kivMap_tiling"
        // Steps back two tokens at a time, over "." and the identifier before it. For "kivNum
        // a.b.kivMap_tiling" with kivNum at 0, the name is at 5 and first goes 5, 3, 1; the token
        // before it is kivNum, so the read passes.
        while (first >= 2 && t[first - 1].text == QLatin1String(".") && t[first - 2].kind == MaxscriptToken::Identifier)
            first -= 2;
        QVERIFY2(first >= 1 && t[first - 1].text.compare(QLatin1String("kivNum"), Qt::CaseInsensitive) == 0,
                 qPrintable(QStringLiteral("line %1 reads kivMap_tiling without kivNum").arg(t[i].line)));
    }
}

void TestXmlToMaxscriptMap::scriptsAreSound_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<int>("engine");
    QTest::addColumn<bool>("converter");
    // Ten engine numbers with three scripts each give 30 rows. The range includes auto-detection
    // (0) and the fallback numbers -1 and 8.
    for (int engine = -1; engine <= 8; ++engine) {
        QTest::addRow("geometry, engine %d", engine) << QByteArray(kTwoMaterials) << engine << false;
        QTest::addRow("material, engine %d", engine) << QByteArray(kLightMaterial) << engine << false;
        QTest::addRow("converter, engine %d", engine) << QByteArray(kTwoMaterials) << engine << true;
    }
}

void TestXmlToMaxscriptMap::scriptsAreSound()
{
    QFETCH(QByteArray, xml);
    QFETCH(int, engine);
    QFETCH(bool, converter);
    const QString script = buildScript(xml, engine, converter);
    QVERIFY(!script.isEmpty());
    const MaxscriptLex lex = lexMaxscript(script);
    QVERIFY2(lex.errors.isEmpty(), qPrintable(lex.errors.join(QLatin1Char('\n'))));
    // A finished script contains its own definitions, so members are checked against the script
    // itself and not against a separate template.
    const auto structs = lex.structMembers();
    // The member counts are fixed on purpose: adding or removing a struct member in the template
    // means changing the number here as well.
    QCOMPARE(structs.value(QStringLiteral("KivRegularMaps")).size(), 21);
    QCOMPARE(structs.value(QStringLiteral("KivMapsParameters")).size(), 31);
    QCOMPARE(structs.value(QStringLiteral("KivMaterial")), (QSet<QString>{"VAL", "RM"}));
    const QStringList missing = lex.undefinedMembers(structs);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
}

void TestXmlToMaxscriptMap::lexerCatchesFaults_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("error");
    // Each row holds one fault and a part of the message it must cause. Without these rows, an
    // empty error list in the other tests could also come from a lexer that notices nothing.
    QTest::newRow("open string") << "a = \"abc\nb = 1" << "unterminated string";
    // The script text is a = "abc\" where the last quotation mark is escaped, so the string never
    // ends.
    QTest::newRow("escaped closing quote") << "a = \"abc\\\"" << "unterminated string";
    QTest::newRow("open verbatim") << "a = @\"abc" << "unterminated verbatim string";
    QTest::newRow("verbatim line break") << "a = @\"ab\nc\"" << "line break inside a verbatim string";
    // The ")" arrives while "[" is still open; the message has to name the bracket that it wrongly
    // closes.
    QTest::newRow("unclosed bracket") << "fn f = (\n a[1\n)" << "closes '['";
    QTest::newRow("extra bracket") << "(a))" << "closes nothing";
    QTest::newRow("unknown escape") << "a = \"\\q\"" << "unknown escape";
    // Lexically this script is correct. The fault is found only by comparing x.kivB with struct S,
    // which declares kivA alone.
    QTest::newRow("undefined member") << "struct S (kivA = 1)\nx.kivB = 2" << "kivB";
}

void TestXmlToMaxscriptMap::lexerCatchesFaults()
{
    QFETCH(QString, script);
    QFETCH(QString, error);
    const MaxscriptLex lex = lexMaxscript(script);
    // Undefined members are not part of errors, so both lists are joined before the search.
    const QStringList found = lex.errors + lex.undefinedMembers(lex.structMembers());
    QVERIFY2(found.join(QLatin1Char('\n')).contains(error), qPrintable(found.join(QLatin1Char('\n'))));
}

void TestXmlToMaxscriptMap::matchesGolden_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<int>("engine");
    QTest::addColumn<bool>("converter");
    QTest::addColumn<QString>("golden");
    QTest::newRow("geometry, auto-detect") << QByteArray(kTwoMaterials) << 0 << false << "geometry_engine0.ms";
    QTest::newRow("geometry, standard") << QByteArray(kTwoMaterials) << 1 << false << "geometry_engine1.ms";
    QTest::newRow("geometry, V-Ray") << QByteArray(kTwoMaterials) << 2 << false << "geometry_engine2.ms";
    QTest::newRow("light material, V-Ray") << QByteArray(kLightMaterial) << 2 << false << "material_engine2.ms";
    QTest::newRow("converter, standard") << QByteArray(kTwoMaterials) << 1 << true << "converter_engine1.ms";
}

void TestXmlToMaxscriptMap::matchesGolden()
{
    QFETCH(QByteArray, xml);
    QFETCH(int, engine);
    QFETCH(bool, converter);
    QFETCH(QString, golden);
    QString script = buildScript(xml, engine, converter);
    QVERIFY(!script.isEmpty());
    // The package folder lies in a temporary directory with a new name on each run. Golden files
    // therefore hold <ASSET> in its place, both when they are written and when they are compared.
    script.replace(m_package, QStringLiteral("<ASSET>"));

    const QString path = goldenDir() + QLatin1Char('/') + golden;
    // Only the value 1 rewrites the files. The test then reports a skip and not a pass, so a run
    // that compared nothing is not mistaken for a successful one.
    if (qEnvironmentVariableIntValue("CORVANE_UPDATE_GOLDEN") == 1) {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(script.toUtf8());
        QSKIP("golden file rewritten");
    }
    const QByteArray expected = resourceBytes(path);
    QVERIFY2(!expected.isEmpty(), qPrintable(QStringLiteral("missing %1; run with CORVANE_UPDATE_GOLDEN=1").arg(path)));
    // Compares bytes first; the split into lines only serves to report the first difference.
    if (script.toUtf8() != expected) {
        const QStringList got = script.split(QLatin1Char('\n'));
        const QStringList want = QString::fromUtf8(expected).split(QLatin1Char('\n'));
        for (int k = 0; k < qMax(got.size(), want.size()); ++k) {
            // value(k) returns an empty string past the end of the list, so the shorter text needs
            // no separate case and the surplus lines of the longer one are reported.
            if (got.value(k) != want.value(k))
                QFAIL(qPrintable(QStringLiteral("%1 differs at line %2:\n  got:  %3\n  want: %4")
                                     .arg(golden).arg(k + 1).arg(got.value(k), want.value(k))));
        }
        // Reached when the bytes differ but no line does, for example when only one of the texts
        // ends with a line feed: the additional empty line compares equal to the missing one.
        QFAIL("golden differs");
    }
}

void TestXmlToMaxscriptMap::debugCopyHoldsLastScript()
{
    const QString logPath = HelperClass::getDebugDir() + QStringLiteral("/xml_debugger.log");
    // Removes the copy left by earlier tests, so what is read below comes from the two builds that
    // follow.
    QFile::remove(logPath);
    const QString first = buildScript(kTwoMaterials, 2);
    const QString second = buildScript(kLightMaterial, 1);
    // If both scripts were equal, the log could not show which of them it holds.
    QVERIFY(first != second);
    const QString log = QString::fromUtf8(resourceBytes(logPath));
    // \A ties the time stamp to the very start of the file.
    const QRegularExpression stamp(QStringLiteral("\\A\\d{4}\\.\\d{2}\\.\\d{2}::\\d{2}:\\d{2}:\\d{2}::\n"));
    const QRegularExpressionMatch match = stamp.match(log);
    QVERIFY2(match.hasMatch(), qPrintable(log.left(40)));
    // After the stamp there must be the second script and one line feed, nothing more. This shows
    // that each build replaces the log and does not append to it.
    QCOMPARE(log.mid(match.capturedLength()), second + QLatin1Char('\n'));
}

void TestXmlToMaxscriptMap::debugModeReadsOverrides()
{
    const QString overrides = HelperClass::getScriptOverrideDir();
    QVERIFY(QDir().mkpath(overrides));
    {
        // The inner scope closes all three files before the build reads them; until then their
        // content may still sit in the write buffer.
        QFile prefix(overrides + QStringLiteral("/Structures_Nimra.ms"));
        QVERIFY(prefix.open(QIODevice::WriteOnly | QIODevice::Truncate));
        prefix.write("-- override prefix\n");
        QFile std(overrides + QStringLiteral("/Renderer_standard.ms"));
        QVERIFY(std.open(QIODevice::WriteOnly | QIODevice::Truncate));
        std.write("-- override standard\n");
        QFile falloff(overrides + QStringLiteral("/falloffMat.mat"));
        QVERIFY(falloff.open(QIODevice::WriteOnly | QIODevice::Truncate));
        falloff.write("LIB");
    }
    // The V-Ray checks below depend on this override being absent.
    QFile::remove(overrides + QStringLiteral("/Renderer_vray.ms"));
    XmlToMaxscriptMap::isDebug(true, true);

    const QString standard = buildScript(kTwoMaterials, 1);
    // The override text keeps its own line end, and the falloff path line follows after an empty
    // line.
    QVERIFY(standard.startsWith(QLatin1String("-- override prefix\n\n falloffMaterialPath = ")));
    QVERIFY(standard.contains(QLatin1String("-- override standard\n")));
    // The override folder also supplies the falloff library, not just the script templates.
    QCOMPARE(resourceBytes(m_package + QStringLiteral("/falloffMat.mat")), QByteArray("LIB"));

    XmlToMaxscriptMap map;
    // In override mode a missing file gives an empty block; there is no fallback to the built-in
    // template. No description is loaded either, as the wrapper does not need one.
    QCOMPARE(map.maxscriptVRayRendererWrapper(), QString());
    QByteArray untouched("kept");
    QVERIFY(!XmlToMaxscriptMap::readScriptFromResource(QStringLiteral(":/MAXSCRIPTS/vrayRnd"),
                                                       QStringLiteral("Renderer_vray.ms"), untouched));
    // A failed read must return false and leave the caller's buffer as it was.
    QCOMPARE(untouched, QByteArray("kept"));

    XmlToMaxscriptMap::isDebug(true, false);
    // With a false first argument the call only reports the mode: the value true is ignored and
    // the result is still false. The V-Ray block below then comes from the built-in template
    // again.
    QVERIFY(!XmlToMaxscriptMap::isDebug(false, true));
    QVERIFY(!map.maxscriptVRayRendererWrapper().isEmpty());
}

// Creates a QCoreApplication and no GUI application, so the tests run without a display. The moc
// file has to be included after the class, because Q_OBJECT is used here in a source file and not
// in a header.
QTEST_GUILESS_MAIN(TestXmlToMaxscriptMap)
#include "tst_xmlToMaxscriptMap.moc"
