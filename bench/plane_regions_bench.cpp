// The first N moves of the published pocketing job cut from a slab's plane region, one exact region
// difference per move, against the kernel's solid Boolean cutting each move's slot prism from the
// block, on the same moves, so the gain is a ratio from one run. Counters: the mean time a cut, the
// edges (or faces) the workpiece ends with, and its area (or volume) against the hand figure.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "bench/jobs.h"
#include "embedded_cad/kernel/geometry.h"
#include "embedded_cad/kernel/plane_regions.h"

namespace {

namespace kernel = embedded_cad::kernel;
namespace plane = embedded_cad::kernel::detail::plane;
using Clock = std::chrono::steady_clock;

std::vector<bench::Move> firstMoves(std::size_t count) {
  std::vector<bench::Move> moves = bench::publishedJob().moves;
  moves.resize(std::min(count, moves.size()));
  return moves;
}

plane::Edge segment(plane::Point start, plane::Point end) {
  plane::Edge edge;
  edge.start = start;
  edge.end = end;
  return edge;
}

// The slot a move sweeps: flank, half circle round its end, flank, half circle round its start.
plane::Region slotRegion(const bench::Move& m) {
  const auto c = bench::slotCorners(m);
  const auto point = [&](int i) { return plane::Point{c[i][0], c[i][1]}; };
  plane::Loop loop{segment(point(0), point(1)), segment(point(1), point(2)),
                   segment(point(2), point(3)), segment(point(3), point(4))};
  for (int i : {1, 3}) {
    loop[i].arc = true;
    loop[i].centre = i == 1 ? plane::Point{m.x1, m.y1} : plane::Point{m.x0, m.y0};
    loop[i].radius = bench::kToolRadius;
  }
  return {{loop}};
}

void BM_PlaneRegionCuts(benchmark::State& state) {
  const auto moves = firstMoves(static_cast<std::size_t>(state.range(0)));
  std::vector<plane::Region> slots;
  for (const bench::Move& m : moves) slots.push_back(slotRegion(m));
  for (auto _ : state) {
    plane::Region work{{{segment({0, 0}, {200, 0}), segment({200, 0}, {200, 100}),
                         segment({200, 100}, {0, 100}), segment({0, 100}, {0, 0})}}};
    std::size_t mostEdges = 0;
    const auto start = Clock::now();
    for (const plane::Region& slot : slots) {
      std::optional<plane::Region> next = plane::subtract(work, slot);
      if (!next) throw std::runtime_error("a plane region cut failed");
      work = std::move(*next);
      std::size_t edges = 0;
      for (const plane::Loop& loop : work.loops) edges += loop.size();
      mostEdges = std::max(mostEdges, edges);
    }
    const double totalUs = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    state.SetIterationTime(totalUs / 1e6);
    state.counters["us_per_cut"] = totalUs / static_cast<double>(slots.size());
    state.counters["most_edges"] = static_cast<double>(mostEdges);
    state.counters["area"] = plane::area(work);
    if (slots.size() == bench::publishedJob().moves.size()) {
      state.counters["area_minus_hand_figure"] =
          plane::area(work) - (200.0 * 100.0 - bench::publishedJob().removed / 5.0);
    }
  }
}

// The workpiece after the first N moves split into 10 mm tiles by intersection, as a slab's region
// is split by rectangles: the mean time a tile, and the tiles' area against the workpiece's.
void BM_PlaneRegionTiles(benchmark::State& state) {
  plane::Region work = plane::rectangle({false, 0, 0, 200, 100});
  for (const bench::Move& m : firstMoves(static_cast<std::size_t>(state.range(0)))) {
    work = plane::subtract(work, slotRegion(m)).value();
  }
  for (auto _ : state) {
    double tiled = 0.0;
    const auto start = Clock::now();
    for (double x = 0; x < 200; x += 10) {
      for (double y = 0; y < 100; y += 10) {
        const std::optional<plane::Region> tile =
            plane::intersect(work, plane::rectangle({false, x, y, x + 10, y + 10}));
        if (!tile) throw std::runtime_error("a plane region tile failed");
        tiled += plane::area(*tile);
      }
    }
    const double totalUs = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    state.SetIterationTime(totalUs / 1e6);
    state.counters["us_per_tile"] = totalUs / 200.0;
    state.counters["tiles_minus_work_area"] = tiled - plane::area(work);
  }
}

void BM_KernelSolidBooleanCuts(benchmark::State& state) {
  const auto moves = firstMoves(static_cast<std::size_t>(state.range(0)));
  std::vector<TopoDS_Shape> tools;
  for (const bench::Move& m : moves) {
    const auto c = bench::slotCorners(m);
    const kernel::Curve outline{kernel::PolylineCurve{{{c[0][0], c[0][1]},
                                                       {c[1][0], c[1][1]},
                                                       {c[2][0], c[2][1]},
                                                       {c[3][0], c[3][1]},
                                                       {c[4][0], c[4][1]}},
                                                      {0, 1, 0, 1},
                                                      -5.0},
                                {}};
    tools.push_back(kernel::extrude(kernel::regionsFromCurves({outline}).front(), 10.0));
  }
  for (auto _ : state) {
    TopoDS_Shape work = kernel::box(gp_Pnt(100, 50, -10), 200, 100, 20);
    const auto start = Clock::now();
    for (const TopoDS_Shape& tool : tools) {
      work = kernel::solidBoolean(work, tool, kernel::BooleanOperation::kSubtraction);
    }
    const double totalUs = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    state.SetIterationTime(totalUs / 1e6);
    state.counters["us_per_cut"] = totalUs / static_cast<double>(tools.size());
    state.counters["faces"] = kernel::faceCount(work);
    state.counters["volume"] = kernel::volume(work);
  }
}

BENCHMARK(BM_PlaneRegionCuts)
    ->Arg(50)
    ->Arg(200)
    ->Arg(1000)
    ->Arg(4000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaneRegionTiles)->Arg(200)->Arg(4000)->UseManualTime()->Unit(benchmark::kMillisecond);
// The solid path takes seconds by 1000 moves; the ratio shows by 200.
BENCHMARK(BM_KernelSolidBooleanCuts)
    ->Arg(50)
    ->Arg(200)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
