#pragma once

// Independent estimates of what a program removes, from the interpreter's moves alone: a height
// map of the stock top under a flat tool for milling, and one under any milling tool (flat, ball or
// bull nose) whose pieces are solved exactly; for turning, the area a round insert sweeps, revolved. The tests compare `zelmo gcode`'s removed volume with
// them within kHeightMapTolerance.

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include "gcode/interpreter.h"
#include "gcode/machine_state.h"
#include "gcode/move_planning.h"

namespace gcode_test {

// How far the height map's volume may lie from the true one, relative, at cells of 0.05 mm: a
// cell counts whole by its centre, so it errs only where the outline of a cut crosses it.
inline constexpr double kHeightMapTolerance = 0.01;

// Every move the interpreter makes of a program, in order; `end`, when given, gets the machine's
// state after the last command (whether the program selected the XZ plane, say).
inline std::vector<gcode::Move> interpretedMoves(const std::filesystem::path& program,
                                                 const gcode::ToolTable& tools,
                                                 gcode::MachineState* end = nullptr) {
  const gcode::Interpretation run = gcode::Interpretation::run(program, tools, {});
  gcode::MachineTracker tracker(tools);
  std::vector<gcode::Move> moves;
  run.replay([&](const gcode::CanonLine& line) {
    const auto event = tracker.apply(line);
    if (const auto* move = event ? std::get_if<gcode::Move>(&*event) : nullptr)
      moves.push_back(*move);
    return true;
  });
  if (end) *end = tracker.state();
  return moves;
}

// The feed moves among `moves` as straight pieces (arcs in chords of 1 um), in mm.
inline std::vector<std::pair<gcode::Vec3, gcode::Vec3>> feedPieces(
    const std::vector<gcode::Move>& moves) {
  std::vector<std::pair<gcode::Vec3, gcode::Vec3>> pieces;
  for (const gcode::Move& move : moves) {
    if (move.kind == gcode::MoveKind::Rapid) continue;
    gcode::Vec3 from = move.from;
    if (move.kind == gcode::MoveKind::Arc) {
      for (const gcode::Vec3& to : gcode::arcChords(move.from, move.to, move.arc, 1e-3)) {
        pieces.emplace_back(from, to);
        from = to;
      }
    } else {
      pieces.emplace_back(from, move.to);
    }
  }
  return pieces;
}

// The feed moves of a program as straight pieces (arcs in chords of 1 um), in mm.
inline std::vector<std::pair<gcode::Vec3, gcode::Vec3>> feedPieces(
    const std::filesystem::path& program, const gcode::ToolTable& tools) {
  return feedPieces(interpretedMoves(program, tools));
}

inline double segmentDistance(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay, length2 = dx * dx + dy * dy;
  const double t =
      length2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / length2, 0.0, 1.0) : 0.0;
  return std::hypot(px - ax - t * dx, py - ay - t * dy);
}

// The cells (i0..i1, j0..j1, inclusive) of an nx by ny grid of `cell` mm from the corner of `box`
// that lie within `radius` of the piece from `a` to `b` in XY, and some more.
struct CellSpan {
  int i0, i1, j0, j1;
};
inline CellSpan cellsNear(const gcode::Vec3& a, const gcode::Vec3& b, double radius,
                          const std::array<double, 6>& box, double cell, int nx, int ny) {
  return {std::max(0, static_cast<int>((std::min(a.x, b.x) - radius - box[0]) / cell)),
          std::min(nx - 1, static_cast<int>((std::max(a.x, b.x) + radius - box[0]) / cell) + 1),
          std::max(0, static_cast<int>((std::min(a.y, b.y) - radius - box[1]) / cell)),
          std::min(ny - 1, static_cast<int>((std::max(a.y, b.y) + radius - box[1]) / cell) + 1)};
}

// The material a flat tool of `radius` removes from a box whose top is `box[5]`: every point of the
// box above the lowest tip over it, on a grid of `cell` mm. A piece that changes Z is taken in
// steps of 0.005 mm of fall, each at its lower end.
inline double heightMapRemoved(const std::vector<std::pair<gcode::Vec3, gcode::Vec3>>& pieces,
                               double radius, const std::array<double, 6>& box, double cell) {
  using gcode::Vec3;
  const int nx = static_cast<int>(std::ceil((box[3] - box[0]) / cell));
  const int ny = static_cast<int>(std::ceil((box[4] - box[1]) / cell));
  std::vector<double> height(static_cast<std::size_t>(nx) * ny, box[5]);
  auto stamp = [&](const Vec3& a, const Vec3& b, double z) {
    const CellSpan span = cellsNear(a, b, radius, box, cell, nx, ny);
    for (int j = span.j0; j <= span.j1; ++j)
      for (int i = span.i0; i <= span.i1; ++i) {
        const double x = box[0] + (i + 0.5) * cell, y = box[1] + (j + 0.5) * cell;
        if (segmentDistance(x, y, a.x, a.y, b.x, b.y) <= radius) {
          double& h = height[static_cast<std::size_t>(j) * nx + i];
          h = std::min(h, z);
        }
      }
  };
  for (const auto& [a, b] : pieces) {
    const int steps = std::max(1, static_cast<int>(std::ceil(std::abs(b.z - a.z) / 0.005)));
    for (int k = 0; k < steps; ++k) {
      const Vec3 p = a + (static_cast<double>(k) / steps) * (b - a);
      const Vec3 q = a + (static_cast<double>(k + 1) / steps) * (b - a);
      stamp(p, q, std::min(p.z, q.z));
    }
  }
  double removed = 0;
  for (double h : height) removed += (box[5] - std::max(h, box[2])) * cell * cell;
  return removed;
}

// The material a round insert of `nose` radius removes from a bar of `radius` along the drawing's X
// from x0 to x1: every point of the profile plane (machine Z, radius) within the nose radius of the
// nose centre's path, revolved, on a grid of `cell` mm.
inline double revolvedRemoved(const std::vector<std::pair<gcode::Vec3, gcode::Vec3>>& pieces, double nose, double x0,
                       double x1, double radius, double cell) {
  const int nz = static_cast<int>(std::ceil((x1 - x0) / cell));
  const int nr = static_cast<int>(std::ceil(radius / cell));
  std::vector<char> cut(static_cast<std::size_t>(nz) * nr, 0);
  for (const auto& [a, b] : pieces) {
    // Machine Z runs along the bar, machine X is the radius.
    const int i0 = std::max(0, static_cast<int>((std::min(a.z, b.z) - nose - x0) / cell));
    const int i1 = std::min(nz - 1, static_cast<int>((std::max(a.z, b.z) + nose - x0) / cell) + 1);
    const int j0 = std::max(0, static_cast<int>((std::min(a.x, b.x) - nose) / cell));
    const int j1 = std::min(nr - 1, static_cast<int>((std::max(a.x, b.x) + nose) / cell) + 1);
    for (int j = j0; j <= j1; ++j)
      for (int i = i0; i <= i1; ++i)
        if (segmentDistance(x0 + (i + 0.5) * cell, (j + 0.5) * cell, a.z, a.x, b.z, b.x) <= nose)
          cut[static_cast<std::size_t>(j) * nz + i] = 1;
  }
  double removed = 0;
  for (int j = 0; j < nr; ++j)
    for (int i = 0; i < nz; ++i)
      if (cut[static_cast<std::size_t>(j) * nz + i])
        removed += 2 * std::numbers::pi * (j + 0.5) * cell * cell * cell;
  return removed;
}

// The material a flat tool of `radius` removes from a bar of `barRadius` on the X axis while its
// tip goes straight from (x0, 0, h) to (x1, 0, h), h > 0, and the bar turns evenly by `turn`
// radians about X. In the bar's own frame, at a point (x, rho) of a half plane through the axis,
// the tool at time t covers the angles within beta(t) of -turn t, where beta is the smaller of
// acos(h / rho) (the tip's plane) and asin(w / rho) (w the tool's half-width at that X then, up
// to rho): the removed arc runs from the least of -turn t - beta to the greatest of -turn t +
// beta over the times the tool is over x, `samples` of them. Summed over cells of `cell` in x and
// rho, each arc times rho.
inline double turnedGrooveRemoved(double radius, double h, double x0, double x1, double turn,
                                  double barRadius, double cell, int samples = 1000) {
  double removed = 0;
  const double low = std::min(x0, x1) - radius, high = std::max(x0, x1) + radius;
  std::vector<double> halfWidth(static_cast<std::size_t>(samples) + 1);
  for (double x = low + cell / 2; x < high; x += cell) {
    for (int k = 0; k <= samples; ++k) {
      const double t = static_cast<double>(k) / samples;
      const double off = x - (x0 + t * (x1 - x0));
      halfWidth[static_cast<std::size_t>(k)] = off * off < radius * radius ? std::sqrt(radius * radius - off * off) : -1;
    }
    for (double rho = h + cell / 2; rho < barRadius; rho += cell) {
      const double plane = std::acos(h / rho);
      double least = 1e300, greatest = -1e300;
      for (int k = 0; k <= samples; ++k) {
        const double w = halfWidth[static_cast<std::size_t>(k)];
        if (w < 0) continue;
        const double beta = std::min(plane, std::asin(std::min(1.0, w / rho)));
        const double centre = -turn * k / samples;
        least = std::min(least, centre - beta);
        greatest = std::max(greatest, centre + beta);
      }
      if (greatest > least) removed += (greatest - least) * rho * cell * cell;
    }
  }
  return removed;
}

// A lathe insert seen by the profile check: its corner circles' centres relative to the programmed
// point (drawing plane: x along the spindle, y the radius) and their common radius.
struct InsertCorners {
  std::vector<std::array<double, 2>> centres;
  double radius = 0;
};

// An insert of the tool table's description, worked out on its own: the corner centres of a
// rounded polygon of inscribed circle d and nose r are the polygon of inscribed circle d - 2r
// (its sides moved r inwards), here with its cutting corner at the origin and its edges leaving
// along the insert's front and back angles. A round insert is one centre.
inline InsertCorners insertCorners(const gcode::Insert& insert) {
  if (insert.shape == 'R') return {{{0, 0}}, insert.inscribed / 2};
  const double degree = std::numbers::pi / 180;
  const double inner = insert.inscribed - 2 * insert.noseRadius;
  const double a = insert.frontAngle * degree, b = insert.backAngle * degree;
  const double spread = std::abs(std::remainder(b - a, 2 * std::numbers::pi));
  const std::array<double, 2> u{std::cos(a), std::sin(a)}, v{std::cos(b), std::sin(b)};
  InsertCorners corners{{{0, 0}}, insert.noseRadius};
  if (insert.shape == 'T') {
    const double side = inner * std::sqrt(3.0);
    corners.centres.push_back({side * u[0], side * u[1]});
    corners.centres.push_back({side * v[0], side * v[1]});
  } else {
    const double side = inner / std::sin(spread);
    corners.centres.push_back({side * u[0], side * u[1]});
    corners.centres.push_back({side * (u[0] + v[0]), side * (u[1] + v[1])});
    corners.centres.push_back({side * v[0], side * v[1]});
  }
  return corners;
}

// The material an insert removes from a bar of `radius` along the drawing's X from x0 to x1: every
// cell of the profile plane (machine Z, radius) within the corner radius of the convex hull of the
// corner centres at both ends of a piece, on or above the axis, revolved, on a grid of `cell` mm.
// The set is convex, so each row of cells meets it in one run: from the least to the greatest x of
// the hull, of each hull edge widened by the radius both ways, and of each corner's disc.
inline double revolvedRemoved(const std::vector<std::pair<gcode::Vec3, gcode::Vec3>>& pieces,
                              const InsertCorners& insert, double x0, double x1, double radius,
                              double cell) {
  using Point = std::array<double, 2>;
  const int nz = static_cast<int>(std::ceil((x1 - x0) / cell));
  const int nr = static_cast<int>(std::ceil(radius / cell));
  const double r = insert.radius;
  std::vector<char> cut(static_cast<std::size_t>(nz) * nr, 0);
  auto crossProduct = [](const Point& o, const Point& a, const Point& b) {
    return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
  };
  // The x range of a convex polygon on the line at height y, widening [low, high].
  auto polygonRow = [](const std::vector<Point>& polygon, double y, double& low, double& high) {
    for (std::size_t i = 0; i < polygon.size(); ++i) {
      const Point& p = polygon[i];
      const Point& q = polygon[(i + 1) % polygon.size()];
      if (std::min(p[1], q[1]) > y || std::max(p[1], q[1]) < y) continue;
      const double x = p[1] == q[1] ? (y == p[1] ? p[0] : q[0])
                                    : p[0] + (y - p[1]) / (q[1] - p[1]) * (q[0] - p[0]);
      low = std::min({low, x, p[1] == q[1] ? std::min(p[0], q[0]) : x});
      high = std::max({high, x, p[1] == q[1] ? std::max(p[0], q[0]) : x});
    }
  };
  for (const auto& [a, b] : pieces) {
    // Machine Z runs along the bar, machine X is the radius.
    std::vector<Point> points;
    for (const auto& c : insert.centres) {
      points.push_back({a.z + c[0], a.x + c[1]});
      points.push_back({b.z + c[0], b.x + c[1]});
    }
    // The convex hull, counterclockwise (Andrew's monotone chain).
    std::sort(points.begin(), points.end());
    std::vector<Point> hull(2 * points.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
      while (k >= 2 && crossProduct(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
      hull[k++] = points[i];
    }
    for (std::size_t i = points.size() - 1, t = k + 1; i > 0; --i) {
      while (k >= t && crossProduct(hull[k - 2], hull[k - 1], points[i - 1]) <= 0) --k;
      hull[k++] = points[i - 1];
    }
    hull.resize(k > 1 ? k - 1 : k);
    double bottom = 1e300, top = -1e300;
    for (const Point& p : hull) bottom = std::min(bottom, p[1]), top = std::max(top, p[1]);
    const int j0 = std::max(0, static_cast<int>((bottom - r) / cell));
    const int j1 = std::min(nr - 1, static_cast<int>((top + r) / cell) + 1);
    for (int j = j0; j <= j1; ++j) {
      const double y = (j + 0.5) * cell;
      double low = 1e300, high = -1e300;
      polygonRow(hull, y, low, high);
      for (std::size_t i = 0; i < hull.size(); ++i) {
        const Point& p = hull[i];
        const Point& q = hull[(i + 1) % hull.size()];
        if (std::abs(y - p[1]) <= r) {
          const double w = std::sqrt(r * r - (y - p[1]) * (y - p[1]));
          low = std::min(low, p[0] - w), high = std::max(high, p[0] + w);
        }
        const double length = std::hypot(q[0] - p[0], q[1] - p[1]);
        if (length == 0) continue;
        const double nx = -(q[1] - p[1]) / length * r, ny = (q[0] - p[0]) / length * r;
        polygonRow({{p[0] - nx, p[1] - ny}, {q[0] - nx, q[1] - ny}, {q[0] + nx, q[1] + ny},
                    {p[0] + nx, p[1] + ny}},
                   y, low, high);
      }
      if (low > high) continue;
      const int i0 = std::max(0, static_cast<int>(std::ceil((low - x0) / cell - 0.5)));
      const int i1 = std::min(nz - 1, static_cast<int>(std::floor((high - x0) / cell - 0.5)));
      for (int i = i0; i <= i1; ++i) cut[static_cast<std::size_t>(j) * nz + i] = 1;
    }
  }
  double removed = 0;
  for (int j = 0; j < nr; ++j)
    for (int i = 0; i < nz; ++i)
      if (cut[static_cast<std::size_t>(j) * nz + i])
        removed += 2 * std::numbers::pi * (j + 0.5) * cell * cell * cell;
  return removed;
}

// A milling tool's cutting end: `radius` R and `corner` radius c, 0 for a flat end mill, R for a
// ball nose, between for a bull nose. mm.
struct ToolShape {
  double radius = 0;
  double corner = 0;
};

// How far above its tip the tool's lowest surface lies at horizontal distance `q` from its axis:
// 0 over the flat, c - sqrt(c^2 - (q - (R - c))^2) over the corner, +infinity past R.
inline double tipRise(const ToolShape& tool, double q) {
  const double flat = tool.radius - tool.corner;
  if (q <= flat) return 0;
  if (q > tool.radius) return std::numeric_limits<double>::infinity();
  const double out = q - flat;
  return tool.corner - std::sqrt(std::max(0.0, tool.corner * tool.corner - out * out));
}

// The lowest point of the tool over (px, py) while its tip goes straight from `a` to `b`;
// +infinity when the tool never covers the point. Along the piece the axis distance q(s) is convex
// in the path length s, tipRise is convex and rising in q and the tip's Z is linear in s, so the
// height z(s) + tipRise(q(s)) is convex where the tool covers the point: a golden-section search
// over that stretch finds its minimum to 1e-7 mm of path, where the height is flat to far below
// a micrometre.
inline double lowestTipOver(const ToolShape& tool, double px, double py, const gcode::Vec3& a,
                            const gcode::Vec3& b) {
  constexpr double kNone = std::numeric_limits<double>::infinity();
  const double dx = b.x - a.x, dy = b.y - a.y, run = std::hypot(dx, dy);
  const double r = tool.radius;
  if (run < 1e-12) return std::min(a.z, b.z) + tipRise(tool, std::hypot(px - a.x, py - a.y));
  const double ex = dx / run, ey = dy / run;
  const double along = (px - a.x) * ex + (py - a.y) * ey;  // where the axis passes nearest
  const double aside = std::abs((px - a.x) * ey - (py - a.y) * ex);
  if (aside > r) return kNone;
  const double reach = std::sqrt(r * r - aside * aside);
  const double s0 = std::max(0.0, along - reach), s1 = std::min(run, along + reach);
  if (s0 > s1) return kNone;
  const double slope = (b.z - a.z) / run;
  const auto height = [&](double s) {
    return a.z + slope * s + tipRise(tool, std::hypot(aside, s - along));
  };
  const double nearest = std::clamp(along, s0, s1);
  if (slope == 0) return height(nearest);
  // Golden section: the bracket keeps the minimum of a convex function.
  constexpr double kGolden = 0.6180339887498949;
  double lo = s0, hi = s1;
  double m1 = hi - kGolden * (hi - lo), m2 = lo + kGolden * (hi - lo);
  double h1 = height(m1), h2 = height(m2);
  while (hi - lo > 1e-7) {
    if (h1 <= h2) {
      hi = m2, m2 = m1, h2 = h1;
      m1 = hi - kGolden * (hi - lo), h1 = height(m1);
    } else {
      lo = m1, m1 = m2, h1 = h2;
      m2 = lo + kGolden * (hi - lo), h2 = height(m2);
    }
  }
  return std::min({h1, h2, height(s0), height(s1)});
}

// The stock box `box` (x0, y0, z0, x1, y1, z1) as a grid of `cell` mm, each cell the height of the
// lowest tool surface over its centre so far. removed(): every point of the box above those
// heights, so a cell counts whole by its centre and errs only where a cut's outline or slope
// crosses it.
class ToolHeightMap {
 public:
  ToolHeightMap(ToolShape tool, const std::array<double, 6>& box, double cell)
      : tool_(tool),
        box_(box),
        cell_(cell),
        nx_(static_cast<int>(std::ceil((box[3] - box[0]) / cell))),
        ny_(static_cast<int>(std::ceil((box[4] - box[1]) / cell))),
        height_(static_cast<std::size_t>(nx_) * ny_, box[5]) {}

  // The tool's tip straight from `a` to `b`.
  void cut(const gcode::Vec3& a, const gcode::Vec3& b) {
    const CellSpan span = cellsNear(a, b, tool_.radius, box_, cell_, nx_, ny_);
    const double low = std::min(a.z, b.z);
    for (int j = span.j0; j <= span.j1; ++j)
      for (int i = span.i0; i <= span.i1; ++i) {
        double& h = height_[static_cast<std::size_t>(j) * nx_ + i];
        if (h <= low) continue;  // the tool reaches no lower than its lowest tip
        const double x = box_[0] + (i + 0.5) * cell_, y = box_[1] + (j + 0.5) * cell_;
        h = std::min(h, lowestTipOver(tool_, x, y, a, b));
      }
  }

  // mm3.
  double removed() const {
    double sum = 0;
    for (double h : height_) sum += box_[5] - std::clamp(h, box_[2], box_[5]);
    return sum * cell_ * cell_;
  }

 private:
  ToolShape tool_;
  std::array<double, 6> box_;
  double cell_;
  int nx_, ny_;
  std::vector<double> height_;
};

// What `tool` removes from `box` along `pieces` (feedPieces), on a grid of `cell` mm.
inline double toolHeightMapRemoved(const std::vector<std::pair<gcode::Vec3, gcode::Vec3>>& pieces,
                                   const ToolShape& tool, const std::array<double, 6>& box,
                                   double cell) {
  ToolHeightMap map(tool, box, cell);
  for (const auto& [a, b] : pieces) map.cut(a, b);
  return map.removed();
}

}  // namespace gcode_test
