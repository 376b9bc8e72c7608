#pragma once

// Splits the polygons of more than four corners that FBX meshes may hold into
// triangles, so that no corner of such a polygon is lost.

#include <array>
#include <vector>

using CornerPoint = std::array<double, 3>;
using CornerTriangle = std::array<int, 3>; // corner numbers of the polygon

// Ear clipping in the polygon's own plane: n corners give n - 2 triangles that keep the
// corners' winding. A polygon that is not simple (or has no area) still gets n - 2
// triangles, fanned from its remaining corners.
std::vector<CornerTriangle> triangulatePolygon(const std::vector<CornerPoint> &corners);
