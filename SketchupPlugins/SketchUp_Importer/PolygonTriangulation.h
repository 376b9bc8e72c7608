#pragma once

// Splits the quads and the polygons of more than four corners that FBX meshes may hold
// into triangles that stay inside the polygon's outline, so that no corner is lost and
// no face folds over.

#include <array>
#include <functional>
#include <vector>

using CornerPoint = std::array<double, 3>;
using CornerTriangle = std::array<int, 3>; // corner numbers of the polygon

// The first corner (0 or 1) of the quad's diagonal that lies inside it: 1 when corner
// 1 or 3 is the concave one, so that the split runs from it; 0 otherwise (also for a
// quad that is flat, folded or not planar enough to tell).
int quadDiagonalCorner(const std::vector<CornerPoint> &corners);

// Ear clipping in the polygon's own plane: n corners give n - 2 triangles that keep the
// corners' winding. A polygon that is not simple (or has no area) still gets n - 2
// triangles, fanned from its remaining corners. Candidate ears are tested only against
// the concave corners near them (a grid over the polygon), and the search goes on from
// the last ear, so large polygons take about linear time.
std::vector<CornerTriangle> triangulatePolygon(const std::vector<CornerPoint> &corners);

// As above; `goOn` is asked now and then during a large polygon, and a false answer
// stops the work: the answer is then false and `triangles` incomplete.
bool triangulatePolygon(const std::vector<CornerPoint> &corners, std::vector<CornerTriangle> &triangles,
                        const std::function<bool()> &goOn);
