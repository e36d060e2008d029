#pragma once

// The value types of the geometry kernel of the embedded CAD application: curves, regions, Boolean
// operation codes and bounding boxes. Plain data over Open CASCADE's points and planes; the
// operations on them are declared by concern in curves.h, regions.h, sweeps.h, booleans.h,
// placements.h, measures.h and solid.h (geometry.h includes them all).
//
// Conventions for every kernel function:
// - Lengths are drawing units, angles radians, areas and volumes drawing units squared and cubed.
// - Points are coincident within kTolerance (1e-6).
// - Every failure is a KernelError (kernel_error.h) whose message is the CAD application's own
// words:
//   "Invalid input" for bad arguments, "No closed loop" for a region without a loop, and
//   "Modeling operation failed: <what>..." for an Open CASCADE exception or an invalid Open CASCADE
//   result. Open CASCADE exceptions never escape.
// - Functions are pure: they return new shapes and never modify their arguments, so a failing call
// leaves
//   nothing behind.
// - An "empty" shape is an empty compound: volume 0, area 0, no faces, empty bounding box. A null
//   TopoDS_Shape is accepted wherever a shape is read and treated as empty.

#include <TopoDS_Shape.hxx>
#include <gp_Pln.hxx>
#include <gp_Pnt.hxx>
#include <gp_Trsf.hxx>
#include <gp_XY.hxx>
#include <memory>
#include <variant>
#include <vector>

namespace embedded_cad::kernel {

// Coincidence tolerance for points, in drawing units.
inline constexpr double kTolerance = 1e-6;
// Coordinates the object model takes lie within ±kModelRange (embedded_cad/model_range.h says why).
inline constexpr double kModelRange = 1e6;

// Installs Open CASCADE's signal handling once per process (floating-point traps off) so that a
// fault inside Open CASCADE becomes an exception. Idempotent and thread-safe; every kernel function
// calls it, so calling it explicitly is only needed to install the handlers early.
void initialise();

// ---------------------------------------------------------------------------------------------------------
// Curves. The object model keeps these as data and asks for shapes when it needs them.

// A straight segment from `start` to `end`.
struct LineCurve {
  gp_Pnt start;
  gp_Pnt end;
};

// An arc in the plane Z = centre.Z() with normal +Z, counterclockwise from `startAngle` to
// `endAngle` (radians, measured from +X). An end angle below the start angle wraps once around.
struct ArcCurve {
  gp_Pnt centre;
  double radius = 0.0;
  double startAngle = 0.0;
  double endAngle = 0.0;
};

// A full circle in the plane Z = centre.Z() with normal +Z, counterclockwise, starting at angle 0.
struct CircleCurve {
  gp_Pnt centre;
  double radius = 0.0;
};

// A planar polyline in its own plane: vertices are local (x, y); the plane is z = `elevation` of
// the local frame, normal local +Z (the object model sets `elevation` to the first vertex's z when
// it is made). bulges[i] belongs to the segment from vertex i to vertex i + 1: tan(included angle /
// 4), positive counterclockwise seen from the plane's normal, 0 straight. Missing bulges are 0; a
// bulge past the last segment is ignored. The polyline is closed when its last vertex meets its
// first. Consecutive coincident vertices are skipped. A bulge whose arc stays within kTolerance
// of its chord (|bulge| × chord length / 2, its sagitta) draws the chord.
struct PolylineCurve {
  std::vector<gp_XY> vertices;
  std::vector<double> bulges;
  double elevation = 0.0;
};

using CurveGeometry = std::variant<LineCurve, ArcCurve, CircleCurve, PolylineCurve>;

// A curve: its geometry as created, and the placement accumulated by Move and Rotate3D (applied
// after the geometry; rigid motions only). Compose a new motion with `transformed` (placements.h).
struct Curve {
  CurveGeometry geometry;
  gp_Trsf placement;
};

// ---------------------------------------------------------------------------------------------------------
// Regions: planar faces.

namespace detail {
struct FlatRegion;
}

// A region: one planar face, or after a Boolean any number of faces (an empty compound when nothing
// is left), all in `plane()`. plane().Axis().Direction() is the region's normal, and every face is
// oriented so that its outward normal is that normal (an extrusion by a positive height goes along
// it).
//
// A region made of one loop of lines and arcs in a plane along XY (a slot outline, a tool's disc)
// also knows its outline exactly (flat_regions.h), and makes its face only when something asks for
// shape(): its area is exact, and its extrusion along Z is a slab (solid.h) that never needs a face.
class Region {
 public:
  // No faces, in the XY plane.
  Region() = default;
  Region(TopoDS_Shape shape, const gp_Pln& plane) : shape_(std::move(shape)), plane_(plane) {}
  explicit Region(std::shared_ptr<const detail::FlatRegion> flat);

  // The faces (null only for a default-made region); an exact region's are made when first asked
  // for and shared by its copies.
  TopoDS_Shape shape() const;
  const gp_Pln& plane() const { return plane_; }
  // The exact outline, when the region has one.
  const std::shared_ptr<const detail::FlatRegion>& flat() const { return flat_; }

 private:
  TopoDS_Shape shape_;
  gp_Pln plane_;
  std::shared_ptr<const detail::FlatRegion> flat_;
};

// ---------------------------------------------------------------------------------------------------------

// Boolean operation codes, as the automation model numbers them (fixed: scripts pass the numbers).
enum class BooleanOperation { kUnion = 0, kIntersection = 1, kSubtraction = 2 };

// An axis-aligned box, tight to the geometry (within 1e-6 for planes, cylinders and tori; not
// enlarged by tolerances). `empty` is true, and the corners are meaningless, when the shape holds
// no geometry.
struct BoundingBox {
  gp_Pnt min;
  gp_Pnt max;
  bool empty = true;
};

}  // namespace embedded_cad::kernel
