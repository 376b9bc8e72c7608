#include "PolygonTriangulation.h"

#include <cmath>

namespace {

struct Point2
{
    double x, y;
};

double cross(const Point2 &o, const Point2 &a, const Point2 &b)
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// True when p lies inside or on triangle (a, b, c), which winds counter-clockwise.
bool inside(const Point2 &p, const Point2 &a, const Point2 &b, const Point2 &c)
{
    return cross(a, b, p) >= 0 && cross(b, c, p) >= 0 && cross(c, a, p) >= 0;
}

} // namespace

std::vector<CornerTriangle> triangulatePolygon(const std::vector<CornerPoint> &corners)
{
    const int n = static_cast<int>(corners.size());
    std::vector<CornerTriangle> triangles;
    if (n < 3)
        return triangles;
    triangles.reserve(static_cast<std::size_t>(n - 2));

    // Newell's normal: robust for non-planar and concave polygons.
    double normal[3] = {0, 0, 0};
    for (int i = 0; i < n; ++i) {
        const CornerPoint &a = corners[static_cast<std::size_t>(i)];
        const CornerPoint &b = corners[static_cast<std::size_t>((i + 1) % n)];
        normal[0] += (a[1] - b[1]) * (a[2] + b[2]);
        normal[1] += (a[2] - b[2]) * (a[0] + b[0]);
        normal[2] += (a[0] - b[0]) * (a[1] + b[1]);
    }
    // Project along the normal's largest component; flip so the polygon winds
    // counter-clockwise in the projection.
    int drop = 2;
    if (std::fabs(normal[0]) >= std::fabs(normal[1]) && std::fabs(normal[0]) >= std::fabs(normal[2]))
        drop = 0;
    else if (std::fabs(normal[1]) >= std::fabs(normal[2]))
        drop = 1;
    const int u = (drop + 1) % 3, v = (drop + 2) % 3;
    const double sign = normal[drop] < 0 ? -1.0 : 1.0;
    std::vector<Point2> p(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        p[static_cast<std::size_t>(i)] = {corners[static_cast<std::size_t>(i)][static_cast<std::size_t>(u)],
                                          sign * corners[static_cast<std::size_t>(i)][static_cast<std::size_t>(v)]};

    std::vector<int> left(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        left[static_cast<std::size_t>(i)] = i;
    const bool hasArea = normal[drop] != 0.0;

    while (left.size() > 3) {
        const std::size_t m = left.size();
        bool clipped = false;
        for (std::size_t k = 0; hasArea && k < m && !clipped; ++k) {
            const int ia = left[(k + m - 1) % m], ib = left[k], ic = left[(k + 1) % m];
            const Point2 &a = p[static_cast<std::size_t>(ia)], &b = p[static_cast<std::size_t>(ib)],
                         &c = p[static_cast<std::size_t>(ic)];
            if (cross(a, b, c) <= 0)
                continue; // reflex or flat corner
            bool ear = true;
            for (std::size_t j = 0; j < m && ear; ++j) {
                const int other = left[j];
                if (other == ia || other == ib || other == ic)
                    continue;
                ear = !inside(p[static_cast<std::size_t>(other)], a, b, c);
            }
            if (!ear)
                continue;
            triangles.push_back({ia, ib, ic});
            left.erase(left.begin() + static_cast<std::ptrdiff_t>(k));
            clipped = true;
        }
        if (!clipped) {
            // No ear: the rest is not simple; fan it so every corner still counts.
            for (std::size_t k = 1; k + 1 < left.size(); ++k)
                triangles.push_back({left[0], left[k], left[k + 1]});
            return triangles;
        }
    }
    triangles.push_back({left[0], left[1], left[2]});
    return triangles;
}
