#include "PolygonTriangulation.h"

#include <algorithm>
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

bool samePoint(const Point2 &a, const Point2 &b)
{
    return a.x == b.x && a.y == b.y;
}

// The corners in the polygon's own plane, winding counter-clockwise; false when the
// polygon has no area to tell a plane or a winding by.
bool projectCorners(const std::vector<CornerPoint> &corners, std::vector<Point2> &p)
{
    const std::size_t n = corners.size();
    // Newell's normal: robust for non-planar and concave polygons.
    double normal[3] = {0, 0, 0};
    for (std::size_t i = 0; i < n; ++i) {
        const CornerPoint &a = corners[i];
        const CornerPoint &b = corners[(i + 1) % n];
        normal[0] += (a[1] - b[1]) * (a[2] + b[2]);
        normal[1] += (a[2] - b[2]) * (a[0] + b[0]);
        normal[2] += (a[0] - b[0]) * (a[1] + b[1]);
    }
    // Project along the normal's largest component; flip so the polygon winds
    // counter-clockwise in the projection.
    std::size_t drop = 2;
    if (std::fabs(normal[0]) >= std::fabs(normal[1]) && std::fabs(normal[0]) >= std::fabs(normal[2]))
        drop = 0;
    else if (std::fabs(normal[1]) >= std::fabs(normal[2]))
        drop = 1;
    const std::size_t u = (drop + 1) % 3, v = (drop + 2) % 3;
    const double sign = normal[drop] < 0 ? -1.0 : 1.0;
    p.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        p[i] = {corners[i][u], sign * corners[i][v]};
    return normal[drop] != 0.0;
}

// Ear clipping over a circular list of the corners. Only a concave (or flat) corner can
// lie inside a candidate ear, so those corners are kept in a grid over the polygon and
// an ear is tested against the ones in the cells its bounds cover. After a clip the
// search goes on beside the ear instead of starting over, and a corner's concavity is
// recomputed only when a neighbour goes.
class EarClipper
{
public:
    EarClipper(const std::vector<Point2> &p, std::vector<CornerTriangle> &triangles)
        : p_(p), out_(triangles), n_(static_cast<int>(p.size())), prev_(p.size()), next_(p.size()),
          concave_(p.size(), 0), listPosition_(p.size(), -1)
    {
        for (int i = 0; i < n_; ++i) {
            prev_[std::size_t(i)] = (i + n_ - 1) % n_;
            next_[std::size_t(i)] = (i + 1) % n_;
        }
        setUpGrid();
        for (int i = 0; i < n_; ++i)
            if (!convex(i))
                markConcave(i);
    }

    bool run(const std::function<bool()> &goOn)
    {
        int remaining = n_;
        int ear = 0, stop = 0;
        long long steps = 0;
        while (remaining > 3) {
            if (goOn && ++steps % kStepsPerCheck == 0 && !goOn())
                return false;
            const int a = prev(ear), c = next(ear);
            if (isEar(ear)) {
                out_.push_back({a, ear, c});
                next_[std::size_t(a)] = c;
                prev_[std::size_t(c)] = a;
                --remaining;
                update(a);
                update(c);
                // Going on beside the ear rather than at it keeps the triangles from
                // fanning out of one corner.
                ear = next(c);
                stop = ear;
                continue;
            }
            ear = c;
            if (ear == stop) {
                // No ear: the rest is not simple; fan it so every corner still counts.
                for (int k = next(ear); next(k) != ear; k = next(k))
                    out_.push_back({ear, k, next(k)});
                return true;
            }
        }
        out_.push_back({prev(ear), ear, next(ear)});
        return true;
    }

private:
    static constexpr long long kStepsPerCheck = 4096;

    int prev(int i) const { return prev_[std::size_t(i)]; }
    int next(int i) const { return next_[std::size_t(i)]; }
    const Point2 &at(int i) const { return p_[std::size_t(i)]; }

    bool convex(int i) const { return cross(at(prev(i)), at(i), at(next(i))) > 0; }

    void setUpGrid()
    {
        minX_ = maxX_ = p_.front().x;
        minY_ = maxY_ = p_.front().y;
        for (const Point2 &q : p_) {
            minX_ = std::min(minX_, q.x);
            maxX_ = std::max(maxX_, q.x);
            minY_ = std::min(minY_, q.y);
            maxY_ = std::max(maxY_, q.y);
        }
        side_ = std::max(1, static_cast<int>(std::sqrt(static_cast<double>(n_))));
        const double w = maxX_ - minX_, h = maxY_ - minY_;
        scaleX_ = w > 0 ? side_ / w : 0.0;
        scaleY_ = h > 0 ? side_ / h : 0.0;
        cells_.assign(std::size_t(side_) * std::size_t(side_), {});
    }

    int column(double x) const { return std::clamp(static_cast<int>((x - minX_) * scaleX_), 0, side_ - 1); }
    int row(double y) const { return std::clamp(static_cast<int>((y - minY_) * scaleY_), 0, side_ - 1); }

    void markConcave(int i)
    {
        concave_[std::size_t(i)] = 1;
        listPosition_[std::size_t(i)] = static_cast<int>(concaveList_.size());
        concaveList_.push_back(i);
        // A corner leaves its cell lazily (its flag says whether it still counts), so
        // it may already be there from an earlier time.
        std::vector<int> &cell = cells_[std::size_t(row(at(i).y)) * std::size_t(side_) + std::size_t(column(at(i).x))];
        if (std::find(cell.begin(), cell.end(), i) == cell.end())
            cell.push_back(i);
    }

    void unmarkConcave(int i)
    {
        concave_[std::size_t(i)] = 0;
        const int position = listPosition_[std::size_t(i)];
        const int last = concaveList_.back();
        concaveList_[std::size_t(position)] = last;
        listPosition_[std::size_t(last)] = position;
        concaveList_.pop_back();
        listPosition_[std::size_t(i)] = -1;
    }

    // After a neighbour was clipped: in a simple polygon a corner's angle only shrinks,
    // so a concave corner may turn convex; the other way round happens only in
    // polygons that cross themselves.
    void update(int i)
    {
        const bool isConvex = convex(i);
        if (isConvex && concave_[std::size_t(i)])
            unmarkConcave(i);
        else if (!isConvex && !concave_[std::size_t(i)])
            markConcave(i);
    }

    bool blocks(int v, int a, int b, int c) const
    {
        if (!concave_[std::size_t(v)] || v == a || v == b || v == c)
            return false;
        const Point2 &q = at(v);
        // A corner on an ear's own corner (where a polygon touches itself) does not
        // block it.
        if (samePoint(q, at(a)) || samePoint(q, at(b)) || samePoint(q, at(c)))
            return false;
        return inside(q, at(a), at(b), at(c));
    }

    bool isEar(int b) const
    {
        if (!convex(b))
            return false;
        if (concaveList_.empty())
            return true;
        const int a = prev(b), c = next(b);
        const Point2 &pa = at(a), &pb = at(b), &pc = at(c);
        const int c0 = column(std::min({pa.x, pb.x, pc.x})), c1 = column(std::max({pa.x, pb.x, pc.x}));
        const int r0 = row(std::min({pa.y, pb.y, pc.y})), r1 = row(std::max({pa.y, pb.y, pc.y}));
        const std::size_t cellCount = std::size_t(c1 - c0 + 1) * std::size_t(r1 - r0 + 1);
        if (cellCount > concaveList_.size()) {
            for (int v : concaveList_)
                if (blocks(v, a, b, c))
                    return false;
            return true;
        }
        for (int r = r0; r <= r1; ++r)
            for (int col = c0; col <= c1; ++col)
                for (int v : cells_[std::size_t(r) * std::size_t(side_) + std::size_t(col)])
                    if (blocks(v, a, b, c))
                        return false;
        return true;
    }

    const std::vector<Point2> &p_;
    std::vector<CornerTriangle> &out_;
    const int n_;
    std::vector<int> prev_, next_;
    std::vector<unsigned char> concave_;
    std::vector<int> listPosition_; // in concaveList_, -1 for a convex corner
    std::vector<int> concaveList_;
    std::vector<std::vector<int>> cells_;
    int side_ = 1;
    double minX_ = 0, maxX_ = 0, minY_ = 0, maxY_ = 0, scaleX_ = 0, scaleY_ = 0;
};

} // namespace

int quadDiagonalCorner(const std::vector<CornerPoint> &corners)
{
    std::vector<Point2> p;
    if (corners.size() != 4 || !projectCorners(corners, p))
        return 0;
    const bool concave1 = cross(p[0], p[1], p[2]) < 0, concave3 = cross(p[2], p[3], p[0]) < 0;
    return concave1 || concave3 ? 1 : 0;
}

bool triangulatePolygon(const std::vector<CornerPoint> &corners, std::vector<CornerTriangle> &triangles,
                        const std::function<bool()> &goOn)
{
    triangles.clear();
    const int n = static_cast<int>(corners.size());
    if (n < 3)
        return true;
    triangles.reserve(static_cast<std::size_t>(n - 2));
    if (n == 4) {
        if (quadDiagonalCorner(corners) == 0)
            triangles = {{0, 1, 2}, {2, 3, 0}};
        else
            triangles = {{1, 2, 3}, {3, 0, 1}};
        return true;
    }
    std::vector<Point2> p;
    if (!projectCorners(corners, p)) {
        for (int k = 1; k + 1 < n; ++k)
            triangles.push_back({0, k, k + 1});
        return true;
    }
    return EarClipper(p, triangles).run(goOn);
}

std::vector<CornerTriangle> triangulatePolygon(const std::vector<CornerPoint> &corners)
{
    std::vector<CornerTriangle> triangles;
    triangulatePolygon(corners, triangles, nullptr);
    return triangles;
}
