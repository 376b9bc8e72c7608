#include "PolygonTriangulation.h"

#include <algorithm>
#include <array>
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

CornerPoint minus(const CornerPoint &a, const CornerPoint &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

double dot(const CornerPoint &a, const CornerPoint &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

CornerPoint cross(const CornerPoint &a, const CornerPoint &b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Newell's normal, twice the polygon's area long: robust for non-planar and reflex
// polygons.
CornerPoint newellNormal(const std::vector<CornerPoint> &corners)
{
    const std::size_t n = corners.size();
    CornerPoint normal{0, 0, 0};
    for (std::size_t i = 0; i < n; ++i) {
        const CornerPoint &a = corners[i];
        const CornerPoint &b = corners[(i + 1) % n];
        normal[0] += (a[1] - b[1]) * (a[2] + b[2]);
        normal[1] += (a[2] - b[2]) * (a[0] + b[0]);
        normal[2] += (a[0] - b[0]) * (a[1] + b[1]);
    }
    return normal;
}

// The corners in the polygon's own plane, winding counter-clockwise; false when the
// polygon has no area to tell a plane or a winding by.
bool projectCorners(const std::vector<CornerPoint> &corners, std::vector<Point2> &p)
{
    const std::size_t n = corners.size();
    const CornerPoint normal = newellNormal(corners);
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

// Ear clipping over a circular list of the corners. Only a reflex corner can lie inside
// a candidate ear, so those corners are kept in a grid over the polygon and an ear is
// tested against the ones in the cells it reaches into. After a clip the search goes on
// beside the ear instead of starting over, and a corner's reflexness is recomputed only
// when a neighbour goes.
class EarClipper
{
public:
    EarClipper(const std::vector<Point2> &p, std::vector<CornerTriangle> &triangles)
        : p_(p), out_(triangles), n_(static_cast<int>(p.size())), prev_(p.size()), next_(p.size()),
          reflex_(p.size(), 0), listPosition_(p.size(), -1)
    {
        for (int i = 0; i < n_; ++i) {
            prev_[std::size_t(i)] = (i + n_ - 1) % n_;
            next_[std::size_t(i)] = (i + 1) % n_;
        }
        setUpGrid();
        for (int i = 0; i < n_; ++i)
            if (reflex(i))
                markReflex(i);
    }

    bool run(const std::function<bool()> &goOn)
    {
        int remaining = n_;
        // A walk around the corners finds ears; after a clip, the corners beside it are
        // tried first, as that is where new ears appear: the one after the ear's
        // neighbour (which makes strips rather than fans), the neighbours themselves.
        int walk = 0, stop = 0;
        std::array<int, 3> tries{};
        std::size_t tryCount = 0, tried = 0;
        long long steps = 0;
        while (remaining > 3) {
            if (goOn && ++steps % kStepsPerCheck == 0 && !goOn())
                return false;
            const bool walking = tried == tryCount;
            const int ear = walking ? walk : tries[tried++];
            const int a = prev(ear), c = next(ear);
            if (isEar(ear)) {
                out_.push_back({a, ear, c});
                next_[std::size_t(a)] = c;
                prev_[std::size_t(c)] = a;
                --remaining;
                update(a);
                update(c);
                walk = stop = next(c);
                tries = {next(c), c, a};
                tryCount = 3;
                tried = 0;
                continue;
            }
            if (!walking)
                continue;
            walk = c;
            if (walk == stop) {
                // No ear: the rest is not simple; fan it so every corner still counts.
                for (int k = next(walk); next(k) != walk; k = next(k))
                    out_.push_back({walk, k, next(k)});
                return true;
            }
        }
        out_.push_back({prev(walk), walk, next(walk)});
        return true;
    }

private:
    static constexpr long long kStepsPerCheck = 4096;

    int prev(int i) const { return prev_[std::size_t(i)]; }
    int next(int i) const { return next_[std::size_t(i)]; }
    const Point2 &at(int i) const { return p_[std::size_t(i)]; }

    bool convex(int i) const { return cross(at(prev(i)), at(i), at(next(i))) > 0; }
    // A corner that can lie inside an ear: one that turns the other way, or turns back on
    // its edge. A corner on a straight line between its neighbours cannot lie inside an
    // ear without a reflex one there too, so the many such corners of a subdivided
    // outline are never tested.
    bool reflex(int i) const
    {
        const Point2 &u = at(prev(i)), &v = at(i), &w = at(next(i));
        const double turn = cross(u, v, w);
        return turn < 0 || (turn == 0 && (v.x - u.x) * (w.x - v.x) + (v.y - u.y) * (w.y - v.y) < 0);
    }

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
        // About one cell per corner, the cells as near square as the bounds allow.
        const double w = maxX_ - minX_, h = maxY_ - minY_;
        const double cells = static_cast<double>(n_);
        const double aspect = w > 0 && h > 0 ? w / h : 1.0;
        columns_ = std::clamp(static_cast<int>(std::sqrt(cells * aspect)), 1, n_);
        rows_ = std::clamp(static_cast<int>(cells / columns_), 1, n_);
        if (!(w > 0))
            columns_ = 1;
        if (!(h > 0))
            rows_ = 1;
        scaleX_ = w > 0 ? columns_ / w : 0.0;
        scaleY_ = h > 0 ? rows_ / h : 0.0;
        cells_.assign(std::size_t(columns_) * std::size_t(rows_), {});
    }

    int column(double x) const { return std::clamp(static_cast<int>((x - minX_) * scaleX_), 0, columns_ - 1); }
    int row(double y) const { return std::clamp(static_cast<int>((y - minY_) * scaleY_), 0, rows_ - 1); }
    std::vector<int> &cell(int r, int c) { return cells_[std::size_t(r) * std::size_t(columns_) + std::size_t(c)]; }
    const std::vector<int> &cell(int r, int c) const
    {
        return cells_[std::size_t(r) * std::size_t(columns_) + std::size_t(c)];
    }

    void markReflex(int i)
    {
        reflex_[std::size_t(i)] = 1;
        listPosition_[std::size_t(i)] = static_cast<int>(reflexList_.size());
        reflexList_.push_back(i);
        // A corner leaves its cell lazily (its flag says whether it still counts), so
        // it may already be there from an earlier time.
        std::vector<int> &home = cell(row(at(i).y), column(at(i).x));
        if (std::find(home.begin(), home.end(), i) == home.end())
            home.push_back(i);
    }

    void unmarkReflex(int i)
    {
        reflex_[std::size_t(i)] = 0;
        const int position = listPosition_[std::size_t(i)];
        const int last = reflexList_.back();
        reflexList_[std::size_t(position)] = last;
        listPosition_[std::size_t(last)] = position;
        reflexList_.pop_back();
        listPosition_[std::size_t(i)] = -1;
    }

    // After a neighbour was clipped: in a simple polygon a corner's angle only shrinks,
    // so a reflex corner may turn convex; the other way round happens only in
    // polygons that cross themselves.
    void update(int i)
    {
        const bool isReflex = reflex(i);
        if (!isReflex && reflex_[std::size_t(i)])
            unmarkReflex(i);
        else if (isReflex && !reflex_[std::size_t(i)])
            markReflex(i);
    }

    bool blocks(int v, int a, int b, int c) const
    {
        if (!reflex_[std::size_t(v)] || v == a || v == b || v == c)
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
        if (reflexList_.empty())
            return true;
        const int a = prev(b), c = next(b);
        const Point2 &pa = at(a), &pb = at(b), &pc = at(c);
        const int c0 = column(std::min({pa.x, pb.x, pc.x})), c1 = column(std::max({pa.x, pb.x, pc.x}));
        const int r0 = row(std::min({pa.y, pb.y, pc.y})), r1 = row(std::max({pa.y, pb.y, pc.y}));
        const std::size_t cellCount = std::size_t(c1 - c0 + 1) * std::size_t(r1 - r0 + 1);
        if (cellCount > reflexList_.size()) {
            for (int v : reflexList_)
                if (blocks(v, a, b, c))
                    return false;
            return true;
        }
        // Row by row, only the cells that the triangle itself reaches into: a long thin
        // ear covers few of the cells of its bounds.
        for (int r = r0; r <= r1; ++r) {
            int from = c0, to = c1;
            if (scaleY_ > 0 && r0 != r1) {
                const double low = minY_ + r / scaleY_, high = minY_ + (r + 1) / scaleY_;
                double left = maxX_, right = minX_;
                spanInStrip(pa, pb, low, high, left, right);
                spanInStrip(pb, pc, low, high, left, right);
                spanInStrip(pc, pa, low, high, left, right);
                if (left > right)
                    continue;
                from = std::max(c0, column(left));
                to = std::min(c1, column(right));
            }
            for (int col = from; col <= to; ++col)
                for (int v : cell(r, col))
                    if (blocks(v, a, b, c))
                        return false;
        }
        return true;
    }

    // Widens [left, right] by the x values of edge (p, q) between heights low and high.
    static void spanInStrip(const Point2 &p, const Point2 &q, double low, double high, double &left, double &right)
    {
        const Point2 &lo = p.y <= q.y ? p : q, &hi = p.y <= q.y ? q : p;
        if (hi.y < low || lo.y > high)
            return;
        auto xAt = [&](double y) {
            return hi.y == lo.y ? lo.x : lo.x + (hi.x - lo.x) * ((y - lo.y) / (hi.y - lo.y));
        };
        const double x0 = lo.y >= low ? lo.x : xAt(low), x1 = hi.y <= high ? hi.x : xAt(high);
        left = std::min({left, x0, x1});
        right = std::max({right, x0, x1});
        if (hi.y == lo.y) {
            left = std::min(left, hi.x);
            right = std::max(right, hi.x);
        }
    }

    const std::vector<Point2> &p_;
    std::vector<CornerTriangle> &out_;
    const int n_;
    std::vector<int> prev_, next_;
    std::vector<unsigned char> reflex_;
    std::vector<int> listPosition_; // in reflexList_, -1 for a convex corner
    std::vector<int> reflexList_;
    std::vector<std::vector<int>> cells_;
    int columns_ = 1, rows_ = 1;
    double minX_ = 0, maxX_ = 0, minY_ = 0, maxY_ = 0, scaleX_ = 0, scaleY_ = 0;
};

} // namespace

int quadDiagonalCorner(const std::vector<CornerPoint> &corners)
{
    if (corners.size() != 4)
        return 0;
    // Areas are measured along the quad's normal, in units of its size squared: a
    // triangle within this fraction of that counts as flat, neither facing nor folded,
    // so that a corner rounded to either side of a straight line leaves the split alone.
    constexpr double kFlatFraction = 1e-6;
    const CornerPoint normal = newellNormal(corners);
    const double size = std::max(dot(minus(corners[2], corners[0]), minus(corners[2], corners[0])),
                                 dot(minus(corners[3], corners[1]), minus(corners[3], corners[1])));
    const double tolerance = kFlatFraction * size;
    const double length = std::sqrt(dot(normal, normal));
    if (!(length > tolerance))
        return 0; // no area to tell a facing by
    // Twice the area of triangle (a, b, c) seen along the normal: negative when it
    // faces away from the quad.
    auto facing = [&](int a, int b, int c) {
        const CornerPoint &pa = corners[std::size_t(a)];
        return dot(cross(minus(corners[std::size_t(b)], pa), minus(corners[std::size_t(c)], pa)), normal) / length;
    };
    // The split on the diagonal from corner `first` folds when one of its triangles
    // faces away.
    auto folds = [&](int first) {
        return facing(first, first + 1, first + 2) < -tolerance ||
               facing(first + 2, (first + 3) % 4, first) < -tolerance;
    };
    return folds(0) && !folds(1) ? 1 : 0;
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
