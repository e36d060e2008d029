// One Open CASCADE Boolean whose result is checked, with a fuzzy value where faces of the operands
// lie a hair apart.
//
// Machining brings faces together all the time: a pass along the stock's surface, a second pass at
// the same depth, a facing pass at the top. Exactly coincident faces are fine. Faces a few times
// Open CASCADE's own tolerance (1e-7) apart, but within the drawing's (kTolerance), are not: 180°
// times 0.017453293 puts an arc's end 1.7e-7 off its line, and a revolved closing line 3.5e-7 off
// the stock's cylinder. Measured on OCCT 7.6.3, such gaps gave results that fail BRepCheck
// (intersecting wires, a shell of volume 0), valid solids that removed nothing or everything, with
// or without a warning, and an edge-edge intersection of two circles 3e-7 apart that never ended.
// A fuzzy value of 2.5 times the widest gap (at least kTolerance) made every such cut right, and
// the near faces one. A fuzzy value is not for every Boolean: it raises tolerances to about its
// size, and gaps from about 0.6 to 2 times it have the same trouble.

#include <BRepAlgoAPI_BooleanOperation.hxx>
#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_Copy.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <Geom_CylindricalSurface.hxx>
#include <Geom_Plane.hxx>
#include <ShapeFix_ShapeTolerance.hxx>
#include <TopoDS.hxx>
#include <gp_Cylinder.hxx>
#include <gp_Lin.hxx>
#include <optional>
#include <variant>
#include <vector>

#include "embedded_cad/kernel/budgets.h"
#include "embedded_cad/kernel/support.h"

namespace embedded_cad::kernel::detail {
namespace {

// ---------------------------------------------------------------------------------------------------------
// Faces a hair apart: planes and cylinders, the surfaces cuts put onto each other.

struct FaceSurface {
  TopoDS_Face face;
  std::variant<gp_Pln, gp_Cylinder> surface;
  double tolerance;
};

std::vector<FaceSurface> planesAndCylinders(const TopoDS_Shape& shape) {
  std::vector<FaceSurface> result;
  for (TopExp_Explorer it(shape, TopAbs_FACE); it.More(); it.Next()) {
    const TopoDS_Face& face = TopoDS::Face(it.Current());
    TopLoc_Location location;
    const Handle(Geom_Surface)& surface = BRep_Tool::Surface(face, location);
    const gp_Trsf placement = location.Transformation();
    const double tolerance = BRep_Tool::Tolerance(face);
    if (const auto plane = Handle(Geom_Plane)::DownCast(surface)) {
      result.push_back({face, plane->Pln().Transformed(placement), tolerance});
    } else if (const auto cylinder = Handle(Geom_CylindricalSurface)::DownCast(surface)) {
      result.push_back({face, cylinder->Cylinder().Transformed(placement), tolerance});
    }
  }
  return result;
}

// How far apart two surfaces of the same kind are when they are parallel (planes) or coaxial
// (cylinders), else none. Parallel within kAngularTolerance: 1e-9 tilts a face 1e-6 over 1,000.
std::optional<double> gapBetween(const gp_Pln& p, const gp_Pln& q) {
  if (!p.Axis().IsParallel(q.Axis(), kAngularTolerance)) return std::nullopt;
  return p.Distance(q.Location());
}

std::optional<double> gapBetween(const gp_Cylinder& c, const gp_Cylinder& d) {
  if (!c.Axis().IsParallel(d.Axis(), kAngularTolerance)) return std::nullopt;
  const double offset = gp_Lin(c.Axis()).Distance(d.Location());
  if (offset > kTolerance) return std::nullopt;
  return std::abs(c.Radius() - d.Radius()) + offset;
}

template <class A, class B>
std::optional<double> gapBetween(const A&, const B&) {
  return std::nullopt;
}

Bnd_Box faceBox(const TopoDS_Face& face) {
  Bnd_Box box;
  BRepBndLib::Add(face, box, false);
  box.Enlarge(kTolerance);
  return box;
}

// Where a face of `a` and one of `b` lie closer than the drawing's tolerance but further apart than
// their own tolerances, and their boxes meet: the widest such gap up to twice that tolerance (a
// fuzzy value must cover those too). None when no face pair is that close.
std::optional<double> widestHair(const TopoDS_Shape& a, const TopoDS_Shape& b) {
  const std::vector<FaceSurface> facesA = planesAndCylinders(a);
  if (facesA.empty()) return std::nullopt;
  const std::vector<FaceSurface> facesB = planesAndCylinders(b);
  bool near = false;
  double widest = 0.0;
  for (const FaceSurface& fa : facesA) {
    for (const FaceSurface& fb : facesB) {
      const std::optional<double> gap = std::visit(
          [](const auto& p, const auto& q) { return gapBetween(p, q); }, fa.surface, fb.surface);
      if (!gap || *gap > 2 * kTolerance || *gap <= std::max(fa.tolerance, fb.tolerance)) continue;
      if (*gap <= widest && (near || *gap > kTolerance)) continue;
      if (faceBox(fa.face).IsOut(faceBox(fb.face))) continue;
      near = near || *gap <= kTolerance;
      widest = std::max(widest, *gap);
    }
  }
  if (!near) return std::nullopt;
  return widest;
}

// ---------------------------------------------------------------------------------------------------------
// Runs and results.

// Open CASCADE widens a tolerance to millimetres where it cannot tell an intersection (support.h);
// the geometry there is as good as elsewhere, and the checker still passes the result with the
// tolerances brought back to this (1e-4 was too tight).
constexpr double kWidestGrownTolerance = 1e-3;

}  // namespace

std::optional<TopoDS_Shape> withTolerancesBounded(const TopoDS_Shape& result, const std::vector<TopoDS_Shape>& operands) {
  if (widestTolerance(result) <= kWidestGrownTolerance) return result;
  for (const TopoDS_Shape& operand : operands)
    if (widestTolerance(operand) > kWidestGrownTolerance) return result;
  TopoDS_Shape bounded = BRepBuilderAPI_Copy(result, /*copyGeom=*/false, /*copyMesh=*/false).Shape();
  ShapeFix_ShapeTolerance().LimitTolerance(bounded, Precision::Confusion(), kWidestGrownTolerance);
  if (!BRepCheck_Analyzer(bounded).IsValid()) return std::nullopt;
  return bounded;
}

namespace {

struct Run {
  std::optional<TopoDS_Shape> shape;  // none when Open CASCADE failed
  bool warned = false;
};

Run run(const TopoDS_Shape& a, const TopoDS_Shape& b, BOPAlgo_Operation operation, double fuzzy) {
  TopTools_ListOfShape arguments, tools;
  arguments.Append(a);
  tools.Append(b);
  BRepAlgoAPI_BooleanOperation bop;
  bop.SetArguments(arguments);
  bop.SetTools(tools);
  bop.SetOperation(operation);
  bop.SetToFillHistory(false);
  bop.SetNonDestructive(true);
  if (fuzzy > 0.0) bop.SetFuzzyValue(fuzzy);
  if (overBudget(kBooleanBudget, [&](const Message_ProgressRange& range) { bop.Build(range); }))
    return {std::nullopt, true};
  if (!bop.IsDone() || bop.HasErrors()) return {std::nullopt, true};
  // A result whose tolerances cannot be bounded is left as it came, for the checks and ways after.
  return {withTolerancesBounded(bop.Shape(), {a, b}).value_or(bop.Shape()), bop.HasWarnings()};
}

// The result with its same-domain faces merged, else as it came, whichever first passes the
// checker. The merger is sometimes wrong, hence the check.
std::optional<TopoDS_Shape> validResult(const TopoDS_Shape& raw, const ResultCheck& accept) {
  // What the caller refuses as it came it refuses merged (the merger keeps the geometry): merging
  // it first only spends time, half the run on a bull-nose pocket whose cuts went many ways.
  if (accept && !accept(raw)) return std::nullopt;
  TopoDS_Shape merged;
  try {
    merged = unified(raw);
  } catch (const Standard_Failure&) {
    // Seen on fused pieces whose merged faces lose a vertex; the unmerged result may still do.
  }
  const auto taken = [&](const TopoDS_Shape& shape) {
    return BRepCheck_Analyzer(shape).IsValid() && (!accept || accept(shape));
  };
  if (!merged.IsNull() && taken(merged)) return merged;
  if (taken(raw)) return raw;
  return std::nullopt;
}

[[noreturn]] void failed(const char* what, const Run& run) {
  if (!run.shape) operationFailed(what, "Open CASCADE could not compute it");
  operationFailed(what, "the result is not valid");
}

}  // namespace

TopoDS_Shape plainBoolean(const char* what, const TopoDS_Shape& a, const TopoDS_Shape& b,
                          BOPAlgo_Operation operation) {
  const Run plain = run(a, b, operation, 0.0);
  if (!plain.shape) operationFailed(what, "Open CASCADE could not compute it");
  return *plain.shape;
}

namespace {

TopoDS_Shape checkedOnce(const char* what, const TopoDS_Shape& a, const TopoDS_Shape& b,
                         BOPAlgo_Operation operation, const ResultCheck& accept) {
  if (const std::optional<double> hair = widestHair(a, b)) {
    // The plain Boolean may never return here, so it is not tried. A fuzzy value less than about
    // twice the gap still gave wrong solids (with a warning), hence 2.5 times, and twice that
    // once more.
    Run fuzzy;
    for (const double value : {2.5, 5.0}) {
      fuzzy = run(a, b, operation, std::max(kTolerance, value * *hair));
      if (!fuzzy.shape || fuzzy.warned) continue;
      if (const std::optional<TopoDS_Shape> result = validResult(*fuzzy.shape, accept)) return *result;
    }
    // Faces barely beyond Open CASCADE's own tolerance can be more than a fuzzy run merges cleanly
    // (a gap of 1.03e-7 in a corner tool's end cap); the plain run is then the last resort.
    const Run plain = run(a, b, operation, 0.0);
    if (plain.shape) {
      if (const std::optional<TopoDS_Shape> result = validResult(*plain.shape, accept)) return *result;
    }
    failed(what, fuzzy);
  }

  const Run plain = run(a, b, operation, 0.0);
  const std::optional<TopoDS_Shape> result = plain.shape ? validResult(*plain.shape, accept) : std::nullopt;
  if (result && !plain.warned) return *result;
  // Near coincidences of other surfaces show as a failure, an invalid result or a warning (which
  // came with every wrong valid result measured): once more with the fuzzy value, taken only when
  // it is valid and Open CASCADE has nothing to say about it. Faces that meet at a small angle can
  // lie a few kTolerance apart where they end, past what widestHair looks for: two chords of an
  // arc, sides 0.0016 rad apart and 4e-6 apart at the join, gave back the tile whole, unwarned,
  // at 1e-6 and right at 2.5e-6 to 5e-5; ten times covers such gaps 2.5 times, as above.
  for (const double value : {kTolerance, 10 * kTolerance}) {
    const Run fuzzy = run(a, b, operation, value);
    if (!fuzzy.shape || fuzzy.warned) continue;
    if (const std::optional<TopoDS_Shape> retried = validResult(*fuzzy.shape, accept)) {
      if (!result) noteRescue(Way::kFuzzy);
      return *retried;
    }
  }
  if (result) return *result;  // valid, only warned about
  failed(what, plain);
}

}  // namespace

TopoDS_Shape checkedBoolean(const char* what, const TopoDS_Shape& a, const TopoDS_Shape& b,
                            BOPAlgo_Operation operation, const ResultCheck& accept) {
  try {
    return checkedOnce(what, a, b, operation, accept);
  } catch (const KernelError&) {
    // Where a revolved band crosses a plane, the crossing of a surface of revolution is
    // approximated (to 5e-6) and the cut can fail; with the arcs made exact tori it goes through.
    // Tori are only the second try: made for every revolution, they failed other cuts (the
    // tangent revolved faces of a turned pawn).
    const TopoDS_Shape exactA = withExactTori(a);
    const TopoDS_Shape exactB = withExactTori(b);
    if ((exactA.IsSame(a) && exactB.IsSame(b)) || !BRepCheck_Analyzer(exactA).IsValid() ||
        !BRepCheck_Analyzer(exactB).IsValid())
      throw;
    const TopoDS_Shape result = checkedOnce(what, exactA, exactB, operation, accept);
    noteRescue(Way::kRebuilt);
    return result;
  }
}

}  // namespace embedded_cad::kernel::detail
