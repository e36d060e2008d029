// Temporary stand-in until the plane algebra lands: no subtraction (the caller cuts solids).
#include "embedded_cad/kernel/plane_regions.h"

#include <algorithm>
#include <cmath>

namespace embedded_cad::kernel::detail::plane {

double area(const Region& region) {
  double total = 0.0;
  for (const Loop& loop : region.loops)
    for (const Edge& e : loop) {
      total += (e.start.x * e.end.y - e.end.x * e.start.y) / 2.0;
      if (e.arc) {
        double a0 = std::atan2(e.start.y - e.centre.y, e.start.x - e.centre.x);
        double a1 = std::atan2(e.end.y - e.centre.y, e.end.x - e.centre.x);
        double t = e.counterClockwise ? a1 - a0 : a0 - a1;
        while (t <= 0) t += 2 * M_PI;
        if (!e.counterClockwise) t = -t;
        total += e.radius * e.radius * (t - std::sin(t)) / 2.0;
      }
    }
  return total;
}

Box bounds(const Region& region) {
  Box b;
  auto add = [&](double x, double y) {
    if (b.empty) { b = {false, x, y, x, y}; return; }
    b.xMin = std::min(b.xMin, x); b.yMin = std::min(b.yMin, y);
    b.xMax = std::max(b.xMax, x); b.yMax = std::max(b.yMax, y);
  };
  for (const Loop& loop : region.loops)
    for (const Edge& e : loop) {
      add(e.start.x, e.start.y);
      if (e.arc) { add(e.centre.x - e.radius, e.centre.y - e.radius); add(e.centre.x + e.radius, e.centre.y + e.radius); }
    }
  return b;
}

}  // namespace embedded_cad::kernel::detail::plane

// TEMPORARY: through Open CASCADE faces, to exercise the slabs until the plane algebra lands.
#include <BRepAlgoAPI_Cut.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <cstdlib>
#include "embedded_cad/kernel/slabs.h"
#include "embedded_cad/kernel/support.h"
namespace embedded_cad::kernel::detail::plane {
std::optional<Region> subtract(const Region& a, const Region& b) {
  if (std::getenv("NOPLANE")) return std::nullopt;
  TopoDS_Shape fa, fb;
  try { fa = solidOf(Slab{a, 0.0, 1.0}); fb = solidOf(Slab{b, -1.0, 2.0}); } catch (...) { return std::nullopt; }
  BRepAlgoAPI_Cut cut(fa, fb);
  if (!cut.IsDone()) return std::nullopt;
  TopoDS_Shape r = unified(cut.Shape());
  Region out;
  for (TopExp_Explorer it(r, TopAbs_SOLID); it.More(); it.Next()) {
    auto s = slabOf(it.Current());
    if (!s) return std::nullopt;
    for (auto& l : s->profile.loops) out.loops.push_back(l);
  }
  return out;
}
std::vector<Region> faces(const Region& region) {
  std::vector<Region> out;
  for (const Loop& l : region.loops) { double ar = area(Region{{l}}); if (ar > 0) out.push_back(Region{{l}}); }
  for (const Loop& l : region.loops) { double ar = area(Region{{l}}); if (ar < 0) { if (out.size() != 1) return {}; out[0].loops.push_back(l);} }
  return out;
}

}  // namespace embedded_cad::kernel::detail::plane
