#include "embedded_cad/kernel/revolutions.h"

#include <BRepPrimAPI_MakeRevol.hxx>
#include <gp.hxx>
#include <algorithm>
#include <cmath>

#include "embedded_cad/kernel/flat_regions.h"
#include "embedded_cad/kernel/plane_geometry.h"
#include "embedded_cad/kernel/slabs.h"
#include "embedded_cad/kernel/support.h"

namespace embedded_cad::kernel::detail {
namespace {

// The integral of -y²/2 dx along the edge: by Green's theorem, summed round a region's loops, its
// first moment about the X axis (the integral of y over its area).
double momentAlong(const plane::Edge& edge) {
  if (!edge.arc) {
    const plane::Point& a = edge.start;
    const plane::Point& b = edge.end;
    return -(b.x - a.x) * (a.y * a.y + a.y * b.y + b.y * b.y) / 6.0;
  }
  // x = cx + r cos t, y = cy + r sin t: the integrand is (r/2)(cy² sin t + 2 cy r sin² t + r² sin³ t).
  const plane::Curve arc = plane::curveOf(edge);
  const double r = arc.r, cy = arc.c.y;
  const auto antiderivative = [&](double t) {
    const double c = std::cos(t);
    return r / 2.0 * (-cy * cy * c + 2.0 * cy * r * (t / 2.0 - std::sin(2.0 * t) / 4.0) + r * r * (-c + c * c * c / 3.0));
  };
  return antiderivative(arc.theta0 + arc.dir() * arc.sweep) - antiderivative(arc.theta0);
}

// Ends within kTolerance of the axis put on it: an edge a hair off the axis would revolve into a
// tube of no thickness, which Open CASCADE cannot make; on it, an edge revolves into nothing.
plane::Region snappedToAxis(plane::Region region) {
  for (plane::Loop& loop : region.loops) {
    for (plane::Edge& edge : loop) {
      if (std::abs(edge.start.y) <= kTolerance) edge.start.y = 0.0;
      if (std::abs(edge.end.y) <= kTolerance) edge.end.y = 0.0;
    }
  }
  return region;
}

std::vector<Revolution> facesOf(const plane::Region& region) {
  std::vector<Revolution> pieces;
  for (plane::Region& face : plane::faces(partWhereLoopsTouchThemselves(snappedToAxis(region))))
    if (plane::area(face) > kTolerance * kTolerance) pieces.push_back({std::move(face)});
  return pieces;
}

}  // namespace

double volumeOf(const Revolution& revolution) {
  double moment = 0.0;
  for (const plane::Loop& loop : revolution.profile.loops)
    for (const plane::Edge& edge : loop) moment += momentAlong(edge);
  return kTwoPi * moment;
}

Bnd_Box revolutionBox(const Revolution& revolution) {
  const plane::Box flat = plane::bounds(revolution.profile);
  Bnd_Box box;
  if (!flat.empty) box.Update(flat.xMin, -flat.yMax, -flat.yMax, flat.xMax, flat.yMax, flat.yMax);
  return box;
}

TopoDS_Shape solidOf(const Revolution& revolution) {
  return sweptFace(
      revolution.profile, 0.0,
      [](const TopoDS_Face& face) {
        BRepPrimAPI_MakeRevol revol(face, gp::OX());
        if (!revol.IsDone()) operationFailed("revolution", "Open CASCADE could not revolve the profile");
        return revol.Shape();
      },
      volumeOf(revolution), "revolution");
}

std::optional<std::vector<Revolution>> revolutionsOf(const Region& region, const gp_Pnt& axisPoint,
                                                     const gp_Vec& axisDirection, double angle) {
  const std::shared_ptr<const FlatRegion>& flat = region.flat();
  if (!flat || std::abs(flat->level) > kTolerance) return std::nullopt;
  if (std::abs(axisPoint.Y()) > kTolerance || std::abs(axisPoint.Z()) > kTolerance) return std::nullopt;
  const double length = axisDirection.Magnitude();
  if (!(length > 0.0) || std::hypot(axisDirection.Y(), axisDirection.Z()) > kAngularTolerance * length)
    return std::nullopt;
  if (!std::isfinite(angle) || std::abs(angle) < kTwoPi - kFullTurnSlack) return std::nullopt;
  const plane::Box box = plane::bounds(flat->outline);
  if (box.empty || box.yMax <= 0.0) return std::nullopt;
  plane::Region profile = flat->outline;
  if (box.yMin < 0.0) {
    // As a revolution takes it: a rounding sliver across the axis is dropped, more is refused.
    const double size = std::max(box.xMax - box.xMin, box.yMax - box.yMin);
    if (std::min(-box.yMin, box.yMax) > kSliverFraction * size) return std::nullopt;
    plane::Box above = plane::grown(box, 1.0);
    above.yMin = 0.0;
    std::optional<plane::Region> clipped = plane::intersect(profile, plane::rectangle(above));
    if (!clipped) return std::nullopt;
    profile = std::move(*clipped);
  }
  std::vector<Revolution> pieces = facesOf(profile);
  if (pieces.empty()) return std::nullopt;
  return pieces;
}

Revolution shiftedAlongAxis(const Revolution& solid, double dx) {
  return {dx == 0.0 ? solid.profile : shifted(solid.profile, dx, 0.0)};
}

std::optional<RevolutionCut> cutRevolution(const Revolution& solid, const std::vector<Revolution>& tools) {
  plane::Region rest = solid.profile;
  bool changed = false;
  const plane::Box own = plane::bounds(solid.profile);
  for (const Revolution& tool : tools) {
    if (!plane::overlap(own, plane::bounds(tool.profile), kTolerance)) continue;
    std::optional<plane::Region> left = plane::subtract(rest, tool.profile);
    if (!left) return std::nullopt;
    rest = std::move(*left);
    changed = true;
  }
  RevolutionCut cut;
  if (!changed) {
    cut.unchanged = true;
    cut.pieces.push_back(solid);
    return cut;
  }
  cut.pieces = facesOf(rest);
  // A tool that only touched the profile gives it back as it was: keep the solid (and its made
  // shape) then.
  if (cut.pieces.size() == 1 && std::abs(plane::area(cut.pieces.front().profile) - plane::area(solid.profile)) <=
                                    1e-12 * std::max(1.0, plane::area(solid.profile))) {
    cut.unchanged = true;
    cut.pieces.front() = solid;
  }
  return cut;
}

std::optional<std::vector<Revolution>> revolutionCommon(const Revolution& solid, const std::vector<Revolution>& tools) {
  std::vector<Revolution> common;
  for (const Revolution& tool : tools) {
    std::optional<plane::Region> both = plane::intersect(solid.profile, tool.profile);
    if (!both) return std::nullopt;
    for (Revolution& piece : facesOf(*both)) common.push_back(std::move(piece));
  }
  return common;
}

}  // namespace embedded_cad::kernel::detail
