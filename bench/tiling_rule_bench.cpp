// The split rule of tiled solids, measured: the first cuts of the published 4,000-segment job
// (jobs.h) straight on kernel solids, once per rule, so the rules compare within one run. Counters:
// median cut time over the first and the last 250 cuts, the mean, the tiles and faces at the end.
//
//   bin/zelmo_bench_tiling_rule [--cuts=N]   (default: all 4,000 cuts)

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/jobs.h"
#include "embedded_cad/kernel/geometry.h"

namespace {

namespace kernel = embedded_cad::kernel;
using Clock = std::chrono::steady_clock;

int cutCount = 4000;

TopoDS_Shape slot(const bench::Move& move) {
  const auto corners = bench::slotCorners(move);
  kernel::PolylineCurve outline{{}, {0, 1, 0, 1}, move.z};
  for (const auto& c : corners) outline.vertices.emplace_back(c[0], c[1]);
  return kernel::extrude(kernel::regionsFromCurves({kernel::Curve{outline, {}}}).front(),
                         bench::kToolLength);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

void cutWith(benchmark::State& state, kernel::Tiling tiling) {
  const bench::Job job = bench::publishedJob();
  const int cuts = std::min<int>(cutCount, static_cast<int>(job.moves.size()));
  for (auto _ : state) {
    const auto& s = job.stock;
    kernel::Solid work(kernel::box(gp_Pnt((s[0] + s[3]) / 2, (s[1] + s[4]) / 2, (s[2] + s[5]) / 2),
                                   s[3] - s[0], s[4] - s[1], s[5] - s[2]),
                       tiling);
    std::vector<double> ms;
    for (int i = 0; i < cuts; ++i) {
      const auto before = Clock::now();
      work = work.boolean(kernel::Solid(slot(job.moves[i]), tiling),
                          kernel::BooleanOperation::kSubtraction);
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
    }
    double total = 0.0;
    for (double m : ms) total += m;
    state.SetIterationTime(total / 1000.0);
    const int window = std::min(250, cuts);
    state.counters["first_med_ms"] = median({ms.begin(), ms.begin() + window});
    state.counters["last_med_ms"] = median({ms.end() - window, ms.end()});
    state.counters["mean_ms"] = total / cuts;
    state.counters["tiles"] = work.tileCount();
  }
}

// A split above `maxFaces` faces, or into cells of `cell` (the other 0).
kernel::Tiling rule(int maxFaces, double cell, bool parallel) {
  kernel::Tiling t = kernel::Tiling::standard();
  t.maxFaces = maxFaces;
  t.cellSize = cell;
  t.parallel = parallel;
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--cuts=", 7) == 0) cutCount = std::atoi(argv[i] + 7);
  }
  auto add = [](const std::string& name, kernel::Tiling tiling) {
    benchmark::RegisterBenchmark(name.c_str(),
                                 [tiling](benchmark::State& s) { cutWith(s, tiling); })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
  };
  add("Untiled", kernel::Tiling::off());
  for (int faces : {16, 20, 30, 40})
    add("FacesAbove" + std::to_string(faces), rule(faces, 0.0, false));
  for (double cell : {10.0, 20.0, 40.0})
    add("CellOf" + std::to_string(static_cast<int>(cell)) + "mm", rule(0, cell, false));
  add("FacesAbove20Parallel", rule(20, 0.0, true));
  add("CellOf10mmParallel", rule(0, 10.0, true));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
