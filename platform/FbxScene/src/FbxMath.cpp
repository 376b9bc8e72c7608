/*
 * Builds, multiplies, inverts and applies 4x4 affine matrices stored column by column, with
 * element (r, c) at 4 * c + r and the translation in elements 12 to 14. Vectors are columns, so in
 * a product the rightmost matrix acts first. Rotations are put together from turns about single
 * axes, given in degrees. The inverse and the point functions take the bottom row to be 0, 0, 0,
 * 1.
 */
#include "FbxScene/FbxMath.h"

#include <cmath>

namespace fbx {

namespace {

constexpr double kPi = 3.14159265358979323846;

Matrix4 axisRotation(int axis, double degrees)
{
    // Exact values for quarter turns keep the results of common rotations free of
    // rounding noise (cos 90 degrees is not exactly 0 in floating point).
    double c = 1.0, s = 0.0;
    const double turns = degrees / 90.0;
    // The limit keeps the cast to long long in range and sends infinities to the other branch; NaN
    // fails the first comparison.
    if (std::nearbyint(turns) == turns && std::fabs(turns) < 1e9) {
        // The second modulo makes negative turns positive: -90 degrees is -1 turn, becomes 3 and
        // picks cosine 0 and sine -1.
        const long long q = ((static_cast<long long>(turns) % 4) + 4) % 4;
        static const double cs[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        c = cs[q][0];
        s = cs[q][1];
    } else {
        const double r = degrees * kPi / 180.0;
        c = std::cos(r);
        s = std::sin(r);
    }
    std::array<double, 16> v{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Counting on cyclically from the axis gives a positive angle the same sense about each axis:
    // it turns a towards b, so about Z it turns X towards Y.
    const int a = (axis + 1) % 3, b = (axis + 2) % 3; // the plane the rotation turns
    v[4 * a + a] = c;
    v[4 * a + b] = s;
    v[4 * b + a] = -s;
    v[4 * b + b] = c;
    return Matrix4::fromColumnMajor(v);
}

} // namespace

Matrix4::Matrix4() : m_{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1} {}

Matrix4 Matrix4::fromColumnMajor(const std::array<double, 16> &values)
{
    Matrix4 m;
    m.m_ = values;
    return m;
}

Matrix4 Matrix4::translation(const Vec3 &t)
{
    Matrix4 m;
    m.m_[12] = t.x;
    m.m_[13] = t.y;
    m.m_[14] = t.z;
    return m;
}

Matrix4 Matrix4::scaling(const Vec3 &s)
{
    Matrix4 m;
    m.m_[0] = s.x;
    m.m_[5] = s.y;
    m.m_[10] = s.z;
    return m;
}

Matrix4 Matrix4::rotation(const Vec3 &e, RotationOrder order)
{
    const Matrix4 rx = axisRotation(0, e.x), ry = axisRotation(1, e.y), rz = axisRotation(2, e.z);
    // The first letter of the order is applied first, so it stands rightmost.
    switch (order) {
    case RotationOrder::XZY: return ry * rz * rx;
    case RotationOrder::YZX: return rx * rz * ry;
    case RotationOrder::YXZ: return rz * rx * ry;
    case RotationOrder::ZXY: return ry * rx * rz;
    case RotationOrder::ZYX: return rx * ry * rz;
    case RotationOrder::XYZ:
    case RotationOrder::SphericXYZ:
    default: return rz * ry * rx;
    }
}

Matrix4 Matrix4::fromTrs(const Vec3 &t, const Vec3 &eulerDegrees, const Vec3 &s)
{
    // Scales first, then rotates, then moves: with scaling 2, 90 degrees about Z and translation
    // (5, 0, 0), the point (1, 0, 0) goes to (2, 0, 0), (0, 2, 0) and finally (5, 2, 0).
    return translation(t) * rotation(eulerDegrees, RotationOrder::XYZ) * scaling(s);
}

Matrix4 Matrix4::operator*(const Matrix4 &rhs) const
{
    Matrix4 out;
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += at(r, k) * rhs.at(k, c);
            out.m_[4 * c + r] = sum;
        }
    }
    return out;
}

Matrix4 Matrix4::inverseAffine() const
{
    const double a = at(0, 0), b = at(0, 1), c = at(0, 2);
    const double d = at(1, 0), e = at(1, 1), f = at(1, 2);
    const double g = at(2, 0), h = at(2, 1), i = at(2, 2);
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    // Written as a negation so that a NaN determinant is caught too; a matrix without a usable
    // inverse yields the identity, and the caller gets no other sign of it.
    if (!(std::fabs(det) > 1e-300))
        return Matrix4();
    const double inv[3][3] = {
        {(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det},
        {(f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det},
        {(d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det},
    };
    Matrix4 out;
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col)
            out.m_[4 * col + r] = inv[r][col];
    const Vec3 t = translationPart();
    // Undoing "linear, then move by t" means moving by minus the inverse applied to t.
    for (int r = 0; r < 3; ++r)
        out.m_[12 + r] = -(inv[r][0] * t.x + inv[r][1] * t.y + inv[r][2] * t.z);
    return out;
}

Matrix4 Matrix4::scaledAxes(double sx, double sy, double sz) const
{
    Matrix4 out = *this;
    const double s[3] = {sx, sy, sz};
    // Scales whole columns, which equals multiplying by scaling(sx, sy, sz) on the right: the
    // scaling acts before this matrix.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 4; ++r)
            out.m_[4 * c + r] *= s[c];
    return out;
}

Vec3 Matrix4::transformPoint(const Vec3 &p) const
{
    return {at(0, 0) * p.x + at(0, 1) * p.y + at(0, 2) * p.z + at(0, 3),
            at(1, 0) * p.x + at(1, 1) * p.y + at(1, 2) * p.z + at(1, 3),
            at(2, 0) * p.x + at(2, 1) * p.y + at(2, 2) * p.z + at(2, 3)};
}

Vec3 Matrix4::transformDirection(const Vec3 &d) const
{
    return {at(0, 0) * d.x + at(0, 1) * d.y + at(0, 2) * d.z,
            at(1, 0) * d.x + at(1, 1) * d.y + at(1, 2) * d.z,
            at(2, 0) * d.x + at(2, 1) * d.y + at(2, 2) * d.z};
}

bool Matrix4::isNear(const Matrix4 &other, double tolerance) const
{
    // The negated comparison makes a NaN in either matrix count as a difference.
    for (int i = 0; i < 16; ++i)
        if (!(std::fabs(m_[i] - other.m_[i]) <= tolerance))
            return false;
    return true;
}

} // namespace fbx
