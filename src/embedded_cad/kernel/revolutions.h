#pragma once

// Turned solids: solids of revolution about the frame's X axis, kept as their profile, the region
// of the half-plane y >= 0 of the XY plane that a full turn about X sweeps into the solid. A bar
// stock is one, every lathe cut is one, and so is whatever only lathe cuts have touched: a turned
// solid cut by a turned tool is its profile minus the tool's, in the plane, exact and in
// microseconds, with the volume by Pappus and the box in closed form. Private to the kernel.

#include <Bnd_Box.hxx>
#include <TopoDS_Shape.hxx>
#include <gp_Pnt.hxx>
#include <gp_Vec.hxx>
#include <optional>
#include <vector>

#include "embedded_cad/kernel/plane_regions.h"
#include "embedded_cad/kernel/types.h"

namespace embedded_cad::kernel::detail {

struct Revolution {
  plane::Region profile;  // one face, on or above the X axis (y >= 0)
};

// 2π times the profile's first moment about the X axis (Pappus), exact for lines and arcs.
double volumeOf(const Revolution& revolution);

// The tight box: the profile's X range, and ±(its greatest y) across.
Bnd_Box revolutionBox(const Revolution& revolution);

// The Open CASCADE solid of the profile turned a full turn about X, checked. Raises "Modeling
// operation failed: revolution: ..." when Open CASCADE cannot make it or makes it invalid.
TopoDS_Shape solidOf(const Revolution& revolution);

// The turned solids that `region` revolved by `angle` about the axis through `axisPoint` along
// `axisDirection` is, one per face of its profile, when the region is known exactly along XY in
// the plane z = 0, the axis is the X axis and the angle a full turn; the profile is what lies on
// or above the axis (a rounding sliver below it is dropped, as a revolution drops it). None
// otherwise (the caller revolves the region's face), also for a profile that reaches across the
// axis by more than a sliver, which the caller then refuses.
std::optional<std::vector<Revolution>> revolutionsOf(const Region& region, const gp_Pnt& axisPoint,
                                                     const gp_Vec& axisDirection, double angle);

// `solid` moved by `dx` along the axis.
Revolution shiftedAlongAxis(const Revolution& solid, double dx);

// What is left of `solid` cut by `tools` (turned about the same axis), one turned solid per face:
// `solid` alone when they take nothing. Nothing thinner than kTolerance is left. None when the plane
// cannot work it out (the caller then cuts the solids).
struct RevolutionCut {
  bool unchanged = false;
  std::vector<Revolution> pieces;
};
std::optional<RevolutionCut> cutRevolution(const Revolution& solid, const std::vector<Revolution>& tools);

// The common volume of `solid` and `tools`, one turned solid per face (none where they only
// touch). None when the plane cannot work it out.
std::optional<std::vector<Revolution>> revolutionCommon(const Revolution& solid, const std::vector<Revolution>& tools);

}  // namespace embedded_cad::kernel::detail
