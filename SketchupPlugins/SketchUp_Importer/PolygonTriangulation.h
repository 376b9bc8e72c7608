#pragma once

// Splits the quads and the polygons of more than four corners that FBX meshes may hold
// into triangles that stay inside the polygon's outline, so that no corner is lost and
// no face folds over.

#include <array>
#include <functional>
#include <vector>

using CornerPoint = std::array<double, 3>;
using CornerTriangle = std::array<int, 3>; // corner numbers of the polygon

// The first corner (0 or 1) of the diagonal to split the quad on: 1 when the split on
// 0-2 has a triangle that faces away from the quad's normal and the split on 1-3 has
// none (corner 1 or 3 is the concave one, in the plane or slightly bent out of it); 0
// otherwise, also for a quad without area or folded either way. Triangles within a
// millionth of the quad's size squared count as flat, so a rounding does not flip the
// choice.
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
