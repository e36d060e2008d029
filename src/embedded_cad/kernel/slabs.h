#pragma once

// Slabs: solids that are right prisms along Z, kept as their plane region and two levels. A milling
// cut along Z is such a prism, and the stock block is one, so most cuts of a pocket are a slab
// minus a slab: the layer the tool spans loses the tool's region, in the plane, and the layers
// above and below stay as they are. That is exact, and costs microseconds where a solid Boolean
// costs milliseconds. Private to the kernel.

#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>
#include <functional>
#include <cmath>
#include <optional>
#include <vector>

#include "embedded_cad/kernel/plane_regions.h"

namespace embedded_cad::kernel::detail {

struct Slab {
  plane::Region profile;  // seen from +Z
  double bottom = 0.0;
  double top = 0.0;

  double volume() const { return plane::area(profile) * (top - bottom); }
};

// Shared by the slab files: distances in the plane, and a loop's signed area (positive
// counterclockwise).
inline double distance(const plane::Point& p, const plane::Point& q) { return std::hypot(p.x - q.x, p.y - q.y); }
inline double signedArea(const plane::Loop& loop) { return plane::area(plane::Region{{loop}}); }

// The slab that `shape` is, when it is one solid bounded by a face at each of two levels of Z and
// between them by planes and cylinders along Z, its caps edged by lines and circles; else none.
std::optional<Slab> slabOf(const TopoDS_Shape& shape);

// The Open CASCADE solid of a slab whose profile is one face (plane::faces), checked. Raises
// "Modeling operation failed: slab: ..." when Open CASCADE cannot make it or makes it invalid.
TopoDS_Shape solidOf(const Slab& slab);

// The planar face of `face` (one face of plane::faces) at level z = `level`, facing +Z. Raises
// "Modeling operation failed: <what>: ..." when Open CASCADE cannot make it.
TopoDS_Face planeFaceOf(const plane::Region& face, double level, const char* what);

// The solid `sweep` makes of the planar face of `face` (one face of plane::faces) at level z =
// `level`, checked, its volume `volume` within 1e-6: the prism of a slab, the revolution of a
// turned profile. Raises "Modeling operation failed: <what>: ..." when Open CASCADE cannot make
// it or makes it invalid.
using FaceSweep = std::function<TopoDS_Shape(const TopoDS_Face&)>;
TopoDS_Shape sweptFace(const plane::Region& face, double level, const FaceSweep& sweep, double volume,
                       const char* what);

// `region` with every loop that touches itself at a point parted there into the loops on each side:
// where a tool's circle touches the stock's side from inside, the rest is two faces that meet at a
// point (each a slab of its own), or a face with a hole touching its outline there.
plane::Region partWhereLoopsTouchThemselves(const plane::Region& region);

// What is left of a slab cut by a slab.
struct SlabCut {
  bool unchanged = false;   // the tool removes nothing
  std::vector<Slab> slabs;  // else the slabs left, each with a profile of one face
};

// `slab` minus `tool`: the layer below the tool, the pieces of the layer it spans and the layer
// above, in that order. None when the plane subtraction cannot be worked out; the caller then cuts
// the solids.
std::optional<SlabCut> cutSlab(const Slab& slab, const Slab& tool);

// The common volume of two slabs: the faces of their profiles' common part between the levels both
// span (none where they only touch). None when the plane cannot work it out; the caller then
// intersects the solids.
std::optional<std::vector<Slab>> slabCommon(const Slab& a, const Slab& b);

}  // namespace embedded_cad::kernel::detail
