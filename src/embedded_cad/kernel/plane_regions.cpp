#include "embedded_cad/kernel/plane_regions.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <utility>

#include "embedded_cad/kernel/types.h"

// The difference works on pieces: every edge of either operand near the other is split at every
// vertex lying on it (crossings, and the other's and its own operand's vertices), the pieces' ends
// being vertices shared by identity once points within kTolerance are snapped together. A piece of
// one operand running along a piece of the other between the same two vertices is on the other's
// boundary; any other piece is inside or outside it by its middle. The kept pieces are chained
// back into loops and tidied. Tolerance enters in three places only: points within kTolerance are
// one vertex, a point within kTolerance of an edge lies on it (so a near-tangency is one touching
// point and a near-overlap one edge), and a loop thinner than kTolerance is dropped.

namespace embedded_cad::kernel::detail::plane {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Two tangent directions closer than this (radians) leave a vertex together; curvature decides.
constexpr double kAngleTie = 1e-7;

Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point operator*(double s, Point a) { return {s * a.x, s * a.y}; }
double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
double cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }
// Coordinates are bounded (readRegion): the squares cannot overflow, hypot's care is not needed.
double norm(Point a) { return std::sqrt(a.x * a.x + a.y * a.y); }
double distance(Point a, Point b) { return norm(a - b); }
Point unit(Point a) {
  const double n = norm(a);
  return n > 0.0 ? (1.0 / n) * a : Point{1.0, 0.0};
}
double angleOf(Point v) { return std::atan2(v.y, v.x); }
// An angle in [0, 2π). The callers' are within two turns of it; fmod is for the rest.
double wrapTurn(double a) {
  if (a < -kTwoPi || a >= 2 * kTwoPi) a = std::fmod(a, kTwoPi);
  if (a < 0.0) a += kTwoPi;
  if (a >= kTwoPi) a -= kTwoPi;
  return a >= kTwoPi || a < 0.0 ? 0.0 : a;
}
// Coordinates beyond this are refused: past it a double no longer resolves kTolerance.
constexpr double kCoordinateLimit = 1e9;
bool withinLimit(Point p) {
  return std::abs(p.x) <= kCoordinateLimit && std::abs(p.y) <= kCoordinateLimit;
}

// One edge with what the algorithm needs of it: the arc's start angle and sweep (always positive,
// in the arc's own sense), and its box.
struct Curve {
  Point s, e;
  bool arc = false;
  Point c;
  double r = 0.0;
  bool ccw = true;
  double theta0 = 0.0;
  double sweep = 0.0;
  Box box;

  double dir() const { return ccw ? 1.0 : -1.0; }
  Point at(double t) const {  // t in [0, 1] for a segment, the turned angle for an arc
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
};

void include(Box& box, Point p) {
  if (box.empty) {
    box = {false, p.x, p.y, p.x, p.y};
    return;
  }
  box.xMin = std::min(box.xMin, p.x);
  box.yMin = std::min(box.yMin, p.y);
  box.xMax = std::max(box.xMax, p.x);
  box.yMax = std::max(box.yMax, p.y);
}
void include(Box& box, const Box& other) {
  if (other.empty) return;
  include(box, Point{other.xMin, other.yMin});
  include(box, Point{other.xMax, other.yMax});
}
bool overlap(const Box& a, const Box& b, double slack) {
  return !a.empty && !b.empty && a.xMin <= b.xMax + slack && b.xMin <= a.xMax + slack &&
         a.yMin <= b.yMax + slack && b.yMin <= a.yMax + slack;
}

Curve makeCurve(Point s, Point e, bool arc, Point c, double r, bool ccw) {
  Curve curve;
  curve.s = s;
  curve.e = e;
  curve.arc = arc;
  curve.c = c;
  curve.r = r;
  curve.ccw = ccw;
  return curve;
}

// Fills the arc's angles and the box.
void finish(Curve& curve) {
  curve.box = {};
  include(curve.box, curve.s);
  include(curve.box, curve.e);
  if (!curve.arc) return;
  curve.theta0 = angleOf(curve.s - curve.c);
  const Point quadrantPoints[4] = {{curve.c.x + curve.r, curve.c.y},
                                   {curve.c.x, curve.c.y + curve.r},
                                   {curve.c.x - curve.r, curve.c.y},
                                   {curve.c.x, curve.c.y - curve.r}};
  for (int quadrant = 0; quadrant < 4; ++quadrant) {
    const double t = wrapTurn(curve.dir() * (quadrant * std::numbers::pi / 2 - curve.theta0));
    if (t < curve.sweep) include(curve.box, quadrantPoints[quadrant]);
  }
}

Curve curveOf(const Edge& edge) {
  Curve curve =
      makeCurve(edge.start, edge.end, edge.arc, edge.centre, edge.radius, edge.counterClockwise);
  if (curve.arc) {
    curve.sweep = wrapTurn(curve.dir() *
                           (angleOf(edge.end - edge.centre) - angleOf(edge.start - edge.centre)));
  }
  finish(curve);
  return curve;
}

// The doubled signed area between the edge and the origin's rays (shoelace term plus the circular
// segment of an arc).
double doubledArea(const Curve& curve) {
  double a = cross(curve.s, curve.e);
  if (curve.arc) a += curve.dir() * curve.r * curve.r * (curve.sweep - std::sin(curve.sweep));
  return a;
}
double length(const Curve& curve) {
  return curve.arc ? curve.r * curve.sweep : distance(curve.s, curve.e);
}

// Whether the ray from p towards +x crosses the edge an odd number of times. Arcs are cut at their
// top and bottom into pieces monotone in y, so the half-open rule counts every vertex once.
bool crossesRay(const Curve& curve, Point p) {
  if (curve.box.yMin > p.y || curve.box.yMax <= p.y || curve.box.xMax < p.x) return false;
  const auto segmentCrosses = [&](Point u, Point v) {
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
  if (count == 3 && cuts[1] > cuts[2]) std::swap(cuts[1], cuts[2]);
  cuts[count++] = curve.sweep;
  bool odd = false;
  for (int i = 0; i + 1 < count; ++i) {
    const Point u = i == 0 ? curve.s : curve.at(cuts[i]);
    const Point v = i + 2 == count ? curve.e : curve.at(cuts[i + 1]);
    if ((u.y > p.y) == (v.y > p.y)) continue;
    const double dy = p.y - curve.c.y;
    const double h = std::sqrt(std::max(0.0, curve.r * curve.r - dy * dy));
    const bool right = std::cos(curve.theta0 + curve.dir() * (cuts[i] + cuts[i + 1]) / 2) > 0.0;
    if ((right ? curve.c.x + h : curve.c.x - h) > p.x) odd = !odd;
  }
  return odd;
}

bool inside(const std::vector<Curve>& boundary, Point p) {
  bool odd = false;
  for (const Curve& curve : boundary) {
    if (crossesRay(curve, p)) odd = !odd;
  }
  return odd;
}

// An operand: its edges without zero-length ones, and for edge i the vertex id of its start and
// end.
struct Operand {
  std::vector<Curve> curves;
  std::vector<int> from, to;
  Box box;
};

// Reads and checks a region; false when it is not one (see the header).
bool readRegion(const Region& region, Operand& out, int firstId) {
  int id = firstId;
  for (const Loop& loop : region.loops) {
    if (loop.empty()) return false;
    const std::size_t first = out.curves.size();
    for (std::size_t i = 0; i < loop.size(); ++i) {
      const Edge& edge = loop[i];
      if (!withinLimit(edge.start) || !withinLimit(edge.end)) return false;
      if (distance(edge.end, loop[(i + 1) % loop.size()].start) > kTolerance) return false;
      if (edge.arc) {
        if (!withinLimit(edge.centre) ||
            !(edge.radius > kTolerance && edge.radius <= kCoordinateLimit) ||
            std::abs(distance(edge.start, edge.centre) - edge.radius) > kTolerance ||
            std::abs(distance(edge.end, edge.centre) - edge.radius) > kTolerance) {
          return false;
        }
        // Ends that meet leave the sweep undecided: nothing or a full turn.
        if (distance(edge.start, edge.end) < kTolerance / 2) return false;
      } else if (distance(edge.start, edge.end) < kTolerance) {
        continue;
      }
      out.curves.push_back(curveOf(edge));
    }
    const std::size_t n = out.curves.size() - first;
    if (n == 0) continue;
    if (n == 1) return false;  // one segment or one arc less than a turn cannot close
    // Each vertex is the start of the next edge; the previous edge ends there exactly.
    for (std::size_t k = 0; k < n; ++k) {
      Curve& curve = out.curves[first + k];
      curve.e = out.curves[first + (k + 1) % n].s;
      out.from.push_back(id + static_cast<int>(k));
      out.to.push_back(id + static_cast<int>((k + 1) % n));
    }
    for (std::size_t k = 0; k < n; ++k) finish(out.curves[first + k]);
    id += static_cast<int>(n);
  }
  double doubled = 0.0;
  for (const Curve& curve : out.curves) {
    include(out.box, curve.box);
    doubled += doubledArea(curve);
  }
  // Material on the left: a region of clockwise loops only is a region turned inside out.
  return doubled >= -2 * kTolerance;
}

// Vertices: one id per distinct point (within kTolerance). Only points near the other operand are
// looked up, so the search is a scan of a short list.
struct Vertices {
  std::vector<Point> position;  // by id
  std::vector<int> root;        // by id: the id it was snapped to
  std::vector<std::pair<Point, int>> pool;

  int snap(Point p, int id) {
    int best = -1;
    double bestDistance = kTolerance;
    for (const auto& [q, k] : pool) {
      const double d = distance(p, q);
      if (d <= bestDistance) {
        best = k;
        bestDistance = d;
      }
    }
    if (id < 0) {
      if (best >= 0) return best;
      id = static_cast<int>(position.size());
      position.push_back(p);
      root.push_back(id);
    } else if (best >= 0) {
      root[id] = best;
      return best;
    }
    pool.emplace_back(p, id);
    return id;
  }
  int resolve(int id) const { return root[id]; }
};

struct Split {
  double t;
  Point p;
  int id = -1;  // its vertex
};

// The points where two edges meet, as vertices: crossings, and the ends of each lying on the other.
// Each is added to the splits of both edges. A tangency within kTolerance is one touching point,
// but where along the tangent is only known to within the stretch over which the curves stay
// within kTolerance (about sqrt(2 r kTolerance)): a vertex already there on both is that point.
void intersect(const Curve& a, const Curve& b, std::vector<Split>& splitsA,
               std::vector<Split>& splitsB, Vertices& vertices) {
  const auto push = [&](int id) {
    const Point q = vertices.position[id];
    splitsA.push_back({a.param(q), q, id});
    splitsB.push_back({b.param(q), q, id});
  };
  const auto add = [&](Point p) {
    if (a.distanceTo(p) <= kTolerance && b.distanceTo(p) <= kTolerance) {
      push(vertices.snap(p, -1));
    }
  };
  const auto touch = [&](Point p, double flatRadius) {
    if (a.distanceTo(p) > kTolerance || b.distanceTo(p) > kTolerance) return;
    const double reach = std::min(std::sqrt(2 * flatRadius * kTolerance), 1e-2);
    int best = -1;
    double bestDistance = reach;
    for (const auto& [q, id] : vertices.pool) {
      const double d = distance(p, q);
      if (d <= bestDistance && a.distanceTo(q) <= kTolerance && b.distanceTo(q) <= kTolerance) {
        best = id;
        bestDistance = d;
      }
    }
    push(best >= 0 ? best : vertices.snap(p, -1));
  };
  for (const Point p : {b.s, b.e}) {
    if (a.distanceTo(p) <= kTolerance) {
      const int id = vertices.snap(p, -1);
      splitsA.push_back({a.param(vertices.position[id]), vertices.position[id], id});
    }
  }
  for (const Point p : {a.s, a.e}) {
    if (b.distanceTo(p) <= kTolerance) {
      const int id = vertices.snap(p, -1);
      splitsB.push_back({b.param(vertices.position[id]), vertices.position[id], id});
    }
  }
  if (!a.arc && !b.arc) {
    const Point da = a.e - a.s, db = b.e - b.s;
    const Point ua = unit(da), ub = unit(db);
    // Segments on one line (within tolerance) meet only where an end lies on the other: added
    // above. Their crossing would be any point of the overlap.
    if ((std::abs(cross(ua, b.s - a.s)) <= kTolerance &&
         std::abs(cross(ua, b.e - a.s)) <= kTolerance) ||
        (std::abs(cross(ub, a.s - b.s)) <= kTolerance &&
         std::abs(cross(ub, a.e - b.s)) <= kTolerance)) {
      return;
    }
    const double denominator = cross(da, db);
    if (std::abs(denominator) <= 1e-14 * norm(da) * norm(db)) return;
    add(a.s + (cross(b.s - a.s, db) / denominator) * da);
    return;
  }
  if (a.arc != b.arc) {
    const Curve& line = a.arc ? b : a;
    const Curve& circle = a.arc ? a : b;
    const Point d = unit(line.e - line.s);
    const Point foot = line.s + dot(circle.c - line.s, d) * d;
    const double h = distance(foot, circle.c);
    if (h > circle.r + kTolerance) return;
    if (h >= circle.r - kTolerance) {
      touch(h > 0.0 ? circle.c + (circle.r / h) * (foot - circle.c) : foot, circle.r);
      return;
    }
    const double half = std::sqrt(circle.r * circle.r - h * h);
    add(foot + half * d);
    add(foot - half * d);
    return;
  }
  const Point between = b.c - a.c;
  const double d = norm(between);
  // Concentric circles meet only where an end lies on the other: added above.
  if (d <= kTolerance) return;
  if (d > a.r + b.r + kTolerance || d < std::abs(a.r - b.r) - kTolerance) return;
  const Point u = (1.0 / d) * between;
  if (d >= a.r + b.r - kTolerance) {
    touch(a.c + a.r * u, a.r * b.r / (a.r + b.r));
    return;
  }
  if (d <= std::abs(a.r - b.r) + kTolerance) {
    touch(a.r > b.r ? a.c + a.r * u : a.c - a.r * u, a.r * b.r / std::abs(a.r - b.r));
    return;
  }
  const double along = (d * d + a.r * a.r - b.r * b.r) / (2.0 * d);
  const double across = std::sqrt(std::max(0.0, a.r * a.r - along * along));
  const Point foot = a.c + along * u;
  const Point normal{-u.y, u.x};
  add(foot + across * normal);
  add(foot - across * normal);
}

// A piece of an edge between two vertices.
struct Piece {
  int from = 0, to = 0;
  bool arc = false;
  Point c;
  double r = 0.0;
  bool ccw = true;
  double sweep = 0.0;  // arcs
  Point mid;
  std::size_t source = 0;  // the operand's edge it is a piece of

  double curvature() const { return arc ? (ccw ? 1.0 : -1.0) / r : 0.0; }
  void reverse() {
    std::swap(from, to);
    ccw = !ccw;
  }
};

Piece pieceOf(const Curve& curve, int from, int to, double sweep) {
  Piece piece;
  piece.from = from;
  piece.to = to;
  piece.arc = curve.arc;
  piece.c = curve.c;
  piece.r = curve.r;
  piece.ccw = curve.ccw;
  piece.sweep = sweep;
  return piece;
}

// Splits `curve` (vertex ids from, to) at `splits` into pieces.
void split(const Curve& curve, std::size_t source, int from, int to, std::vector<Split>& splits,
           Vertices& vertices, std::vector<Piece>& pieces) {
  std::sort(splits.begin(), splits.end(), [](const Split& x, const Split& y) { return x.t < y.t; });
  double t0 = 0.0;
  int v0 = from;
  // A vertex met twice along one edge (only where the edge is shorter than the tolerance) splits it
  // once.
  std::vector<int> seen{from};
  const auto emit = [&](double t1, int v1) {
    if (v1 == v0 || (v1 != to && std::find(seen.begin(), seen.end(), v1) != seen.end())) return;
    seen.push_back(v1);
    Piece piece = pieceOf(curve, v0, v1, curve.arc ? t1 - t0 : 0.0);
    if (curve.arc) {
      piece.mid = curve.at((t0 + t1) / 2);
    } else {
      piece.mid = 0.5 * (vertices.position[v0] + vertices.position[v1]);
    }
    piece.source = source;
    pieces.push_back(piece);
    t0 = t1;
    v0 = v1;
  };
  for (const Split& s : splits) emit(s.t, s.id);
  emit(curve.end(), to);
}

// An edge of a result loop while it is tidied.
struct Working {
  Point s, e;
  bool arc = false;
  Point c;
  double r = 0.0;
  bool ccw = true;
  double sweep = 0.0;
};

// The edge as far as its area and length go: no box or angles needed.
Curve measured(const Working& w) {
  Curve curve = makeCurve(w.s, w.e, w.arc, w.c, w.r, w.ccw);
  curve.sweep = w.sweep;
  return curve;
}

// `a` followed by `b` as one edge, when they lie on one line or one circle. `gone` when they cancel
// (an edge and its way back).
enum class Merge { No, Merged, Gone };
Merge merge(const Working& a, const Working& b, Working& out) {
  if (a.arc != b.arc) return Merge::No;
  if (!a.arc) {
    const Point da = a.e - a.s, db = b.e - b.s;
    if (dot(da, db) < 0.0) {
      // Turning back: a spike, dropped when thinner than kTolerance (the shorter side's far end
      // within kTolerance of the longer side's line).
      const bool aShorter = dot(da, da) <= dot(db, db);
      const double thickness =
          aShorter ? std::abs(cross(unit(db), a.s - b.s)) : std::abs(cross(unit(da), b.e - a.s));
      if (thickness > kTolerance) return Merge::No;
      if (distance(a.s, b.e) < kTolerance) return Merge::Gone;
    } else if (distance(a.s, b.e) < kTolerance ||
               std::abs(cross(unit(b.e - a.s), da)) > kTolerance) {
      return Merge::No;
    }
    out = a;
    out.e = b.e;
    return Merge::Merged;
  }
  if (distance(a.c, b.c) > kTolerance || std::abs(a.r - b.r) > kTolerance) return Merge::No;
  double net = a.sweep + (a.ccw == b.ccw ? b.sweep : -b.sweep);
  // A full turn stays two arcs.
  if (net >= kTwoPi - 1e-9) return Merge::No;
  out = a;
  out.e = b.e;
  if (net < 0.0) {
    out.ccw = b.ccw;
    net = -net;
  }
  out.sweep = net;
  if (distance(a.s, b.e) < kTolerance) return net < std::numbers::pi ? Merge::Gone : Merge::No;
  return Merge::Merged;
}

// Where two edges of a loop meet, moved onto the arcs they end on: snapping may have moved the
// vertex off them by up to kTolerance, and the next call checks arc ends against their circles.
Point onBoth(const Working& a, const Working& b, Point p) {
  const auto project = [](const Working& w, Point q) {
    const double d = distance(q, w.c);
    return d > 0.0 ? w.c + (w.r / d) * (q - w.c) : q;
  };
  if (!a.arc && !b.arc) return p;
  if (!a.arc) return project(b, p);
  if (!b.arc) return project(a, p);
  const Point between = b.c - a.c;
  const double d = norm(between);
  if (d <= kTolerance) return project(a, p);
  const Point u = (1.0 / d) * between;
  const double along = (d * d + a.r * a.r - b.r * b.r) / (2.0 * d);
  const double across = std::sqrt(std::max(0.0, a.r * a.r - along * along));
  const Point foot = a.c + along * u;
  const Point normal{-u.y, u.x};
  const Point p1 = foot + across * normal, p2 = foot - across * normal;
  const Point q = distance(p1, p) <= distance(p2, p) ? p1 : p2;
  return distance(q, p) <= 4 * kTolerance ? q : project(a, p);
}

// Tidies one chained loop: merges neighbours on one line or circle, drops zero-length edges, puts
// vertices back on their arcs. False when the loop vanishes (thinner than kTolerance); fails when
// an arc's ends no longer say its sweep.
bool tidy(std::vector<Working>& loop, bool& failed) {
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<Working> out;
    out.reserve(loop.size());
    for (const Working& w : loop) {
      if (distance(w.s, w.e) < kTolerance && (!w.arc || w.sweep < std::numbers::pi)) {
        if (!out.empty()) out.back().e = w.e;
        continue;
      }
      Working current = w;
      if (!out.empty()) current.s = out.back().e;
      bool again = true;
      while (again && !out.empty()) {
        again = false;
        Working merged;
        switch (merge(out.back(), current, merged)) {
          case Merge::No:
            break;
          case Merge::Merged:
            out.pop_back();
            current = merged;
            again = true;
            break;
          case Merge::Gone: {
            const Point end = current.e;
            out.pop_back();
            if (out.empty()) {
              current = {};
              current.s = current.e = end;
            } else {
              current = out.back();
              out.pop_back();
              current.e = end;
              again = true;
            }
            break;
          }
        }
      }
      if (distance(current.s, current.e) >= kTolerance || (current.arc && current.sweep > 1.0)) {
        out.push_back(current);
      }
    }
    // Close across the seam: the first edge starts where the last ends.
    while (out.size() >= 2) {
      Working merged;
      const Merge m = merge(out.back(), out.front(), merged);
      if (m == Merge::No) break;
      if (m == Merge::Gone) {
        const Point start = out.back().s;
        out.pop_back();
        out.erase(out.begin());
        if (!out.empty()) out.front().s = start;
        continue;
      }
      out.pop_back();
      out.front() = merged;
    }
    if (!out.empty()) out.front().s = out.back().e;
    loop = std::move(out);
  }
  if (loop.size() < 2) return false;
  double doubled = 0.0, perimeter = 0.0;
  for (const Working& w : loop) {
    const Curve curve = measured(w);
    doubled += doubledArea(curve);
    perimeter += length(curve);
  }
  if (std::abs(doubled) / 2 <= kTolerance * perimeter / 2) return false;
  for (std::size_t i = 0; i < loop.size(); ++i) {
    Working& a = loop[i];
    Working& b = loop[(i + 1) % loop.size()];
    const Point p = onBoth(a, b, a.e);
    a.e = b.s = p;
  }
  for (Working& w : loop) {
    if (!w.arc) continue;
    const double implied =
        wrapTurn((w.ccw ? 1.0 : -1.0) * (angleOf(w.e - w.c) - angleOf(w.s - w.c)));
    if (std::abs(implied - w.sweep) > 1e-6 + 1e-3 * w.sweep && std::abs(implied - w.sweep) > 1e-3) {
      // The ends say another sweep: acceptable only for an arc that is its chord within tolerance.
      if (w.r * (1.0 - std::cos(std::min(w.sweep, std::numbers::pi) / 2)) > kTolerance) {
        failed = true;
        return false;
      }
      w.arc = false;
    }
  }
  return true;
}

Loop toLoop(const std::vector<Working>& working) {
  Loop loop;
  loop.reserve(working.size());
  for (const Working& w : working) {
    Edge edge;
    edge.start = w.s;
    edge.end = w.e;
    edge.arc = w.arc;
    if (w.arc) {
      edge.centre = w.c;
      edge.radius = w.r;
      edge.counterClockwise = w.ccw;
    }
    loop.push_back(edge);
  }
  return loop;
}

// The key by which a piece leaving a vertex is chosen after `incoming`: the one first reached
// turning counterclockwise from the way back, that is the sharpest turn to the right, so each loop
// keeps its material tight on its left.
struct TurnKey {
  double angle;
  double curvature;
};
TurnKey turnKey(Point back, double backCurvature, Point out, double outCurvature) {
  double angle = wrapTurn(std::atan2(cross(back, out), dot(back, out)));
  if (angle < kAngleTie || angle > kTwoPi - kAngleTie) {
    // Leaving along the way back: before it when curving left of it, else last.
    angle = outCurvature > backCurvature ? 0.0 : kTwoPi;
  }
  return {angle, outCurvature};
}
bool before(const TurnKey& x, const TurnKey& y) {
  if (std::abs(x.angle - y.angle) > kAngleTie) return x.angle < y.angle;
  return x.curvature < y.curvature;
}

Point startTangent(const Piece& piece, const std::vector<Point>& position) {
  if (!piece.arc) return unit(position[piece.to] - position[piece.from]);
  const Point radial = position[piece.from] - piece.c;
  return unit(piece.ccw ? Point{-radial.y, radial.x} : Point{radial.y, -radial.x});
}
Point endTangent(const Piece& piece, const std::vector<Point>& position) {
  if (!piece.arc) return unit(position[piece.to] - position[piece.from]);
  const Point radial = position[piece.to] - piece.c;
  return unit(piece.ccw ? Point{-radial.y, radial.x} : Point{radial.y, -radial.x});
}

// Chains pieces into loops; none when a vertex has not as many pieces leaving as arriving.
std::optional<std::vector<std::vector<Working>>> chain(const std::vector<Piece>& pieces,
                                                       const std::vector<Point>& position) {
  const std::size_t n = pieces.size();
  const std::size_t ids = position.size();
  std::vector<int> outStart(ids + 1, 0), inStart(ids + 1, 0);
  for (const Piece& piece : pieces) {
    ++outStart[piece.from + 1];
    ++inStart[piece.to + 1];
  }
  for (std::size_t v = 0; v < ids; ++v) {
    outStart[v + 1] += outStart[v];
    inStart[v + 1] += inStart[v];
  }
  std::vector<int> outs(n), ins(n);
  {
    std::vector<int> outFill(outStart.begin(), outStart.end() - 1);
    std::vector<int> inFill(inStart.begin(), inStart.end() - 1);
    for (std::size_t i = 0; i < n; ++i) {
      outs[outFill[pieces[i].from]++] = static_cast<int>(i);
      ins[inFill[pieces[i].to]++] = static_cast<int>(i);
    }
  }
  std::vector<int> next(n, -1);
  std::vector<char> taken(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const int v = pieces[i].to;
    const int first = outStart[v], last = outStart[v + 1];
    if (last - first != inStart[v + 1] - inStart[v]) return std::nullopt;
    if (last - first == 1) {
      next[i] = outs[first];
      continue;
    }
    const Point back = -1.0 * endTangent(pieces[i], position);
    const double backCurvature = -pieces[i].curvature();
    int best = -1;
    TurnKey bestKey{};
    for (int k = first; k < last; ++k) {
      const int candidate = outs[k];
      if (taken[candidate]) continue;
      const TurnKey key = turnKey(back, backCurvature, startTangent(pieces[candidate], position),
                                  pieces[candidate].curvature());
      if (best < 0 || before(key, bestKey)) {
        best = candidate;
        bestKey = key;
      }
    }
    if (best < 0) return std::nullopt;
    taken[best] = 1;
    next[i] = best;
  }
  // Pieces at a vertex with one way out were not marked; count every successor once.
  std::vector<char> reached(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (reached[next[i]]) return std::nullopt;
    reached[next[i]] = 1;
  }
  // A cycle that passes a vertex twice (material touching itself at a point) is cut there into
  // simple loops, so that each loop's sense says whether it bounds material or a hole.
  std::vector<std::vector<Working>> loops;
  std::vector<char> used(n, 0);
  std::vector<int> openAt(ids, -1);  // by vertex: where in `pending` a piece leaves it
  std::vector<int> pending;
  for (std::size_t i = 0; i < n; ++i) {
    if (used[i]) continue;
    pending.clear();
    for (int k = static_cast<int>(i); !used[k]; k = next[k]) {
      used[k] = 1;
      openAt[pieces[k].from] = static_cast<int>(pending.size());
      pending.push_back(k);
      const int start = openAt[pieces[k].to];
      if (start < 0) continue;
      std::vector<Working> loop;
      for (std::size_t j = static_cast<std::size_t>(start); j < pending.size(); ++j) {
        const Piece& p = pieces[pending[j]];
        loop.push_back({position[p.from], position[p.to], p.arc, p.c, p.r, p.ccw, p.sweep});
        openAt[p.from] = -1;
      }
      pending.resize(static_cast<std::size_t>(start));
      loops.push_back(std::move(loop));
    }
    if (!pending.empty()) return std::nullopt;  // cannot happen: every cycle closes
  }
  return loops;
}

}  // namespace

double area(const Region& region) {
  double doubled = 0.0;
  for (const Loop& loop : region.loops) {
    for (const Edge& edge : loop) doubled += doubledArea(curveOf(edge));
  }
  return doubled / 2;
}

Box bounds(const Region& region) {
  Box box;
  for (const Loop& loop : region.loops) {
    for (const Edge& edge : loop) include(box, curveOf(edge).box);
  }
  return box;
}

std::optional<Region> subtract(const Region& a, const Region& b) {
  Operand opA, opB;
  if (!readRegion(a, opA, 0)) return std::nullopt;
  const int idsA = static_cast<int>(opA.curves.size());
  if (!readRegion(b, opB, idsA)) return std::nullopt;
  if (opA.curves.empty()) return Region{};
  if (!overlap(opA.box, opB.box, kTolerance)) return a;

  Vertices vertices;
  const std::size_t ids = opA.curves.size() + opB.curves.size();
  vertices.position.resize(ids);
  vertices.root.resize(ids);
  for (std::size_t i = 0; i < opA.curves.size(); ++i)
    vertices.position[opA.from[i]] = opA.curves[i].s;
  for (std::size_t i = 0; i < opB.curves.size(); ++i)
    vertices.position[opB.from[i]] = opB.curves[i].s;
  for (std::size_t id = 0; id < ids; ++id) vertices.root[id] = static_cast<int>(id);

  // Only a's edges near b meet it; the others stay whole and outside b.
  std::vector<std::size_t> nearA;
  for (std::size_t i = 0; i < opA.curves.size(); ++i) {
    if (overlap(opA.curves[i].box, opB.box, kTolerance)) nearA.push_back(i);
  }
  for (const std::size_t i : nearA) vertices.snap(opA.curves[i].s, opA.from[i]);
  for (const std::size_t i : nearA) vertices.snap(opA.curves[i].e, opA.to[i]);
  for (std::size_t k = 0; k < opB.curves.size(); ++k) vertices.snap(opB.curves[k].s, opB.from[k]);

  std::vector<std::vector<Split>> splitsA(opA.curves.size()), splitsB(opB.curves.size());
  for (const std::size_t i : nearA) {
    for (std::size_t k = 0; k < opB.curves.size(); ++k) {
      if (overlap(opA.curves[i].box, opB.curves[k].box, kTolerance)) {
        intersect(opA.curves[i], opB.curves[k], splitsA[i], splitsB[k], vertices);
      }
    }
  }
  // Every vertex on an edge splits it, whichever edges made the vertex: so pieces of a and b that
  // run together end at the same vertices (a's loops may touch each other on a's edges, and a
  // crossing may snap to a vertex of a third edge).
  const auto addVertices = [&](const Curve& curve, std::vector<Split>& splits) {
    for (const auto& [q, id] : vertices.pool) {
      if (q.x < curve.box.xMin - kTolerance || q.x > curve.box.xMax + kTolerance ||
          q.y < curve.box.yMin - kTolerance || q.y > curve.box.yMax + kTolerance ||
          curve.distanceTo(q) > kTolerance) {
        continue;
      }
      splits.push_back({curve.param(q), q, id});
    }
  };
  for (const std::size_t i : nearA) addVertices(opA.curves[i], splitsA[i]);
  for (std::size_t k = 0; k < opB.curves.size(); ++k) addVertices(opB.curves[k], splitsB[k]);

  std::vector<Piece> kept, piecesA, piecesB;
  kept.reserve(opA.curves.size() + 8);
  std::size_t nextNear = 0;
  for (std::size_t i = 0; i < opA.curves.size(); ++i) {
    const Curve& curve = opA.curves[i];
    const int from = vertices.resolve(opA.from[i]), to = vertices.resolve(opA.to[i]);
    if (nextNear < nearA.size() && nearA[nextNear] == i) {
      ++nextNear;
      split(curve, i, from, to, splitsA[i], vertices, piecesA);
    } else if (from != to) {
      kept.push_back(pieceOf(curve, from, to, curve.sweep));
    }
  }
  for (std::size_t k = 0; k < opB.curves.size(); ++k) {
    split(opB.curves[k], k, vertices.resolve(opB.from[k]), vertices.resolve(opB.to[k]), splitsB[k],
          vertices, piecesB);
  }
  // A piece of a on b's boundary is one of b's pieces between the same two vertices, within
  // kTolerance of it. Deciding it once per pair keeps both operands' verdicts in step: a piece
  // whose middle merely comes within kTolerance of the other boundary (a crossing or a
  // near-tangency next to it) is inside or outside, and so is everything round it.
  std::vector<int> twinA(piecesA.size(), -1), twinB(piecesB.size(), -1);
  for (std::size_t i = 0; i < piecesA.size(); ++i) {
    const Piece& p = piecesA[i];
    for (std::size_t k = 0; k < piecesB.size(); ++k) {
      const Piece& q = piecesB[k];
      if (twinB[k] >= 0 ||
          !((q.from == p.from && q.to == p.to) || (q.from == p.to && q.to == p.from))) {
        continue;
      }
      if (opB.curves[q.source].distanceTo(p.mid) <= kTolerance ||
          opA.curves[p.source].distanceTo(q.mid) <= kTolerance) {
        twinA[i] = static_cast<int>(k);
        twinB[k] = static_cast<int>(i);
        break;
      }
    }
  }
  // a - b keeps a's boundary outside b and where b's runs the other way (b's material is outside
  // a there), and b's boundary inside a, turned round.
  for (std::size_t i = 0; i < piecesA.size(); ++i) {
    const Piece& p = piecesA[i];
    if (twinA[i] >= 0 ? piecesB[twinA[i]].from != p.from : !inside(opB.curves, p.mid)) {
      kept.push_back(p);
    }
  }
  for (std::size_t k = 0; k < piecesB.size(); ++k) {
    if (twinB[k] < 0 && inside(opA.curves, piecesB[k].mid)) {
      kept.push_back(piecesB[k]);
      kept.back().reverse();
    }
  }

  const auto chained = chain(kept, vertices.position);
  if (!chained) return std::nullopt;
  Region result;
  for (std::vector<Working> loop : *chained) {
    bool failed = false;
    if (tidy(loop, failed)) result.loops.push_back(toLoop(loop));
    if (failed) return std::nullopt;
  }
  return result;
}

std::vector<Region> faces(const Region& region) {
  std::vector<double> areas;
  std::vector<std::vector<Curve>> curves;
  for (const Loop& loop : region.loops) {
    std::vector<Curve> loopCurves;
    double doubled = 0.0;
    for (const Edge& edge : loop) {
      loopCurves.push_back(curveOf(edge));
      doubled += doubledArea(loopCurves.back());
    }
    areas.push_back(doubled / 2);
    curves.push_back(std::move(loopCurves));
  }
  std::vector<Region> result;
  std::vector<std::size_t> faceOfLoop(region.loops.size(), 0);
  for (std::size_t i = 0; i < region.loops.size(); ++i) {
    if (areas[i] > 0.0) {
      faceOfLoop[i] = result.size();
      result.push_back({{region.loops[i]}});
    }
  }
  for (std::size_t i = 0; i < region.loops.size(); ++i) {
    if (areas[i] > 0.0 || curves[i].empty()) continue;
    // A point of the hole's boundary away from its vertices, which may touch the outer loop, and
    // off the middle of its longest edge, where a symmetric one may touch it too.
    const Curve& longest =
        *std::max_element(curves[i].begin(), curves[i].end(),
                          [](const Curve& x, const Curve& y) { return length(x) < length(y); });
    const Point probe = longest.at(longest.end() * 0.382);
    std::size_t best = region.loops.size();
    for (std::size_t j = 0; j < region.loops.size(); ++j) {
      if (areas[j] <= 0.0 || (best < region.loops.size() && areas[j] >= areas[best])) continue;
      if (inside(curves[j], probe)) best = j;
    }
    if (best < region.loops.size()) result[faceOfLoop[best]].loops.push_back(region.loops[i]);
  }
  return result;
}

}  // namespace embedded_cad::kernel::detail::plane
