#pragma once

// Helpers shared by the kernel's source files; private to the kernel (other layers include the
// public headers only). Open CASCADE signals become exceptions only in code compiled with
// OCC_CONVERT_SIGNALS, which the kernel's target alone defines, so `protect` lives here.

#include <BOPAlgo_Operation.hxx>
#include <Bnd_Box.hxx>
#include <BRep_Builder.hxx>
#include <Geom_Curve.hxx>
#include <Precision.hxx>
#include <Standard_ErrorHandler.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Wire.hxx>
#include <cmath>
#include <functional>
#include <gp_Dir.hxx>
#include <gp_Pnt.hxx>
#include <memory>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "embedded_cad/kernel/kernel_error.h"
#include "embedded_cad/kernel/types.h"

namespace embedded_cad::kernel::detail {

inline constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Parallel directions, for normals and planes.
inline constexpr double kAngularTolerance = 1e-9;
// Revolutions this close to a full turn are snapped to one: the sweep only closes at exactly 2π.
inline constexpr double kFullTurnSlack = 1e-3;
// A crossing of a revolution's axis no deeper than this fraction of the profile's size is a
// rounding sliver.
inline constexpr double kSliverFraction = 1e-5;
// Below this a common volume is a touching contact, not an interference.
inline constexpr double kVolumeEpsilon = 1e-9;

[[noreturn]] inline void invalidInput(const std::string& detail = {}) {
  throw KernelError(detail.empty() ? "Invalid input" : "Invalid input: " + detail);
}

[[noreturn]] inline void operationFailed(const char* what, const std::string& detail) {
  throw KernelError(std::string("Modeling operation failed: ") + what + ": " + detail);
}

// Every entry point goes through here: signal handlers installed, Open CASCADE faults and
// exceptions turned into KernelError by `guarded`.
template <class Operation>
auto protect(const char* what, Operation&& operation) -> decltype(operation()) {
  initialise();
  return guarded(what, [&]() -> decltype(operation()) {
    OCC_CATCH_SIGNALS
    return operation();
  });
}

// Shapes the kernel makes from checked input are valid by construction and not checked where they
// are made, except in the build that checks construction (the sanitizer build the tests run in),
// where a shape that fails is a fault of the kernel's, raised as one.
#ifdef ZELMO_CHECK_CONSTRUCTION
inline constexpr bool kCheckConstruction = true;
#else
inline constexpr bool kCheckConstruction = false;
#endif
inline void requireConstructed(bool valid, const char* what) {
  if (!valid) throw std::logic_error(std::string("the kernel made an invalid ") + what);
}

// A size Open CASCADE can model: it takes values from 2e100 on as infinite.
inline bool modelableSize(double size) {
  return std::isfinite(size) && size > 0.0 && size < Precision::Infinite();
}

// A height a region can be extruded by (either way): from kTolerance up to what Open CASCADE models.
inline bool extrudableHeight(double height) {
  return modelableSize(std::abs(height)) && std::abs(height) >= kTolerance;
}

inline bool finite(const gp_Pnt& p) {
  return std::isfinite(p.X()) && std::isfinite(p.Y()) && std::isfinite(p.Z());
}

// Raises "Invalid input" unless every number of `placement` is finite: a placement composed of finite
// motions can still overflow (two moves by 1e308).
void requireFinite(const gp_Trsf& placement);

inline TopoDS_Compound emptyCompound() {
  TopoDS_Compound compound;
  BRep_Builder().MakeCompound(compound);
  return compound;
}

inline TopoDS_Shape orEmpty(const TopoDS_Shape& shape) {
  return shape.IsNull() ? emptyCompound() : shape;
}

// A box of `shape` enlarged by its tolerances (not tight); void for an empty or null
// shape. For overlap tests.
Bnd_Box looseBox(const TopoDS_Shape& shape);
// The box of the geometry of `shape` alone, not enlarged by its tolerances.
Bnd_Box geometryBox(const TopoDS_Shape& shape);

// `box` as the kernel's BoundingBox: empty for a void box.
inline BoundingBox toBoundingBox(const Bnd_Box& box) {
  BoundingBox result;
  if (box.IsVoid()) return result;
  result.min = box.CornerMin();
  result.max = box.CornerMax();
  result.empty = false;
  return result;
}

inline bool hasFaces(const TopoDS_Shape& shape) {
  return !shape.IsNull() && TopExp_Explorer(shape, TopAbs_FACE).More();
}

// ---------------------------------------------------------------------------------------------------------
// Curves as pieces of Geom curves (curves.cpp).

struct Segment {
  Handle(Geom_Curve) curve;
  double first = 0.0;
  double last = 0.0;
  bool reversed = false;  // traversed from `last` to `first`

  gp_Pnt start() const { return curve->Value(reversed ? last : first); }
  gp_Pnt end() const { return curve->Value(reversed ? first : last); }
};

// The curve moved by `placement` (the same handle for the identity).
Handle(Geom_Curve) placed(const Handle(Geom_Curve) & curve, const gp_Trsf& placement);

// Checks the curve's data and placement; raises "Invalid input" (curves.h: validateCurve).
void validate(const Curve& curve);

// The curve's pieces in world coordinates, from its start to its end. Raises as validate.
std::vector<Segment> segmentsOf(const Curve& curve);

// One wire through the segments in order, with one shared vertex per junction so the wire is
// connected although neighbouring ends may differ by up to kTolerance.
TopoDS_Wire wireOf(const std::vector<Segment>& segments, bool closed);

// ---------------------------------------------------------------------------------------------------------
// Faces and Booleans (regions.cpp, booleans.cpp, checked_boolean.cpp).

// The faces of `shape` as a region shape facing `normal`: one face alone, else a compound (maybe
// empty). Raises when a face is not planar.
TopoDS_Shape facesAlong(const TopoDS_Shape& shape, const gp_Dir& normal);

// The face bounded by the closed loop `segments` in `plane`, facing the plane's normal. Raises
// "Invalid input" when Open CASCADE cannot make it; the face is not checked.
TopoDS_Shape faceOfLoop(const std::vector<Segment>& segments, const gp_Pln& plane);

// `shape` with its same-domain faces and edges merged (ShapeUpgrade_UnifySameDomain), or `shape`
// itself when that takes longer than `budget` seconds (budgets.h), and at once when it holds a face
// of a shape whose merge was given up so. Raises Standard_Failure when the merger fails.
TopoDS_Shape unified(const TopoDS_Shape& shape, double budget);
TopoDS_Shape unified(const TopoDS_Shape& shape);

// Whether `shape` holds a face of one whose merge `unified` gave up; and the faces of `shape` noted
// so (the pieces a tile so noted is split into hold its faces anew).
bool holdsFaceOfGivenUpMerge(const TopoDS_Shape& shape);
void noteMergeGivenUp(const TopoDS_Shape& shape);

// Waits up to `seconds` for the merges left running past their budget to end; whether none runs
// then. A process that ends while one runs ends under Open CASCADE's feet (its statics destroyed,
// the leak checker stopping a thread inside it), which can hang the exit.
bool mergesFinished(double seconds);

// Sum of the areas of the faces of `shape`.
double faceArea(const TopoDS_Shape& shape);

BOPAlgo_Operation bopOf(BooleanOperation operation);

// Runs one Open CASCADE Boolean, history off and inputs untouched. Raises "Modeling operation
// failed: <what>: ..." when it fails.
TopoDS_Shape plainBoolean(const char* what, const TopoDS_Shape& a, const TopoDS_Shape& b,
                          BOPAlgo_Operation operation);

// `result`, a Boolean of `operands`, with its tolerances bounded to 1e-3 on a copy (its unchanged
// edges are the operands') when it has a wider one and none of the operands has; none when the
// checker does not pass it so; else `result`. Where Open CASCADE cannot tell an intersection it
// widens the tolerances there until it can: two ramps' floors meeting at a shallow angle along the
// rim they share left an edge of 6 mm tolerance, valid to the checker, and the next cut near it
// (4 mm above) gave an invalid solid that gained volume; the tiles fused there widened it again,
// into a part that did not read back from STEP.
std::optional<TopoDS_Shape> withTolerancesBounded(const TopoDS_Shape& result, const std::vector<TopoDS_Shape>& operands);

// The Boolean of solids, history off and inputs untouched, same-domain faces merged when the merged
// result stays valid. Where a plane or cylinder of `a` lies within kTolerance of one of `b` but not
// within their own tolerances, it runs with a fuzzy value of 2.5 times the widest such gap (at
// least kTolerance; then twice that), taking a valid result that came without warnings; elsewhere
// it runs plain, and once more with kTolerance as fuzzy value when Open CASCADE fails, warns or
// gives no valid result (checked_boolean.cpp says why). `accept`, when given, is one more test
// every candidate result must pass: a cut's caller knows what a cut cannot give. Raises "Modeling
// operation failed: <what>: Open CASCADE could not compute it" or "...: the result is not valid"
// when no run gives a valid result.
using ResultCheck = std::function<bool(const TopoDS_Shape&)>;
TopoDS_Shape checkedBoolean(const char* what, const TopoDS_Shape& a, const TopoDS_Shape& b,
                            BOPAlgo_Operation operation, const ResultCheck& accept = {});

// `shape` with every face that is a circle revolved about an axis in its plane (off the circle)
// made an exact torus, the same surface that Open CASCADE keeps as a surface of revolution
// (revolved_tori.cpp). `shape` itself when there is none; inputs untouched.
TopoDS_Shape withExactTori(const TopoDS_Shape& shape);


// The last way of a Boolean that no exact way gets through: `tool` moved by kNudge along a fixed
// direction that lies in no plane of a face of `shapes` (so no face of the tool slides within a face
// it lay on), or none when neither of two such directions will do. nudgeBound is the volume such a
// move may change: the tool's area times the distance.
inline constexpr double kNudge = 1e-6;
std::optional<TopoDS_Shape> nudged(const TopoDS_Shape& tool, const std::vector<TopoDS_Shape>& shapes);
double nudgeBound(const TopoDS_Shape& tool);

// The volume of the solids of `shape` integrated about `centre` (kernel::volume integrates about the
// origin).
double volumeAbout(const TopoDS_Shape& shape, const gp_Pnt& centre);

// The widest tolerance of the edges of `shape` (at least Open CASCADE's own) whose boxes meet
// `within` (every edge for a void box).
double widestTolerance(const TopoDS_Shape& shape, const Bnd_Box& within = Bnd_Box());

// Whether every vertex of `shape` lies in `box`, give or take the vertex's tolerance.
bool verticesWithin(const TopoDS_Shape& shape, const Bnd_Box& box);

// Points `depth` in from a few points of each face of `solid`, and as far out, each kept only
// where it lies strictly inside (outside): a check of a cut needs points the tool surely covers and
// points beside them it surely does not. With a box given, only points in it are kept: a check that
// reads no point outside that box need not classify them (a long tool's faces mostly lie above
// the part).
struct Probes {
  std::vector<gp_Pnt> inside, outside;
};
Probes probesOf(const TopoDS_Shape& solid, double depth, const Bnd_Box& within = Bnd_Box());

// Whether `point` lies inside `solid`, farther than its tolerance from the boundary.
bool strictlyInside(const TopoDS_Shape& solid, const gp_Pnt& point);

// The same for many points of one solid: the classifier's search structure is made once.
class InsideTest {
 public:
  explicit InsideTest(const TopoDS_Shape& solid);
  ~InsideTest();
  InsideTest(InsideTest&&) noexcept;
  bool strictlyInside(const gp_Pnt& point);
  bool strictlyOutside(const gp_Pnt& point);

 private:
  struct Classifier;
  std::unique_ptr<Classifier> classifier_;
};

// Raises "Modeling operation failed: <what>: the result is not a valid solid" unless `shape` holds a
// solid and passes the checker.
void requireValidSolid(const char* what, const TopoDS_Shape& shape);

}  // namespace embedded_cad::kernel::detail
