#include "gcode/move_planning.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <stdexcept>
#include <string>

namespace gcode {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
// Below this a length is nothing (positions come with four decimals, 1e-4 at the finest).
constexpr double kNoLength = 1e-9;

void require(bool condition, const std::string& message) {
  if (!condition) throw std::invalid_argument(message);
}

bool finite(const Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

void requirePositive(double value, const char* what) {
  require(std::isfinite(value) && value > 0, std::string(what) + " must be more than 0");
}

Vec3 lerp(const Vec3& a, const Vec3& b, double t) { return a + t * (b - a); }

}  // namespace

int pieceCount(double amount, double each, const char* what) {
  // The small allowance keeps an amount of exactly k pieces (give or take rounding) at k.
  const double count = std::max(1.0, std::ceil(amount / each - 1e-9));
  if (!(count <= kMaxMovePieces)) {
    char text[200];
    std::snprintf(text, sizeof text, "the move would take more than %.0f %s", kMaxMovePieces, what);
    throw TooManyPieces(text);
  }
  return static_cast<int>(count);
}

std::array<Vec3, 5> slotOutline(const Vec3& from, const Vec3& to, double radius) {
  requirePositive(radius, "the tool radius");
  require(finite(from) && finite(to), "a slot needs finite points");
  const double dx = to.x - from.x, dy = to.y - from.y;
  const double run = std::hypot(dx, dy);
  require(run > kNoLength, "a slot needs a move in XY");
  // n: the direction turned +90 degrees, scaled to the radius.
  const Vec3 n{-dy / run * radius, dx / run * radius, 0};
  const Vec3 a{from.x, from.y, from.z}, b{to.x, to.y, from.z};
  return {a - n, b - n, b + n, a + n, a - n};
}

std::vector<RampStep> rampSteps(const Vec3& from, const Vec3& to, double maxStep) {
  requirePositive(maxStep, "the ramp step");
  require(finite(from) && finite(to), "a ramp needs finite points");
  require(std::hypot(to.x - from.x, to.y - from.y) > kNoLength, "a ramp needs a move in XY");
  const int count = pieceCount(std::abs(to.z - from.z), maxStep,
                               "ramp steps (a smaller drop or a larger --ramp-step)");
  std::vector<RampStep> steps;
  steps.reserve(static_cast<std::size_t>(count));
  Vec3 start = from;
  for (int i = 1; i <= count; ++i) {
    const Vec3 end = i == count ? to : lerp(from, to, static_cast<double>(i) / count);
    const double z = std::min(start.z, end.z);
    steps.push_back({{start.x, start.y, z}, {end.x, end.y, z}});
    start = end;
  }
  return steps;
}

std::vector<Vec3> arcChords(const Vec3& start, const Vec3& end, const ArcPath& arc,
                            double tolerance, int leastChords) {
  requirePositive(tolerance, "the tolerance");
  require(std::isfinite(arc.sweep) && finite(start) && finite(end), "an arc needs finite numbers");
  require(arc.startRadius > kNoLength, "an arc needs a start off its axis");
  const double radius = std::max(arc.startRadius, arc.endRadius);
  double step = std::numbers::pi / 2;
  // 1 - cos(t/2) = 2 sin^2(t/4): the sine keeps the step from rounding to 0 on a huge radius.
  if (tolerance < radius) step = std::min(step, 4 * std::asin(std::sqrt(tolerance / (2 * radius))));
  const int count = std::max(
      leastChords, pieceCount(std::abs(arc.sweep), step, "chords (fewer turns or a larger --tolerance)"));

  // u, v: the start's direction from the axis and that turned +90 degrees about the normal.
  const Vec3 u = (1 / arc.startRadius) * (start - arc.centre);
  const Vec3 v = cross(arc.normal, u);
  std::vector<Vec3> points;
  points.reserve(static_cast<std::size_t>(count));
  for (int i = 1; i < count; ++i) {
    const double t = static_cast<double>(i) / count;
    const double angle = t * arc.sweep;
    const double r = arc.startRadius + t * (arc.endRadius - arc.startRadius);
    points.push_back(arc.centre + r * std::cos(angle) * u + r * std::sin(angle) * v +
                     (t * arc.rise) * arc.normal);
  }
  points.push_back(end);
  return points;
}

double revolveArcSweep(double sweepRadians) { return sweepRadians / kRevolveArcDegreeFactor; }

bool isFullHorizontalCircle(const ArcPath& arc) {
  const double turns = std::abs(arc.sweep) / kTwoPi;
  return std::abs(std::abs(arc.normal.z) - 1) < 1e-12 && std::abs(arc.rise) <= kNoLength &&
         std::abs(arc.endRadius - arc.startRadius) <= kNoLength && turns >= 1 - 1e-12 &&
         std::abs(turns - std::round(turns)) < 1e-12;
}

std::array<Vec3, 4> revolveArcOutline(const Vec3& centre, const Vec3& start, double toolRadius,
                                      double length) {
  requirePositive(toolRadius, "the tool radius");
  requirePositive(length, "the tool length");
  require(finite(centre) && finite(start), "an arc needs finite points");
  const double dx = start.x - centre.x, dy = start.y - centre.y;
  const double radius = std::hypot(dx, dy);
  require(radius > kNoLength, "an arc needs a start off its centre");
  const double inner = std::max(radius - toolRadius, 0.0), outer = radius + toolRadius;
  auto at = [&](double r, double z) {
    return Vec3{centre.x + dx / radius * r, centre.y + dy / radius * r, z};
  };
  const double bottom = start.z, top = start.z + length;
  return {at(inner, bottom), at(outer, bottom), at(outer, top), at(inner, top)};
}

std::vector<Vec3> partAboveAxis(const std::vector<Vec3>& outline) {
  // One pass of polygon clipping against the half-plane y >= 0: each edge keeps its part above
  // and gains the point where it crosses.
  std::vector<Vec3> kept;
  for (std::size_t i = 0; i + 1 < outline.size(); ++i) {
    const Vec3& a = outline[i];
    const Vec3& b = outline[i + 1];
    if (a.y >= 0) kept.push_back(a);
    if ((a.y < 0) != (b.y < 0)) {
      const double t = a.y / (a.y - b.y);
      kept.push_back({a.x + t * (b.x - a.x), 0.0, a.z + t * (b.z - a.z)});
    }
  }
  double doubledArea = 0;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const Vec3& a = kept[i];
    const Vec3& b = kept[(i + 1) % kept.size()];
    doubledArea += a.x * b.y - b.x * a.y;
  }
  if (kept.size() < 3 || std::abs(doubledArea) < 2e-12) return {};
  kept.push_back(kept.front());
  while (kept.size() < 5) kept.push_back(kept.back());
  return kept;
}

Vec3 latheDrawingPoint(const Vec3& machine) { return {machine.z, machine.x, 0}; }

LatheArcBand latheArcBand(const Vec3& centre, const Vec3& start, double sweepRadians,
                          double noseRadius) {
  requirePositive(noseRadius, "the nose radius");
  require(finite(centre) && finite(start) && std::isfinite(sweepRadians),
          "an arc needs finite numbers");
  require(sweepRadians != 0 && std::abs(sweepRadians) < kTwoPi,
          "a turning arc must turn, by less than a whole turn");
  const double dx = start.x - centre.x, dy = start.y - centre.y;
  const double radius = std::hypot(dx, dy);
  require(radius > noseRadius, "a turning arc's radius must be more than the nose radius");
  const double first = std::atan2(dy, dx) / kLatheArcDegreeFactor;
  const double last = (std::atan2(dy, dx) + sweepRadians) / kLatheArcDegreeFactor;
  const double from = sweepRadians > 0 ? first : last, to = sweepRadians > 0 ? last : first;
  return {{centre.x, centre.y, radius - noseRadius, from, to},
          {centre.x, centre.y, radius + noseRadius, from, to}};
}

double LatheInsertDescription::top() const {
  double highest = -1e300;
  for (const Vec3& c : corners) highest = std::max(highest, c.y);
  return highest + cornerRadius;
}

LatheInsertDescription roundInsert(double noseRadius) {
  requirePositive(noseRadius, "the nose radius");
  LatheInsertDescription insert;
  insert.toolPoints = {0, 0, 0};
  insert.toolRadii = {0, 0, noseRadius};
  insert.extent = {-noseRadius, noseRadius, -noseRadius};
  insert.corners = {{0, 0, 0}};
  insert.cornerRadius = noseRadius;
  return insert;
}

LatheInsertDescription outlineInsert(const Insert& insert) {
  requirePositive(insert.inscribed, "the insert's inscribed circle");
  if (insert.shape == 'R') return roundInsert(insert.inscribed / 2);
  const double r = insert.noseRadius, d = insert.inscribed;
  requirePositive(r, "the nose radius");
  require(r < d / 2, "the nose radius must be less than half the inscribed circle");
  const double degrees = std::numbers::pi / 180;
  const double nose = noseAngle(insert.shape) * degrees;
  require(nose > 0, "an unknown insert shape");
  // The sharp insert with its cutting vertex at the origin, counterclockwise: the edges leave the
  // vertex along u1 and u2, u2 the nose angle counterclockwise from u1.
  double first = insert.frontAngle * degrees, second = insert.backAngle * degrees;
  if (std::sin(second - first) < 0) std::swap(first, second);
  const Vec3 u1{std::cos(first), std::sin(first), 0};
  const Vec3 u2{std::cos(first + nose), std::sin(first + nose), 0};
  std::vector<Vec3> sharp;
  if (insert.shape == 'T') {
    const double edge = d * std::sqrt(3.0);
    sharp = {{0, 0, 0}, edge * u1, edge * u2};
  } else {
    const double edge = d / std::sin(nose);  // a rhombus (or square) is as high as its circle
    sharp = {{0, 0, 0}, edge * u1, edge * (u1 + u2), edge * u2};
  }
  // The corner centres are the sharp outline shrunk about its inscribed circle's centre by
  // (d/2 - r) / (d/2); seen from the cutting corner's centre that is the sharp outline scaled
  // about its cutting vertex.
  const double scale = 1 - 2 * r / d;
  LatheInsertDescription out;
  out.cornerRadius = r;
  // Sines of whole quarter turns leave 1e-16 where a side runs along an axis: zero it.
  auto clean = [&](double v) { return std::abs(v) < 1e-12 * d ? 0.0 : v; };
  for (const Vec3& v : sharp) out.corners.push_back({clean(scale * v.x), clean(scale * v.y), 0});
  const std::size_t n = out.corners.size();
  // Outward normal of the edge from corner a to corner b (counterclockwise outline).
  auto outward = [&](std::size_t a, std::size_t b) {
    const Vec3 t = out.corners[b] - out.corners[a];
    const double length = std::hypot(t.x, t.y);
    return Vec3{t.y / length, -t.x / length, 0};
  };
  double low = 1e300, high = -1e300, bottom = 1e300;
  for (std::size_t k = 0; k < n; ++k) {
    const Vec3& c = out.corners[k];
    for (const Vec3& normal : {outward((k + n - 1) % n, k), outward(k, (k + 1) % n)}) {
      const Vec3 p{clean(c.x + r * normal.x), clean(c.y + r * normal.y), 0};
      out.toolPoints.insert(out.toolPoints.end(), {p.x, p.y, 0});
    }
    out.toolRadii.insert(out.toolRadii.end(), {c.x, c.y, r});
    low = std::min(low, c.x - r);
    high = std::max(high, c.x + r);
    bottom = std::min(bottom, c.y - r);
  }
  out.toolPoints.insert(out.toolPoints.end(), out.toolPoints.begin(), out.toolPoints.begin() + 3);
  out.numPoints = static_cast<int>(2 * n);
  out.numRad = static_cast<int>(n);
  out.extent = {low, high, bottom};
  return out;
}

LatheInsertDescription latheInsertOf(const Tool& tool) {
  return tool.insert ? outlineInsert(*tool.insert) : roundInsert(tool.diameter / 2);
}

std::vector<Vec3> insertSweepBand(const LatheInsertDescription& insert, const Vec3& from,
                                  const Vec3& to) {
  require(finite(from) && finite(to), "a sweep needs finite points");
  const double dx = to.x - from.x, dy = to.y - from.y, run = std::hypot(dx, dy);
  require(run > kNoLength, "a sweep needs a move");
  require(!insert.corners.empty(), "an insert needs its corners");
  // n: the move's direction turned +90 degrees; the support points are the corners farthest
  // along -n and +n, pushed out by the corner radius.
  const Vec3 n{-dy / run, dx / run, 0};
  const Vec3* low = &insert.corners.front();
  const Vec3* high = low;
  for (const Vec3& c : insert.corners) {
    if (dot(c, n) < dot(*low, n)) low = &c;
    if (dot(c, n) > dot(*high, n)) high = &c;
  }
  const double r = insert.cornerRadius;
  const Vec3 a{from.x, from.y, 0}, b{to.x, to.y, 0};
  const Vec3 minus = *low - r * n, plus = *high + r * n;
  const std::vector<Vec3> quad = {a + minus, b + minus, b + plus, a + plus};

  return partAboveAxis({a + minus, b + minus, b + plus, a + plus, a + minus});
}

}  // namespace gcode
