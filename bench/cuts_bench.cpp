// Successive slot cuts on a 100 x 60 x 20 stock: the kernel's solid Boolean (history off,
// bounding-box skip, same-domain merge) against plain BRepAlgoAPI_Cut with no merge, on the same
// tools, so the merge's gain is a ratio from one run. Each size runs once; counters report the mean
// and last cut times and the faces the workpiece ends with (the growth the merge is there to stop).

#include <benchmark/benchmark.h>

#include <BRepAlgoAPI_Cut.hxx>
#include <chrono>
#include <stdexcept>
#include <vector>

#include "embedded_cad/kernel/geometry.h"

namespace {

namespace kernel = embedded_cad::kernel;
using Clock = std::chrono::steady_clock;

// A slot 6 long and 3 wide (centre line (0,0)-(6,0), radius 1.5), from Z 21 down to the floor at
// Z 19.
TopoDS_Shape slotTool() {
  const kernel::Curve outline{
      kernel::PolylineCurve{
          {{0, -1.5}, {6, -1.5}, {6, 1.5}, {0, 1.5}, {0, -1.5}}, {0, 1, 0, 1}, 21.0},
      {}};
  return kernel::extrude(kernel::regionsFromCurves({outline}).front(), -2.0);
}

// `count` copies of the slot on a raster over the top: rows along X in steps of 2 (each cut
// overlapping the one before), rows 2 apart. Moves are XY only, so every floor stays at the
// bit-identical Z 19.
std::vector<TopoDS_Shape> rasterTools(int count) {
  const TopoDS_Shape tool = slotTool();
  std::vector<TopoDS_Shape> tools;
  double x = 5.0, y = 5.0;
  for (int i = 0; i < count; ++i) {
    tools.push_back(kernel::transformed(tool, kernel::translation(gp_Vec(x, y, 0.0))));
    x += 2.0;
    if (x > 88.0) {
      x = 5.0;
      y += 2.0;
    }
  }
  return tools;
}

TopoDS_Shape stock() { return kernel::box(gp_Pnt(50, 30, 10), 100, 60, 20); }

template <class Cut>
void runCuts(benchmark::State& state, Cut&& cut) {
  const auto tools = rasterTools(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    TopoDS_Shape work = stock();
    double lastCutMs = 0.0;
    const auto start = Clock::now();
    for (const TopoDS_Shape& tool : tools) {
      const auto before = Clock::now();
      work = cut(work, tool);
      lastCutMs = std::chrono::duration<double, std::milli>(Clock::now() - before).count();
    }
    const double totalMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    state.SetIterationTime(totalMs / 1000.0);
    state.counters["ms_per_cut"] = totalMs / static_cast<double>(tools.size());
    state.counters["last_cut_ms"] = lastCutMs;
    state.counters["faces"] = kernel::faceCount(work);
    state.counters["volume"] = kernel::volume(work);
  }
}

void BM_KernelSolidBooleanCuts(benchmark::State& state) {
  runCuts(state, [](const TopoDS_Shape& work, const TopoDS_Shape& tool) {
    return kernel::solidBoolean(work, tool, kernel::BooleanOperation::kSubtraction);
  });
}

void BM_PlainBRepAlgoCutNoMerge(benchmark::State& state) {
  runCuts(state, [](const TopoDS_Shape& work, const TopoDS_Shape& tool) {
    BRepAlgoAPI_Cut cut(work, tool);
    if (!cut.IsDone() || cut.HasErrors()) throw std::runtime_error("plain cut failed");
    return cut.Shape();
  });
}

BENCHMARK(BM_KernelSolidBooleanCuts)
    ->Arg(50)
    ->Arg(200)
    ->Arg(1000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
// 1000 plain cuts would take the better part of an hour; the ratio shows by 200.
BENCHMARK(BM_PlainBRepAlgoCutNoMerge)
    ->Arg(50)
    ->Arg(200)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
