#include "FbxTestWriter.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace fbxtest {

// ---- properties -----------------------------------------------------------------

Property Property::boolean(bool v) { Property p; p.type = 'C'; p.i = v; return p; }
// The letter decides which member holds the value: integers use i, floating point d, text and raw
// data s, and arrays ints or reals. Both writers switch on it, so a new letter needs a case in
// each; otherwise it is written as an array.
Property Property::int16(std::int16_t v) { Property p; p.type = 'Y'; p.i = v; return p; }
Property Property::int32(std::int32_t v) { Property p; p.type = 'I'; p.i = v; return p; }
Property Property::int64(std::int64_t v) { Property p; p.type = 'L'; p.i = v; return p; }
Property Property::real32(float v) { Property p; p.type = 'F'; p.d = v; return p; }
Property Property::real(double v) { Property p; p.type = 'D'; p.d = v; return p; }
Property Property::text(std::string v) { Property p; p.type = 'S'; p.s = std::move(v); return p; }
Property Property::raw(std::string v) { Property p; p.type = 'R'; p.s = std::move(v); return p; }
// Integer arrays of every width are held as 64-bit values and narrowed only when written in
// binary. An element of 300 in a byte array thus ends up as 44 there, but is printed as 300 in
// ASCII.
Property Property::bytes(std::vector<std::int64_t> v) { Property p; p.type = 'b'; p.ints = std::move(v); return p; }
Property Property::int8(std::int8_t v) { Property p; p.type = 'Z'; p.i = v; return p; }
Property Property::uint8(std::uint8_t v) { Property p; p.type = 'B'; p.i = v; return p; }
Property Property::byteArray(std::vector<std::int64_t> v) { Property p; p.type = 'c'; p.ints = std::move(v); return p; }
Property Property::int32s(std::vector<std::int64_t> v) { Property p; p.type = 'i'; p.ints = std::move(v); return p; }
Property Property::int64s(std::vector<std::int64_t> v) { Property p; p.type = 'l'; p.ints = std::move(v); return p; }
Property Property::real32s(std::vector<double> v) { Property p; p.type = 'f'; p.reals = std::move(v); return p; }
Property Property::reals64(std::vector<double> v) { Property p; p.type = 'd'; p.reals = std::move(v); return p; }

// Binary files store an object's name before its class with the bytes 0 and 1 between them;
// asciiText looks for that pair to produce the ASCII form.
std::string objectName(const std::string &name, const std::string &cls)
{
    // The explicit length 2 is needed because a plain literal would end at its leading zero byte
    // and lose the separator.
    return name + std::string("\0\1", 2) + cls;
}

Record vectorProperty(const std::string &name, const std::string &type, const Vec3 &v)
{
    return Record("P", {Property::text(name), Property::text(type), Property::text(""), Property::text("A"),
                        Property::real(v[0]), Property::real(v[1]), Property::real(v[2])});
}

// The value is stored as an int32 whatever the type text says, so bool and enum properties are
// made here too.
Record intProperty(const std::string &name, const std::string &type, int v)
{
    return Record("P", {Property::text(name), Property::text(type), Property::text(""), Property::text(""),
                        Property::int32(v)});
}

Record realProperty(const std::string &name, double v)
{
    return Record("P", {Property::text(name), Property::text("double"), Property::text("Number"), Property::text(""),
                        Property::real(v)});
}

// ---- binary ---------------------------------------------------------------------

namespace {

void putU32(std::string &out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Overwrites bytes that are already in the buffer, lowest byte first, and never grows it. The
// caller must have reserved 8 bytes for a wide word or 4 for a narrow one, where the upper half of
// v is dropped: 0x1234 becomes 34 12 00 00.
void patchWord(std::string &out, std::size_t at, std::uint64_t v, bool wide)
{
    for (int i = 0; i < (wide ? 8 : 4); ++i)
        out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// T alone fixes how many bytes are appended, so callers name it explicitly instead of letting it
// be deduced from the wider holder.
template <typename T>
void putRaw(std::string &out, T v)
{
    char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T)); // little-endian hosts, like the file
    out.append(b, sizeof(T));
}

// Packs the elements back to back at the width of the array's type, without count or length;
// putProperty adds those. A letter that is not an array type gives an empty string.
std::string arrayBytes(const Property &p)
{
    std::string raw;
    switch (p.type) {
    case 'b':
    case 'c': for (auto v : p.ints) raw.push_back(static_cast<char>(v)); break;
    case 'i': for (auto v : p.ints) putRaw<std::int32_t>(raw, static_cast<std::int32_t>(v)); break;
    case 'l': for (auto v : p.ints) putRaw<std::int64_t>(raw, v); break;
    case 'f': for (auto v : p.reals) putRaw<float>(raw, static_cast<float>(v)); break;
    case 'd': for (auto v : p.reals) putRaw<double>(raw, v); break;
    }
    return raw;
}

std::string deflated(const std::string &raw, int level)
{
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef *>(&out[0]), &size, reinterpret_cast<const Bytef *>(raw.data()),
                  static_cast<uLong>(raw.size()), level) != Z_OK)
        throw std::runtime_error("zlib compress failed");
    out.resize(size);
    return out;
}

// `level` 0 stores arrays plain, 1 to 9 compresses them at that zlib level.
void putProperty(std::string &out, const Property &p, int level)
{
    out.push_back(p.type);
    switch (p.type) {
    case 'C': out.push_back(static_cast<char>(p.i ? 1 : 0)); break;
    case 'Z':
    case 'B': out.push_back(static_cast<char>(p.i)); break;
    case 'Y': putRaw<std::int16_t>(out, static_cast<std::int16_t>(p.i)); break;
    case 'I': putRaw<std::int32_t>(out, static_cast<std::int32_t>(p.i)); break;
    case 'L': putRaw<std::int64_t>(out, p.i); break;
    case 'F': putRaw<float>(out, static_cast<float>(p.d)); break;
    case 'D': putRaw<double>(out, p.d); break;
    case 'S':
    case 'R':
        putU32(out, static_cast<std::uint32_t>(p.s.size()));
        out += p.s;
        break;
    default: {
        const std::string raw = arrayBytes(p);
        const std::size_t count = (p.type == 'f' || p.type == 'd') ? p.reals.size() : p.ints.size();
        putU32(out, static_cast<std::uint32_t>(count));
        if (level != 0) {
            const std::string z = deflated(raw, level);
            putU32(out, 1);
            putU32(out, static_cast<std::uint32_t>(z.size()));
            out += z;
        } else {
            putU32(out, 0);
            putU32(out, static_cast<std::uint32_t>(raw.size()));
            out += raw;
        }
    }
    }
}

void putRecord(std::string &out, const Record &r, bool wide, int level)
{
    const std::size_t start = out.size();
    const std::size_t w = wide ? 8 : 4;
    out.append(3 * w, '\0');
    out.push_back(static_cast<char>(r.name.size()));
    out += r.name;
    const std::size_t propsStart = out.size();
    for (const Property &p : r.properties)
        putProperty(out, p, level);
    const std::size_t propsBytes = out.size() - propsStart;
    if (!r.children.empty()) {
        for (const Record &c : r.children)
            putRecord(out, c, wide, level);
        out.append(3 * w + 1, '\0');
    }
    patchWord(out, start, out.size(), wide);
    patchWord(out, start + w, r.properties.size(), wide);
    patchWord(out, start + 2 * w, propsBytes, wide);
}

std::string writeBinary(const std::vector<Record> &top, const WriteOptions &o)
{
    std::string out("Kaydara FBX Binary  ");
    out.push_back('\0');
    out.push_back('\x1A');
    out.push_back('\0');
    putU32(out, static_cast<std::uint32_t>(o.version));
    const bool wide = o.version >= 7500;
    for (const Record &r : top)
        putRecord(out, r, wide, o.compressArrays ? o.compressionLevel : 0);
    out.append(wide ? 25 : 13, '\0');
    // A footer of our own: padding and the version again. Readers stop at the marker above.
    out.append(16, '\0');
    putU32(out, static_cast<std::uint32_t>(o.version));
    out.append(16, '\0');
    return out;
}

// ---- ASCII ----------------------------------------------------------------------

std::string number(double v)
{
    // Seventeen significant digits are enough to read back exactly the same double; 0.1 is printed
    // as 0.10000000000000001.
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

// Quotes a text for the ASCII form, where class and name swap places: "Cube", bytes 0 and 1,
// "Model" becomes "Model::Cube". Text without that separator keeps its order, and an empty name
// leaves "NodeAttribute::". Inner quotes become an entity, as they would otherwise end the string.
std::string asciiText(const std::string &s)
{
    std::string v = s;
    const std::size_t sep = s.find(std::string("\0\1", 2));
    if (sep != std::string::npos)
        v = s.substr(sep + 2) + "::" + s.substr(0, sep);
    std::string out = "\"";
    for (char c : v) {
        if (c == '"')
            out += "&quot;";
        else
            out.push_back(c);
    }
    return out + "\"";
}

// Writes one record on its own lines, with one tab for each level of depth. Properties follow the
// name separated by commas, and children are written by recursion one level deeper.
void putAsciiRecord(std::string &out, const Record &r, int depth)
{
    const std::string indent(static_cast<std::size_t>(depth), '\t');
    out += indent + r.name + ": ";
    bool isArray = false;
    for (std::size_t k = 0; k < r.properties.size(); ++k) {
        const Property &p = r.properties[k];
        if (k)
            out += ", ";
        switch (p.type) {
        case 'C': out += p.i ? "T" : "F"; break;
        case 'Z':
        case 'B':
        case 'Y':
        case 'I':
        case 'L': out += std::to_string(p.i); break;
        case 'F':
        case 'D': out += number(p.d); break;
        case 'S':
        case 'R': out += asciiText(p.s); break;
        default: {
            isArray = true;
            // Elements are printed straight from the wide holders, so a float array keeps full
            // double digits here, whereas the binary form rounds them to float.
            const bool real = p.type == 'f' || p.type == 'd';
            const std::size_t n = real ? p.reals.size() : p.ints.size();
            out += "*" + std::to_string(n) + " {\n" + indent + "\ta: ";
            for (std::size_t i = 0; i < n; ++i) {
                // The separator goes in front of every element but the first, which leaves no
                // trailing comma. Of 20 values, 16 stand on the first line and 4 on the second.
                if (i) {
                    out += ",";
                    if (i % 16 == 0) // long arrays wrap after a comma, as exporters do
                        out += "\n" + indent + "\t";
                }
                out += real ? number(p.reals[i]) : std::to_string(p.ints[i]);
            }
            out += "\n" + indent + "}";
        }
        }
    }
    if (!r.children.empty()) {
        out += isArray ? "\n" : " {\n";
        for (const Record &c : r.children)
            putAsciiRecord(out, c, depth + 1);
        out += indent + "}";
    }
    out += "\n";
}

std::string writeAscii(const std::vector<Record> &top, const WriteOptions &o)
{
    // The digits of the version become the dotted form in the opening comment line: 7400 gives
    // 7.4.0 and 7500 gives 7.5.0. Array compression has no effect in ASCII.
    const int v = o.version;
    std::string out = "; FBX " + std::to_string(v / 1000) + "." + std::to_string(v % 1000 / 100) + "." +
                      std::to_string(v % 100 / 10) + " project file\n";
    out += "; written by the test writer\n\n";
    for (const Record &r : top)
        putAsciiRecord(out, r, 0);
    return out;
}

} // namespace

// Accepts any record tree, so a caller can alter the result of sceneRecords before writing it. The
// version given here shapes only the file's header and layout; it does not update an FBXVersion
// record in the tree.
std::string writeRecords(const std::vector<Record> &top, const WriteOptions &options)
{
    return options.encoding == Encoding::Binary ? writeBinary(top, options) : writeAscii(top, options);
}

// ---- scenes ---------------------------------------------------------------------

Scene Scene::zUp()
{
    // Axes are numbered 0, 1, 2 for X, Y, Z. This sets up to +Z, the front axis to Y with sign -1
    // and the coord axis to +X, and leaves the other members at their defaults.
    Scene s;
    s.upAxis = 2;
    s.upAxisSign = 1;
    s.frontAxis = 1;
    s.frontAxisSign = -1;
    s.coordAxis = 0;
    s.coordAxisSign = 1;
    return s;
}

namespace {

struct SceneWriter {
    const Scene &scene;
    Record objects{"Objects"};
    Record connections{"Connections"};
    // One counter serves materials, models, geometries and attributes, so no two share an id. It
    // starts just above 1000000, the id that build gives the document; 0 stands for the root node.
    std::int64_t nextId = 1000001;
    // Entry k is the id of scene.materials[k]; nodes refer to materials by that index.
    std::vector<std::int64_t> materialIds;
    // Totals for the Definitions section, complete only after all nodes have been written.
    int modelCount = 0, geometryCount = 0;

    explicit SceneWriter(const Scene &s) : scene(s) {}

    // Links object to object, child first and parent second. Nesting exists only through these
    // links, since the object records themselves all lie flat under Objects.
    void connect(std::int64_t child, std::int64_t parent)
    {
        connections.add(Record("C", {Property::text("OO"), Property::int64(child), Property::int64(parent)}));
    }

    // The comparison is exact, so even a tiny non-zero component gets the property written.
    static bool isZero(const Vec3 &v) { return v[0] == 0 && v[1] == 0 && v[2] == 0; }
    static bool isOne(const Vec3 &v) { return v[0] == 1 && v[1] == 1 && v[2] == 1; }

    static std::vector<double> flat(const std::vector<Vec3> &v)
    {
        std::vector<double> out;
        for (const Vec3 &p : v)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    }

    void writeMesh(const Mesh &m, std::int64_t modelId)
    {
        const std::int64_t id = nextId++;
        ++geometryCount;
        Record g("Geometry", {Property::int64(id), Property::text(objectName(m.name, "Geometry")), Property::text("Mesh")});
        g.add(Record("Properties70"));
        g.add(Record("GeometryVersion", {Property::int32(124)}));
        g.add(Record("Vertices", {Property::reals64(flat(m.controlPoints))}));
        std::vector<std::int64_t> pvi;
        for (const auto &poly : m.polygons)
            for (std::size_t k = 0; k < poly.size(); ++k)
                pvi.push_back(k + 1 == poly.size() ? -poly[k] - 1 : poly[k]);
        g.add(Record("PolygonVertexIndex", {Property::int32s(pvi)}));

        Record layer0("Layer", {Property::int32(0)});
        layer0.add(Record("Version", {Property::int32(100)}));
        if (m.materials) {
            Record e("LayerElementMaterial", {Property::int32(0)});
            e.add(Record("Version", {Property::int32(101)}));
            e.add(Record("Name", {Property::text("")}));
            e.add(Record("MappingInformationType", {Property::text(m.materials->mapping)}));
            e.add(Record("ReferenceInformationType", {Property::text(m.materials->reference)}));
            e.add(Record("Materials", {Property::int32s({m.materials->indices.begin(), m.materials->indices.end()})}));
            g.add(std::move(e));
            layer0.add(Record("LayerElement")).children = {Record("Type", {Property::text("LayerElementMaterial")}),
                                                            Record("TypedIndex", {Property::int32(0)})};
        }
        if (!m.normals.empty()) {
            Record e("LayerElementNormal", {Property::int32(0)});
            e.add(Record("Version", {Property::int32(101)}));
            e.add(Record("Name", {Property::text("")}));
            e.add(Record("MappingInformationType", {Property::text("ByPolygonVertex")}));
            e.add(Record("ReferenceInformationType", {Property::text("Direct")}));
            e.add(Record("Normals", {Property::reals64(flat(m.normals))}));
            g.add(std::move(e));
            layer0.add(Record("LayerElement")).children = {Record("Type", {Property::text("LayerElementNormal")}),
                                                            Record("TypedIndex", {Property::int32(0)})};
        }
        std::vector<Record> laterLayers;
        for (std::size_t u = 0; u < m.uvSets.size(); ++u) {
            const UvSet &uv = m.uvSets[u];
            Record e("LayerElementUV", {Property::int32(static_cast<int>(u))});
            e.add(Record("Version", {Property::int32(101)}));
            e.add(Record("Name", {Property::text(uv.name)}));
            e.add(Record("MappingInformationType", {Property::text(uv.mapping)}));
            e.add(Record("ReferenceInformationType", {Property::text(uv.reference)}));
            std::vector<double> flatUv;
            for (const Vec2 &p : uv.uvs)
                flatUv.insert(flatUv.end(), p.begin(), p.end());
            e.add(Record("UV", {Property::reals64(flatUv)}));
            if (!uv.indices.empty() || uv.reference != "Direct")
                e.add(Record("UVIndex", {Property::int32s({uv.indices.begin(), uv.indices.end()})}));
            g.add(std::move(e));
            Record ref("LayerElement");
            ref.children = {Record("Type", {Property::text("LayerElementUV")}),
                            Record("TypedIndex", {Property::int32(static_cast<int>(u))})};
            if (u == 0) {
                layer0.add(std::move(ref));
            } else {
                Record l("Layer", {Property::int32(static_cast<int>(u))});
                l.add(Record("Version", {Property::int32(100)}));
                l.add(std::move(ref));
                laterLayers.push_back(std::move(l));
            }
        }
        g.add(std::move(layer0));
        for (Record &l : laterLayers)
            g.add(std::move(l));
        objects.add(std::move(g));
        connect(id, modelId);
    }

    // Writes a model, whatever is attached to it, and then its subtree. The id is taken first
    // because the mesh, the attribute and the children all need it as their parent; top-level
    // nodes pass 0 for the root.
    void writeNode(const Node &n, std::int64_t parentId)
    {
        const std::int64_t id = nextId++;
        ++modelCount;
        Record model("Model", {Property::int64(id), Property::text(objectName(n.name, "Model")), Property::text(n.type)});
        model.add(Record("Version", {Property::int32(232)}));
        // The reference points into model, so all properties are added before model receives its
        // next child or is moved away.
        Record &props = model.add(Record("Properties70"));
        // Leaves out values equal to the default, which is 1 for scalings and 0 for the rest. A
        // reader then falls back on the property template or on its own default.
        auto vec = [&](const char *name, const char *type, const Vec3 &v, bool isDefault) {
            if (!isDefault)
                props.add(vectorProperty(name, type, v));
        };
        // Only true is written, so a node with false here cannot override a template that sets the
        // property to 1.
        if (n.rotationActive)
            props.add(intProperty("RotationActive", "bool", 1));
        if (n.rotationOrder != 0)
            props.add(intProperty("RotationOrder", "enum", n.rotationOrder));
        vec("RotationOffset", "Vector3D", n.rotationOffset, isZero(n.rotationOffset));
        vec("RotationPivot", "Vector3D", n.rotationPivot, isZero(n.rotationPivot));
        vec("ScalingOffset", "Vector3D", n.scalingOffset, isZero(n.scalingOffset));
        vec("ScalingPivot", "Vector3D", n.scalingPivot, isZero(n.scalingPivot));
        vec("PreRotation", "Vector3D", n.preRotation, isZero(n.preRotation));
        vec("PostRotation", "Vector3D", n.postRotation, isZero(n.postRotation));
        vec("GeometricTranslation", "Vector3D", n.geometricTranslation, isZero(n.geometricTranslation));
        vec("GeometricRotation", "Vector3D", n.geometricRotation, isZero(n.geometricRotation));
        vec("GeometricScaling", "Vector3D", n.geometricScaling, isOne(n.geometricScaling));
        vec("Lcl Translation", "Lcl Translation", n.translation, isZero(n.translation));
        vec("Lcl Rotation", "Lcl Rotation", n.rotation, isZero(n.rotation));
        vec("Lcl Scaling", "Lcl Scaling", n.scaling, isOne(n.scaling));
        if (n.inheritType != 0)
            props.add(intProperty("InheritType", "enum", n.inheritType));
        if (n.rotationSpaceForLimitOnly)
            props.add(intProperty("RotationSpaceForLimitOnly", "bool", 1));
        // These come after the regular properties and are passed on as they are, with no check
        // here for a name already written.
        for (const Record &extra : n.extraProperties)
            props.add(extra);
        model.add(Record("Shading", {Property::boolean(true)}));
        model.add(Record("Culling", {Property::text("CullingOff")}));
        objects.add(std::move(model));
        connect(id, parentId);

        // A mesh takes precedence: nullAttribute counts only for a node without one.
        if (n.mesh) {
            writeMesh(*n.mesh, id);
        } else if (n.nullAttribute) {
            const std::int64_t attr = nextId++;
            Record a("NodeAttribute", {Property::int64(attr), Property::text(objectName("", "NodeAttribute")),
                                       Property::text("Null")});
            a.add(Record("TypeFlags", {Property::text("Null")}));
            objects.add(std::move(a));
            connect(attr, id);
        }
        // The order of these connections matters, because the material indices of a mesh count the
        // materials connected to its model. An index outside the scene's list, negative ones
        // included, makes at() throw std::out_of_range.
        for (int m : n.materials)
            connect(materialIds.at(static_cast<std::size_t>(m)), id);
        for (const Node &c : n.children)
            writeNode(c, id);
    }

    // Returns the top-level records in file order. The objects are made first although Definitions
    // precedes them in the file, because its counts depend on them.
    std::vector<Record> build(int version)
    {
        // Materials go before nodes, since writeNode looks their ids up in materialIds.
        for (const Material &m : scene.materials) {
            const std::int64_t id = nextId++;
            materialIds.push_back(id);
            Record r("Material", {Property::int64(id), Property::text(objectName(m.name, "Material")), Property::text("")});
            r.add(Record("Version", {Property::int32(102)}));
            r.add(Record("ShadingModel", {Property::text(m.shadingModel)}));
            r.add(Record("MultiLayer", {Property::int32(0)}));
            r.add(Record("Properties70")).add(vectorProperty("DiffuseColor", "Color", m.diffuse));
            objects.add(std::move(r));
        }
        for (const Node &n : scene.nodes)
            writeNode(n, 0);

        std::vector<Record> top;
        Record header("FBXHeaderExtension");
        header.add(Record("FBXHeaderVersion", {Property::int32(1003)}));
        header.add(Record("FBXVersion", {Property::int32(version)}));
        header.add(Record("EncryptionType", {Property::int32(0)}));
        header.add(Record("Creator", {Property::text("test writer")}));
        top.push_back(std::move(header));

        Record settings("GlobalSettings");
        settings.add(Record("Version", {Property::int32(1000)}));
        Record &sp = settings.add(Record("Properties70"));
        sp.add(intProperty("UpAxis", "int", scene.upAxis));
        sp.add(intProperty("UpAxisSign", "int", scene.upAxisSign));
        sp.add(intProperty("FrontAxis", "int", scene.frontAxis));
        sp.add(intProperty("FrontAxisSign", "int", scene.frontAxisSign));
        sp.add(intProperty("CoordAxis", "int", scene.coordAxis));
        sp.add(intProperty("CoordAxisSign", "int", scene.coordAxisSign));
        sp.add(realProperty("UnitScaleFactor", scene.unitScaleFactor));
        sp.add(realProperty("OriginalUnitScaleFactor", scene.unitScaleFactor));
        top.push_back(std::move(settings));

        Record docs("Documents");
        docs.add(Record("Count", {Property::int32(1)}));
        // The document names 0 as its root node, the same id that top-level models are connected
        // to.
        docs.add(Record("Document", {Property::int64(1000000), Property::text("Scene"), Property::text("Scene")}))
            .add(Record("RootNode", {Property::int64(0)}));
        top.push_back(std::move(docs));
        top.emplace_back("References");

        Record defs("Definitions");
        defs.add(Record("Version", {Property::int32(100)}));
        // The returned reference points into defs, so it is used up before the next call adds
        // another entry.
        auto type = [&](const char *name, int count) -> Record & {
            Record &t = defs.add(Record("ObjectType", {Property::text(name)}));
            t.add(Record("Count", {Property::int32(count)}));
            return t;
        };
        type("GlobalSettings", 1);
        Record &models = type("Model", modelCount);
        // The template applies to all models that do not set a property themselves; without
        // entries the record is left out.
        if (!scene.nodeTemplate.empty())
            models.add(Record("PropertyTemplate", {Property::text("FbxNode")})).add(Record("Properties70")).children =
                scene.nodeTemplate;
        type("Geometry", geometryCount);
        type("Material", static_cast<int>(scene.materials.size()));
        top.push_back(std::move(defs));

        top.push_back(std::move(objects));
        top.push_back(std::move(connections));
        return top;
    }
};

} // namespace

// Each call uses a fresh writer, so ids start again at 1000001 and the same scene and version give
// the same records.
std::vector<Record> sceneRecords(const Scene &scene, int version)
{
    return SceneWriter(scene).build(version);
}

std::string writeScene(const Scene &scene, const WriteOptions &options)
{
    return writeRecords(sceneRecords(scene, options.version), options);
}

bool writeBytes(const std::string &path, const std::string &bytes)
{
    // Binary mode keeps newline bytes from being translated on platforms that do so, which would
    // shift the offsets stored in the file.
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // too, as buffered data may fail to reach the disk only then.
    return std::fclose(f) == 0 && ok;
}

// The bytes are complete before the file is opened, so an exception from a bad material index or
// from compression leaves an existing file untouched.
bool writeSceneFile(const std::string &path, const Scene &scene, const WriteOptions &options)
{
    return writeBytes(path, writeScene(scene, options));
}

// Here h is half the edge length: the cube is centred on the origin and runs from -h to h on each
// axis.
Mesh cubeMesh(double h, const std::string &name)
{
    Mesh m;
    m.name = name;
    m.controlPoints = {{-h, -h, -h}, {h, -h, -h}, {h, h, -h}, {-h, h, -h},
                       {-h, -h, h},  {h, -h, h},  {h, h, h},  {-h, h, h}};
    // Corners run counter-clockwise seen from outside, so the normals point outwards. For 4, 5, 6,
    // 7 the normal is +Z. Keep this order when changing a face.
    m.polygons = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    UvSet uv;
    uv.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // All six faces share the same four UVs, which gives 24 indices, one for each polygon corner.
    for (std::size_t p = 0; p < m.polygons.size(); ++p)
        uv.indices.insert(uv.indices.end(), {0, 1, 2, 3});
    m.uvSets.push_back(uv);
    // Sets an assignment with its default values; if it were left unset, writeMesh would write no
    // material element.
    m.materials = MaterialAssignment{};
    return m;
}

Mesh flatGridMesh(int columns, int rows, const std::string &name)
{
    Mesh m;
    m.name = name;
    m.controlPoints.reserve(std::size_t(columns + 1) * std::size_t(rows + 1));
    for (int y = 0; y <= rows; ++y)
        for (int x = 0; x <= columns; ++x)
            m.controlPoints.push_back({double(x), double(y), 0.0});
    m.polygons.reserve(std::size_t(columns) * std::size_t(rows));
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) {
            const int corner = y * (columns + 1) + x;
            m.polygons.push_back({corner, corner + 1, corner + columns + 2, corner + columns + 1});
        }
    m.normals.assign(4 * m.polygons.size(), Vec3{0, 0, 1});
    m.materials = MaterialAssignment{};
    return m;
}

} // namespace fbxtest
