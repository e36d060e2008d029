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

std::optional<Region> subtract(const Region&, const Region&) { return std::nullopt; }

std::vector<Region> faces(const Region& region) { return {region}; }

}  // namespace embedded_cad::kernel::detail::plane
