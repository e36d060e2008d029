#include "embedded_cad/kernel/flat_regions.h"

#include <Geom_Circle.hxx>
#include <Geom_Line.hxx>
#include <algorithm>
#include <cmath>
#include <optional>

#include "embedded_cad/kernel/measures.h"
#include "embedded_cad/kernel/plane_geometry.h"
#include "embedded_cad/kernel/placements.h"
#include "embedded_cad/kernel/slabs.h"

namespace embedded_cad::kernel::detail {
namespace {

using plane::Point;

// Edges closer than this at an end of one count as touching (simpleLoop is conservative: a loop it
// refuses is made the general way, which judges it exactly).
constexpr double kTouch = 4.0 * kTolerance;
// Radians between the two edges leaving a vertex, below which the loop is not taken as simple.
constexpr double kSharpestSpike = 0.05;

// Whether two edges that share no vertex meet: a crossing or tangency, or an end of one on the
// other (which also finds edges that run along each other).
bool touch(const plane::Curve& a, const plane::Curve& b) {
  plane::Meeting found[2];
  if (plane::meetings(a, b, found) > 0) return true;
  return a.distanceTo(b.s) <= kTouch || a.distanceTo(b.e) <= kTouch || b.distanceTo(a.s) <= kTouch ||
         b.distanceTo(a.e) <= kTouch;
}

// Whether `a`, ending at the vertex where `b` starts, meets `b` anywhere else, or leaves the vertex
// so close to it that they run within the checker's tolerance of each other over a stretch, where
// curvature decides whether they cross. Where curves are tangent at the vertex, rounding puts a
// second meeting within about sqrt(2 r kTouch) of it: that stretch is the vertex.
// In a loop of two edges, `b` also ends where `a` starts (`bothEnds`): a meeting there is a vertex
// too.
bool meetBesides(const plane::Curve& a, const plane::Curve& b, bool bothEnds) {
  const Point back = -1.0 * plane::endTangent(a), out = plane::startTangent(b);
  if (std::atan2(std::abs(plane::cross(back, out)), plane::dot(back, out)) < kSharpestSpike) return true;
  const double radius = std::max(a.arc ? a.r : 0.0, b.arc ? b.r : 0.0);
  const double vertex = std::max(10.0 * kTouch, std::sqrt(2.0 * radius * kTouch));
  plane::Meeting found[2];
  const int count = plane::meetings(a, b, found);
  for (int k = 0; k < count; ++k)
    if (plane::distance(found[k].p, a.e) > vertex && !(bothEnds && plane::distance(found[k].p, a.s) <= vertex))
      return true;
  return false;
}

plane::Edge planeEdge(Point start, Point end) {
  plane::Edge edge;
  edge.start = start;
  edge.end = end;
  return edge;
}

plane::Edge planeArc(Point start, Point end, Point centre, double radius, bool counterClockwise) {
  plane::Edge edge = planeEdge(start, end);
  edge.arc = true;
  edge.centre = centre;
  edge.radius = radius;
  edge.counterClockwise = counterClockwise;
  return edge;
}

Point flat(const gp_Pnt& p) { return {p.X(), p.Y()}; }

// The loop's pieces as plane edges at one level; none for a piece that is not a line or an arc
// about an axis along Z, or that leaves the level.
std::optional<plane::Loop> loopOf(const std::vector<Segment>& segments, double& level) {
  plane::Loop loop;
  level = segments.front().start().Z();
  const auto atLevel = [&](const gp_Pnt& p) { return std::abs(p.Z() - level) <= kTolerance; };
  for (const Segment& segment : segments) {
    const gp_Pnt from = segment.start(), to = segment.end();
    if (!atLevel(from) || !atLevel(to)) return std::nullopt;
    if (segment.curve->IsKind(STANDARD_TYPE(Geom_Line))) {
      loop.push_back(planeEdge(flat(from), flat(to)));
      continue;
    }
    const Handle(Geom_Circle) circle = Handle(Geom_Circle)::DownCast(segment.curve);
    if (circle.IsNull()) return std::nullopt;
    const gp_Dir axis = circle->Axis().Direction();
    if (!axis.IsParallel(gp::DZ(), kAngularTolerance) || !atLevel(circle->Location())) return std::nullopt;
    // Parameters grow counterclockwise about the circle's axis.
    const bool counterClockwise = (axis.Z() > 0.0) != segment.reversed;
    const Point centre = flat(circle->Location());
    const double radius = circle->Radius();
    if (segment.last - segment.first >= kTwoPi - 1e-9) {
      // A whole circle is two half arcs: an arc edge turns less than a full turn.
      const Point middle = flat(circle->Value((segment.first + segment.last) / 2.0));
      loop.push_back(planeArc(flat(from), middle, centre, radius, counterClockwise));
      loop.push_back(planeArc(middle, flat(to), centre, radius, counterClockwise));
    } else {
      loop.push_back(planeArc(flat(from), flat(to), centre, radius, counterClockwise));
    }
  }
  // Ends that meet within the tolerance are made one point, as the face's shared vertices make them.
  for (std::size_t i = 0; i < loop.size(); ++i) {
    plane::Edge& next = loop[(i + 1) % loop.size()];
    if (plane::distance(loop[i].end, next.start) > kTolerance) return std::nullopt;
    next.start = loop[i].end;
  }
  return loop;
}

}  // namespace

plane::Loop reversedLoop(const plane::Loop& loop) {
  plane::Loop result(loop.rbegin(), loop.rend());
  for (plane::Edge& edge : result) {
    std::swap(edge.start, edge.end);
    edge.counterClockwise = !edge.counterClockwise;
  }
  return result;
}

plane::Region shifted(const plane::Region& region, double dx, double dy) {
  plane::Region moved = region;
  const auto shift = [&](Point& p) { p = {p.x + dx, p.y + dy}; };
  for (plane::Loop& loop : moved.loops) {
    for (plane::Edge& edge : loop) {
      shift(edge.start);
      shift(edge.end);
      shift(edge.centre);
    }
  }
  return moved;
}

bool simpleLoop(const plane::Loop& loop) {
  const std::size_t n = loop.size();
  if (n < 2) return false;
  std::vector<plane::Curve> curves;
  std::vector<plane::Box> boxes;
  for (const plane::Edge& edge : loop) {
    if (!edge.arc && plane::distance(edge.start, edge.end) <= kTolerance) return false;
    curves.push_back(plane::curveOf(edge));
    boxes.push_back(plane::boxOf(curves.back()));
  }
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      if (!plane::overlap(boxes[i], boxes[j], kTouch)) continue;
      const bool next = j == i + 1, wraps = i == 0 && j == n - 1;
      if (!next && !wraps && touch(curves[i], curves[j])) return false;
      // Neighbours share a vertex (the two edges of a two-edge loop share both).
      if (next && meetBesides(curves[i], curves[j], n == 2)) return false;
      if (wraps && meetBesides(curves[j], curves[i], n == 2)) return false;
    }
  }
  return true;
}

TopoDS_Shape FlatRegion::face() const {
  std::call_once(made_, [this] {
    if (segments.empty()) {
      // The outline moves with the region: it is where the face goes.
      face_ = planeFaceOf(outline, level, "region");
      return;
    }
    const gp_Pln plane(segments.front().start(), gp::DZ());
    const TopoDS_Shape made = faceOfLoop(segments, plane);
    face_ = placement.Form() == gp_Identity ? made : transformed(made, placement);
  });
  return face_;
}

std::shared_ptr<const FlatRegion> flatRegionOf(const std::vector<Segment>& segments) {
  if (segments.empty()) return nullptr;
  double level = 0.0;
  std::optional<plane::Loop> loop = loopOf(segments, level);
  if (!loop || !simpleLoop(*loop)) return nullptr;
  double area = plane::area(plane::Region{{*loop}});
  if (area < 0.0) {
    *loop = reversedLoop(*loop);
    area = -area;
  }
  if (area <= kTolerance * kTolerance) return nullptr;
  auto region = std::make_shared<FlatRegion>();
  region->outline.loops.push_back(std::move(*loop));
  region->level = level;
  region->segments = segments;
  if constexpr (kCheckConstruction) {
    const TopoDS_Shape face = region->face();
    requireConstructed(isValid(face) && std::abs(faceArea(face) - area) <= 1e-6 * std::max(1.0, area), "region");
  }
  return region;
}

std::shared_ptr<const FlatRegion> flatRegionOf(plane::Region outline, double level) {
  auto region = std::make_shared<FlatRegion>();
  region->outline = std::move(outline);
  region->level = level;
  return region;
}

std::shared_ptr<const FlatRegion> translated(const FlatRegion& region, const gp_Vec& offset) {
  auto moved = std::make_shared<FlatRegion>();
  moved->outline = shifted(region.outline, offset.X(), offset.Y());
  moved->level = region.level + offset.Z();
  moved->segments = region.segments;
  gp_Trsf shift;
  shift.SetTranslation(offset);
  moved->placement = shift * region.placement;
  return moved;
}

}  // namespace embedded_cad::kernel::detail
