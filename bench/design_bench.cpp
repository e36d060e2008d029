// A part against its design on a ladder of pocketed plates (n x n pockets 24 x 16 x 4 with corners
// rounded 3, in a plate 36 n x 32 n x 15), the part's first pocket 0.5 mm deeper than the design's:
// one gouge, no excess beyond slivers. The comparison as zelmo makes it (both differences from one
// intersection, split into pieces, each piece's depth sampled) beside the kernel's two solid
// Booleans on the same shapes, so what the shared intersection saves and the pieces cost is a ratio
// from one run.

#include <benchmark/benchmark.h>

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <gp_Ax2.hxx>
#include <utility>

#include "embedded_cad/kernel/booleans.h"
#include "embedded_cad/kernel/deviation.h"

namespace {

namespace kernel = embedded_cad::kernel;

TopoDS_Shape box(double x0, double y0, double z0, double x1, double y1, double z1) {
  return BRepPrimAPI_MakeBox(gp_Pnt(x0, y0, z0), gp_Pnt(x1, y1, z1)).Shape();
}

TopoDS_Shape pocket(double x, double y, double depth) {
  constexpr double r = 3, w = 24, h = 16;
  TopoDS_Shape shape = BRepAlgoAPI_Fuse(box(x + r, y, -depth, x + w - r, y + h, 0), box(x, y + r, -depth, x + w, y + h - r, 0)).Shape();
  for (const auto& [cx, cy] : {std::pair{x + r, y + r}, {x + w - r, y + r}, {x + w - r, y + h - r}, {x + r, y + h - r}})
    shape = BRepAlgoAPI_Fuse(shape, BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(cx, cy, -depth), gp::DZ()), r, depth).Shape()).Shape();
  return shape;
}

// The plate with its pockets; the first one `extra` deeper.
TopoDS_Shape plate(int n, double extra) {
  TopoDS_Shape shape = box(0, 0, -15, 36.0 * n, 32.0 * n, 0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      shape = BRepAlgoAPI_Cut(shape, pocket(6 + 36.0 * i, 8 + 32.0 * j, 4 + (i == 0 && j == 0 ? extra : 0))).Shape();
  return shape;
}

void Comparison(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const TopoDS_Shape design = plate(n, 0), part = plate(n, 0.5);
  std::size_t pieces = 0;
  for (auto _ : state) {
    const kernel::Deviation found = kernel::deviationPieces(design, part);
    pieces = found.gouges.size() + found.excesses.size();
    benchmark::DoNotOptimize(pieces);
  }
  state.counters["pieces"] = static_cast<double>(pieces);
}

// The plain way: the kernel's solid Boolean each way, as any other cut, no pieces split or measured.
void TwoKernelBooleans(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const TopoDS_Shape design = plate(n, 0), part = plate(n, 0.5);
  for (auto _ : state) {
    benchmark::DoNotOptimize(kernel::solidBoolean(design, part, kernel::BooleanOperation::kSubtraction));
    benchmark::DoNotOptimize(kernel::solidBoolean(part, design, kernel::BooleanOperation::kSubtraction));
  }
}

BENCHMARK(Comparison)->Arg(1)->Arg(2)->Arg(4)->Arg(6)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(TwoKernelBooleans)->Arg(1)->Arg(2)->Arg(4)->Arg(6)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
