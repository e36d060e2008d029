#include "embedded_cad/kernel/flat_regions.h"

#include <Geom_Circle.hxx>
#include <Geom_Line.hxx>
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "embedded_cad/kernel/measures.h"
#include "embedded_cad/kernel/placements.h"

namespace embedded_cad::kernel::detail {
namespace {

using plane::Point;

// Edges closer than this away from a shared vertex count as touching (simpleLoop is conservative:
// a loop it refuses is made the general way, which judges it exactly).
constexpr double kTouch = 4.0 * kTolerance;
// Radians between the two edges leaving a vertex, below which the loop is not taken as simple.
constexpr double kSharpestSpike = 0.05;

Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point operator*(double s, Point a) { return {s * a.x, s * a.y}; }
double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
double cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }
double norm(Point a) { return std::hypot(a.x, a.y); }
double distance(Point a, Point b) { return norm(a - b); }
double wrapTurn(double angle) {
  angle = std::fmod(angle, kTwoPi);
  return angle < 0.0 ? angle + kTwoPi : angle;
}

// An edge with the angles and box the checks need.
struct Piece {
  plane::Edge edge;
  double startAngle = 0.0;  // of an arc, from its centre
  double sweep = 0.0;       // of an arc, positive, in its own sense
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;

  const Point& start() const { return edge.start; }
  const Point& end() const { return edge.end; }

  // Whether `angle` (from the centre) lies on the arc, `slack` radians past its ends allowed.
  bool onArc(double angle, double slack) const {
    const double along = edge.counterClockwise ? wrapTurn(angle - startAngle) : wrapTurn(startAngle - angle);
    return along <= sweep + slack || along >= kTwoPi - slack;
  }
  bool onArc(Point p, double slack) const {
    return onArc(std::atan2(p.y - edge.centre.y, p.x - edge.centre.x), slack);
  }
  // The unit tangent leaving `at` (its start or its end) into the edge.
  Point tangentInto(bool atStart) const {
    if (!edge.arc) {
      const Point d = atStart ? end() - start() : start() - end();
      return (1.0 / norm(d)) * d;
    }
    const Point radial = (1.0 / edge.radius) * ((atStart ? start() : end()) - edge.centre);
    // Counterclockwise along the arc is the radial turned left; into the edge from its end runs back.
    const bool left = edge.counterClockwise == atStart;
    return left ? Point{-radial.y, radial.x} : Point{radial.y, -radial.x};
  }
};

Piece pieceOf(const plane::Edge& edge) {
  Piece piece{edge};
  piece.xMin = std::min(edge.start.x, edge.end.x);
  piece.xMax = std::max(edge.start.x, edge.end.x);
  piece.yMin = std::min(edge.start.y, edge.end.y);
  piece.yMax = std::max(edge.start.y, edge.end.y);
  if (!edge.arc) return piece;
  piece.startAngle = std::atan2(edge.start.y - edge.centre.y, edge.start.x - edge.centre.x);
  const double endAngle = std::atan2(edge.end.y - edge.centre.y, edge.end.x - edge.centre.x);
  piece.sweep = edge.counterClockwise ? wrapTurn(endAngle - piece.startAngle) : wrapTurn(piece.startAngle - endAngle);
  for (int quadrant = 0; quadrant < 4; ++quadrant) {
    const double angle = quadrant * kTwoPi / 4.0;
    if (!piece.onArc(angle, 0.0)) continue;
    const Point p = edge.centre + edge.radius * Point{std::cos(angle), std::sin(angle)};
    piece.xMin = std::min(piece.xMin, p.x);
    piece.xMax = std::max(piece.xMax, p.x);
    piece.yMin = std::min(piece.yMin, p.y);
    piece.yMax = std::max(piece.yMax, p.y);
  }
  return piece;
}

bool boxesMeet(const Piece& a, const Piece& b, double slack) {
  return a.xMin <= b.xMax + slack && b.xMin <= a.xMax + slack && a.yMin <= b.yMax + slack &&
         b.yMin <= a.yMax + slack;
}

double distanceToPiece(Point p, const Piece& piece) {
  const plane::Edge& e = piece.edge;
  if (e.arc) {
    if (piece.onArc(p, 0.0)) return std::abs(distance(p, e.centre) - e.radius);
    return std::min(distance(p, e.start), distance(p, e.end));
  }
  const Point d = e.end - e.start;
  const double t = std::clamp(dot(p - e.start, d) / dot(d, d), 0.0, 1.0);
  return distance(p, e.start + t * d);
}

// Where the two edges' curves cross or touch, each point on both edges (within kTouch).
std::vector<Point> meetings(const Piece& a, const Piece& b) {
  std::vector<Point> points;
  const auto keep = [&](Point p) {
    if (distanceToPiece(p, a) <= kTouch && distanceToPiece(p, b) <= kTouch) points.push_back(p);
  };
  const plane::Edge& e = a.edge;
  const plane::Edge& f = b.edge;
  if (!e.arc && !f.arc) {
    const Point d = e.end - e.start, g = f.end - f.start;
    const double denominator = cross(d, g);
    if (std::abs(denominator) <= 1e-300) return points;
    keep(e.start + (cross(f.start - e.start, g) / denominator) * d);
    return points;
  }
  if (e.arc != f.arc) {
    const plane::Edge& line = e.arc ? f : e;
    const plane::Edge& circle = e.arc ? e : f;
    const Point d = line.end - line.start, s = line.start - circle.centre;
    const double qa = dot(d, d), qb = dot(d, s), qc = dot(s, s) - circle.radius * circle.radius;
    const double disc = qb * qb - qa * qc;
    if (disc < 0.0) {
      // Missing the circle: the nearest approach is the foot of the centre on the line.
      keep(line.start + (-qb / qa) * d);
      return points;
    }
    for (const double sign : {-1.0, 1.0}) keep(line.start + ((-qb + sign * std::sqrt(disc)) / qa) * d);
    return points;
  }
  const Point between = f.centre - e.centre;
  const double d = norm(between);
  if (d <= kTouch) {
    // Concentric: the arcs share a stretch unless their radii differ or their angles do not meet.
    if (std::abs(e.radius - f.radius) <= kTouch) {
      for (const Point& p : {f.start, f.end}) keep(p);
      for (const Point& p : {e.start, e.end}) keep(p);
    }
    return points;
  }
  const Point u = (1.0 / d) * between;
  const double along = (e.radius * e.radius - f.radius * f.radius + d * d) / (2.0 * d);
  const double across2 = e.radius * e.radius - along * along;
  const double across = std::sqrt(std::max(0.0, across2));
  for (const double sign : {-1.0, 1.0}) keep(e.centre + along * u + (sign * across) * Point{-u.y, u.x});
  return points;
}

// The nearest the two edges come, as far as the end points and the closest approach of their
// curves tell (exact for segments, and for arcs where the approach lies on both).
double gap(const Piece& a, const Piece& b) {
  double nearest = std::min({distanceToPiece(a.start(), b), distanceToPiece(a.end(), b),
                             distanceToPiece(b.start(), a), distanceToPiece(b.end(), a)});
  if (!meetings(a, b).empty()) return 0.0;
  if (!a.edge.arc && !b.edge.arc) return nearest;
  // The closest approach of a circle to a line is along the foot of its centre; of two circles,
  // along the line of their centres.
  if (a.edge.arc != b.edge.arc) {
    const Piece& line = a.edge.arc ? b : a;
    const Piece& circle = a.edge.arc ? a : b;
    const Point d = line.end() - line.start();
    const double t = dot(circle.edge.centre - line.start(), d) / dot(d, d);
    if (t > 0.0 && t < 1.0) {
      const Point foot = line.start() + t * d;
      if (circle.onArc(foot, 0.0)) nearest = std::min(nearest, std::abs(distance(foot, circle.edge.centre) - circle.edge.radius));
    }
    return nearest;
  }
  const Point between = b.edge.centre - a.edge.centre;
  const double d = norm(between);
  if (d <= kTouch) return nearest;
  const Point u = (1.0 / d) * between;
  for (const double sa : {-1.0, 1.0}) {
    const Point p = a.edge.centre + (sa * a.edge.radius) * u;
    if (!a.onArc(p, 0.0)) continue;
    for (const double sb : {-1.0, 1.0}) {
      const Point q = b.edge.centre + (sb * b.edge.radius) * u;
      if (b.onArc(q, 0.0)) nearest = std::min(nearest, distance(p, q));
    }
  }
  return nearest;
}

// Whether two edges that share the vertex `at` meet anywhere else, or run back along each other
// from it. Where curves are tangent at the vertex, rounding puts a second crossing within about
// sqrt(2 r kTouch) of it: that stretch is the vertex.
bool meetBesides(const Piece& a, bool aStartsThere, const Piece& b, bool bStartsThere, Point at) {
  const Point ta = a.tangentInto(aStartsThere), tb = b.tangentInto(bStartsThere);
  // A spike sharper than this leaves the two edges within the checker's tolerance of each other
  // over a stretch beyond the vertex, where curvature decides whether they cross: such a loop is
  // left to the checker.
  if (std::atan2(std::abs(cross(ta, tb)), dot(ta, tb)) < kSharpestSpike) return true;
  const double radius = std::max(a.edge.arc ? a.edge.radius : 0.0, b.edge.arc ? b.edge.radius : 0.0);
  const double vertex = std::max(10.0 * kTouch, std::sqrt(2.0 * radius * kTouch));
  for (const Point& p : meetings(a, b))
    if (distance(p, at) > vertex) return true;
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
    if (distance(loop[i].end, next.start) > kTolerance) return std::nullopt;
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
  std::vector<Piece> pieces;
  pieces.reserve(n);
  for (const plane::Edge& edge : loop) {
    if (distance(edge.start, edge.end) <= kTolerance && !edge.arc) return false;
    pieces.push_back(pieceOf(edge));
  }
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      const Piece& a = pieces[i];
      const Piece& b = pieces[j];
      if (!boxesMeet(a, b, kTouch)) continue;
      const bool next = j == i + 1, wraps = i == 0 && j == n - 1;
      if (!next && !wraps) {
        if (gap(a, b) <= kTouch) return false;
        continue;
      }
      // Neighbours share a vertex (two edges of a two-edge loop share both).
      if (next && meetBesides(a, false, b, true, a.end())) return false;
      if (wraps && meetBesides(a, true, b, false, a.start())) return false;
    }
  }
  return true;
}

TopoDS_Shape FlatRegion::face() const {
  std::call_once(made_, [this] {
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
