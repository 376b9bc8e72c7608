// Damaged and hostile files: each must fail with a description that says what is
// wrong and where, never crash, hang or allocate without bound; and a large ordinary
// file within the bounds loads.
#include "FbxScene/FbxScene.h"
#include "FbxTestWriter.h"

#include <QtTest>

#include <cmath>
#include <cstring>

using namespace fbxtest;

namespace {

// The size is passed explicitly because binary files contain zero bytes, at which a plain C string
// conversion would stop.
QByteArray bytes(const std::string &s) { return QByteArray(s.data(), int(s.size())); }

// The numbers expected further down come from this scene: 8 control points make 24 doubles or 192
// bytes of Vertices, and 6 quads make 24 polygon vertices.
Scene cubeScene()
{
    Scene s;
    s.materials = {{"Mat", "phong", {1, 1, 1}}};
    Node n;
    n.name = "Cube";
    n.mesh = cubeMesh();
    n.materials = {0};
    s.nodes.push_back(n);
    return s;
}

QByteArray binaryCube(int version = 7400, bool compress = false)
{
    return bytes(writeScene(cubeScene(), {Encoding::Binary, version, compress}));
}

QByteArray asciiCube() { return bytes(writeScene(cubeScene(), {Encoding::Ascii, 7400, false})); }

// Width of each of the three words that open a binary record: end offset, property count and
// length of the properties in bytes.
int wordSize(int version) { return version >= 7500 ? 8 : 4; }

// Offset of the first record called `name` in a binary file.
int recordStart(const QByteArray &file, const QByteArray &name, int version)
{
    // The name is searched together with the length byte stored in front of it. So "Version",
    // preceded by 7, is not found inside "FBXVersion", which is preceded by 10.
    const QByteArray key = char(name.size()) + name;
    const int at = file.indexOf(key);
    // The three header words come before the length byte, so the record starts 12 bytes earlier in
    // a 7400 file and 24 in a 7500 file. firstProperty and withWord calculate with the result as
    // it is, so the names given to them must occur in the file.
    return at < 0 ? -1 : at - 3 * wordSize(version);
}

// Offset of the first property of that record.
int firstProperty(const QByteArray &file, const QByteArray &name, int version)
{
    // Skips the header words, the length byte and the name. For "Vertices" in a 7400 file that is
    // 12 + 1 + 8 = 21 bytes after the start of the record.
    return recordStart(file, name, version) + 3 * wordSize(version) + 1 + name.size();
}

// Overwrites four bytes in place, lowest byte first whatever the host's byte order. The file keeps
// its length, so the other offsets stored in it remain right and only the patched word is wrong.
void putU32(QByteArray &file, int at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        file[at + i] = char((v >> (8 * i)) & 0xFF);
}

void putU64(QByteArray &file, int at, quint64 v)
{
    for (int i = 0; i < 8; ++i)
        file[at + i] = char((v >> (8 * i)) & 0xFF);
}

// Returns a copy with one header word replaced: field 0 is the end offset, 1 the property count, 2
// the length of the properties. The version must be the one the file was written with, since it
// sets both the place and the width of the word; before 7500 the value is cut to 32 bits.
QByteArray withWord(QByteArray file, const QByteArray &record, int field, quint64 value, int version = 7400)
{
    const int at = recordStart(file, record, version) + field * wordSize(version);
    if (version >= 7500)
        putU64(file, at, value);
    else
        putU32(file, at, quint32(value));
    return file;
}

// A record tree nested `depth` levels deep.
Record nested(int depth)
{
    Record r("Deep", {Property::int32(depth)});
    // Points at the innermost record so far. Each record gets just one child, so no list grows a
    // second time and the pointer stays valid. A depth of 3 gives records holding 3, 2 and 1.
    Record *leaf = &r;
    for (int i = 1; i < depth; ++i)
        leaf = &leaf->add(Record("Deep", {Property::int32(depth - i)}));
    return r;
}

// The smallest file that states a version. The number goes to the writer's options and into the
// FBXVersion record alike, so the two agree.
QByteArray header(int version)
{
    return bytes(writeRecords({Record("FBXHeaderExtension", {}, {Record("FBXVersion", {Property::int32(version)})})},
                              {Encoding::Binary, version, false}));
}

// The cube scene with its records changed by `edit` before writing.
template <typename Edit>
QByteArray editedCube(Encoding encoding, Edit edit)
{
    // The edit is made on the record tree and the file is written afterwards, so offsets, counts
    // and lengths fit the changed content. That separates these cases from the byte patches of
    // withWord and putU32: the records stay well formed and only their meaning is wrong.
    std::vector<Record> top = sceneRecords(cubeScene(), 7400);
    edit(top);
    return bytes(writeRecords(top, {encoding, 7400, false}));
}

// Finds the first top-level record of that name or appends an empty one. Appending can move the
// whole list, so references obtained earlier stay valid only while the sections asked for already
// exist.
Record &section(std::vector<Record> &top, const std::string &name)
{
    for (Record &r : top)
        if (r.name == name)
            return r;
    return top.emplace_back(name);
}

// Returns the first object of that type in the Objects section, adding an empty one when there is
// none.
Record &objectOf(std::vector<Record> &top, const std::string &type)
{
    for (Record &r : section(top, "Objects").children)
        if (r.name == type)
            return r;
    return section(top, "Objects").add(Record(type));
}

Record &childOf(Record &r, const std::string &name)
{
    for (Record &c : r.children)
        if (c.name == name)
            return c;
    // A record added here has no properties. Edits that go on to properties[0] therefore need a
    // name that the cube scene already writes.
    return r.add(Record(name));
}

// Looks a "P" record up by its first property, the name. Its values begin at properties[4], after
// the name and three more texts, which is why the edits below change index 4. When nothing
// matches, the GlobalSettings record itself comes back, so the name has to be one the scene
// writes.
Record &globalProperty(std::vector<Record> &top, const std::string &name)
{
    for (Record &p : childOf(section(top, "GlobalSettings"), "Properties70").children)
        if (p.properties[0].s == name)
            return p;
    return section(top, "GlobalSettings");
}

} // namespace

class TestFbxSceneDamaged : public QObject
{
    Q_OBJECT

private slots:
    void damagedFileFailsWithDescription_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("expected"); // a part of the description

        // Built once and shared by the rows. The patches below work on copies, so one row's damage
        // does not reach the next.
        const QByteArray cube = binaryCube();
        const QByteArray cube75 = binaryCube(7500);
        const QByteArray zcube = binaryCube(7400, true);
        const QByteArray text = asciiCube();

        QTest::newRow("empty") << QByteArray() << "the file is empty";
        // Data that does not open like a binary file is read as text, hence an error with a line
        // number instead of a byte offset.
        QTest::newRow("not an fbx file") << QByteArray("hello world\n") << "expected a record name followed by ':' (line 1";
        QTest::newRow("text without a version") << QByteArray("Objects: {\n}\n") << "names no FBX version";

        // Truncation anywhere before the end marker of the top-level records.
        QTest::newRow("binary header cut") << cube.left(20) << "the file ends inside the binary header";
        // 27 bytes are the complete binary header and nothing else, so the error points at byte
        // 27, where the first record would begin.
        QTest::newRow("binary header only") << cube.left(27) << "end marker of its top-level records (truncated file?) (byte 27)";
        // The first record starts at byte 27; 12 bytes of header words and the length byte bring
        // it to 40, so the cut falls just before its name. The error still names the record's
        // start.
        QTest::newRow("binary cut in first record") << cube.left(40) << "byte 27";
        QTest::newRow("binary cut in half") << cube.left(cube.size() / 2) << "byte ";
        // everyPrefixFailsCleanly lets a binary file load without its last 36 bytes. Cutting 37
        // goes one byte further, into the end marker.
        QTest::newRow("binary cut before end marker") << cube.left(cube.size() - 37) << "byte ";
        QTest::newRow("binary 7500 cut in half") << cube75.left(cube75.size() / 2) << "byte ";
        QTest::newRow("ascii cut in half") << text.left(text.size() / 2) << "line ";
        // Keeps the text up to and including "a: 0,", so the array has begun but neither its
        // values nor its brace are complete.
        QTest::newRow("ascii cut in array") << text.left(text.indexOf("a: 0,3,2") + 5) << "array's '}' is missing";
        QTest::newRow("ascii unclosed text") << QByteArray("; FBX 7.4.0 project file\nA: \"open\n") << "quoted text is never closed";

        // Offsets and counts that point outside the file or their parent.
        QTest::newRow("end offset past file") << withWord(cube, "Objects", 0, 0xFFFFFF00u) << "lies beyond its parent's end";
        QTest::newRow("end offset past file 64-bit")
            << withWord(cube75, "Objects", 0, 0xFFFFFFFFFFFF0000ull, 7500) << "lies beyond its parent's end";
        // Three bytes past its own start, the record would end inside its 12-byte header.
        QTest::newRow("end offset inside header")
            << withWord(cube, "Objects", 0, quint64(recordStart(cube, "Objects", 7400) + 3)) << "before the end of its properties";
        QTest::newRow("child past parent end")
            << withWord(cube, "Version", 0, quint64(cube.indexOf("GlobalSettings") + 200)) << "beyond its parent's end";
        // The same check as for an end offset inside the header, reached from the other side: here
        // the end is right and the properties claim to reach beyond it.
        QTest::newRow("property bytes past record")
            << withWord(cube, "Objects", 2, 0x7FFFFFF0u) << "before the end of its properties";
        QTest::newRow("property count too large")
            << withWord(cube, "Creator", 1, 0xFFFFFFFFu) << "claims 4294967295 properties";
        QTest::newRow("property count 64-bit")
            << withWord(cube75, "Creator", 1, 0xFFFFFFFFFFFFFFFFull, 7500) << "properties in";
        {
            QByteArray f = cube;
            // The type byte comes first and the 32-bit length follows, so the length is at p + 1.
            const int p = firstProperty(f, "Creator", 7400); // 'S', length, text
            putU32(f, p + 1, 0x7FFFFFFF);
            QTest::newRow("text length past record") << f << "runs past the end of the record's properties";
        }
        {
            QByteArray f = cube;
            // The description gives the code as a number; 'Q' is 81 in ASCII.
            f[firstProperty(f, "Creator", 7400)] = 'Q';
            QTest::newRow("unknown property type") << f << "unknown property type code 81";
        }

        // Arrays: huge claimed counts, plain and compressed, and broken zlib data.
        {
            QByteArray f = cube;
            // An array property is a type byte, then three 32-bit words (element count at +1,
            // encoding at +5, stored length at +9), then the data at +13. This count of 2147483647
            // doubles would need about 17 GB, far above the limit of 536870912 bytes.
            putU32(f, firstProperty(f, "Vertices", 7400) + 1, 0x7FFFFFFF);
            QTest::newRow("huge plain array") << f << "exceeds the limit of 536870912 bytes (byte";
        }
        {
            QByteArray f = cube;
            // 25 doubles need 200 bytes, but the 24 in the file take 192. A plain array's count
            // has to match its stored length exactly.
            putU32(f, firstProperty(f, "Vertices", 7400) + 1, 25);
            QTest::newRow("plain array count off by one") << f << "stores 192 bytes instead of 200";
        }
        {
            QByteArray f = zcube;
            // A million doubles are 8,000,000 bytes, well within the limit for one array. The
            // claim is refused because so short a compressed stream could not hold that many.
            putU32(f, firstProperty(f, "Vertices", 7400) + 1, 1000000);
            QTest::newRow("huge compressed array") << f << "claims 1000000 elements, more than its";
        }
        {
            QByteArray f = zcube;
            putU32(f, firstProperty(f, "Vertices", 7400) + 1, 25);
            QTest::newRow("compressed array longer than data") << f << "inflates to 192 bytes instead of 200";
        }
        {
            QByteArray f = zcube;
            // 23 doubles need 184 bytes while the stream holds 192. The output must not run past
            // the declared size, nor may the surplus be dropped in silence.
            putU32(f, firstProperty(f, "Vertices", 7400) + 1, 23);
            QTest::newRow("compressed array shorter than data") << f << "inflates to more bytes";
        }
        {
            QByteArray f = zcube;
            const int data = firstProperty(f, "Vertices", 7400) + 13;
            // The first two bytes, the zlib header, are kept so that the error arises in the
            // compressed data itself. A block that begins with 0xFF has the reserved block type 3,
            // which inflate rejects.
            for (int i = 2; i < 10; ++i)
                f[data + i] = char(0xFF);
            QTest::newRow("bad zlib data") << f << "not valid zlib data";
        }
        {
            QByteArray f = zcube;
            // The encoding word follows the count. The writer's own files store 0 for plain or 1
            // for zlib here.
            putU32(f, firstProperty(f, "Vertices", 7400) + 5, 7);
            QTest::newRow("unknown array encoding") << f << "unknown encoding 7";
        }

        // Nesting beyond the bound.
        QTest::newRow("deep binary nesting") << bytes(writeRecords({nested(200)}, {Encoding::Binary, 7400, false}))
                                             << "nested deeper than 64 levels";
        QTest::newRow("deep ascii nesting") << bytes(writeRecords({nested(200)}, {Encoding::Ascii, 7400, false}))
                                            << "nested deeper than 64 levels";
        {
            QByteArray f("; FBX 7.4.0 project file\n");
            // 100,000 levels are opened and none is closed. The reader has to give up at its
            // nesting bound, before the depth can exhaust the stack and before it looks for
            // closing braces.
            for (int i = 0; i < 100000; ++i)
                f += "A: {";
            QTest::newRow("deep ascii braces") << f << "nested deeper than 64 levels";
        }

        // Versions outside 7.x.
        QTest::newRow("binary 6.1") << header(6100) << "FBX 6.1 files are not supported (this file has version 6100)";
        QTest::newRow("binary 8.0") << header(8000) << "FBX version 8000 is not supported";
        // Here the leading comment names the version; the next row has no such comment and leaves
        // only the FBXVersion record to tell it.
        QTest::newRow("ascii 6.1 comment")
            << QByteArray("; FBX 6.1.0 project file\n; ---\nFBXHeaderExtension:  {\n\tFBXVersion: 6100\n}\n")
            << "FBX 6.1 files are not supported";
        QTest::newRow("ascii 6.1 header only")
            << QByteArray("FBXHeaderExtension:  {\n\tFBXVersion: 6100\n}\n") << "FBX 6.1 files are not supported";

        {
            QByteArray f = header(7400);
            f[22] = 1; // the byte order flag
            QTest::newRow("big-endian") << f << "big-endian FBX files are not supported (byte 22)";
        }
        {
            // 6.x writes arrays as plain value lists, longer than a 7.x record's values may be.
            QByteArray f = "FBXHeaderExtension:  {\n\tFBXVersion: 6100\n}\nObjects:  {\n\tModel: \"Model::Cube\", "
                           "\"Mesh\" {\n\t\tVertices: 0";
            // Makes a list of 5001 values. The complaint about the version has to come before one
            // about the length of the list, since the version is what the user needs to know.
            for (int i = 0; i < 5000; ++i)
                f += ",0";
            f += "\n\t}\n}\n";
            QTest::newRow("ascii 6.1 without comment, plain value lists")
                << f << "FBX 6.1 files are not supported (this file has version 6100)";
        }

        // Well-formed records whose content breaks the scene's rules.
        QTest::newRow("vertices not in threes") << editedCube(Encoding::Binary, [](std::vector<Record> &top) {
            // The 24 numbers become 25, which no longer divide into points of three.
            childOf(objectOf(top, "Geometry"), "Vertices").properties[0].reals.push_back(1.0);
        }) << "'Vertices' holds 25 numbers";
        QTest::newRow("uv index out of range") << editedCube(Encoding::Binary, [](std::vector<Record> &top) {
            // The UV set has 4 entries, numbered 0 to 3, so 4 is the first index outside.
            childOf(childOf(objectOf(top, "Geometry"), "LayerElementUV"), "UVIndex").properties[0].ints[7] = 4;
        }) << "UV index 7 is 4, outside the 4 entries";
        QTest::newRow("uv index below -1") << editedCube(Encoding::Binary, [](std::vector<Record> &top) {
            // -1 is accepted as "no UV" (see contentBeyondItsArraysLoads), so -2 is the first
            // negative value that must fail.
            childOf(childOf(objectOf(top, "Geometry"), "LayerElementUV"), "UVIndex").properties[0].ints[7] = -2;
        }) << "UV index 7 is -2, outside the 4 entries";
        QTest::newRow("uv without direct array") << editedCube(Encoding::Binary, [](std::vector<Record> &top) {
            // With no entries left even index 0 is out of range, so the first index is the one
            // reported.
            childOf(childOf(objectOf(top, "Geometry"), "LayerElementUV"), "UV").properties[0].reals.clear();
        }) << "UV index 0 is 0, outside the 0 entries";
        QTest::newRow("uv pairs broken") << editedCube(Encoding::Binary, [](std::vector<Record> &top) {
            // 4 entries are 8 numbers; the ninth has no partner.
            childOf(childOf(objectOf(top, "Geometry"), "LayerElementUV"), "UV").properties[0].reals.push_back(0.5);
        }) << "'UV' holds 9 numbers";
        QTest::newRow("unknown mapping") << editedCube(Encoding::Binary, [](std::vector<Record> &top) {
            childOf(childOf(objectOf(top, "Geometry"), "LayerElementUV"), "MappingInformationType").properties[0].s =
                "ByMagic";
        }) << "unknown mapping 'ByMagic'";
        QTest::newRow("unknown reference") << editedCube(Encoding::Ascii, [](std::vector<Record> &top) {
            childOf(childOf(objectOf(top, "Geometry"), "LayerElementUV"), "ReferenceInformationType").properties[0].s =
                "Sometimes";
        }) << "unknown reference mode 'Sometimes'";
        QTest::newRow("node is its own ancestor") << editedCube(Encoding::Binary, [](std::vector<Record> &top) {
            Record &conns = section(top, "Connections");
            // The id is copied as a number, because adding to Objects below can move the records
            // and leave a reference dangling.
            const std::int64_t model = objectOf(top, "Model").properties[0].i;
            // A connection names the child first and the parent second. This one puts the cube
            // under the new node, ahead of the cube's own link to the root, and the last one puts
            // the new node under the cube, so following parents upwards goes round in a circle.
            conns.children.insert(conns.children.begin(), Record("C", {Property::text("OO"), Property::int64(model),
                                                                       Property::int64(model + 100)}));
            Record &objects = section(top, "Objects");
            objects.add(Record("Model", {Property::int64(model + 100), Property::text(fbxtest::objectName("Loop", "Model")),
                                         Property::text("Null")}));
            conns.add(Record("C", {Property::text("OO"), Property::int64(model + 100), Property::int64(model)}));
        }) << "is its own ancestor";
        QTest::newRow("duplicate id") << editedCube(Encoding::Binary, [](std::vector<Record> &top) {
            // Copies the whole record including its id, so the two materials differ in nothing and
            // can only be told apart by position.
            Record copy = objectOf(top, "Material");
            section(top, "Objects").add(copy);
        }) << "two objects share the id 1000001";
        QTest::newRow("object id 0") << editedCube(Encoding::Ascii, [](std::vector<Record> &top) {
            objectOf(top, "Material").properties[0].i = 0;
        }) << "id 0, which belongs to the root node";
        QTest::newRow("object id not a number") << editedCube(Encoding::Binary, [](std::vector<Record> &top) {
            // The id is the first property, and the description counts values from 1.
            objectOf(top, "Model").properties[0] = Property::text("twelve");
        }) << "does not hold a whole number as value 1";
        QTest::newRow("bad up axis") << editedCube(Encoding::Binary, [](std::vector<Record> &top) {
            // Axes are numbered 0 to 2.
            globalProperty(top, "UpAxis").properties[4].i = 5;
        }) << "UpAxis 5 names no axis";
        QTest::newRow("two axes the same") << editedCube(Encoding::Ascii, [](std::vector<Record> &top) {
            // The scene's up axis is 1 by default, so a front axis of 1 uses the same axis twice.
            globalProperty(top, "FrontAxis").properties[4].i = 1;
        }) << "do not name three different axes";
        QTest::newRow("zero unit") << editedCube(Encoding::Binary, [](std::vector<Record> &top) {
            globalProperty(top, "UnitScaleFactor").properties[4].d = 0.0;
        }) << "is not a positive length";
        QTest::newRow("rotation order out of range") << editedCube(Encoding::Binary, [](std::vector<Record> &top) {
            childOf(objectOf(top, "Model"), "Properties70").add(intProperty("RotationOrder", "enum", 9));
        }) << "RotationOrder 9 is not a rotation order";
        QTest::newRow("vector property too short") << editedCube(Encoding::Binary, [](std::vector<Record> &top) {
            // The three components are properties 4 to 6, or values 5 to 7 when counted from 1.
            // Removing the last leaves value 7 missing.
            Record p = vectorProperty("Lcl Translation", "Lcl Translation", {1, 2, 3});
            p.properties.pop_back();
            childOf(objectOf(top, "Model"), "Properties70").add(p);
        }) << "does not hold a number as value 7";
    }

    // Forms real exporters write: one-byte properties and byte arrays (a thumbnail), a
    // record whose end offset is 0, and the C runtimes' spellings of undefined numbers.
    void exporterFormsLoad_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("firstUv"); // the first UV's u as text; empty: not checked

        {
            std::vector<Record> top = sceneRecords(cubeScene(), 7400);
            // The values need the right signedness and width: 200 does not fit a signed byte and
            // -2 does not fit an unsigned one. A wrong width would put the reader out of step for
            // the records that follow, which the polygon count in exporterFormsLoad would show.
            top.insert(top.begin() + 1,
                       Record("Thumbnail", {}, {Record("Version", {Property::uint8(200)}),
                                                Record("Format", {Property::int8(-2), Property::boolean(true)}),
                                                Record("ImageData", {Property::byteArray({0, 1, 254, 255})})}));
            QTest::newRow("one-byte properties and a byte array")
                << bytes(writeRecords(top, {Encoding::Binary, 7400, false})) << QString();
        }
        for (int version : {7400, 7500}) {
            std::vector<Record> top = sceneRecords(cubeScene(), version);
            // The record holds one text and no children, so its extent follows from the length of
            // its properties even when the end offset says 0.
            top.insert(top.begin() + 1, Record("Creator", {Property::text("an exporter")}));
            const QByteArray f = bytes(writeRecords(top, {Encoding::Binary, version, false}));
            QTest::newRow(qPrintable(QString("end offset 0, %1").arg(version)))
                << withWord(f, "Creator", 0, 0, version) << QString();
        }
        // Each spelling is paired with the value it must read as. The sign matters for infinity
        // and is ignored for NaN; the trailing zeros are padding from printing with a fixed number
        // of decimals.
        const QList<QPair<QString, QString>> spellings = {{"-1.#NAN", "nan"}, {"#SNAN", "nan"}, {"ind", "nan"},
                                                         {"1.#IND", "nan"},  {"#QNAN", "nan"}, {"-1.#INF", "-inf"},
                                                         {"1.#INF", "inf"},  {"-nan", "nan"},
                                                         {"1.#INF00", "inf"}, {"-1.#IND00", "nan"},
                                                         {"1.#QNAN0", "nan"}};
        for (const auto &spelling : spellings) {
            QByteArray text = editedCube(Encoding::Ascii, [](std::vector<Record> &top) {
                // 0.625 is exact in binary and so is written as just these digits. The replacement
                // below acts on every occurrence, so the marker has to be a number the cube does
                // not otherwise contain.
                childOf(childOf(objectOf(top, "Geometry"), "LayerElementUV"), "UV").properties[0].reals[0] = 0.625;
            });
            text.replace("0.625", spelling.first.toLatin1());
            QTest::newRow(qPrintable("ascii " + spelling.first)) << text << spelling.second;
        }
    }

    void exporterFormsLoad()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, firstUv);
        const fbx::LoadResult r = fbx::loadMemory(file.constData(), std::size_t(file.size()));
        QVERIFY2(r.ok(), r.error.description().c_str());
        QCOMPARE(int(r.scene->mesh(0).polygonCount()), 6);
        if (!firstUv.isEmpty()) {
            const double u = r.scene->mesh(0).uvElements.at(0).directArray.at(0).x;
            // NaN is unequal even to itself, so the value is turned into a word and the words are
            // compared.
            const QString shown = std::isnan(u) ? "nan" : std::isinf(u) ? (u < 0 ? "-inf" : "inf") : QString::number(u);
            QCOMPARE(shown, firstUv);
        }
    }

    // Exporters write these; the scene loads them, leaving out only what it cannot use.
    void contentBeyondItsArraysLoads_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("polygons");
        QTest::addColumn<QString>("warning");    // empty: none
        QTest::addColumn<int>("firstWithoutUv"); // the first polygon vertex without a UV
        QTest::addColumn<int>("materialOfPolygon1");

        // The unchanged cube as a baseline: all 24 polygon vertices have a UV, so the first one
        // without is 24, just past the end.
        QTest::newRow("whole cube") << editedCube(Encoding::Binary, [](std::vector<Record> &) {}) << 6 << QString()
                                    << 24 << 0;
        QTest::newRow("polygon vertex out of range") << editedCube(Encoding::Binary, [](std::vector<Record> &top) {
            // Entry 5 is the second corner of polygon 1, which covers entries 4 to 7. Leaving that
            // quad out makes 5 polygons with 20 corners.
            childOf(objectOf(top, "Geometry"), "PolygonVertexIndex").properties[0].ints[5] = 99;
        }) << 5 << "polygon 1 is left out: its vertex 5 names control point 99 of 8 (byte" << 20 << 0;
        QTest::newRow("negative polygon vertex out of range") << editedCube(Encoding::Ascii, [](std::vector<Record> &top) {
            // A negative entry closes its polygon and stands for -value - 1, so -100 names control
            // point 99.
            childOf(objectOf(top, "Geometry"), "PolygonVertexIndex").properties[0].ints[3] = -100;
        }) << 5 << "polygon 0 is left out: its vertex 3 names control point 99 of 8 (line" << 20 << 0;
        QTest::newRow("last polygon without its end mark") << editedCube(Encoding::Binary, [](std::vector<Record> &top) {
            auto &last = childOf(objectOf(top, "Geometry"), "PolygonVertexIndex").properties[0].ints.back();
            // Undoes the end mark: a last entry of -5 would become 4. The end of the array then
            // has to close the polygon.
            last = -last - 1;
        }) << 6 << QString() << 24 << 0;
        QTest::newRow("uv indices too few") << editedCube(Encoding::Ascii, [](std::vector<Record> &top) {
            // Too few UV indices are no error: the last 4 of the 24 corners just have no UV.
            childOf(childOf(objectOf(top, "Geometry"), "LayerElementUV"), "UVIndex").properties[0].ints.resize(20);
        }) << 6 << QString() << 20 << 0;
        QTest::newRow("uv index -1") << editedCube(Encoding::Binary, [](std::vector<Record> &top) {
            childOf(childOf(objectOf(top, "Geometry"), "LayerElementUV"), "UVIndex").properties[0].ints[7] = -1;
        }) << 6 << QString() << 7 << 0;
        QTest::newRow("material indices too few") << editedCube(Encoding::Binary, [](std::vector<Record> &top) {
            // "ByPolygon" needs one index for each polygon, but the list is too short for that.
            // Polygon 1 gets -1, meaning no material, instead of a value from beyond the list.
            Record &e = childOf(childOf(objectOf(top, "Geometry"), "LayerElementMaterial"), "MappingInformationType");
            e.properties[0].s = "ByPolygon";
        }) << 6 << QString() << 24 << -1;
    }

    void contentBeyondItsArraysLoads()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, polygons);
        QFETCH(QString, warning);
        QFETCH(int, firstWithoutUv);
        QFETCH(int, materialOfPolygon1);
        const fbx::LoadResult r = fbx::loadMemory(file.constData(), std::size_t(file.size()));
        QVERIFY2(r.ok(), r.error.description().c_str());
        const fbx::Mesh &mesh = r.scene->mesh(0);
        QCOMPARE(int(mesh.polygonCount()), polygons);
        QCOMPARE(int(mesh.polygonVertexCount()), 4 * polygons);
        QCOMPARE(int(r.scene->warnings().size()), warning.isEmpty() ? 0 : 1);
        if (!warning.isEmpty())
            QVERIFY2(QString::fromStdString(r.scene->warnings().front()).contains(warning),
                     r.scene->warnings().front().c_str());
        const fbx::UvElement &uv = mesh.uvElements.at(0);
        int first = 0;
        // Ends because uvOf returns null both for a corner without a UV and for a number past the
        // last corner.
        while (uv.uvOf(std::size_t(first)))
            ++first;
        QCOMPARE(first, firstWithoutUv);
        QCOMPARE(mesh.materialElements.at(0).materialIndexOf(1), materialOfPolygon1);
    }

    // A polygon left out takes its own layer entries with it: the polygons after it keep
    // their UVs (direct and indexed) and materials.
    void droppedPolygonTakesItsLayerEntries()
    {
        Scene want;
        want.materials = {{"A", "phong", {1, 1, 1}}, {"B", "phong", {1, 1, 1}}, {"C", "phong", {1, 1, 1}}};
        fbxtest::Mesh m;
        m.name = "Three";
        m.controlPoints = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
        // The middle triangle names control point 9 of 4 and is left out. The third triangle's
        // corners 6 to 8 thereby become 3 to 5.
        m.polygons = {{0, 1, 2}, {1, 9, 2}, {1, 3, 2}};
        UvSet direct;
        direct.name = "direct";
        direct.reference = "Direct";
        for (int i = 0; i < 9; ++i)
            direct.uvs.push_back({0.1 * i, 0});
        UvSet indexed;
        indexed.name = "indexed";
        indexed.uvs = {{0.5, 0.5}, {0.7, 0.7}};
        // The third triangle has indices 1, 0, 1 and the dropped one 1, 1, 1. If the dropped
        // entries stayed, corner 4 would give 0.7 instead of 0.5, while corner 3 alone would not
        // show the mistake.
        indexed.indices = {0, 0, 0, 1, 1, 1, 1, 0, 1};
        m.uvSets = {direct, indexed};
        m.materials = MaterialAssignment{"ByPolygon", "IndexToDirect", {0, 1, 2}};
        Node n;
        n.name = "Three";
        n.mesh = m;
        n.materials = {0, 1, 2};
        want.nodes.push_back(n);
        for (Encoding e : {Encoding::Binary, Encoding::Ascii}) {
            const std::string file = writeScene(want, {e, 7400, false});
            const fbx::LoadResult r = fbx::loadMemory(file.data(), file.size());
            QVERIFY2(r.ok(), r.error.description().c_str());
            const fbx::Mesh &mesh = r.scene->mesh(0);
            QCOMPARE(int(mesh.polygonCount()), 2);
            QCOMPARE(mesh.polygonVertex(1, 1), 3);
            const fbx::UvElement &d = *mesh.uvElement("direct");
            const fbx::UvElement &x = *mesh.uvElement("indexed");
            QCOMPARE(d.uvOf(3)->x, 0.6); // the third triangle's first corner
            QCOMPARE(x.uvOf(3)->x, 0.7);
            QCOMPARE(x.uvOf(4)->x, 0.5);
            // Two triangles leave corners 0 to 5, so corner 6 must have no UV left over from the
            // nine that were written.
            QVERIFY(!d.uvOf(6));
            // Polygon 1 is now the former third triangle and has to keep material 2, not take over
            // the 1 of the triangle left out.
            QCOMPARE(mesh.materialElement(0)->materialIndexOf(1), 2);
        }
    }

    void damagedFileFailsWithDescription()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, expected);
        const fbx::LoadResult r = fbx::loadMemory(file.constData(), std::size_t(file.size()));
        QVERIFY2(!r.ok(), "a damaged file loaded");
        const QString description = QString::fromStdString(r.error.description());
        // Rows give only a part of the description, and case is ignored, so a phrase matches at
        // the start of a sentence too.
        QVERIFY2(description.contains(expected, Qt::CaseInsensitive),
                 qPrintable("description \"" + description + "\" lacks \"" + expected + "\""));
    }

    // The description says where in the file, down to the record.
    void descriptionNamesRecordPath()
    {
        QByteArray f = binaryCube(7500, true);
        putU32(f, firstProperty(f, "Vertices", 7500) + 1, 0x7FFFFFF);
        const fbx::LoadResult r = fbx::loadMemory(f.constData(), std::size_t(f.size()));
        QVERIFY(!r.ok());
        // The position is that of the array property's type byte, not of the patched count one
        // byte later. The count is 32 bits wide in a 7500 file as well; only the record headers
        // grow.
        QCOMPARE(QString::fromStdString(r.error.where),
                 QString("byte %1, in Objects > Geometry > Vertices").arg(firstProperty(f, "Vertices", 7500)));
    }

    void limitsOfOptionsApply_data()
    {
        QTest::addColumn<QByteArray>("file");
        // A number rather than the options themselves; limitsOfOptionsApply turns it into the one
        // option to lower and leaves the others at their defaults, so no other limit can be the
        // one that strikes.
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("expected");
        const QByteArray binary = binaryCube(7400, true);
        const QByteArray text = asciiCube();
        QTest::newRow("file size") << binary << 0 << "larger than the limit of 100 bytes";
        // Vertices alone takes 192 bytes once inflated: above this limit of 64, yet below the 300
        // used for the total, which can only be exceeded by adding arrays up.
        QTest::newRow("one array, binary") << binary << 1 << "exceeds the limit of 64 bytes";
        QTest::newRow("one array, ascii") << text << 1 << "exceeds the limit of 64 bytes";
        QTest::newRow("all arrays, binary") << binary << 2 << "exceed the limit of 300 bytes in total";
        QTest::newRow("all arrays, ascii") << text << 2 << "exceed the limit of 300 bytes in total";
        QTest::newRow("records, binary") << binary << 3 << "more than 50 records and values";
        QTest::newRow("records, ascii") << text << 3 << "more than 50 records and values";
    }

    void limitsOfOptionsApply()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, limit);
        QFETCH(QString, expected);
        fbx::LoadOptions o;
        switch (limit) {
        case 0: o.maxFileBytes = 100; break;
        case 1: o.maxArrayBytes = 64; break;
        case 2: o.maxTotalArrayBytes = 300; break;
        case 3: o.maxRecords = 50; break;
        }
        const fbx::LoadResult r = fbx::loadMemory(file.constData(), std::size_t(file.size()), o);
        QVERIFY2(!r.ok(), "a file beyond the limit loaded");
        const QString description = QString::fromStdString(r.error.description());
        QVERIFY2(description.contains(expected), qPrintable(description));
        // Within the default limits the same file loads.
        QVERIFY(fbx::loadMemory(file.constData(), std::size_t(file.size())).ok());
    }

    // Two compressed arrays of 1 Mi zeros declare 4 MiB each in a few kilobytes. Under
    // a 6 MiB budget the second is refused by what it declares, before it is
    // inflated: its data, which is not zlib data, is never looked at.
    void declaredSizesBeyondBudgetRefusedBeforeInflating()
    {
        std::vector<Record> top = sceneRecords(cubeScene(), 7400);
        top.push_back(Record("Padding", {Property::int32s(std::vector<std::int64_t>(1 << 20, 0))}));
        top.push_back(Record("Spare", {Property::int32s(std::vector<std::int64_t>(1 << 20, 0))}));
        QByteArray file = bytes(writeRecords(top, {Encoding::Binary, 7400, true}));
        // Shows that the arrays really were compressed: stored plain, the two would take 8 MiB.
        QVERIFY(file.size() < 64 * 1024);
        const int data = firstProperty(file, "Spare", 7400) + 13;
        for (int i = 2; i < 10; ++i)
            file[data + i] = char(0xFF);

        fbx::LoadOptions o;
        // 6 MiB, or 6291456 bytes, have room for the cube's small arrays and the 4 MiB of Padding,
        // but not for another 4 MiB from Spare.
        o.maxTotalArrayBytes = 6u << 20;
        const fbx::LoadResult r = fbx::loadMemory(file.constData(), std::size_t(file.size()), o);
        QVERIFY(!r.ok());
        QCOMPARE(QString::fromStdString(r.error.description()),
                 QString("the file's arrays exceed the limit of 6291456 bytes in total (byte %1, in Spare)")
                     .arg(firstProperty(file, "Spare", 7400)));
        // Within the default budget the same array is inflated, and its data refused.
        const fbx::LoadResult inflated = fbx::loadMemory(file.constData(), std::size_t(file.size()));
        // This shows that the damage is noticed as soon as the data is inflated, so the different
        // error above proves that it was not.
        QVERIFY(!inflated.ok());
        QVERIFY2(inflated.error.what == "a compressed array is not valid zlib data", inflated.error.what.c_str());
    }

    // A flat grid of a million quads with a normal for every polygon vertex, the shape
    // exporters write for walls and floors: its normals inflate to far more than a
    // hundred times their compressed size, and it loads all the same.
    void largeFlatGridLoads()
    {
        Scene scene;
        scene.materials = {{"Floor", "phong", {1, 1, 1}}};
        Node floor;
        floor.name = "Floor";
        // 1000 x 1000 quads have 1001 x 1001 control points and 4 million corners; their normals
        // alone are 96,000,000 bytes as doubles.
        floor.mesh = flatGridMesh(1000, 1000);
        floor.materials = {0};
        scene.nodes.push_back(floor);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const std::string path = folder.filePath("floor.fbx").toStdString();
        // The fastest compression level keeps the time for writing down.
        QVERIFY(writeSceneFile(path, scene, {Encoding::Binary, 7400, true, 1}));
        // Releases the scene's copy of the grid before the file is loaded; the checks below use
        // plain numbers and do not need it.
        scene = {};

        const fbx::LoadResult r = fbx::loadFile(path);
        QVERIFY2(r.ok(), r.error.description().c_str());
        QCOMPARE(r.scene->rootNode().childCount(), std::size_t(1));
        const fbx::Mesh &mesh = *r.scene->rootNode().children[0]->mesh;
        QCOMPARE(mesh.polygonCount(), std::size_t(1000000));
        QCOMPARE(mesh.controlPointCount(), std::size_t(1001 * 1001));
        QCOMPARE(mesh.polygonSize(999999), 4);
    }

    void missingFileFails()
    {
        // Relies on no file of this name being in the temporary folder.
        const fbx::LoadResult r = fbx::loadFile(QDir::temp().filePath("absent.fbx").toStdString());
        QVERIFY(!r.ok());
        QVERIFY2(r.error.description().find("cannot be opened") != std::string::npos, r.error.description().c_str());
    }

    // Every prefix of a small file, in each encoding, fails cleanly or (once the end
    // marker is in) loads: no prefix may crash or load something half-read.
    void everyPrefixFailsCleanly()
    {
        // Covers compressed arrays, 64-bit records and text. Each file is loaded once for every
        // length it can be cut to, so the time grows with the square of its size and the scene has
        // to stay small.
        for (const QByteArray &file : {binaryCube(7400, true), binaryCube(7500), asciiCube()}) {
            const bool binary = file.startsWith("Kaydara");
            // A binary prefix may load once only the last 36 bytes or fewer are absent, since the
            // records' end marker is then complete.
            const int marker = file.size() - (binary ? 36 : 0);
            for (int n = 0; n < file.size(); ++n) {
                const fbx::LoadResult r = fbx::loadMemory(file.constData(), std::size_t(n));
                if (r.ok()) {
                    // Text has no end marker, so a cut between two top-level records can leave a
                    // complete file; an ASCII prefix may therefore load at any length.
                    QVERIFY2(n >= marker || !binary, qPrintable(QString("prefix of %1 bytes loaded").arg(n)));
                    continue;
                }
                QVERIFY2(!r.error.what.empty(), qPrintable(QString("prefix of %1 bytes: no description").arg(n)));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestFbxSceneDamaged)
#include "tst_fbxscene_damaged.moc"
