#pragma once

// Modelling part of the geometry kernel of the embedded CAD application: curves, regions, solids,
// Booleans, transforms and measurement over Open CASCADE. Plain C++, no automation types.
//
// Conventions for every function below:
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
#include <TopoDS_Wire.hxx>
#include <gp_Dir.hxx>
#include <gp_Pln.hxx>
#include <gp_Pnt.hxx>
#include <gp_Trsf.hxx>
#include <gp_Vec.hxx>
#include <gp_XY.hxx>
#include <optional>
#include <variant>
#include <vector>

namespace embedded_cad::kernel {

// Coincidence tolerance for points, in drawing units.
inline constexpr double kTolerance = 1e-6;

// Installs Open CASCADE's signal handling once per process (floating-point traps off) so that a
// fault inside Open CASCADE becomes an exception. Idempotent and thread-safe; every function below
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
// after the geometry; rigid motions only). Compose a new motion with `transformed` below.
struct Curve {
  CurveGeometry geometry;
  gp_Trsf placement;
};

// Checks a curve's data. Raises "Invalid input" for a zero-length line, a radius <= 0, an arc whose
// start and end angles coincide (its end points within kTolerance: equal angles, or angles a full
// turn apart), a polyline with fewer than two distinct vertices, or a non-finite number anywhere.
void validateCurve(const Curve& curve);

// The curve's edges as one wire, placement applied, oriented from start to end. Raises as
// validateCurve.
TopoDS_Wire curveWire(const Curve& curve);

// Start and end points, placement applied. For a circle both are the point at angle 0; for a closed
// polyline both are its first vertex. Raises as validateCurve.
gp_Pnt curveStartPoint(const Curve& curve);
gp_Pnt curveEndPoint(const Curve& curve);

// The plane normal of an arc, circle or polyline (local +Z with the placement applied); none for a
// line.
std::optional<gp_Dir> curveNormal(const Curve& curve);

// True for a circle and for a polyline whose last vertex meets its first; lines and arcs are open.
bool curveIsClosed(const Curve& curve);

// ---------------------------------------------------------------------------------------------------------
// Regions: planar faces.

// A region: one planar face, or after a Boolean any number of faces (an empty compound when nothing
// is left), all in `plane`. plane.Axis().Direction() is the region's normal, and every face is
// oriented so that its outward normal is that normal (an extrusion by a positive height goes along
// it).
struct Region {
  TopoDS_Shape shape;
  gp_Pln plane;
};

// Builds regions from curves. Each closed curve is one loop; open curves are joined end to end
// (within kTolerance) into loops, in any order and either direction; curves in no closed loop are
// ignored. Each loop gives one region. Regions come back largest area first (stable for equal
// areas). A region's normal is that of the first arc, circle or polyline of its loop (in the order
// of `curves`); for lines alone, the loop's plane normal turned so that its first non-zero
// component of (Z, Y, X) is positive. Raises "No closed loop" when no loop is found, "Invalid
// input" for a bad curve (validateCurve), a loop that is not planar or that crosses itself.
std::vector<Region> regionsFromCurves(const std::vector<Curve>& curves);

// Boolean operation codes, as the automation model numbers them (fixed: scripts pass the numbers).
enum class BooleanOperation { kUnion = 0, kIntersection = 1, kSubtraction = 2 };

// Maps an automation code 0, 1, 2 to an operation; anything else raises "Invalid input".
BooleanOperation booleanOperationFromCode(int code);

// Boolean of two coplanar regions; the result keeps `a`'s plane and normal and may be empty (area
// 0) or hold several faces. `b` may face the other way. Raises "Invalid input" when `b` lies in
// another plane, and "Modeling operation failed: region Boolean..." when Open CASCADE fails.
Region regionBoolean(const Region& a, const Region& b, BooleanOperation operation);

// ---------------------------------------------------------------------------------------------------------
// Solids. Results are solids, or compounds of solids when a region holds several faces.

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

// The hot path: Boolean of two solids with history off and inputs untouched, skipped when the
// bounding boxes do not meet (union gives a compound of both, subtraction `a` unchanged,
// intersection empty), and same-domain faces merged afterwards (the unmerged result is kept when
// the merged one is not valid). The result may be empty (volume 0). Raises "Modeling operation
// failed: solid Boolean..." when Open CASCADE fails or its result is not a valid shape.
TopoDS_Shape solidBoolean(const TopoDS_Shape& a, const TopoDS_Shape& b, BooleanOperation operation);

// The common volume of two solids, or none when they only touch or do not meet. Raises as
// solidBoolean.
std::optional<TopoDS_Shape> interference(const TopoDS_Shape& a, const TopoDS_Shape& b);

// ---------------------------------------------------------------------------------------------------------
// Transforms: rigid motions, applied in O(1) as locations (the geometry is not copied).

// A translation by `offset` (Move(from, to) is translation(to − from)).
gp_Trsf translation(const gp_Vec& offset);

// A rotation by `angle` about the axis from p1 to p2 (right-hand rule about p2 − p1). Raises
// "Invalid input" when p1 and p2 coincide within kTolerance or p2 − p1 is not finite.
gp_Trsf rotation(const gp_Pnt& p1, const gp_Pnt& p2, double angle);

// The shape, curve or region moved by `motion` on top of what it already has. A shape keeps one
// location whatever the number of motions. Raises "Invalid input" when the composed placement is
// not finite (moved past the range of doubles).
TopoDS_Shape transformed(const TopoDS_Shape& shape, const gp_Trsf& motion);
Curve transformed(const Curve& curve, const gp_Trsf& motion);
Region transformed(const Region& region, const gp_Trsf& motion);

// ---------------------------------------------------------------------------------------------------------
// Measurement. None of these raise for an empty or null shape.

// Sum of the volumes of the solids in `shape`; 0 when it holds none.
double volume(const TopoDS_Shape& shape);

// Sum of the areas of the faces in `shape`.
double area(const TopoDS_Shape& shape);

// An axis-aligned box, tight to the geometry (within 1e-6 for planes, cylinders and tori; not
// enlarged by tolerances). `empty` is true, and the corners are meaningless, when the shape holds
// no geometry.
struct BoundingBox {
  gp_Pnt min;
  gp_Pnt max;
  bool empty = true;
};
BoundingBox boundingBox(const TopoDS_Shape& shape);

// True when Open CASCADE's checker finds the shape valid; a null shape is not valid.
bool isValid(const TopoDS_Shape& shape);

// Number of distinct faces in `shape`.
int faceCount(const TopoDS_Shape& shape);

}  // namespace embedded_cad::kernel
