#include "embedded_cad/kernel/regions.h"

#include <BRepAdaptor_Surface.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepGProp.hxx>
#include <BRepLib_FindSurface.hxx>
#include <GProp_GProps.hxx>
#include <Geom_Plane.hxx>
#include <BRepBuilderAPI_Copy.hxx>
#include <ShapeUpgrade_UnifySameDomain.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_MapOfShape.hxx>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <algorithm>
#include <gp_Ax3.hxx>
#include <optional>
#include <utility>

#include "embedded_cad/kernel/budgets.h"
#include "embedded_cad/kernel/curves.h"
#include "embedded_cad/kernel/flat_regions.h"
#include "embedded_cad/kernel/support.h"

namespace embedded_cad::kernel {
namespace detail {
namespace {

gp_Dir faceNormal(const TopoDS_Face& face) {
  BRepAdaptor_Surface surface(face, false);
  gp_Dir normal = surface.Plane().Axis().Direction();
  if (!surface.Plane().Direct()) normal.Reverse();
  if (face.Orientation() == TopAbs_REVERSED) normal.Reverse();
  return normal;
}

// A loop: the curves it runs through, in order, each forward or reversed.
struct LoopPiece {
  std::size_t curve = 0;
  bool reversed = false;
};

struct OpenCurve {
  std::size_t curve = 0;
  gp_Pnt start;
  gp_Pnt end;
};

// Depth-first search for a chain of unused open curves from `at` back to `origin`. Backtracks so a
// dangling curve met on the way does not hide a loop behind it; `budget` bounds the search on
// pathological input.
bool closeLoop(const std::vector<OpenCurve>& open, std::vector<bool>& used, const gp_Pnt& origin,
               const gp_Pnt& at, std::vector<LoopPiece>& chain, long& budget) {
  if (!chain.empty() && at.Distance(origin) <= kTolerance) return true;
  if (--budget < 0) return false;
  for (std::size_t j = 0; j < open.size(); ++j) {
    if (used[j]) continue;
    for (bool reversed : {false, true}) {
      const gp_Pnt& from = reversed ? open[j].end : open[j].start;
      const gp_Pnt& to = reversed ? open[j].start : open[j].end;
      if (from.Distance(at) > kTolerance) continue;
      used[j] = true;
      chain.push_back({open[j].curve, reversed});
      if (closeLoop(open, used, origin, to, chain, budget)) return true;
      chain.pop_back();
      used[j] = false;
    }
  }
  return false;
}

std::vector<std::vector<LoopPiece>> findLoops(const std::vector<Curve>& curves) {
  std::vector<std::vector<LoopPiece>> loops;
  std::vector<OpenCurve> open;
  for (std::size_t i = 0; i < curves.size(); ++i) {
    if (curveIsClosed(curves[i])) {
      loops.push_back({{i, false}});
    } else {
      open.push_back({i, curveStartPoint(curves[i]), curveEndPoint(curves[i])});
    }
  }
  std::vector<bool> used(open.size(), false);
  for (std::size_t i = 0; i < open.size(); ++i) {
    if (used[i]) continue;
    used[i] = true;
    std::vector<LoopPiece> chain{{open[i].curve, false}};
    long budget = 100000;
    // The search is exhaustive, so a curve that closes no loop from here is in none: it stays used.
    if (closeLoop(open, used, open[i].start, open[i].end, chain, budget))
      loops.push_back(std::move(chain));
  }
  return loops;
}

// The region normal of a loop: the first curve (in input order) that has a plane normal gives it;
// for lines alone, the loop plane's normal with its first non-zero (Z, Y, X) component made
// positive.
gp_Dir loopNormal(const std::vector<Curve>& curves, const std::vector<LoopPiece>& loop,
                  const gp_Dir& planeNormal) {
  std::optional<std::size_t> first;
  for (const LoopPiece& piece : loop) {
    if (curveNormal(curves[piece.curve]) && (!first || piece.curve < *first)) first = piece.curve;
  }
  if (first) {
    const gp_Dir normal = *curveNormal(curves[*first]);
    if (!normal.IsParallel(planeNormal, 1e-6)) invalidInput();
    return normal;
  }
  for (double component : {planeNormal.Z(), planeNormal.Y(), planeNormal.X()}) {
    if (std::abs(component) > 1e-12) return component > 0.0 ? planeNormal : planeNormal.Reversed();
  }
  return planeNormal;
}

// The loop's pieces in order, each running the way the loop goes.
std::vector<Segment> loopSegments(const std::vector<Curve>& curves, const std::vector<LoopPiece>& loop) {
  std::vector<Segment> segments;
  for (const LoopPiece& piece : loop) {
    std::vector<Segment> own = segmentsOf(curves[piece.curve]);
    if (piece.reversed) {
      std::reverse(own.begin(), own.end());
      for (Segment& s : own) s.reversed = !s.reversed;
    }
    segments.insert(segments.end(), own.begin(), own.end());
  }
  return segments;
}

// Whether the loop's region faces +Z when its plane is along XY: its first curve (in input order)
// with a normal of its own gives the normal, and a loop of lines faces +Z.
bool facesUp(const std::vector<Curve>& curves, const std::vector<LoopPiece>& loop) {
  std::optional<std::size_t> first;
  for (const LoopPiece& piece : loop) {
    if (curveNormal(curves[piece.curve]) && (!first || piece.curve < *first)) first = piece.curve;
  }
  return !first || curveNormal(curves[*first])->Z() > 0.5;
}

Region regionOfLoop(const std::vector<Curve>& curves, const std::vector<LoopPiece>& loop,
                    const std::vector<Segment>& segments) {
  const TopoDS_Wire wire = wireOf(segments, true);

  BRepLib_FindSurface find(wire, kTolerance, true);
  Handle(Geom_Plane) found = find.Found() ? Handle(Geom_Plane)::DownCast(find.Surface()) : nullptr;
  if (found.IsNull()) invalidInput();  // not planar, or degenerate
  gp_Pln foundPlane = found->Pln();
  foundPlane.Transform(find.Location().Transformation());
  const gp_Dir normal = loopNormal(curves, loop, foundPlane.Axis().Direction());
  const gp_Pln plane(gp_Ax3(foundPlane.Location(), normal));

  // Inside = true orients the wire to bound the finite side, whichever way the loop ran.
  BRepBuilderAPI_MakeFace make(plane, wire, true);
  if (!make.IsDone()) invalidInput();
  const TopoDS_Face face = make.Face();
  // The checker reports a wire that crosses itself; a zero-area loop is refused with it.
  if (!BRepCheck_Analyzer(face).IsValid() || faceArea(face) <= kTolerance * kTolerance)
    invalidInput();
  return {facesAlong(face, normal), plane};
}

bool coplanar(const gp_Pln& a, const gp_Pln& b) {
  return a.Axis().Direction().IsParallel(b.Axis().Direction(), kAngularTolerance) &&
         a.Distance(b.Location()) <= kTolerance;
}

}  // namespace

TopoDS_Shape faceOfLoop(const std::vector<Segment>& segments, const gp_Pln& plane) {
  BRepBuilderAPI_MakeFace make(plane, wireOf(segments, true), true);
  if (!make.IsDone()) invalidInput();
  return facesAlong(make.Face(), plane.Axis().Direction());
}

TopoDS_Shape facesAlong(const TopoDS_Shape& shape, const gp_Dir& normal) {
  std::vector<TopoDS_Face> faces;
  for (TopExp_Explorer it(shape, TopAbs_FACE); it.More(); it.Next()) {
    TopoDS_Face face = TopoDS::Face(it.Current());
    if (BRepAdaptor_Surface(face, false).GetType() != GeomAbs_Plane) {
      operationFailed("region", "a face is not planar");
    }
    if (faceNormal(face).Dot(normal) < 0.0) face.Reverse();
    faces.push_back(face);
  }
  if (faces.size() == 1) return faces.front();
  TopoDS_Compound compound = emptyCompound();
  BRep_Builder builder;
  for (const TopoDS_Face& face : faces) builder.Add(compound, face);
  return compound;
}

namespace {

// The merges running on their own threads, and their end.
std::mutex runningMutex;
std::condition_variable runningChanged;
int runningMerges = 0;

// The faces of every shape whose merge was given up. The merger spins for good on some cut
// results: a sliver face on the wall of a slot, along the line where an arc's revolved end touches
// that wall from inside (a compensated contour's tangent join). The tile keeps the sliver through
// its later cuts, and each of their merges spun again, a budget's wait and a core each; a shape
// still holding such a face is left unmerged at once.
std::mutex givenUpMutex;
TopTools_MapOfShape givenUpFaces;

}  // namespace

bool holdsFaceOfGivenUpMerge(const TopoDS_Shape& shape) {
  std::lock_guard<std::mutex> lock(givenUpMutex);
  if (givenUpFaces.IsEmpty()) return false;
  for (TopExp_Explorer it(shape, TopAbs_FACE); it.More(); it.Next())
    if (givenUpFaces.Contains(it.Current())) return true;
  return false;
}

void noteMergeGivenUp(const TopoDS_Shape& shape) {
  std::lock_guard<std::mutex> lock(givenUpMutex);
  for (TopExp_Explorer it(shape, TopAbs_FACE); it.More(); it.Next()) givenUpFaces.Add(it.Current());
}

bool mergesFinished(double seconds) {
  std::unique_lock<std::mutex> lock(runningMutex);
  return runningChanged.wait_for(lock, std::chrono::duration<double>(seconds), [] { return runningMerges == 0; });
}

TopoDS_Shape unified(const TopoDS_Shape& shape, double budget) {
  // The merger takes no progress range and on some cut results runs for minutes, so it runs on a
  // thread of its own, on a copy of the topology that shares nothing with the caller's shapes: past
  // its budget the caller goes on with the shape unmerged and the thread is left to finish alone.
  struct Job {
    TopoDS_Shape input, output;
    bool done = false, failed = false;
    std::mutex mutex;
    std::condition_variable finished;
  };
  if (holdsFaceOfGivenUpMerge(shape)) return shape;
  auto job = std::make_shared<Job>();
  job->input = BRepBuilderAPI_Copy(shape, /*copyGeom=*/true, /*copyMesh=*/false).Shape();
  {
    std::lock_guard<std::mutex> running(runningMutex);
    ++runningMerges;
  }
  std::thread([job] {
    TopoDS_Shape output;
    bool failed = false;
    try {
      OCC_CATCH_SIGNALS
      ShapeUpgrade_UnifySameDomain unify(job->input, true, true, false);
      unify.Build();
      output = unify.Shape();
    } catch (const Standard_Failure&) {
      failed = true;
    }
    {
      std::lock_guard<std::mutex> lock(job->mutex);
      job->output = output;
      job->failed = failed;
      job->done = true;
      job->finished.notify_all();
    }
    std::lock_guard<std::mutex> running(runningMutex);
    --runningMerges;
    runningChanged.notify_all();
  }).detach();
  std::unique_lock<std::mutex> lock(job->mutex);
  // No budget waits for nothing, not even a merge that happens to be done already.
  if (budget <= 0 ||
      !job->finished.wait_for(lock, std::chrono::duration<double>(budget), [&] { return job->done; })) {
    noteBudgetSpent();
    noteMergeGivenUp(shape);
    return shape;
  }
  if (job->failed) throw Standard_Failure("merging same-domain faces failed");
  return job->output;
}

TopoDS_Shape unified(const TopoDS_Shape& shape) { return unified(shape, kUnifyBudget); }

}  // namespace detail

bool backgroundMergesFinished(double seconds) { return detail::mergesFinished(seconds); }

namespace detail {

double faceArea(const TopoDS_Shape& shape) {
  GProp_GProps props;
  BRepGProp::SurfaceProperties(shape, props);
  return props.Mass();
}

}  // namespace detail

using namespace detail;

std::vector<Region> regionsFromCurves(const std::vector<Curve>& curves) {
  return protect("region", [&] {
    for (const Curve& curve : curves) validate(curve);
    const auto loops = findLoops(curves);
    if (loops.empty()) throw KernelError("No closed loop");
    std::vector<std::pair<double, Region>> regions;
    for (const auto& loop : loops) {
      const std::vector<Segment> segments = loopSegments(curves, loop);
      // A loop along XY is kept exactly, its face made when asked for; the general way judges the
      // rest (and the loops the exact way refuses: the checker has the last word on them).
      if (facesUp(curves, loop)) {
        if (std::shared_ptr<const FlatRegion> flat = flatRegionOf(segments)) {
          const double area = plane::area(flat->outline);
          regions.emplace_back(area, Region(std::move(flat)));
          continue;
        }
      }
      Region region = regionOfLoop(curves, loop, segments);
      regions.emplace_back(faceArea(region.shape()), std::move(region));
    }
    std::stable_sort(regions.begin(), regions.end(),
                     [](const auto& x, const auto& y) { return x.first > y.first; });
    std::vector<Region> result;
    for (auto& entry : regions) result.push_back(std::move(entry.second));
    return result;
  });
}

BooleanOperation booleanOperationFromCode(int code) {
  if (code < 0 || code > 2) invalidInput();
  return static_cast<BooleanOperation>(code);
}

Region regionBoolean(const Region& a, const Region& b, BooleanOperation operation) {
  return protect("region Boolean", [&] {
    if (!coplanar(a.plane(), b.plane())) invalidInput();
    // Two regions known exactly along XY: in the plane, when the result is one loop again (an
    // insert's outline and its corner circles, trimmed at the spindle axis).
    if (a.flat() && b.flat()) {
      const plane::Region& outlineA = a.flat()->outline;
      const plane::Region& outlineB = b.flat()->outline;
      const std::optional<plane::Region> result = operation == BooleanOperation::kUnion ? plane::unite(outlineA, outlineB)
                                                 : operation == BooleanOperation::kSubtraction
                                                     ? plane::subtract(outlineA, outlineB)
                                                     : plane::intersect(outlineA, outlineB);
      if (result && result->loops.size() == 1 && plane::area(*result) > kTolerance * kTolerance)
        return Region(flatRegionOf(*result, a.flat()->level));
    }
    const gp_Dir normal = a.plane().Axis().Direction();
    // The tool is turned to face the same way so the planar Boolean sees consistent faces.
    const TopoDS_Shape aShape = a.shape();
    const TopoDS_Shape tool =
        normal.Dot(b.plane().Axis().Direction()) < 0.0 ? b.shape().Reversed() : b.shape();
    const bool aHas = hasFaces(aShape);
    const bool bHas = hasFaces(tool);
    TopoDS_Shape result;
    if (!aHas || !bHas) {
      const bool keepA = operation != BooleanOperation::kIntersection && aHas;
      const bool takeB = operation == BooleanOperation::kUnion && bHas;
      result = keepA ? aShape : (takeB ? tool : TopoDS_Shape(emptyCompound()));
    } else {
      result = unified(plainBoolean("region Boolean", aShape, tool, bopOf(operation)));
    }
    return Region(facesAlong(result, normal), a.plane());
  });
}

double regionArea(const Region& region) {
  if (region.flat()) return plane::area(region.flat()->outline);
  return protect("region", [&] { return faceArea(regionShape(region)); });
}

TopoDS_Shape regionShape(const Region& region) {
  const TopoDS_Shape shape = protect("region", [&] { return region.shape(); });
  return shape.IsNull() ? TopoDS_Shape(emptyCompound()) : shape;
}

Region::Region(std::shared_ptr<const FlatRegion> flat)
    : plane_(gp_Pnt(0.0, 0.0, flat->level), gp::DZ()), flat_(std::move(flat)) {}

TopoDS_Shape Region::shape() const { return flat_ ? flat_->face() : shape_; }

}  // namespace embedded_cad::kernel
