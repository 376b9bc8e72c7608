#include "PolygonTriangulation.h"

#include <QtTest>

#include <cmath>
#include <set>

namespace {

double area2(const CornerPoint &a, const CornerPoint &b, const CornerPoint &c, int dropAxis)
{
    const int u = (dropAxis + 1) % 3, v = (dropAxis + 2) % 3;
    return (b[u] - a[u]) * (c[v] - a[v]) - (b[v] - a[v]) * (c[u] - a[u]);
}

} // namespace

Q_DECLARE_METATYPE(std::vector<CornerPoint>)

class TestPolygonTriangulation : public QObject
{
    Q_OBJECT

private slots:
    void coversPolygon_data();
    void coversPolygon();
    void concaveCornerIsNeverAnEar();
    void quadSplitsOnDiagonalInside_data();
    void quadSplitsOnDiagonalInside();
};

void TestPolygonTriangulation::coversPolygon_data()
{
    QTest::addColumn<std::vector<CornerPoint>>("corners");
    QTest::addColumn<int>("dropAxis"); // projection in which the area is measured
    QTest::addColumn<double>("area");  // twice the polygon's area, signed by winding

    QTest::newRow("pentagon, xy") << std::vector<CornerPoint>{{0, 0, 0}, {2, 0, 0}, {3, 1, 0}, {1, 2, 0}, {-1, 1, 0}}
                                  << 2 << 10.0;
    QTest::newRow("concave arrow") << std::vector<CornerPoint>{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {2, 1, 0}, {0, 4, 0}}
                                   << 2 << 20.0;
    QTest::newRow("clockwise hexagon in xz")
        << std::vector<CornerPoint>{{0, 0, 0}, {0, 0, 1}, {1, 0, 2}, {2, 0, 1}, {2, 0, 0}, {1, 0, -1}} << 1 << 8.0;
    QTest::newRow("L shape, tilted") << std::vector<CornerPoint>{{0, 0, 0}, {2, 0, 2}, {2, 1, 2}, {1, 1, 1},
                                                                 {1, 2, 1}, {0, 2, 0}}
                                     << 2 << 6.0;
    // Split along 0-2, this quad gets a folded face and covers 0.95 against its 0.55.
    QTest::newRow("quad concave at corner 1")
        << std::vector<CornerPoint>{{4, 0, 0}, {4.5, 0.4, 0}, {5, 0, 0}, {4.5, 1.5, 0}} << 2 << 1.1;
    QTest::newRow("quad concave at corner 2")
        << std::vector<CornerPoint>{{0, 0, 0}, {4, 0, 0}, {1, 1, 0}, {0, 4, 0}} << 2 << 8.0;
    // Corners on the straight sides of an outline, and a comb whose teeth end on one
    // line: the straight corners are never ear tips, yet every one of them is used.
    QTest::newRow("square with corners along its sides")
        << std::vector<CornerPoint>{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {3, 1, 0}, {3, 2, 0},
                                    {3, 3, 0}, {2, 3, 0}, {1, 3, 0}, {0, 3, 0}, {0, 2, 0}, {0, 1, 0}}
        << 2 << 18.0;
    QTest::newRow("comb") << std::vector<CornerPoint>{{0, 0, 0}, {5, 0, 0}, {5, 3, 0}, {4, 3, 0}, {4, 1, 0},
                                                      {3, 1, 0}, {3, 3, 0}, {2, 3, 0}, {2, 1, 0}, {1, 1, 0},
                                                      {1, 3, 0}, {0, 3, 0}}
                          << 2 << 22.0;
    QTest::newRow("collinear corners") << std::vector<CornerPoint>{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}
                                       << 2 << 0.0;
}

void TestPolygonTriangulation::coversPolygon()
{
    QFETCH(std::vector<CornerPoint>, corners);
    QFETCH(int, dropAxis);
    QFETCH(double, area);

    const std::vector<CornerTriangle> triangles = triangulatePolygon(corners);
    QCOMPARE(int(triangles.size()), int(corners.size()) - 2);
    double sum = 0;
    std::set<int> used;
    for (const CornerTriangle &t : triangles) {
        const double a = area2(corners[std::size_t(t[0])], corners[std::size_t(t[1])], corners[std::size_t(t[2])],
                               dropAxis);
        // Every triangle keeps the polygon's winding: no fold-over.
        QVERIFY2(area == 0.0 || a * area >= 0, "a triangle winds against the polygon");
        sum += a;
        used.insert(t.begin(), t.end());
    }
    QVERIFY2(std::fabs(std::fabs(sum) - std::fabs(area)) < 1e-9, "triangles do not add up to the polygon");
    QCOMPARE(int(used.size()), int(corners.size()));
}

void TestPolygonTriangulation::concaveCornerIsNeverAnEar()
{
    // A fan from corner 0 of this arrow would put a triangle outside the polygon.
    const std::vector<CornerPoint> arrow = {{2, 1, 0}, {0, 4, 0}, {0, 0, 0}, {4, 0, 0}, {4, 4, 0}};
    for (const CornerTriangle &t : triangulatePolygon(arrow))
        QVERIFY2(area2(arrow[std::size_t(t[0])], arrow[std::size_t(t[1])], arrow[std::size_t(t[2])], 2) > 0,
                 "triangle outside the polygon");
}

// A quad given in its own plane's coordinates (u, v) with a bend n out of it, placed in
// a plane turned 30 degrees about x, so that the plane's normal lies on no axis.
std::vector<CornerPoint> tilted(const std::vector<CornerPoint> &local)
{
    const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
    std::vector<CornerPoint> out;
    for (const CornerPoint &p : local)
        out.push_back({p[0], p[1] * c - p[2] * s, p[1] * s + p[2] * c});
    return out;
}

void TestPolygonTriangulation::quadSplitsOnDiagonalInside_data()
{
    QTest::addColumn<std::vector<CornerPoint>>("corners");
    QTest::addColumn<int>("diagonalCorner"); // 0: split 0-2, 1: split 1-3

    QTest::newRow("planar convex") << std::vector<CornerPoint>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}} << 0;
    QTest::newRow("planar concave at corner 1")
        << std::vector<CornerPoint>{{4, 0, 0}, {4.5, 0.4, 0}, {5, 0, 0}, {4.5, 1.5, 0}} << 1;
    QTest::newRow("planar concave at corner 3")
        << std::vector<CornerPoint>{{5, 0, 0}, {4.5, 1.5, 0}, {4, 0, 0}, {4.5, 0.4, 0}} << 1;
    QTest::newRow("planar concave at corner 2")
        << std::vector<CornerPoint>{{0, 0, 0}, {4, 0, 0}, {1, 1, 0}, {0, 4, 0}} << 0;
    // A dart whose notch at corner 1 (0.05 deep) is lifted 0.1 out of its plane: split
    // on 0-2, one triangle faces away and the other covers the notch.
    QTest::newRow("bent concave at corner 1")
        << tilted({{0, 0, 0}, {1, 0.05, 0.1}, {2, 0, 0}, {1, 2, 0}}) << 1;
    QTest::newRow("bent concave at corner 3")
        << tilted({{2, 0, 0}, {1, 2, 0}, {0, 0, 0}, {1, 0.05, 0.1}}) << 1;
    QTest::newRow("bent concave at corner 0")
        << tilted({{1, 0.05, 0.1}, {2, 0, 0}, {1, 2, 0}, {0, 0, 0}}) << 0;
    QTest::newRow("bent convex") << std::vector<CornerPoint>{{0, 0, 0}, {1, 0, 0.3}, {1, 1, 0}, {0, 1, 0.3}} << 0;
    // A corner on the straight line between its neighbours, rounded by 1e-7 of the
    // quad's size to either side: the split must not follow the rounding.
    QTest::newRow("straight corner rounded outwards")
        << std::vector<CornerPoint>{{0, 0, 0}, {1, -1e-7, 0}, {2, 0, 0}, {1, 1, 0}} << 0;
    QTest::newRow("straight corner rounded inwards")
        << std::vector<CornerPoint>{{0, 0, 0}, {1, 1e-7, 0}, {2, 0, 0}, {1, 1, 0}} << 0;
    QTest::newRow("large quad, straight corner rounded inwards")
        << std::vector<CornerPoint>{{0, 0, 0}, {1000, 1e-4, 0}, {2000, 0, 0}, {1000, 1000, 0}} << 0;
    QTest::newRow("tilted, straight corner rounded inwards")
        << tilted({{0, 0, 0}, {1, 1e-7, 0}, {2, 0, 0}, {1, 1, 0}}) << 0;
    QTest::newRow("corners on a line") << std::vector<CornerPoint>{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}} << 0;
    QTest::newRow("nearly degenerate")
        << std::vector<CornerPoint>{{0, 0, 0}, {1, 1e-9, 0}, {2, -1e-9, 0}, {3, 1e-9, 0}} << 0;
}

void TestPolygonTriangulation::quadSplitsOnDiagonalInside()
{
    QFETCH(std::vector<CornerPoint>, corners);
    QFETCH(int, diagonalCorner);
    QCOMPARE(quadDiagonalCorner(corners), diagonalCorner);
    // The triangulation of a quad splits it on the same diagonal.
    const std::vector<CornerTriangle> split =
        diagonalCorner == 0 ? std::vector<CornerTriangle>{{0, 1, 2}, {2, 3, 0}}
                            : std::vector<CornerTriangle>{{1, 2, 3}, {3, 0, 1}};
    QVERIFY(triangulatePolygon(corners) == split);
}

QTEST_GUILESS_MAIN(TestPolygonTriangulation)
#include "tst_polygontriangulation.moc"
