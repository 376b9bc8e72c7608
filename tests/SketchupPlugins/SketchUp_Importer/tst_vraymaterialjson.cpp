/*
 * Checks how a material slot becomes the JSON texts of V-Ray plug-ins, for both the current and
 * the 3.6 flavour. A named fixture is built in memory, run through the builder and returned as
 * pairs of plug-in path and JSON text. Those texts are parsed again, so the tests compare decoded
 * members, not raw characters. Colour conversion and string escaping are tested directly; the
 * builder's output is then tested in widening steps: plug-in order, single members, and finally
 * every member against golden files on disk.
 */
#include "OrderedJson.h"
#include "VRayMaterialJson.h"

#include <QFile>
#include <QtTest>

namespace {

// The expected paths below spell this name out again as "/kivMat00_Wood", and the golden texts
// contain the same paths, so all of them have to change together.
const std::string kName = "kivMat00_Wood";

// The code is derived from the same string as the name, so the two fields of an entry cannot
// disagree. Kinds outside the usual set, such as "weird", take the same route.
MapEntry map(const char *kind, const char *file)
{
    MapEntry m;
    m.kindName = kind;
    m.kindCode = mapKindCode(kind);
    m.filePath = file;
    return m;
}

// Works like map(): name and code come from one string, while the value stays the raw text that
// the builder has to convert or pass on.
ExtraValue extra(const char *name, const char *value)
{
    ExtraValue e;
    e.name = name;
    e.nameCode = extraValueCode(name);
    e.value = value;
    return e;
}

// Any name without a branch here, "plain" among them, gives a regular slot with no maps and no
// extras. A misspelt fixture name therefore does not fail here but behaves like "plain".
MaterialSlot slotFor(const QString &fixture)
{
    MaterialSlot s;
    s.id = "1";
    s.type = "regular";
    s.typeCode = MaterialTypeRegular;
    s.sketchupName = kName;
    if (fixture == "full") {
        // Chosen to cover several rules at once: the first path has Windows separators, "normal"
        // occurs twice with different files, and "weird" must leave no plug-in behind. The order
        // also differs from the expected plug-in order, with displacement ahead of roughness.
        s.maps = {map("diffuse", "C:\\pkg\\maps_1\\d.png"), map("normal", "/p/maps_1/n0.png"),
                  map("displacement", "/p/maps_1/h.png"), map("roughness", "/p/maps_1/r.png"),
                  map("normal", "/p/maps_1/n.png"), map("self_illumination", "/p/maps_1/s.png"),
                  map("weird", "/p/maps_1/u.png")};
        s.extras = {extra("IOR", "1.5"), extra("refractionColor", "#FFFFFF"), extra("refractionIOR", "1.33"),
                    extra("lvl_max", "4"), extra("tiling", "2")};
    } else if (fixture == "badcolor") {
        s.extras = {extra("refractionColor", "#12345")};
    } else if (fixture == "hostile") {
        // Mixes a quote, a backslash, a control character, a byte that is not valid UTF-8 (0xff)
        // and a valid two-byte sequence (0xc3 0xa9), so one path goes through each escaping case.
        s.maps = {map("diffuse", "/p/maps_1/a\"b\\c\x01\xff\xc3\xa9.png")};
    }
    return s;
}

// Builds a single slot with a scene count of 1, so entry 0 exists. The pairs are returned by value
// because the builder that holds them ends with this function.
std::vector<TextPair> pluginsOf(const QString &fixture, bool v4)
{
    VRayMaterialJsonBuilder builder;
    builder.build({slotFor(fixture)}, 1, v4);
    return builder.entries().at(0).pluginPairs;
}

OrderedJson parsed(const std::string &text)
{
    OrderedJson json;
    std::string error;
    // QVERIFY cannot be used here, as it expands to a plain return and this function has a result.
    // qFatal ends the whole run instead, so callers may use the returned tree without checking it.
    if (!OrderedJsonReader::parse(text, json, error))
        qFatal("not JSON (%s): %s", error.c_str(), text.c_str());
    return json;
}

} // namespace

// Qt Test runs each _data slot before the slot of the same name and then calls that slot once per
// row. The column names and types declared in the _data slot must match the QFETCH lines exactly.
class TestVRayMaterialJson : public QObject
{
    Q_OBJECT

private slots:
    void hexColor_data();
    void hexColor();
    void jsonString_data();
    void jsonString();
    void pluginGraph_data();
    void pluginGraph();
    void member_data();
    void member();
    void infoPairs_data();
    void infoPairs();
    void oneEntryPerSceneMaterial();
    void completeTexts_data();
    void completeTexts();
};

void TestVRayMaterialJson::hexColor_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("color"); // empty: nothing
    // Each pair of digits is divided by 255 and printed with six decimals: 80 is 128, and 128 /
    // 255 gives 0.501961.
    QTest::newRow("six digits") << "#FF8000" << "Color( 1.000000, 0.501961, 0.000000 )";
    QTest::newRow("white") << "#FFFFFF" << "Color( 1.000000, 1.000000, 1.000000 )";
    QTest::newRow("lower case") << "#fecd27" << "Color( 0.996078, 0.803922, 0.152941 )";
    // Doubling turns #abc into #aabbcc, so the first channel is 170 / 255 = 0.666667.
    QTest::newRow("three digits, each doubled") << "#abc" << "Color( 0.666667, 0.733333, 0.800000 )";
    QTest::newRow("three digits 0f0") << "#0f0" << "Color( 0.000000, 1.000000, 0.000000 )";
    QTest::newRow("five digits") << "#12345" << "";
    QTest::newRow("seven digits") << "#1234567" << "";
    QTest::newRow("non-hex digit") << "#12345G" << "";
    QTest::newRow("non-hex short") << "#xyz" << "";
    QTest::newRow("empty") << "" << "";
}

void TestVRayMaterialJson::hexColor()
{
    QFETCH(QString, text);
    QFETCH(QString, color);
    const std::optional<std::string> result = HexColorToVRayColor(text.toStdString());
    // A mismatch ends the test here, so the dereference below is reached only for rows that expect
    // a colour.
    QCOMPARE(result.has_value(), !color.isEmpty());
    if (result)
        QCOMPARE(QString::fromStdString(*result), color);
}

void TestVRayMaterialJson::jsonString_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("plain") << QByteArray("abc") << QByteArray("\"abc\"");
    QTest::newRow("quote and backslash") << QByteArray("a\"b\\c") << QByteArray("\"a\\\"b\\\\c\"");
    QTest::newRow("controls") << QByteArray("\n\t\x01\x1f", 4) << QByteArray("\"\\n\\t\\u0001\\u001f\"");
    QTest::newRow("utf-8 kept") << QByteArray("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80")
                                << QByteArray("\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"");
    // The literal is split because a hex escape takes in all hex digits that follow, and the "b"
    // would otherwise become part of it.
    QTest::newRow("stray byte") << QByteArray("a\xff" "b") << QByteArray("\"a\\ufffdb\"");
    // Malformed input yields one replacement character per byte, not one per sequence: two for
    // this overlong form, three for the surrogate, two for the cut sequence.
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << QByteArray("\"\\ufffd\\ufffd\"");
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << QByteArray("\"\\ufffd\\ufffd\\ufffd\"");
    QTest::newRow("cut sequence") << QByteArray("\xe2\x82") << QByteArray("\"\\ufffd\\ufffd\"");
}

void TestVRayMaterialJson::jsonString()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, json);
    std::string out;
    // The length is passed along so that the text is not cut at a zero byte. Results are compared
    // as bytes, since a conversion to QString could hide malformed UTF-8.
    appendJsonString(out, std::string(text.constData(), std::size_t(text.size())));
    QCOMPARE(QByteArray::fromStdString(out), json);
}

void TestVRayMaterialJson::pluginGraph_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<bool>("v4");
    QTest::addColumn<QStringList>("plugins"); // path=class/version, in order

    const QString m = "/kivMat00_Wood", b = m + "/VRayBRDF", n = m + "/kiv_normal_brdf";
    // The four plug-ins behind one bitmap texture, parts first and the TexBitmap that ties them
    // together last. Their version is 8 in both flavours.
    auto textureSet = [](const QString &t) {
        return QStringList{t + "/BitmapBuffer=BitmapBuffer/8", t + "/UVWGenChannel=UVWGenChannel/8",
                           t + "/nouvw_color=TexCombineColor/8", t + "=TexBitmap/8"};
    };
    // Even without maps a material consists of three plug-ins: the BRDF, the bump around it and
    // the material on top. The flavour changes their version, and for the last one also the class.
    QTest::newRow("no maps, current V-Ray")
        << "plain" << true << QStringList{b + "=BRDFVRayMtl/16", n + "=BRDFBump/16", m + "=MtlSingleBRDF/16"};
    QTest::newRow("no maps, V-Ray 3.6")
        << "plain" << false << QStringList{b + "=BRDFVRayMtl/9", n + "=BRDFBump/9", m + "=MtlASGVIS/9"};

    // Expected order with all maps present. Diffuse, roughness and self-illumination each take
    // five plug-ins, a texture set plus a TexAColorOp; normal and displacement use their texture
    // set directly. That makes 15 + 1 + 5 + 5 + 1 = 27, the number oneEntryPerSceneMaterial()
    // relies on.
    auto full = [&](int v, const QString &material) {
        QStringList p;
        for (const char *kind : {"diffuse", "roughness", "self_illumination"}) {
            const QString a = b + "/kiv_" + kind;
            p << textureSet(a + "/TexBitmap") << a + "=TexAColorOp/8";
        }
        p << b + QStringLiteral("=BRDFVRayMtl/%1").arg(v);
        p << textureSet(n + "/TexBitmap") << n + QStringLiteral("=BRDFBump/%1").arg(v);
        const QString d = m + "/kiv_displacement_mesh";
        p << textureSet(d + "/TexBitmap") << d + QStringLiteral("=GeomDisplacedMesh/%1").arg(v);
        p << m + "=" + material;
        return p;
    };
    QTest::newRow("all kinds, current V-Ray") << "full" << true << full(16, "MtlSingleBRDF/16");
    QTest::newRow("all kinds, V-Ray 3.6") << "full" << false << full(9, "MtlASGVIS/9");
}

// Checks the frame of every text on the way, then reduces each plug-in to "path=class/version" for
// comparison with the expected list.
void TestVRayMaterialJson::pluginGraph()
{
    QFETCH(QString, fixture);
    QFETCH(bool, v4);
    QFETCH(QStringList, plugins);

    QStringList actual;
    for (const TextPair &pair : pluginsOf(fixture, v4)) {
        const OrderedJson json = parsed(pair.second);
        const std::vector<std::string> keys = json.keys();
        // The exact key list is checked first, because the lookups below dereference their result
        // at once. The extra parentheses keep the commas of the initializer from splitting the
        // macro's arguments.
        QCOMPARE(keys, (std::vector<std::string>{"name", "class", "type", "version", "params", "userData"}));
        QCOMPARE(json.member("name")->text, pair.first);
        QCOMPARE(json.member("version")->kind, OrderedJson::Number);
        // The version is a JSON number, but the values inside both sections must be strings, even
        // those that read as numbers, such as "1.5".
        for (const char *section : {"params", "userData"}) {
            const OrderedJson *object = json.member(section);
            QCOMPARE(object->kind, OrderedJson::Object);
            for (const auto &m : object->members)
                QVERIFY2(m.second.kind == OrderedJson::String, (pair.first + " " + m.first).c_str());
        }
        actual << QStringLiteral("%1=%2/%3").arg(QString::fromStdString(pair.first),
                                                QString::fromStdString(json.member("class")->text),
                                                QString::fromStdString(json.member("version")->text));
    }
    // Joining the lines makes order, count and repeats all matter in one comparison.
    QCOMPARE(actual.join('\n'), plugins.join('\n'));
}

void TestVRayMaterialJson::member_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<bool>("v4");
    QTest::addColumn<QString>("plugin");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("occurrence"); // of a member name that repeats
    QTest::addColumn<QByteArray>("value");

    const QString m = "/kivMat00_Wood", b = m + "/VRayBRDF", n = m + "/kiv_normal_brdf";
    const QString d = m + "/kiv_displacement_mesh", diffuse = b + "/kiv_diffuse";
    QTest::newRow("bitmap file with forward slashes")
        << "full" << true << diffuse + "/TexBitmap/BitmapBuffer" << "params" << "file" << 0
        << QByteArray("C:/pkg/maps_1/d.png");
    QTest::newRow("texture parts") << "full" << true << diffuse + "/TexBitmap" << "params" << "uvwgen" << 0
                                   << (diffuse + "/TexBitmap/UVWGenChannel").toUtf8();
    QTest::newRow("colour op") << "full" << true << diffuse << "params" << "color_a" << 0
                               << (diffuse + "/TexBitmap").toUtf8();
    QTest::newRow("diffuse into params") << "full" << true << b << "params" << "diffuse" << 0 << diffuse.toUtf8();
    // The builder appends to userData without replacing the fixed member of the same name, so
    // roughness_tex occurs twice: occurrence 0 is the fixed, empty one and occurrence 1 holds the
    // path. That path names the TexBitmap, whereas "diffuse" in params names the colour op.
    QTest::newRow("appended member repeats a fixed one")
        << "full" << true << b << "userData" << "roughness_tex" << 1 << (b + "/kiv_roughness/TexBitmap").toUtf8();
    QTest::newRow("fixed member kept") << "full" << true << b << "userData" << "roughness_tex" << 0 << QByteArray();
    QTest::newRow("ior extra") << "full" << true << b << "params" << "fresnel_ior" << 0 << QByteArray("1.5");
    QTest::newRow("ior extra user data") << "full" << true << b << "userData" << "fresnel_ior_tex_mult" << 0
                                         << QByteArray("1.0");
    QTest::newRow("refraction colour") << "full" << true << b << "userData" << "refract_color" << 0
                                       << QByteArray("Color( 1.000000, 1.000000, 1.000000 )");
    // Five digits give no colour, so the member must still be present but stay empty.
    QTest::newRow("bad refraction colour") << "badcolor" << true << b << "userData" << "refract_color" << 0
                                           << QByteArray();
    QTest::newRow("refraction ior") << "full" << true << b << "userData" << "refract_ior_float" << 0
                                    << QByteArray("1.33");
    // The fixture lists n0.png before n.png; the later entry wins and no second texture set is
    // made for the first.
    QTest::newRow("last normal map counts")
        << "full" << true << n + "/TexBitmap/BitmapBuffer" << "params" << "file" << 0 << QByteArray("/p/maps_1/n.png");
    QTest::newRow("bump with normal map") << "full" << true << n << "params" << "bump_tex_color" << 0
                                          << (n + "/TexBitmap").toUtf8();
    QTest::newRow("bump on with normal map") << "full" << true << n << "userData" << "bump_tex_color_tex_on" << 0
                                             << QByteArray("1");
    QTest::newRow("bump without normal map") << "plain" << true << n << "params" << "bump_tex_color" << 0
                                             << QByteArray();
    QTest::newRow("bump texture without normal map") << "plain" << true << n << "userData" << "bump_tex_color_tex"
                                                     << 0 << QByteArray();
    QTest::newRow("bump off without normal map") << "plain" << true << n << "userData" << "bump_tex_color_tex_on"
                                                 << 0 << QByteArray("0");
    QTest::newRow("bump base") << "plain" << true << n << "params" << "base_brdf" << 0 << b.toUtf8();
    QTest::newRow("displacement texture") << "full" << true << d << "params" << "displacement_tex_color" << 0
                                          << (d + "/TexBitmap").toUtf8();
    QTest::newRow("single brdf displacement") << "full" << true << m << "userData" << "displacement" << 0
                                              << d.toUtf8();
    QTest::newRow("single brdf no displacement") << "plain" << true << m << "userData" << "displacement" << 0
                                                 << QByteArray();
    QTest::newRow("single brdf bump") << "plain" << true << m << "params" << "brdf" << 0 << n.toUtf8();
    QTest::newRow("single brdf scene name") << "plain" << true << m << "params" << "scene_name" << 0
                                            << QByteArray("ListString(kivMat00_Wood)");
    // The 3.6 material refers to displacement through displace_tex in params, the current one
    // through displacement in userData.
    QTest::newRow("asgvis displacement") << "full" << false << m << "params" << "displace_tex" << 0 << d.toUtf8();
    QTest::newRow("asgvis no displacement") << "plain" << false << m << "params" << "displace_tex" << 0
                                            << QByteArray();
    QTest::newRow("asgvis brdfs") << "plain" << false << m << "params" << "brdfs" << 0
                                  << ("List(" + n + ")").toUtf8();
    // The backslash becomes a forward slash like any path separator, 0xff comes back as the three
    // bytes of U+FFFD, and the quote, the control character and the valid sequence return
    // unchanged.
    QTest::newRow("hostile file name survives escaping")
        << "hostile" << true << diffuse + "/TexBitmap/BitmapBuffer" << "params" << "file" << 0
        << QByteArray("/p/maps_1/a\"b/c\x01\xef\xbf\xbd\xc3\xa9.png");
}

// Finds the plug-in by path, then the requested occurrence of the key in one section. A missing
// plug-in and a missing member fail with different messages, so a row expecting an empty value
// still requires the member to exist.
void TestVRayMaterialJson::member()
{
    QFETCH(QString, fixture);
    QFETCH(bool, v4);
    QFETCH(QString, plugin);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(int, occurrence);
    QFETCH(QByteArray, value);

    for (const TextPair &pair : pluginsOf(fixture, v4)) {
        if (pair.first != plugin.toStdString())
            continue;
        const OrderedJson json = parsed(pair.second);
        int seen = 0;
        for (const auto &m : json.member(section.toStdString())->members) {
            // The counter advances only when the name matches, thanks to the short circuit. For
            // occurrence 1 the first match compares 0 with 1 and moves on, and the second one is
            // taken.
            if (m.first == key.toStdString() && seen++ == occurrence) {
                QCOMPARE(QByteArray::fromStdString(m.second.text), value);
                // Without this return a successful row would run on into the QFAIL below.
                return;
            }
        }
        QFAIL(qPrintable(QStringLiteral("%1 has no %2 #%3 in %4").arg(plugin, key).arg(occurrence).arg(section)));
    }
    QFAIL(qPrintable("no plug-in " + plugin));
}

void TestVRayMaterialJson::infoPairs_data()
{
    QTest::addColumn<bool>("v4");
    QTest::addColumn<QString>("materialClass");
    QTest::newRow("current") << true << "MtlSingleBRDF";
    QTest::newRow("3.6") << false << "MtlASGVIS";
}

void TestVRayMaterialJson::infoPairs()
{
    QFETCH(bool, v4);
    QFETCH(QString, materialClass);
    VRayMaterialJsonBuilder builder;
    builder.build({slotFor("full")}, 1, v4);
    // The vectors are compared element by element, so the order of the three pairs is part of the
    // expectation.
    const std::vector<TextPair> expected = {
        {"class", materialClass.toStdString()}, {"main_plugin", "/" + kName}, {"type", "material"}};
    QCOMPARE(builder.entries().at(0).infoPairs, expected);
}

void TestVRayMaterialJson::oneEntryPerSceneMaterial()
{
    VRayMaterialJsonBuilder builder;
    // Ten default slots with only index 1 filled, which shows that entry n is built from slot n.
    std::vector<MaterialSlot> materialSlots(10);
    materialSlots[1] = slotFor("full");
    builder.build(materialSlots, 3, true);
    // The scene count, not the number of slots, decides how many entries there are.
    QCOMPARE(builder.entries().size(), std::size_t(3));
    QCOMPARE(builder.entries()[1].pluginPairs.size(), std::size_t(27));
    // Pair 1 is main_plugin; for a slot without a name only the leading slash remains.
    QCOMPARE(builder.entries()[2].infoPairs.at(1).second, std::string("/"));

    // The same builder is used again: 12 entries, not 15, show that a build replaces the previous
    // result. Entry 11 lies beyond the last slot, 9, and still gets the three basic plug-ins.
    builder.build(materialSlots, 12, false); // more scene materials than slots: the rest are empty
    QCOMPARE(builder.entries().size(), std::size_t(12));
    QCOMPARE(builder.entries()[11].pluginPairs.size(), std::size_t(3));

    builder.clear();
    QVERIFY(builder.entries().empty());
}

// One golden file per flavour, since classes, versions and member names differ between them.
void TestVRayMaterialJson::completeTexts_data()
{
    QTest::addColumn<bool>("v4");
    QTest::addColumn<QString>("golden");
    QTest::newRow("current") << true << "vray_texts_current.txt";
    QTest::newRow("3.6") << false << "vray_texts_3_6.txt";
}

// Every member of every text, fixed ones included, in order: a line per plug-in (path,
// class, type, version), then a line per member.
void TestVRayMaterialJson::completeTexts()
{
    QFETCH(bool, v4);
    QFETCH(QString, golden);

    std::string actual;
    for (const TextPair &pair : pluginsOf("full", v4)) {
        const OrderedJson json = parsed(pair.second);
        actual += pair.first + " " + json.member("class")->text + " " + json.member("type")->text + " " +
                  json.member("version")->text + "\n";
        for (const char *section : {"params", "userData"})
            for (const auto &m : json.member(section)->members)
                actual += std::string("  ") + section + " " + m.first + ": " + m.second.text + "\n";
    }

    // The macro has to expand to a string literal, because it is joined with the "/" at compile
    // time.
    const QString path = QStringLiteral(CORVANE_GOLDEN_DIR "/") + golden;
    // With the variable set to 1 each row overwrites its golden file and returns before the
    // comparison, so such a run checks nothing against the old contents.
    if (qEnvironmentVariable("CORVANE_UPDATE_GOLDEN") == "1") {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(actual.data(), qint64(actual.size()));
        return;
    }
    // Opened without the Text flag, as for writing, so line endings are taken as they are: a
    // golden file converted to CRLF would differ on its lines.
    QFile in(path);
    QVERIFY2(in.open(QIODevice::ReadOnly), qPrintable("no golden file " + path));
    const QStringList expected = QString::fromUtf8(in.readAll()).split('\n');
    const QStringList lines = QString::fromStdString(actual).split('\n');
    // Runs to the longer of the two lists, with "<end>" standing in past the shorter one, so
    // missing and surplus lines are reported too. The first difference ends the row, with its line
    // counted from 1.
    for (int i = 0; i < qMax(expected.size(), lines.size()); ++i) {
        const QString e = expected.value(i, "<end>"), a = lines.value(i, "<end>");
        QVERIFY2(e == a, qPrintable(QStringLiteral("line %1: golden \"%2\", built \"%3\"").arg(i + 1).arg(e, a)));
    }
}

// The guiless main creates a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestVRayMaterialJson)
#include "tst_vraymaterialjson.moc"
