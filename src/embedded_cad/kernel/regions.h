#pragma once

// Loops and regions: planar faces built from curves, and Booleans between coplanar regions.
// Conventions as in types.h.

#include <vector>

#include "embedded_cad/kernel/types.h"

namespace embedded_cad::kernel {

// Builds regions from curves. Each closed curve is one loop; open curves are joined end to end
// (within kTolerance) into loops, in any order and either direction; curves in no closed loop are
// ignored. Each loop gives one region. Regions come back largest area first (stable for equal
// areas). A region's normal is that of the first arc, circle or polyline of its loop (in the order
// of `curves`); for lines alone, the loop's plane normal turned so that its first non-zero
// component of (Z, Y, X) is positive. Raises "No closed loop" when no loop is found, "Invalid
// input" for a bad curve (validateCurve), a loop that is not planar or that crosses itself.
std::vector<Region> regionsFromCurves(const std::vector<Curve>& curves);

// Maps an automation code 0, 1, 2 to an operation; anything else raises "Invalid input".
BooleanOperation booleanOperationFromCode(int code);

// Boolean of two coplanar regions; the result keeps `a`'s plane and normal and may be empty (area
// 0) or hold several faces. `b` may face the other way. Raises "Invalid input" when `b` lies in
// another plane, and "Modeling operation failed: region Boolean..." when Open CASCADE fails.
Region regionBoolean(const Region& a, const Region& b, BooleanOperation operation);

// The region's area: exact for a region of lines and arcs along XY, else the area of its faces.
double regionArea(const Region& region);

// The region's faces as one shape: its face, a compound of its faces, or an empty compound when it
// has none.
TopoDS_Shape regionShape(const Region& region);

}  // namespace embedded_cad::kernel
