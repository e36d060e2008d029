#include "embedded_cad/kernel/slabs.h"

#include <algorithm>
#include <cmath>

#include "embedded_cad/kernel/support.h"

// Cutting slabs in the plane: a slab less a slab, and the common part of two.

namespace embedded_cad::kernel::detail {

std::optional<SlabCut> cutSlab(const Slab& slab, const Slab& tool) {
  // Levels within the tolerance of the slab's are the slab's: no layer thinner than that.
  const double from = tool.bottom <= slab.bottom + kTolerance ? slab.bottom : tool.bottom;
  const double to = tool.top >= slab.top - kTolerance ? slab.top : tool.top;
  if (to - from <= kTolerance) return SlabCut{true, {}};

  const std::optional<plane::Region> rest = plane::subtract(slab.profile, tool.profile);
  if (!rest) return std::nullopt;
  const double before = plane::area(slab.profile);
  const double after = plane::area(*rest);
  const double slack = 1e-9 * std::max(1.0, before);
  if (!rest->loops.empty() && before - after <= 1e-12 * std::max(1.0, before))
    return SlabCut{true, {}};
  // What the plane subtraction gives must add up: no more than there was, no less than the tool
  // could take, and its faces all of it. Anything else goes the slower way.
  if (after > before + slack || after < before - plane::area(tool.profile) - slack) return std::nullopt;
  std::vector<plane::Region> faces = plane::faces(partWhereLoopsTouchThemselves(*rest));
  double facesArea = 0.0;
  for (const plane::Region& face : faces) facesArea += plane::area(face);
  if (std::abs(facesArea - after) > slack) return std::nullopt;

  SlabCut cut;
  std::vector<Slab>& slabs = cut.slabs;
  if (from > slab.bottom) slabs.push_back({slab.profile, slab.bottom, from});
  for (plane::Region& face : faces) slabs.push_back({std::move(face), from, to});
  if (to < slab.top) slabs.push_back({slab.profile, to, slab.top});
  return cut;
}

std::optional<std::vector<Slab>> slabCommon(const Slab& a, const Slab& b) {
  const double from = std::max(a.bottom, b.bottom);
  const double to = std::min(a.top, b.top);
  if (to - from <= kTolerance) return std::vector<Slab>{};
  const std::optional<plane::Region> inside = plane::intersect(a.profile, b.profile);
  if (!inside) return std::nullopt;
  // The common part can be no larger than either.
  const double common = plane::area(*inside);
  const double slack = 1e-9 * std::max(1.0, plane::area(a.profile));
  if (common > std::min(plane::area(a.profile), plane::area(b.profile)) + slack) return std::nullopt;
  std::vector<Slab> slabs;
  for (plane::Region& face : plane::faces(partWhereLoopsTouchThemselves(*inside))) slabs.push_back({std::move(face), from, to});
  return slabs;
}

}  // namespace embedded_cad::kernel::detail
