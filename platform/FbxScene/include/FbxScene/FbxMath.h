// Vectors and affine matrices of the FBX scene layer.
//
// Matrices follow the column-vector convention: (a * b) applied to a point applies b
// first. Storage is column-major, so values 12, 13 and 14 hold the translation; that
// is also the order in which a SketchUp transformation lists its 16 values.
#pragma once

#include <array>

namespace fbx {

struct Vec2 {
    double x = 0.0;
    double y = 0.0;
};

struct Vec3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// Euler rotation orders with the numbers FBX files store in "RotationOrder". The
// letters name the axes in the order the rotations are applied: XYZ turns about X
// first, then Y, then Z. The spheric order is evaluated as XYZ.
enum class RotationOrder { XYZ = 0, XZY = 1, YZX = 2, YXZ = 3, ZXY = 4, ZYX = 5, SphericXYZ = 6 };

class Matrix4
{
public:
    Matrix4(); // identity

    static Matrix4 identity() { return Matrix4(); }
    static Matrix4 translation(const Vec3 &t);
    // Angles in degrees, as FBX files store them.
    static Matrix4 rotation(const Vec3 &eulerDegrees, RotationOrder order = RotationOrder::XYZ);
    static Matrix4 scaling(const Vec3 &s);
    // translation(t) * rotation(r, XYZ) * scaling(s): a matrix built from a translation,
    // an XYZ rotation and a scaling, as the geometric transform of a node is.
    static Matrix4 fromTrs(const Vec3 &t, const Vec3 &eulerDegrees, const Vec3 &s);
    // From 16 values in storage (column-major) order.
    static Matrix4 fromColumnMajor(const std::array<double, 16> &values);

    Matrix4 operator*(const Matrix4 &rhs) const;
    // Inverse of an affine matrix; a singular matrix gives the identity.
    Matrix4 inverseAffine() const;
    // this * scaling(sx, sy, sz): scales the three axis columns and leaves the
    // translation as it is.
    Matrix4 scaledAxes(double sx, double sy, double sz) const;

    Vec3 transformPoint(const Vec3 &p) const;
    Vec3 transformDirection(const Vec3 &d) const;
    Vec3 translationPart() const { return {m_[12], m_[13], m_[14]}; }

    // Mathematical entry: row r, column c (both 0..3), column-vector convention.
    double at(int row, int column) const { return m_[4 * column + row]; }
    // Entry i (0..15) in storage order: at(i % 4, i / 4).
    double value(int i) const { return m_[i]; }
    const std::array<double, 16> &columnMajor() const { return m_; }

    bool isNear(const Matrix4 &other, double tolerance) const;

private:
    std::array<double, 16> m_;
};

} // namespace fbx
