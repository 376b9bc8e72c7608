// Scene objects, axis systems and the small helpers of the layer.
#include "FbxDocument.h"

#include <array>
#include <cmath>

namespace fbx {

namespace {

// Any negative sign counts as -1 and anything else as 1, so the result has length one along a
// single axis; the -Y axis gives (0, -1, 0). The cross products and basis matrices below rely on
// this.
Vec3 axisVector(const SignedAxis &a)
{
    Vec3 v;
    const double s = a.sign < 0 ? -1.0 : 1.0;
    if (a.axis == Axis::X)
        v.x = s;
    else if (a.axis == Axis::Y)
        v.y = s;
    else
        v.z = s;
    return v;
}

Vec3 cross(const Vec3 &a, const Vec3 &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double dot(const Vec3 &a, const Vec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Undoes axisVector for a vector along one axis, such as the cross product of two different axes.
// The first nonzero component decides, and a zero vector comes out as +Z.
SignedAxis signedAxisOf(const Vec3 &v)
{
    if (v.x != 0.0)
        return {Axis::X, v.x < 0 ? -1 : 1};
    if (v.y != 0.0)
        return {Axis::Y, v.y < 0 ? -1 : 1};
    return {Axis::Z, v.z < 0 ? -1 : 1};
}

// Columns: coord, up, front.
Matrix4 basisOf(const AxisSystem &s)
{
    const Vec3 c = axisVector(s.coord), u = axisVector(s.up), f = axisVector(s.front);
    return Matrix4::fromColumnMajor({c.x, c.y, c.z, 0, u.x, u.y, u.z, 0, f.x, f.y, f.z, 0, 0, 0, 0, 1});
}

// Only the upper 3x3 block is carried over; the rest is filled as in the identity, so a
// translation in `m` is lost.
Matrix4 transposed3(const Matrix4 &m)
{
    std::array<double, 16> v{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            v[4 * c + r] = m.at(c, r);
    v[15] = 1.0;
    return Matrix4::fromColumnMajor(v);
}

} // namespace

// Parity picks the front axis from the two that `up` leaves free, in X, Y, Z order: with up on Y,
// Even means X and Odd means Z. The coord axis is computed as up x front, negated for a
// left-handed system, so the three axes always differ.
AxisSystem AxisSystem::fromUpFront(SignedAxis up, FrontParity parity, int frontSign, Handedness handedness)
{
    // One row per up axis, which relies on Axis::X, Y and Z having the values 0, 1 and 2.
    static const Axis remaining[3][2] = {{Axis::Y, Axis::Z}, {Axis::X, Axis::Z}, {Axis::X, Axis::Y}};
    AxisSystem s;
    s.up = {up.axis, up.sign < 0 ? -1 : 1};
    s.front = {remaining[static_cast<int>(up.axis)][parity == FrontParity::Even ? 0 : 1], frontSign < 0 ? -1 : 1};
    Vec3 coord = cross(axisVector(s.up), axisVector(s.front));
    if (handedness == Handedness::Left)
        coord = {-coord.x, -coord.y, -coord.z};
    s.coord = signedAxisOf(coord);
    return s;
}

AxisSystem AxisSystem::zUpRightHanded()
{
    // Front becomes -Y here, and Z x -Y is +X, so coord points along +X.
    return fromUpFront({Axis::Z, 1}, FrontParity::Odd, -1, Handedness::Right);
}

Handedness AxisSystem::handedness() const
{
    return dot(cross(axisVector(up), axisVector(front)), axisVector(coord)) > 0 ? Handedness::Right : Handedness::Left;
}

// Reads a vector's parts along this system's coord, up and front axes and lays them out along the
// target's. Going from coord X, up Y, front Z to zUpRightHanded(), (0, 1, 0) becomes (0, 0, 1) and
// (0, 0, 1) becomes (0, -1, 0). Between systems of different handedness the matrix mirrors.
Matrix4 AxisSystem::conversionTo(const AxisSystem &target) const
{
    // The bases are signed permutations, so the inverse is the transpose.
    return basisOf(target) * transposed3(basisOf(*this));
}

bool AxisSystem::operator==(const AxisSystem &o) const
{
    auto same = [](const SignedAxis &a, const SignedAxis &b) { return a.axis == b.axis && a.sign == b.sign; };
    return same(up, o.up) && same(front, o.front) && same(coord, o.coord);
}

const char *mappingModeName(MappingMode mode)
{
    switch (mode) {
    case MappingMode::ByControlPoint: return "ByControlPoint";
    case MappingMode::ByPolygonVertex: return "ByPolygonVertex";
    case MappingMode::ByPolygon: return "ByPolygon";
    case MappingMode::ByEdge: return "ByEdge";
    case MappingMode::AllSame: return "AllSame";
    case MappingMode::None: break;
    }
    return "NoMappingInformation";
}

const char *referenceModeName(ReferenceMode mode)
{
    switch (mode) {
    case ReferenceMode::Index: return "Index";
    case ReferenceMode::IndexToDirect: return "IndexToDirect";
    case ReferenceMode::Direct: break;
    }
    return "Direct";
}

int MaterialElement::materialIndexOf(std::size_t polygon) const
{
    if (mapping != MappingMode::ByPolygon)
        return 0;
    // A polygon past the end of the array gets -1, which Node::material answers with nullptr.
    return polygon < indexArray.size() ? indexArray[polygon] : -1;
}

std::size_t Mesh::mappedItemCount(MappingMode mapping) const
{
    switch (mapping) {
    case MappingMode::ByControlPoint: return controlPointCount();
    case MappingMode::ByPolygonVertex: return polygonVertexCount();
    case MappingMode::ByPolygon: return polygonCount();
    case MappingMode::ByEdge: return edgeCount;
    case MappingMode::AllSame: return 1;
    case MappingMode::None: break;
    }
    return 0;
}

std::vector<std::string> Mesh::uvSetNames() const
{
    std::vector<std::string> names;
    names.reserve(uvElements.size());
    for (const UvElement &e : uvElements)
        names.push_back(e.name);
    return names;
}

// When two sets share a name, the first in layer order is found. The pointer leads into uvElements
// and lasts only as long as that vector is left unchanged.
const UvElement *Mesh::uvElement(const std::string &setName) const
{
    for (const UvElement &e : uvElements)
        if (e.name == setName)
            return &e;
    return nullptr;
}

const MaterialElement *Mesh::materialElement(std::size_t i) const
{
    return i < materialElements.size() ? &materialElements[i] : nullptr;
}

Matrix4 NodeTransform::rotationMatrix() const
{
    // Rotation order and pre/post rotation count only while rotation is active, and not
    // when the rotation space serves the rotation limits only: then all three are the
    // limits' alone, and the rotation turns in XYZ order.
    if (!rotationActive || rotationSpaceForLimitOnly)
        return Matrix4::rotation(rotation, RotationOrder::XYZ);
    return Matrix4::rotation(preRotation) * Matrix4::rotation(rotation, rotationOrder) *
           Matrix4::rotation(postRotation).inverseAffine();
}

// Read from right to left: scale about scalingPivot, shift by scalingOffset, rotate about
// rotationPivot, shift by rotationOffset, then translate. With scalingPivot (1, 0, 0), a scaling
// of 2 and nothing else set, (1, 0, 0) stays put and (2, 0, 0) moves to (3, 0, 0).
Matrix4 NodeTransform::localMatrix() const
{
    auto negated = [](const Vec3 &v) { return Vec3{-v.x, -v.y, -v.z}; };
    return Matrix4::translation(translation) * Matrix4::translation(rotationOffset) *
           Matrix4::translation(rotationPivot) * rotationMatrix() * Matrix4::translation(negated(rotationPivot)) *
           Matrix4::translation(scalingOffset) * Matrix4::translation(scalingPivot) * Matrix4::scaling(scaling) *
           Matrix4::translation(negated(scalingPivot));
}

// localMatrix leaves this transform out, so it has to be applied separately.
Matrix4 NodeTransform::geometricMatrix() const
{
    return Matrix4::fromTrs(geometricTranslation, geometricRotation, geometricScaling);
}

std::size_t Node::descendantCount() const
{
    // Iterative, so a deep chain of nodes cannot exhaust the stack.
    std::size_t count = 0;
    std::vector<const Node *> pending(children.begin(), children.end());
    while (!pending.empty()) {
        const Node *n = pending.back();
        pending.pop_back();
        ++count;
        pending.insert(pending.end(), n->children.begin(), n->children.end());
    }
    return count;
}

const Material *Node::material(long long index) const
{
    // The sign is tested before the cast, as -1 would otherwise turn into a huge unsigned number.
    if (index < 0 || static_cast<unsigned long long>(index) >= materials.size())
        return nullptr;
    return materials[static_cast<std::size_t>(index)];
}

// The root exists from the start and stays at the front of nodes_; convertAxisSystem and the scene
// builder both reach it there.
Scene::Scene() { nodes_.push_back(std::make_unique<Node>()); }

Scene::~Scene() = default;

// The conversion starts from the file's axis system and not from the current one, so repeated
// calls do not pile up. Only the root's matrix is set here; the other nodes receive the change
// through their parents, and their local transforms stay as they are.
void Scene::convertAxisSystem(const AxisSystem &target)
{
    settings_.axisSystem = target;
    nodes_.front()->global_ = settings_.fileAxisSystem.conversionTo(target);
    updateGlobalTransforms();
}

namespace {

// The rotation in an affine matrix: its axes made unit length and perpendicular, the
// first kept in its direction, a mirroring kept; identity when an axis has no length.
Matrix4 rotationIn(const Matrix4 &m)
{
    auto axis = [&](int c) { return Vec3{m.value(4 * c), m.value(4 * c + 1), m.value(4 * c + 2)}; };
    auto dot = [](const Vec3 &a, const Vec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    auto scaled = [](const Vec3 &a, double f) { return Vec3{a.x * f, a.y * f, a.z * f}; };
    auto minus = [](const Vec3 &a, const Vec3 &b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; };
    Vec3 x = axis(0), y = axis(1);
    const Vec3 z = axis(2);
    const double lx = std::sqrt(dot(x, x));
    // Written as a negated comparison so that a NaN length also ends in the identity.
    if (!(lx > 1e-300))
        return Matrix4();
    x = scaled(x, 1.0 / lx);
    // Removes the part of y that lies along x. If the two were parallel nothing is left, and the
    // length test below catches it.
    y = minus(y, scaled(x, dot(y, x)));
    const double ly = std::sqrt(dot(y, y));
    if (!(ly > 1e-300))
        return Matrix4();
    y = scaled(y, 1.0 / ly);
    // The third axis is rebuilt from the first two; the original z only decides its sign, which is
    // how a mirrored matrix stays mirrored.
    Vec3 w{x.y * y.z - x.z * y.y, x.z * y.x - x.x * y.z, x.x * y.y - x.y * y.x};
    if (dot(w, z) < 0)
        w = scaled(w, -1.0);
    return Matrix4::fromColumnMajor({x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, w.x, w.y, w.z, 0, 0, 0, 0, 1});
}

Matrix4 withoutTranslation(const Matrix4 &m)
{
    std::array<double, 16> v{};
    for (int i = 0; i < 16; ++i)
        v[std::size_t(i)] = m.value(i);
    v[12] = v[13] = v[14] = 0;
    return Matrix4::fromColumnMajor(v);
}

} // namespace

// Starts at 1 because the root has no parent: its global_ is the input that everything below
// builds on.
void Scene::updateGlobalTransforms()
{
    // Parents come before their children in nodes_.
    for (std::size_t i = 1; i < nodes_.size(); ++i) {
        Node &n = *nodes_[i];
        const Matrix4 &parent = n.parent->global_;
        const Matrix4 local = n.localTransform();
        if (n.transform.inheritType == InheritType::RSrs) {
            n.global_ = parent * local;
            continue;
        }
        // The parent's global rotation and what is left of it (its scaling), the node's
        // own rotation and scaling; the translation is placed by the whole parent.
        const Matrix4 parentRotation = rotationIn(parent);
        Matrix4 parentScaling = parentRotation.inverseAffine() * withoutTranslation(parent);
        // Takes the direct parent's own scaling out again, while scaling from further up stays.
        // The root is exempt, as its matrix comes from the axis conversion and not from a node's
        // scaling.
        if (n.transform.inheritType == InheritType::Rrs && !n.parent->isRoot())
            parentScaling = parentScaling * Matrix4::scaling(n.parent->transform.scaling).inverseAffine();
        const Matrix4 linear = parentRotation * n.transform.rotationMatrix() * parentScaling *
                               Matrix4::scaling(n.transform.scaling);
        // The node's origin goes through the full parent matrix, scaling included, whatever the
        // inherit type does to the linear part.
        n.global_ = Matrix4::translation(parent.transformPoint(local.translationPart())) * linear;
    }
}

namespace detail {

// An empty result means the version is accepted. For 6100 the text says "6.1": 6100 / 1000 is 6,
// and 6100 % 1000 / 100 is 1.
std::string versionRangeProblem(int version)
{
    if (version >= 7100 && version <= 7700)
        return {};
    if (version > 0 && version < 7000)
        return "FBX " + std::to_string(version / 1000) + "." + std::to_string(version % 1000 / 100) +
               " files are not supported (this file has version " + std::to_string(version) +
               "); export it as FBX 7.1 (version 7100) or later";
    return "FBX version " + std::to_string(version) + " is not supported; this reader takes versions 7100 to 7700";
}

std::string locationText(const std::string &position, const std::vector<std::string> &recordPath)
{
    std::string where = position;
    for (std::size_t i = 0; i < recordPath.size(); ++i)
        where += (i ? " > " : ", in ") + sanitizedUtf8(recordPath[i]);
    return where;
}

std::string sanitizedUtf8(const std::string &in)
{
    static const char replacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(in.size());
    const auto *s = reinterpret_cast<const unsigned char *>(in.data());
    const std::size_t n = in.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        // A zero byte is valid UTF-8 but is replaced as well, so that the result never holds one.
        if (c == 0) {
            out += replacement;
            ++i;
            continue;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        std::size_t len = 0;
        std::uint32_t cp = 0;
        // Lead bytes C0 and C1 could only start overlong forms, and those above F4 only values
        // past the Unicode range. They keep a length of 0 and so count as invalid, like a stray
        // continuation byte.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        }
        bool valid = len != 0 && i + len <= n;
        for (std::size_t k = 1; valid && k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                valid = false;
            else
                cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if (valid && ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                      (cp >= 0xD800 && cp <= 0xDFFF)))
            valid = false;
        // Only one byte is skipped, so decoding picks up again at the next one. The bytes E2 82 41
        // give two replacement characters and then "A".
        if (!valid) {
            out += replacement;
            ++i;
            continue;
        }
        out.append(in, i, len);
        i += len;
    }
    return out;
}

} // namespace detail
} // namespace fbx
