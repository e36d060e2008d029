#pragma once

// Making solids: extrusions, sweeps and revolutions of regions, and the primitive box and cylinder.
// Results are solids, or compounds of solids when a region holds several faces. Conventions as in
// types.h.

#include <gp_Vec.hxx>

#include "embedded_cad/kernel/types.h"

namespace embedded_cad::kernel {

// Extrudes a region along its normal by `height` (negative: the other way). Raises "Invalid input"
// for |height| < kTolerance, a non-finite |height| or one from 2e100 on (infinite to Open CASCADE),
// or an empty region. (A taper is refused by the caller.)
TopoDS_Shape extrude(const Region& region, double height);

// Sweeps a region along `path` (its wire, placement applied); the profile stays where it is. Raises
// as validateCurve for the path, "Invalid input" for an empty region, "Modeling operation failed:
// sweep..." when Open CASCADE cannot sweep it or gives an invalid solid.
TopoDS_Shape sweep(const Region& region, const Curve& path);

// Revolves a region by `angle` about the axis through `axisPoint` along `axisDirection` (right-hand
// rule). |angle| >= 2π − 1e-3 is a full turn (so 6.283 and 360 both give a closed solid). A profile
// with an edge on the axis is fine; a crossing no deeper than 1e-5 of the profile's size is clipped
// at the axis first; a deeper crossing raises "Invalid input: profile crosses the axis". Raises
// "Invalid input" for |angle| < 1e-9, a zero axis direction or an empty region.
TopoDS_Shape revolve(const Region& region, const gp_Pnt& axisPoint, const gp_Vec& axisDirection,
                     double angle);

// A cylinder about +Z with `centre` at mid height: Z from centre.Z() − height/2 to centre.Z() +
// height/2. Raises "Invalid input" for radius or height <= 0 or from 2e100 on
// (infinite to Open CASCADE).
TopoDS_Shape cylinder(const gp_Pnt& centre, double radius, double height);

// An axis-aligned box centred on `centre`: `length` along X, `width` along Y, `height` along Z.
// Raises "Invalid input" for any size <= 0 or from 2e100 on.
TopoDS_Shape box(const gp_Pnt& centre, double length, double width, double height);

}  // namespace embedded_cad::kernel
