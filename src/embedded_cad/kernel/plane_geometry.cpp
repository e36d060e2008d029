/*
 * Computes with straight edges and circular arcs in the plane. curveOf turns an Edge into a Curve,
 * which describes an arc by its start angle, its sense of turning and the angle it sweeps; the
 * boxes, areas, lengths, tangents, ray tests and meetings all work on that form. Tests on arcs
 * measure angles from the arc's start in its own sense, so both senses share one path. Meetings
 * are found on the full lines and circles first and then kept only where they lie on both edges.
 */
#include "embedded_cad/kernel/plane_geometry.h"

#include <cstddef>

#include "embedded_cad/kernel/types.h"

namespace embedded_cad::kernel::detail::plane {

void include(Box& box, Point p) {
  if (box.empty) {
    // The first point becomes both corners; stretching the default values instead could pull in a
    // point that was never given.
    box = {false, p.x, p.y, p.x, p.y};
    return;
  }
  box.xMin = std::min(box.xMin, p.x);
  box.yMin = std::min(box.yMin, p.y);
  box.xMax = std::max(box.xMax, p.x);
  box.yMax = std::max(box.yMax, p.y);
}

void include(Box& box, const Box& other) {
  // The corners of an empty box are not points of anything and must not be taken in.
  if (other.empty) return;
  include(box, Point{other.xMin, other.yMin});
  include(box, Point{other.xMax, other.yMax});
}

Curve curveOf(const Edge& edge) {
  Curve curve;
  curve.s = edge.start;
  curve.e = edge.end;
  curve.arc = edge.arc;
  curve.c = edge.centre;
  curve.r = edge.radius;
  curve.ccw = edge.counterClockwise;
  if (curve.arc) {
    // The sweep is the turn from start to end in the arc's own sense. From 90° to 0° a clockwise
    // arc sweeps 90°, while a counterclockwise one gets -90°, wrapped to 270°.
    curve.sweep = wrapTurn(curve.dir() *
                           (angleOf(edge.end - edge.centre) - angleOf(edge.start - edge.centre)));
  }
  finish(curve);
  return curve;
}

Edge edgeOf(const Curve& curve) {
  Edge edge;
  edge.start = curve.s;
  edge.end = curve.e;
  edge.arc = curve.arc;
  if (curve.arc) {
    edge.centre = curve.c;
    edge.radius = curve.r;
    edge.counterClockwise = curve.ccw;
  }
  return edge;
}

Box boxOf(const Curve& curve) {
  Box box;
  include(box, curve.s);
  include(box, curve.e);
  if (!curve.arc) return box;
  const Point quadrantPoints[4] = {{curve.c.x + curve.r, curve.c.y},
                                   {curve.c.x, curve.c.y + curve.r},
                                   {curve.c.x - curve.r, curve.c.y},
                                   {curve.c.x, curve.c.y - curve.r}};
  for (int quadrant = 0; quadrant < 4; ++quadrant) {
    // An arc reaches beyond its two ends only at a quadrant point it passes. A counterclockwise
    // arc from 45° to 135° sweeps 90° and meets the top after 45°, so the top is included; the
    // rightmost point would come after 315° and is left out.
    const double t = wrapTurn(curve.dir() * (quadrant * std::numbers::pi / 2 - curve.theta0));
    if (t < curve.sweep) include(box, quadrantPoints[quadrant]);
  }
  return box;
}

// Signed, and positive for a counterclockwise loop once summed over all its curves. The cross
// product is twice the triangle with the origin, and an arc adds twice the segment between it and
// its chord. A counterclockwise half circle of radius 1 from (1, 0) to (-1, 0) gives 0 + π, twice
// its area of π/2.
double doubledArea(const Curve& curve) {
  double a = cross(curve.s, curve.e);
  if (curve.arc) a += curve.dir() * curve.r * curve.r * (curve.sweep - std::sin(curve.sweep));
  return a;
}

double length(const Curve& curve) {
  return curve.arc ? curve.r * curve.sweep : distance(curve.s, curve.e);
}

namespace {

// The tangent of an arc at a point p of it.
Point tangentAt(const Curve& arc, Point p) {
  // The tangent is the radius turned by a quarter in the sense of travel: at the rightmost point
  // it is (0, 1) counterclockwise and (0, -1) clockwise.
  const Point radial = p - arc.c;
  return unit(arc.ccw ? Point{-radial.y, radial.x} : Point{radial.y, -radial.x});
}

}  // namespace

Point startTangent(const Curve& curve) {
  return curve.arc ? tangentAt(curve, curve.s) : unit(curve.e - curve.s);
}

Point endTangent(const Curve& curve) {
  return curve.arc ? tangentAt(curve, curve.e) : unit(curve.e - curve.s);
}

namespace {

// Whether the ray from p towards +x crosses the edge an odd number of times. Arcs are cut at their
// top and bottom into pieces monotone in y, so the half-open rule counts every vertex once.
bool crossesRay(const Curve& curve, const Box& box, Point p) {
  // The uneven comparisons match the half-open rule below: a curve whose top is level with p has
  // no point above it and cannot cross.
  if (box.yMin > p.y || box.yMax <= p.y || box.xMax < p.x) return false;
  const auto segmentCrosses = [&](Point u, Point v) {
    // Only a point strictly higher than p counts as above. With p at height 5, edges from 0 to 5
    // and from 5 to 9 give one crossing, from the second. The test also rules out horizontal
    // edges, so the division below is never by zero.
    if ((u.y > p.y) == (v.y > p.y)) return false;
    return u.x + (p.y - u.y) * (v.x - u.x) / (v.y - u.y) > p.x;
  };
  if (!curve.arc) return segmentCrosses(curve.s, curve.e);
  double cuts[4] = {0.0, 0.0, 0.0, 0.0};
  int count = 1;
  for (const double extreme : {std::numbers::pi / 2, 3 * std::numbers::pi / 2}) {
    const double t = wrapTurn(curve.dir() * (extreme - curve.theta0));
    if (t > 0.0 && t < curve.sweep) cuts[count++] = t;
  }
  // The top is tried before the bottom, which need not be the order in which the arc reaches them.
  if (count == 3 && cuts[1] > cuts[2]) std::swap(cuts[1], cuts[2]);
  cuts[count++] = curve.sweep;
  bool odd = false;
  for (int i = 0; i + 1 < count; ++i) {
    // The outermost pieces use the stored ends, not points computed from angles. A rounding
    // difference there could make two neighbouring curves disagree on which side of the ray their
    // common vertex lies.
    const Point u = i == 0 ? curve.s : curve.at(cuts[i]);
    const Point v = i + 2 == count ? curve.e : curve.at(cuts[i + 1]);
    if ((u.y > p.y) == (v.y > p.y)) continue;
    const double dy = p.y - curve.c.y;
    const double h = std::sqrt(std::max(0.0, curve.r * curve.r - dy * dy));
    // Between cuts a piece stays on one half of the circle, so the direction of its middle tells
    // which of the two points at this height is meant.
    const bool right = std::cos(curve.theta0 + curve.dir() * (cuts[i] + cuts[i + 1]) / 2) > 0.0;
    if ((right ? curve.c.x + h : curve.c.x - h) > p.x) odd = !odd;
  }
  return odd;
}

// The stretch along a tangency of two curves, the flatter of radius `flatRadius` relative to the
// other, over which they stay within kTolerance of each other.
double tangencyReach(double flatRadius) {
  // At distance x from the contact the curves are about x²/(2R) apart, which reaches kTolerance at
  // x = sqrt(2R · kTolerance). The cap keeps nearly equal radii from giving a huge stretch.
  return std::min(std::sqrt(2 * flatRadius * kTolerance), 1e-2);
}

// The two points where the circles of a and b cross (a and b not concentric, and crossing).
void circleCrossings(const Curve& a, const Curve& b, Point& p1, Point& p2) {
  const Point between = b.c - a.c;
  const double d = norm(between);
  const Point u = (1.0 / d) * between;
  // Distance from a's centre to the chord joining the crossings. Two circles of radius 5 with
  // centres 6 apart give 36/12 = 3, and half the chord is then 4.
  const double along = (d * d + a.r * a.r - b.r * b.r) / (2.0 * d);
  const double across = std::sqrt(std::max(0.0, a.r * a.r - along * along));
  const Point foot = a.c + along * u;
  const Point normal{-u.y, u.x};
  p1 = foot + across * normal;
  p2 = foot - across * normal;
}

}  // namespace

// Needs boxes[i] to be the box of curves[i]. Loops are not told apart: a point in a hole crosses
// the hole and the outer loop once each, which is even and so outside.
bool inside(const Boundary& boundary, Point p) {
  bool odd = false;
  for (std::size_t i = 0; i < boundary.curves.size(); ++i) {
    if (crossesRay(boundary.curves[i], boundary.boxes[i], p)) odd = !odd;
  }
  return odd;
}

// Returns how many entries of `out` were filled, at most 2. A crossing has reach 0; a tangency has
// the stretch over which the curves can hardly be told apart.
int meetings(const Curve& a, const Curve& b, Meeting out[2]) {
  int count = 0;
  const auto onBothEdges = [&](Point p) {
    return a.distanceTo(p) <= kTolerance && b.distanceTo(p) <= kTolerance;
  };
  const auto crossing = [&](Point p) {
    if (onBothEdges(p)) out[count++] = {p, 0.0};
  };
  const auto touch = [&](Point p, double flatRadius) {
    if (onBothEdges(p)) out[count++] = {p, tangencyReach(flatRadius)};
  };
  if (!a.arc && !b.arc) {
    const Point da = a.e - a.s, db = b.e - b.s;
    const Point ua = unit(da), ub = unit(db);
    // Segments on one line (within tolerance): their crossing would be any point of the overlap.
    if ((std::abs(cross(ua, b.s - a.s)) <= kTolerance &&
         std::abs(cross(ua, b.e - a.s)) <= kTolerance) ||
        (std::abs(cross(ub, a.s - b.s)) <= kTolerance &&
         std::abs(cross(ub, a.e - b.s)) <= kTolerance)) {
      return 0;
    }
    const double denominator = cross(da, db);
    // Scaling by both lengths makes this a test of the angle alone, so short edges are not taken
    // for parallel ones.
    if (std::abs(denominator) <= 1e-14 * norm(da) * norm(db)) return 0;
    crossing(a.s + (cross(b.s - a.s, db) / denominator) * da);
    return count;
  }
  if (a.arc != b.arc) {
    const Curve& line = a.arc ? b : a;
    const Curve& circle = a.arc ? a : b;
    const Point d = unit(line.e - line.s);
    const Point foot = line.s + dot(circle.c - line.s, d) * d;
    const double h = distance(foot, circle.c);
    if (h > circle.r + kTolerance) return 0;
    // Within kTolerance of the radius the two crossings would nearly coincide or their root turn
    // negative, so one touching point is reported, placed on the circle.
    if (h >= circle.r - kTolerance) {
      touch(h > 0.0 ? circle.c + (circle.r / h) * (foot - circle.c) : foot, circle.r);
      return count;
    }
    const double half = std::sqrt(circle.r * circle.r - h * h);
    crossing(foot + half * d);
    crossing(foot - half * d);
    return count;
  }
  const Point between = b.c - a.c;
  const double d = norm(between);
  if (d <= kTolerance) return 0;  // concentric
  // Too far apart, or one inside the other without contact. Radii 5 and 2 can meet only with
  // centres 3 to 7 apart.
  if (d > a.r + b.r + kTolerance || d < std::abs(a.r - b.r) - kTolerance) return 0;
  const Point u = (1.0 / d) * between;
  if (d >= a.r + b.r - kTolerance) {
    // Touching from outside, the curvatures add: radii 5 and 2 act like a circle of radius 10/7
    // against a line.
    touch(a.c + a.r * u, a.r * b.r / (a.r + b.r));
    return count;
  }
  if (d <= std::abs(a.r - b.r) + kTolerance) {
    // Touching from inside, the curvatures subtract, giving 10/3 for radii 5 and 2, and the
    // contact lies beyond the smaller circle's centre as seen from the larger one's. Equal radii
    // cannot get here, as their centres would have counted as concentric.
    touch(a.r > b.r ? a.c + a.r * u : a.c - a.r * u, a.r * b.r / std::abs(a.r - b.r));
    return count;
  }
  Point p1, p2;
  circleCrossings(a, b, p1, p2);
  crossing(p1);
  crossing(p2);
  return count;
}

Point onBoth(const Curve& a, const Curve& b, Point p) {
  const auto project = [](const Curve& w, Point q) {
    const double d = distance(q, w.c);
    return d > 0.0 ? w.c + (w.r / d) * (q - w.c) : q;
  };
  if (!a.arc && !b.arc) return p;
  if (!a.arc) return project(b, p);
  if (!b.arc) return project(a, p);
  // Concentric circles have no line of centres, and circleCrossings would divide by their
  // distance.
  if (distance(a.c, b.c) <= kTolerance) return project(a, p);
  Point p1, p2;
  circleCrossings(a, b, p1, p2);
  const Point q = distance(p1, p) <= distance(p2, p) ? p1 : p2;
  // Near a tangency the computed crossings can lie well away from p. Beyond 4 kTolerance p is put
  // on a's circle instead of being moved that far.
  return distance(q, p) <= 4 * kTolerance ? q : project(a, p);
}

}  // namespace embedded_cad::kernel::detail::plane
