// The check of one ball-nose cut of a tile (cut_check.h), as checkedBoolean asks it: about the
// result as Open CASCADE gave it and about the result merged. The kernel's check keeps what the
// tile held between the two and asks it first; beside it the same test on the same points asked
// afresh each time, the result first. The two run alternately on the same shapes, so the gain is
// the ratio `afresh_over_kept` from one run.

#include <benchmark/benchmark.h>

#include <BRepAlgoAPI_Cut.hxx>
#include <TopExp_Explorer.hxx>
#include <chrono>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "embedded_cad/kernel/cut_check.h"
#include "embedded_cad/kernel/geometry.h"

namespace {

namespace kernel = embedded_cad::kernel;
namespace detail = embedded_cad::kernel::detail;
using Clock = std::chrono::steady_clock;

constexpr double kBall = 5.0;  // a 10 mm ball nose

// The solid the ball sweeps with its centre going from `a` to `b`: a capsule, half a stadium
// revolved about the move.
TopoDS_Shape capsule(const gp_Pnt& a, const gp_Pnt& b) {
  const double length = a.Distance(b), r = kBall, quarter = std::tan(std::numbers::pi / 8);
  const kernel::Curve half{kernel::PolylineCurve{{{-r, 0}, {length + r, 0}, {length, r}, {0, r}, {-r, 0}},
                                                 {0, quarter, 0, quarter},
                                                 0.0},
                           {}};
  const TopoDS_Shape along = kernel::revolve(kernel::regionsFromCurves({half}).front(), gp_Pnt(0, 0, 0),
                                             gp_Vec(1, 0, 0), 2 * std::numbers::pi);
  // Turned from +X onto the move, then moved to `a`.
  const gp_Vec d(a, b);
  gp_Trsf onto;
  const gp_Vec normal = gp_Vec(1, 0, 0).Crossed(d);
  if (normal.Magnitude() > 1e-12 * length)
    onto.SetRotation(gp_Ax1(gp_Pnt(0, 0, 0), gp_Dir(normal)), gp_Vec(1, 0, 0).Angle(d));
  return kernel::transformed(kernel::transformed(along, onto), kernel::translation(gp_Vec(gp_Pnt(0, 0, 0), a)));
}

// A 20 x 20 x 10 tile with three overlapping passes of a raster along X, 2 apart, their tips 3 deep.
TopoDS_Shape passedTile() {
  TopoDS_Shape tile = kernel::box(gp_Pnt(10, 10, -5), 20, 20, 10);
  for (const double y : {6.0, 8.0, 10.0})
    tile = kernel::solidBoolean(tile, capsule(gp_Pnt(-8, y, 2), gp_Pnt(28, y, 2)), kernel::BooleanOperation::kSubtraction);
  return tile;
}

std::vector<TopoDS_Shape> solidsOf(const TopoDS_Shape& shape) {
  std::vector<TopoDS_Shape> solids;
  for (TopExp_Explorer it(shape, TopAbs_SOLID); it.More(); it.Next()) solids.push_back(it.Current());
  return solids;
}

// The same test with nothing kept and the result asked first: where a point of the tool's inside
// is not in the result, the tile is never asked about it, but every result asks the tile again.
bool plausibleAfresh(const detail::CutCheck& check, const TopoDS_Shape& tile, const Bnd_Box& from,
                     const std::vector<TopoDS_Shape>& after) {
  for (const TopoDS_Shape& piece : after)
    if (kernel::volume(piece) < -detail::kVolumeEpsilon || !detail::verticesWithin(piece, from)) return false;
  detail::InsideTest before(tile);
  std::vector<detail::InsideTest> tests;
  for (const TopoDS_Shape& piece : after) tests.emplace_back(piece);
  const auto inAfter = [&](const gp_Pnt& p) {
    for (detail::InsideTest& test : tests)
      if (test.strictlyInside(p)) return true;
    return false;
  };
  const auto outOfAll = [&](const gp_Pnt& p) {
    for (detail::InsideTest& test : tests)
      if (!test.strictlyOutside(p)) return false;
    return true;
  };
  for (const gp_Pnt& p : check.probes().inside)
    if (!from.IsOut(p) && inAfter(p) && before.strictlyInside(p)) return false;
  for (const gp_Pnt& p : check.probes().outside)
    if (!from.IsOut(p) && before.strictlyInside(p) && outOfAll(p)) return false;
  return true;
}

void BM_BallCutCheck(benchmark::State& state) {
  const TopoDS_Shape tile = passedTile();
  // The raster's next pass, 2 beside the last, falling from a tip 2 deep to 4 deep: most of the
  // ball runs through the air the passes before took.
  const TopoDS_Shape tool = capsule(gp_Pnt(-8, 12, 3), gp_Pnt(28, 12, 1));
  const std::vector<TopoDS_Shape> raw = solidsOf(BRepAlgoAPI_Cut(tile, tool).Shape());
  std::vector<TopoDS_Shape> merged;
  for (const TopoDS_Shape& piece : raw) merged.push_back(detail::unified(piece));
  const Bnd_Box box = detail::looseBox(tile);
  Bnd_Box where = box;
  where.Enlarge(1.0);
  const detail::CutCheck check(tool, where);
  double keptMs = 0, afreshMs = 0;
  int rounds = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    detail::CutCheck::Before before(check, {tile}, box);
    const bool kept = check.plausible(before, raw) && check.plausible(before, merged);
    keptMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    start = Clock::now();
    const bool afresh = plausibleAfresh(check, tile, box, raw) && plausibleAfresh(check, tile, box, merged);
    afreshMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!kept || !afresh) {
      state.SkipWithError("the check refused the right cut");
      break;
    }
    ++rounds;
  }
  state.counters["tile_faces"] = kernel::faceCount(tile);
  state.counters["kept_ms"] = rounds ? keptMs / rounds : 0;
  state.counters["afresh_ms"] = rounds ? afreshMs / rounds : 0;
  state.counters["afresh_over_kept"] = keptMs > 0 ? afreshMs / keptMs : 0;
}

BENCHMARK(BM_BallCutCheck)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
