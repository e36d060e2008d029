#pragma once

// Regions known exactly: a loop of lines and arcs in a plane along XY kept as its plane region
// (plane_regions.h) beside the curves it was made of. The object model makes one for every slot a
// milling cut draws; its area is exact, its extrusion along Z is a slab without a face ever made,
// and the face is made of the curves, as for any region, only when something asks for it. Private
// to the kernel.

#include <TopoDS_Shape.hxx>
#include <gp_Vec.hxx>
#include <memory>
#include <mutex>
#include <vector>

#include "embedded_cad/kernel/plane_regions.h"
#include "embedded_cad/kernel/support.h"

namespace embedded_cad::kernel::detail {

struct FlatRegion {
  plane::Region outline;  // seen from +Z: one counterclockwise loop
  double level = 0.0;     // in the plane z = level, facing +Z
  // The loop's pieces as given (world coordinates), and the motion the region made since; none for
  // a region worked out in the plane (a Boolean of two), whose face is made of its outline.
  std::vector<Segment> segments;
  gp_Trsf placement;

  // The face, made of `segments` as regionsFromCurves makes any region's, when first asked for.
  TopoDS_Shape face() const;

 private:
  mutable std::once_flag made_;
  mutable TopoDS_Shape face_;
};

// The exact region of the closed loop `segments` (in order, end to end within kTolerance), when
// every piece is a line or an arc about an axis along Z at one level, the loop neither crosses nor
// touches itself and it encloses more than kTolerance² of area; else none, and the caller makes the
// region's face the general way, whose checks then judge the loop.
std::shared_ptr<const FlatRegion> flatRegionOf(const std::vector<Segment>& segments);

// The region of `outline` (one counterclockwise loop, as the plane Booleans give it) at `level`.
std::shared_ptr<const FlatRegion> flatRegionOf(plane::Region outline, double level);

// The region moved by `offset`.
std::shared_ptr<const FlatRegion> translated(const FlatRegion& region, const gp_Vec& offset);

// The loop run the other way: the material on its other side.
plane::Loop reversedLoop(const plane::Loop& loop);

// `region` moved by (dx, dy).
plane::Region shifted(const plane::Region& region, double dx, double dy);

// Whether the loop neither crosses nor touches itself. Conservative: a loop whose edges come within
// a few kTolerance of each other away from their shared vertices counts as touching.
bool simpleLoop(const plane::Loop& loop);

}  // namespace embedded_cad::kernel::detail
