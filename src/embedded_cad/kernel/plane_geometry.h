#pragma once

// The geometry under the plane regions (plane_regions.h): vector maths, the one edge type the
// algorithms work on, and where two edges meet within kTolerance. No vertices or loops here: that
// is plane_topology.h. The small functions are inline, being the inner loops of every Boolean.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "embedded_cad/kernel/plane_regions.h"

namespace embedded_cad::kernel::detail::plane {

inline constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Coordinates beyond this are refused: past it a double no longer resolves kTolerance.
inline constexpr double kCoordinateLimit = 1e9;

inline Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
inline Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
inline Point operator*(double s, Point a) { return {s * a.x, s * a.y}; }
inline double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
inline double cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }
// Coordinates are bounded (withinLimit): the squares cannot overflow, hypot's care is not needed.
inline double norm(Point a) { return std::sqrt(a.x * a.x + a.y * a.y); }
inline double distance(Point a, Point b) { return norm(a - b); }
inline Point unit(Point a) {
  const double n = norm(a);
  return n > 0.0 ? (1.0 / n) * a : Point{1.0, 0.0};
}
inline double angleOf(Point v) { return std::atan2(v.y, v.x); }
// An angle in [0, 2π). The callers' are within two turns of it; fmod is for the rest.
inline double wrapTurn(double a) {
  if (a < -kTwoPi || a >= 2 * kTwoPi) a = std::fmod(a, kTwoPi);
  if (a < 0.0) a += kTwoPi;
  if (a >= kTwoPi) a -= kTwoPi;
  return a >= kTwoPi || a < 0.0 ? 0.0 : a;
}
inline bool withinLimit(Point p) {
  return std::abs(p.x) <= kCoordinateLimit && std::abs(p.y) <= kCoordinateLimit;
}

void include(Box& box, Point p);
void include(Box& box, const Box& other);
inline bool overlap(const Box& a, const Box& b, double slack) {
  return !a.empty && !b.empty && a.xMin <= b.xMax + slack && b.xMin <= a.xMax + slack &&
         a.yMin <= b.yMax + slack && b.yMin <= a.yMax + slack;
}
inline Box grown(const Box& box, double slack) {
  return {box.empty, box.xMin - slack, box.yMin - slack, box.xMax + slack, box.yMax + slack};
}
// Whether p lies in the (not empty) box.
inline bool within(const Box& box, Point p) {
  return p.x >= box.xMin && p.x <= box.xMax && p.y >= box.yMin && p.y <= box.yMax;
}

// An edge as the algorithms see it: a segment from s to e, or the arc about c of radius r from s
// to e turning `sweep` radians (always positive) counterclockwise or, when ccw is false, clockwise.
// `theta0`, the angle of s about c, is derived by `finish`; the edges of an operand have it, while
// a piece or a loop being tidied carries its ends, circle and sweep only. Pieces and loops copy
// edges by the hundred a cut, so the box is kept beside an operand's edges (Boundary), not here.
struct Curve {
  Point s, e;
  Point c;
  double r = 0.0;
  double sweep = 0.0;
  double theta0 = 0.0;
  bool arc = false;
  bool ccw = true;

  double dir() const { return ccw ? 1.0 : -1.0; }
  double curvature() const { return arc ? dir() / r : 0.0; }
  // t in [0, 1] for a segment, the turned angle for an arc.
  Point at(double t) const {
    if (!arc) return s + t * (e - s);
    const double a = theta0 + dir() * t;
    return {c.x + r * std::cos(a), c.y + r * std::sin(a)};
  }
  double end() const { return arc ? sweep : 1.0; }
  // The parameter of the point of the edge nearest p (p is near the edge).
  double param(Point p) const {
    if (!arc) {
      const Point d = e - s;
      const double l2 = dot(d, d);
      return l2 > 0.0 ? std::clamp(dot(p - s, d) / l2, 0.0, 1.0) : 0.0;
    }
    const double t = wrapTurn(dir() * (angleOf(p - c) - theta0));
    if (t <= sweep) return t;
    return kTwoPi - t < t - sweep ? 0.0 : sweep;  // past an end: the nearer end
  }
  double distanceTo(Point p) const {
    if (!arc) return distance(p, at(param(p)));
    const double t = wrapTurn(dir() * (angleOf(p - c) - theta0));
    if (t <= sweep) return std::abs(distance(p, c) - r);
    return std::min(distance(p, s), distance(p, e));
  }
  // The same edge run the other way (its derived angle left as it was).
  void reverse() {
    std::swap(s, e);
    ccw = !ccw;
  }
};

// The edge's curve with its sweep worked out from its ends, finished; and back.
Curve curveOf(const Edge& edge);
Edge edgeOf(const Curve& curve);
// Fills the arc's start angle.
inline void finish(Curve& curve) {
  if (curve.arc) curve.theta0 = angleOf(curve.s - curve.c);
}
// The tight box of a finished edge, an arc reaching its quadrant points.
Box boxOf(const Curve& curve);

// Finished edges with their boxes, which the ray test and the search for meetings skip by.
struct Boundary {
  std::vector<Curve> curves;
  std::vector<Box> boxes;  // by edge
};

// The doubled signed area between the edge and the origin's rays (shoelace term plus the circular
// segment of an arc), and the length. Neither needs `finish`.
double doubledArea(const Curve& curve);
double length(const Curve& curve);

// The unit direction in which the edge leaves s and arrives at e.
Point startTangent(const Curve& curve);
Point endTangent(const Curve& curve);

// Whether p lies inside the loops of `boundary`, by the parity of a ray's crossings.
bool inside(const Boundary& boundary, Point p);

// A point where two edges meet, within kTolerance of both. A crossing is where it is; a tangency
// within kTolerance is one touching point whose place along the tangent is known only to within
// `reach`, the stretch over which the curves stay within kTolerance of each other.
struct Meeting {
  Point p;
  double reach = 0.0;  // 0 for a crossing
};
// The meetings of two finished edges away from their ends (at most two), into `out`; their count.
// Edges on one line or one circle meet only where an end of one lies on the other: none here.
int meetings(const Curve& a, const Curve& b, Meeting out[2]);

// Where two consecutive edges of a loop meet, moved onto the arcs they end on: snapping may have
// moved the vertex p off them by up to kTolerance, and arc ends are checked against their circles.
Point onBoth(const Curve& a, const Curve& b, Point p);

}  // namespace embedded_cad::kernel::detail::plane
