// Plane regions of segments and arcs: differences measured against areas and boxes worked out by
// hand, from one cut up to a whole pocketing job of thousands of cuts fed back into each other.

#include "embedded_cad/kernel/plane_regions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "embedded_cad/kernel/types.h"

namespace embedded_cad::kernel::detail::plane {
namespace {

constexpr double kPi = std::numbers::pi;
// Exact geometry measures to round-off; this leaves room for the snapping of vertices only.
constexpr double kAreaTolerance = 1e-6;

Edge line(Point start, Point end) {
  Edge edge;
  edge.start = start;
  edge.end = end;
  return edge;
}
Edge arc(Point start, Point end, Point centre, double radius, bool counterClockwise = true) {
  return {start, end, true, centre, radius, counterClockwise};
}

// The rectangle (x0, y0)-(x1, y1), counterclockwise.
Loop rectangle(double x0, double y0, double x1, double y1) {
  return {line({x0, y0}, {x1, y0}), line({x1, y0}, {x1, y1}), line({x1, y1}, {x0, y1}),
          line({x0, y1}, {x0, y0})};
}

// The circle about (x, y), counterclockwise, as two half arcs split at angle `split`.
Loop circle(double x, double y, double r, double split = 0.0) {
  const Point p{x + r * std::cos(split), y + r * std::sin(split)};
  const Point q{2 * x - p.x, 2 * y - p.y};
  return {arc(p, q, {x, y}, r), arc(q, p, {x, y}, r)};
}

// The outline an end mill of radius r sweeps moving from (x0, y0) to (x1, y1), counterclockwise.
Loop stadium(double x0, double y0, double x1, double y1, double r) {
  const double length = std::hypot(x1 - x0, y1 - y0);
  const Point n{-(y1 - y0) / length * r, (x1 - x0) / length * r};
  const Point p0{x0, y0}, p1{x1, y1};
  const Point a{x0 - n.x, y0 - n.y}, b{x1 - n.x, y1 - n.y}, c{x1 + n.x, y1 + n.y},
      d{x0 + n.x, y0 + n.y};
  return {line(a, b), arc(b, c, p1, r), line(c, d), arc(d, a, p0, r)};
}

// The loop run the other way.
Loop reversed(const Loop& loop) {
  Loop out;
  for (auto edge = loop.rbegin(); edge != loop.rend(); ++edge) {
    Edge back = *edge;
    std::swap(back.start, back.end);
    back.counterClockwise = !back.counterClockwise;
    out.push_back(back);
  }
  return out;
}

// `loop` turned by `angle` about the origin, then moved by `offset`.
Loop placed(const Loop& loop, double angle, Point offset) {
  const auto move = [&](Point p) {
    return Point{offset.x + std::cos(angle) * p.x - std::sin(angle) * p.y,
                 offset.y + std::sin(angle) * p.x + std::cos(angle) * p.y};
  };
  Loop out = loop;
  for (Edge& edge : out) {
    edge.start = move(edge.start);
    edge.end = move(edge.end);
    edge.centre = move(edge.centre);
  }
  return out;
}

Region region(std::vector<Loop> loops) { return {std::move(loops)}; }
Region placed(const Region& r, double angle, Point offset) {
  Region out;
  for (const Loop& loop : r.loops) out.loops.push_back(placed(loop, angle, offset));
  return out;
}

std::size_t edgeCount(const Region& r) {
  std::size_t n = 0;
  for (const Loop& loop : r.loops) n += loop.size();
  return n;
}

// Every loop closed, every arc's ends on its circle.
void expectValid(const Region& r) {
  for (const Loop& loop : r.loops) {
    ASSERT_GE(loop.size(), 2u);
    for (std::size_t i = 0; i < loop.size(); ++i) {
      const Edge& edge = loop[i];
      const Edge& next = loop[(i + 1) % loop.size()];
      ASSERT_LE(std::hypot(edge.end.x - next.start.x, edge.end.y - next.start.y), kTolerance);
      if (edge.arc) {
        ASSERT_NEAR(std::hypot(edge.start.x - edge.centre.x, edge.start.y - edge.centre.y),
                    edge.radius, kTolerance);
        ASSERT_NEAR(std::hypot(edge.end.x - edge.centre.x, edge.end.y - edge.centre.y), edge.radius,
                    kTolerance);
      }
    }
  }
}

// A Boolean of two regions and its result's measures, worked out by hand.
struct BooleanCase {
  std::string name;
  Region a;
  Region b;
  double area;
  Box box;
  std::size_t faces;
  // The edges of each loop of the result, most first: every loop as few as its shape allows.
  std::vector<std::size_t> loops;
};

std::vector<BooleanCase> differenceCases() {
  const Region square = region({rectangle(0, 0, 10, 10)});
  const Box squareBox{false, 0, 0, 10, 10};
  const Region withHole = region({rectangle(0, 0, 10, 10), reversed(rectangle(2, 3, 4, 6))});
  const Region slot = region({stadium(0, 0, 4, 0, 1)});
  const Box slotEndBox{false, -1, -1, 4, 1};
  const double segment = 4 * kPi / 3 - std::sqrt(3.0);  // of a radius 2 circle, 1 off its centre
  // Three triangles with their apex at (5, 5), each spanning 60°, 60° apart.
  std::vector<Loop> wedges;
  for (int k = 0; k < 3; ++k) {
    const double from = 2 * kPi / 3 * k, to = from + kPi / 3;
    const Point apex{5, 5}, p{5 + 2 * std::cos(from), 5 + 2 * std::sin(from)},
        q{5 + 2 * std::cos(to), 5 + 2 * std::sin(to)};
    wedges.push_back({line(apex, p), line(p, q), line(q, apex)});
  }
  return {
      {"HoleInside", square, region({rectangle(2, 3, 4, 6)}), 94, squareBox, 1, {4, 4}},
      {"NotchAcrossAnEdge", square, region({rectangle(8, 3, 12, 6)}), 94, squareBox, 1, {8}},
      {"NotchTouchingAnEdgeFromInside",
       square,
       region({rectangle(8, 3, 10, 6)}),
       94,
       squareBox,
       1,
       {8}},
      {"AcrossACorner", square, region({rectangle(8, 8, 12, 12)}), 96, squareBox, 1, {6}},
      {"SplitInTwo", square, region({rectangle(4, -1, 6, 11)}), 80, squareBox, 2, {4, 4}},
      {"SplitInTwoFlushWithTheEdges",
       square,
       region({rectangle(4, 0, 6, 10)}),
       80,
       squareBox,
       2,
       {4, 4}},
      {"TwoPartsTouchingAtACorner",
       square,
       region({rectangle(5, 0, 10, 5), rectangle(0, 5, 5, 10)}),
       50,
       squareBox,
       2,
       {4, 4}},
      {"TouchingAlongAnEdge", square, region({rectangle(10, 2, 15, 5)}), 100, squareBox, 1, {4}},
      {"TouchingAtACorner", square, region({rectangle(10, 10, 12, 12)}), 100, squareBox, 1, {4}},
      {"TouchingWithinTolerance",
       square,
       region({rectangle(10 + 5e-7, 2, 15, 5)}),
       100,
       squareBox,
       1,
       {4}},
      {"Outside", square, region({rectangle(20, 20, 25, 25)}), 100, squareBox, 1, {4}},
      {"Covering", square, region({rectangle(-1, -1, 11, 11)}), 0, {}, 0, {}},
      {"Itself", square, square, 0, {}, 0, {}},
      {"LeavingASliverThinnerThanTolerance",
       square,
       region({rectangle(5e-7, -1, 11, 11)}),
       0,
       {},
       0,
       {}},
      // The cut's edge within tolerance of the square's is one with it: no wall is left on the bar.
      {"LeavingAThinWallOnABar",
       square,
       region({rectangle(5e-7, 2, 11, 11)}),
       20,
       {false, 0, 0, 10, 2},
       1,
       {4}},
      // A spike thinner than tolerance on the top edge goes when the loop is next rebuilt.
      {"ASpikeThinnerThanToleranceGoes",
       region({{line({0, 0}, {10, 0}), line({10, 0}, {10, 10}), line({10, 10}, {5 + 5e-7, 10}),
                line({5 + 5e-7, 10}, {5, 13}), line({5, 13}, {5, 10}), line({5, 10}, {0, 10}),
                line({0, 10}, {0, 0})}}),
       region({rectangle(1, 1, 2, 2)}),
       99,
       squareBox,
       1,
       {4, 4}},
      {"HoleMergingIntoTheOuterLoop",
       withHole,
       region({rectangle(3, -1, 3.5, 4)}),
       92.5,
       squareBox,
       1,
       {12}},
      {"HoleTouchingTheOuterLoopAtAPoint",
       square,
       region({{line({5, 0}, {6, 1}), line({6, 1}, {5, 2}), line({5, 2}, {4, 1}),
                line({4, 1}, {5, 0})}}),
       98,
       squareBox,
       1,
       {4, 4}},
      {"HolesMeetingAtAPoint",
       square,
       region(wedges),
       100 - 3 * std::sqrt(3.0),
       squareBox,
       1,
       {4, 3, 3, 3}},
      {"CircleInside", square, region({circle(5, 5, 2)}), 100 - 4 * kPi, squareBox, 1, {4, 2}},
      {"CircleAcrossAnEdge",
       square,
       region({circle(9, 5, 2, 1.0)}),
       100 - (4 * kPi - segment),
       squareBox,
       1,
       {6}},
      {"CircleTangentInside",
       square,
       region({circle(5, 2, 2, 0.3)}),
       100 - 4 * kPi,
       squareBox,
       1,
       {4, 2}},
      // Within tolerance of the edge over a stretch: it touches the edge at one point.
      {"CircleCrossingAnEdgeWithinTolerance",
       square,
       region({circle(5, 2 - 5e-7, 2, 0.3)}),
       100 - 4 * kPi,
       squareBox,
       1,
       {4, 2}},
      // The second slot's start arc lies on the circle of the first's end arc, its flanks continue
      // the first's and touch its arc tangentially.
      {"SlotMinusTheNextSlot", slot, region({stadium(4, 0, 8, 0, 1)}), 8, slotEndBox, 1, {4}},
      // The disc's arcs overlap the slot's end arc, running the same way.
      {"SlotMinusACoCircularDisc", slot, region({circle(4, 0, 1, kPi / 4)}), 8, slotEndBox, 1, {4}},
      {"SlotMinusTheSlotOneStepOn",
       slot,
       region({stadium(1, 0, 5, 0, 1)}),
       2,
       {false, -1, -1, 1, 1},
       1,
       {4}},
      {"SlotMinusADiscAcrossItsFlank",
       slot,
       region({circle(2, 1, 1)}),
       8 + kPi / 2,
       {false, -1, -1, 5, 1},
       1,
       {6}},
  };
}

using Boolean = std::optional<Region> (*)(const Region&, const Region&);

// Each case also turned and moved off the axes, where no coincidence is exact: the same measures.
void expectMeasures(const std::vector<BooleanCase>& cases, Boolean operation) {
  for (const BooleanCase& c : cases) {
    for (const double angle : {0.0, 0.7}) {
      SCOPED_TRACE(c.name + (angle == 0.0 ? "" : ", turned"));
      const Point offset = angle == 0.0 ? Point{} : Point{3.3, -1.7};
      const std::optional<Region> result =
          operation(placed(c.a, angle, offset), placed(c.b, angle, offset));
      ASSERT_TRUE(result.has_value());
      expectValid(*result);
      EXPECT_NEAR(area(*result), c.area, kAreaTolerance);
      const Box box = bounds(*result);
      EXPECT_EQ(box.empty, c.box.empty);
      if (!box.empty && angle == 0.0) {
        EXPECT_NEAR(box.xMin, c.box.xMin, kTolerance);
        EXPECT_NEAR(box.yMin, c.box.yMin, kTolerance);
        EXPECT_NEAR(box.xMax, c.box.xMax, kTolerance);
        EXPECT_NEAR(box.yMax, c.box.yMax, kTolerance);
      }
      EXPECT_EQ(faces(*result).size(), c.faces);
      std::vector<std::size_t> loops;
      for (const Loop& loop : result->loops) loops.push_back(loop.size());
      std::sort(loops.rbegin(), loops.rend());
      EXPECT_EQ(loops, c.loops);
    }
  }
}

TEST(PlaneRegions, DifferencesMeasureAsWorkedOutByHand) {
  expectMeasures(differenceCases(), subtract);
}

std::vector<BooleanCase> intersectionCases() {
  const Region square = region({rectangle(0, 0, 10, 10)});
  const Box squareBox{false, 0, 0, 10, 10};
  const Region withHole = region({rectangle(0, 0, 10, 10), reversed(rectangle(2, 3, 4, 6))});
  const Region slot = region({stadium(0, 0, 4, 0, 1)});
  const Box endDiscBox{false, 3, -1, 5, 1};
  const double segment = 4 * kPi / 3 - std::sqrt(3.0);  // of a radius 2 circle, 1 off its centre
  // The part of a unit half-disc within 1/2 of its diameter: x √(1 - x²) + asin x at x = 1/2.
  const double halfDiscStrip = std::sqrt(3.0) / 4 + kPi / 6;
  return {
      {"Disjoint", square, region({rectangle(20, 20, 25, 25)}), 0, {}, 0, {}},
      {"DisjointWithinEachOthersBox",
       region({{line({0, 0}, {10, 0}), line({10, 0}, {0, 10}), line({0, 10}, {0, 0})}}),
       region({rectangle(6, 6, 9, 9)}),
       0,
       {},
       0,
       {}},
      {"InsideTheOthersHole", withHole, region({rectangle(2.5, 3.5, 3.5, 5.5)}), 0, {}, 0, {}},
      {"TouchingAlongAnEdge", square, region({rectangle(10, 2, 15, 5)}), 0, {}, 0, {}},
      {"TouchingAlongAnEdgeWithinTolerance",
       square,
       region({rectangle(10 + 5e-7, 2, 15, 5)}),
       0,
       {},
       0,
       {}},
      {"TouchingAtACorner", square, region({rectangle(10, 10, 12, 12)}), 0, {}, 0, {}},
      {"OneInsideTheOther",
       square,
       region({rectangle(2, 3, 4, 6)}),
       6,
       {false, 2, 3, 4, 6},
       1,
       {4}},
      {"TheOtherInsideTheOne",
       region({rectangle(2, 3, 4, 6)}),
       square,
       6,
       {false, 2, 3, 4, 6},
       1,
       {4}},
      {"InsideAlongAnEdge",
       square,
       region({rectangle(8, 3, 10, 6)}),
       6,
       {false, 8, 3, 10, 6},
       1,
       {4}},
      {"Itself", square, square, 100, squareBox, 1, {4}},
      {"AcrossACorner",
       square,
       region({rectangle(8, 8, 12, 12)}),
       4,
       {false, 8, 8, 10, 10},
       1,
       {4}},
      {"CircleAcrossAnEdge",
       square,
       region({circle(9, 5, 2, 1.0)}),
       4 * kPi - segment,
       {false, 7, 3, 10, 7},
       1,
       {2}},
      // Two radius 2 discs 2 apart: 2 r² acos(d / 2r) - (d / 2) √(4r² - d²).
      {"Lens",
       region({circle(0, 0, 2)}),
       region({circle(2, 0, 2)}),
       8 * kPi / 3 - 2 * std::sqrt(3.0),
       {false, 0, -std::sqrt(3.0), 2, std::sqrt(3.0)},
       1,
       {2}},
      // The slots share the disc about (4, 0): each's end arc inside the other, the flanks touching
      // at its top and bottom.
      {"SlotAndTheNextSlot", slot, region({stadium(4, 0, 8, 0, 1)}), kPi, endDiscBox, 1, {2}},
      {"SlotAndACoCircularDisc", slot, region({circle(4, 0, 1, kPi / 4)}), kPi, endDiscBox, 1, {2}},
      {"SlotCutThroughItsArcs",
       slot,
       region({rectangle(-0.5, -2, 4.5, 2)}),
       8 + 2 * halfDiscStrip,
       {false, -0.5, -1, 4.5, 1},
       1,
       {8}},
      {"SlotCutAlongItsAxis",
       slot,
       region({rectangle(-2, 0, 6, 2)}),
       4 + kPi / 2,
       {false, -1, 0, 5, 1},
       1,
       {4}},
      {"RectangleCrossingTheHole",
       withHole,
       region({rectangle(1, 4, 9, 5)}),
       1 + 5,
       {false, 1, 4, 9, 5},
       2,
       {4, 4}},
      {"RectangleOverTheHolesCorner",
       withHole,
       region({rectangle(3, 1, 8, 5)}),
       20 - 2,
       {false, 3, 1, 8, 5},
       1,
       {6}},
      {"RectangleAroundTheHole",
       withHole,
       region({rectangle(1, 1, 9, 9)}),
       64 - 6,
       {false, 1, 1, 9, 9},
       1,
       {4, 4}},
  };
}

TEST(PlaneRegions, IntersectionsMeasureAsWorkedOutByHand) {
  expectMeasures(intersectionCases(), intersect);
}

TEST(PlaneRegions, AreaAndBoundsOfArcsReachTheirQuadrantPoints) {
  // A quarter-disc about the origin from angle 45° to 135° closed by its chord: the box reaches
  // the arc's top at (0, 2).
  const double s = std::sqrt(2.0);
  const Region fan = region({{arc({s, s}, {-s, s}, {0, 0}, 2), line({-s, s}, {s, s})}});
  EXPECT_NEAR(area(fan), 2.0 * (kPi / 2 - 1.0), 1e-12);  // r²/2 (θ − sin θ)
  const Box box = bounds(fan);
  EXPECT_NEAR(box.xMin, -s, 1e-12);
  EXPECT_NEAR(box.yMin, s, 1e-12);
  EXPECT_NEAR(box.xMax, s, 1e-12);
  EXPECT_NEAR(box.yMax, 2.0, 1e-12);
  EXPECT_TRUE(bounds(Region{}).empty);
  EXPECT_EQ(area(Region{}), 0.0);
}

TEST(PlaneRegions, FacesGroupEachOuterLoopWithTheHolesInsideIt) {
  // Two bars left by a cut across a square, a hole in the right one, an island in that hole.
  std::optional<Region> r =
      subtract(region({rectangle(0, 0, 10, 10)}), region({rectangle(3, -1, 4, 11)}));
  ASSERT_TRUE(r.has_value());
  r = subtract(*r, region({rectangle(5, 2, 9, 8)}));
  ASSERT_TRUE(r.has_value());
  r->loops.push_back(rectangle(6, 4, 7, 5));
  const std::vector<Region> parts = faces(*r);
  ASSERT_EQ(parts.size(), 3u);
  std::vector<double> areas;
  for (const Region& part : parts) areas.push_back(area(part));
  std::sort(areas.begin(), areas.end());
  EXPECT_NEAR(areas[0], 1, 1e-12);        // the island
  EXPECT_NEAR(areas[1], 30, 1e-12);       // the left bar
  EXPECT_NEAR(areas[2], 60 - 24, 1e-12);  // the right bar with its hole
  for (const Region& part : parts) {
    EXPECT_EQ(part.loops.size(), area(part) > 35 ? 2u : 1u);
  }
}

TEST(PlaneRegions, MalformedRegionsGiveNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Region square = region({rectangle(0, 0, 10, 10)});
  Loop open = rectangle(0, 0, 1, 1);
  open.pop_back();
  Loop offCircle = circle(5, 5, 1);
  offCircle[0].radius = 1.1;
  Loop zeroRadius = circle(5, 5, 1);
  zeroRadius[0].radius = zeroRadius[1].radius = 0;
  Loop fullTurn = {arc({6, 5}, {6, 5}, {5, 5}, 1)};
  const std::vector<Region> malformed = {
      region({open}),
      region({rectangle(0, 0, nan, 1)}),
      region({rectangle(0, 0, inf, 1)}),
      region({offCircle}),
      region({zeroRadius}),
      region({fullTurn}),
      region({Loop{}}),
      region({reversed(rectangle(0, 0, 1, 1))}),  // material on the right
      region({rectangle(0, 0, 1e12, 1)}),         // past what a double resolves to kTolerance
  };
  for (std::size_t i = 0; i < malformed.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(subtract(square, malformed[i]).has_value());
    EXPECT_FALSE(subtract(malformed[i], square).has_value());
    EXPECT_FALSE(intersect(square, malformed[i]).has_value());
    EXPECT_FALSE(intersect(malformed[i], square).has_value());
  }
}

// A 6 mm end mill's cuts in 1 mm steps over a 200 x 100 plate: `rows` rows along X from x = 11 to
// x = 189, `spacing` apart from y = 8, in a zigzag, each row's end joined to the next by four steps
// along +Y.
std::vector<Loop> zigzag(int rows, double spacing) {
  std::vector<Loop> cuts;
  for (int row = 0; row < rows; ++row) {
    const double y = 8 + spacing * row;
    const bool forward = row % 2 == 0;
    for (int step = 0; step < 178; ++step) {
      const double x = forward ? 11 + step : 189 - step;
      cuts.push_back(stadium(x, y, forward ? x + 1 : x - 1, y, 3));
    }
    if (row + 1 == rows) break;
    const double x = forward ? 189 : 11;
    for (int step = 0; step < 4; ++step) {
      cuts.push_back(stadium(x, y + spacing * step / 4, x, y + spacing * (step + 1) / 4, 3));
    }
  }
  return cuts;
}

struct JobCase {
  std::string name;
  int rows;
  double spacing;
  double area;  // of the plate left
  double areaTolerance;
  std::size_t holeEdges;
  Box hole;
};

std::vector<JobCase> jobCases() {
  // Rows 4 apart: the rows' rectangle 178 x 90, and beyond x = 189 and x = 11 the rows' end
  // half-discs joined in pairs by the links' 3 x 4 rectangles (11 pairs right, 10 left, the first
  // and last rows' half-discs alone on the left), less where neighbouring pairs' quarter-discs,
  // 4 apart, overlap: 21 half-lenses of 9 acos(2/3) - 2√5. The hole's edges: the two long flanks,
  // per linked pair of rows a line and two arcs, and the first and last rows' end arcs.
  const double halfLens = 9 * std::acos(2.0 / 3.0) - 2 * std::sqrt(5.0);
  const double published = 178 * 90 + 21 * 12 + (21 * 4.5 + 2 * 4.5) * kPi - 21 * halfLens;
  // Rows 6 apart touch along their flanks: the rectangle 178 x 84, 13 links' outer halves 3 x 6,
  // the end quarter- and half-discs touching at points.
  const double touching = 178 * 84 + 13 * 18 + (13 * 4.5 + 2 * 4.5) * kPi;
  // Rows farther apart by δ, less than the tolerance, leave 13 walls δ thin and 175 long between
  // the rows: they go, each changing the area by at most kTolerance times its length. The links
  // reach δ farther and cover the walls' 3 x δ ends beside the rows.
  const double delta = 5e-7;
  const double walled = touching + 13 * (3 * delta + 3 * delta) + 13 * 175 * delta;
  return {
      {"PublishedJob",
       22,
       4,
       200 * 100 - published,
       kAreaTolerance,
       2 + 21 * 3 + 2,
       {false, 8, 5, 192, 95}},
      {"RowsTouchingAlongTheirFlanks",
       14,
       6,
       200 * 100 - touching,
       kAreaTolerance,
       2 + 13 * 3 + 2,
       {false, 8, 5, 192, 89}},
      {"RowsApartByLessThanTheTolerance",
       14,
       6 + delta,
       200 * 100 - walled,
       13 * 175 * kTolerance,
       2 + 13 * 3 + 2,
       {false, 8, 5, 192, 89 + 13 * delta}},
  };
}

// The job a slab tile sees, and two variants where the rows' flanks coincide or nearly: each cut's
// result is the next cut's input. Turned off the axes, no coordinate is exact and every coincidence
// rests on the tolerance; the figures must not change.
TEST(PlaneRegions, PocketingJobsOfThousandsOfCutsStaySmallAndExact) {
  ASSERT_EQ(zigzag(22, 4).size(), 4000u);
  for (const JobCase& job : jobCases()) {
    const std::vector<Loop> cuts = zigzag(job.rows, job.spacing);
    for (const double angle : {0.0, 0.3, 2.2}) {
      SCOPED_TRACE(job.name + ", turned " + std::to_string(angle));
      const Point offset = angle == 0.0 ? Point{} : Point{13.7, -9.1};
      Region plate = region({placed(rectangle(0, 0, 200, 100), angle, offset)});
      double previous = area(plate);
      std::size_t mostEdges = 0;
      for (std::size_t i = 0; i < cuts.size(); ++i) {
        std::optional<Region> next = subtract(plate, region({placed(cuts[i], angle, offset)}));
        ASSERT_TRUE(next.has_value()) << "cut " << i;
        ASSERT_NO_FATAL_FAILURE(expectValid(*next)) << "cut " << i;
        const double now = area(*next);
        ASSERT_GT(now, 0.0) << "cut " << i;
        ASSERT_LT(now, previous) << "cut " << i;
        previous = now;
        mostEdges = std::max(mostEdges, edgeCount(*next));
        plate = std::move(*next);
      }
      EXPECT_NEAR(area(plate), job.area, job.areaTolerance);
      const std::vector<Region> parts = faces(plate);
      ASSERT_EQ(parts.size(), 1u);
      ASSERT_EQ(parts[0].loops.size(), 2u);
      EXPECT_EQ(parts[0].loops[0].size(), 4u);
      EXPECT_EQ(parts[0].loops[1].size(), job.holeEdges);
      EXPECT_LT(mostEdges, 200u);
      if (angle == 0.0) {
        const Box hole = bounds(region({parts[0].loops[1]}));
        EXPECT_NEAR(hole.xMin, job.hole.xMin, kTolerance);
        EXPECT_NEAR(hole.yMin, job.hole.yMin, kTolerance);
        EXPECT_NEAR(hole.xMax, job.hole.xMax, kTolerance);
        EXPECT_NEAR(hole.yMax, job.hole.yMax, kTolerance);
      }
    }
  }
}

// A rectangle, a disc or a slot on a coarse grid over the 20 x 10 rectangle at the origin and a
// little beyond it, so that edges often coincide, touch and overlap.
Region randomCut(std::mt19937& random) {
  const auto grid = [&](int cells) { return 0.5 * static_cast<int>(random() % cells); };
  const double x = grid(48) - 2, y = grid(28) - 2, size = grid(8) + 0.5;
  switch (random() % 3) {
    case 0:
      return region({rectangle(x, y, x + size, y + grid(12) + 0.5)});
    case 1:
      return region({circle(x, y, size, kPi / 2 * static_cast<int>(random() % 4))});
    default: {
      const double direction = kPi / 4 * static_cast<int>(random() % 8), length = grid(10) + 0.5;
      return region({stadium(x, y, x + length * std::cos(direction),
                             y + length * std::sin(direction), size / 2)});
    }
  }
}

// Six rows of the job pocketed out of the plate, then the plate cut into 10 x 10 tiles by
// intersection, as a slab is split: on a grid off the rows' centres (tile edges crossing arcs and
// flanks), on the plate's own edges, and along the pocket's bottom flank. Each tile and the rest of
// the plate make up the plate, the tiles add up to it, and each lies in its tile.
TEST(PlaneRegions, APocketedPlateCutIntoTilesAddsUp) {
  // As the published job, for 6 rows: 178 x 26, 5 links, 2 lone end half-discs, 5 half-lenses.
  const double halfLens = 9 * std::acos(2.0 / 3.0) - 2 * std::sqrt(5.0);
  const double plateArea =
      200 * 100 - (178 * 26 + 5 * 12 + (5 * 4.5 + 2 * 4.5) * kPi - 5 * halfLens);
  EXPECT_TRUE(rectangle(Box{}).loops.empty());
  for (const double angle : {0.0, 0.3}) {
    const Point offset = angle == 0.0 ? Point{} : Point{13.7, -9.1};
    Region plate = region({placed(rectangle(0, 0, 200, 100), angle, offset)});
    for (const Loop& cut : zigzag(6, 4)) {
      std::optional<Region> next = subtract(plate, region({placed(cut, angle, offset)}));
      ASSERT_TRUE(next.has_value());
      plate = std::move(*next);
    }
    ASSERT_NEAR(area(plate), plateArea, kAreaTolerance);
    for (const double shift : {-0.3, 0.0, 5.0}) {
      SCOPED_TRACE("turned " + std::to_string(angle) + ", tiles from " + std::to_string(shift));
      double tiled = 0.0;
      for (double x = shift - 10; x < 200; x += 10) {
        for (double y = shift - 10; y < 100; y += 10) {
          const Box tileBox{false, x, y, x + 10, y + 10};
          const Region tile = placed(rectangle(tileBox), angle, offset);
          const std::optional<Region> part = intersect(plate, tile), rest = subtract(plate, tile);
          ASSERT_TRUE(part.has_value());
          ASSERT_TRUE(rest.has_value());
          ASSERT_NO_FATAL_FAILURE(expectValid(*part));
          ASSERT_NEAR(area(*part) + area(*rest), plateArea, kAreaTolerance);
          const Box box = bounds(*part);
          if (angle == 0.0 && !box.empty) {
            EXPECT_GE(box.xMin, x - kTolerance);
            EXPECT_GE(box.yMin, y - kTolerance);
            EXPECT_LE(box.xMax, x + 10 + kTolerance);
            EXPECT_LE(box.yMax, y + 10 + kTolerance);
          }
          tiled += area(*part);
        }
      }
      EXPECT_NEAR(tiled, plateArea, kAreaTolerance);
    }
  }
}

// 40 sequences of up to 40 random cuts from the 20 x 10 rectangle: `cut(a, b, next)` checks the
// cut b of the region a and leaves a - b in `next`, the region the next cut is made in. The cuts
// made.
template <typename Cut>
int randomCutSequences(Cut cut) {
  std::mt19937 random(7);
  int cutsDone = 0;
  for (int sequence = 0; sequence < 40; ++sequence) {
    SCOPED_TRACE(sequence);
    Region a = region({rectangle(0, 0, 20, 10)});
    for (int step = 0; step < 40 && !a.loops.empty(); ++step) {
      SCOPED_TRACE(step);
      const Region b = randomCut(random);
      Region next;
      cut(a, b, next);
      if (::testing::Test::HasFatalFailure()) return cutsDone;
      a = std::move(next);
      ++cutsDone;
    }
  }
  return cutsDone;
}

// Random cuts on a coarse grid, each fed back: the area a cut removes from the region,
// area(a) - area(a - b), is the area of their common part, which is also area(b) - area(b - a).
TEST(PlaneRegions, RandomCutsOnAGridAgreeBothWays) {
  const int cutsDone = randomCutSequences([](const Region& a, const Region& b, Region& next) {
    const std::optional<Region> ab = subtract(a, b), ba = subtract(b, a);
    ASSERT_TRUE(ab.has_value());
    ASSERT_TRUE(ba.has_value());
    ASSERT_NO_FATAL_FAILURE(expectValid(*ab));
    ASSERT_NO_FATAL_FAILURE(expectValid(*ba));
    ASSERT_NEAR(area(a) - area(*ab), area(b) - area(*ba), kAreaTolerance);
    next = *ab;
  });
  EXPECT_GT(cutsDone, 1000);
}

// The same random cuts: the region is its difference with the cut and their common part, by area,
// and the common part lies in both (nothing is left of it without either).
TEST(PlaneRegions, RandomCutsSplitARegionIntoDifferenceAndCommonPart) {
  randomCutSequences([](const Region& a, const Region& b, Region& next) {
    const std::optional<Region> ab = subtract(a, b), common = intersect(a, b),
                                turnedAbout = intersect(b, a);
    ASSERT_TRUE(ab.has_value());
    ASSERT_TRUE(common.has_value());
    ASSERT_TRUE(turnedAbout.has_value());
    ASSERT_NO_FATAL_FAILURE(expectValid(*common));
    ASSERT_NO_FATAL_FAILURE(expectValid(*turnedAbout));
    ASSERT_NEAR(area(*ab) + area(*common), area(a), kAreaTolerance);
    ASSERT_NEAR(area(*turnedAbout), area(*common), kAreaTolerance);
    for (const Region* operand : {&a, &b}) {
      const std::optional<Region> beyond = subtract(*common, *operand);
      ASSERT_TRUE(beyond.has_value());
      ASSERT_TRUE(beyond->loops.empty()) << area(*beyond);
    }
    next = *ab;
  });
}

// The same random cuts united with the region: the union measures both less their common part,
// either way round, and nothing of either lies outside it.
TEST(PlaneRegions, RandomCutsUnitedMeasureBothLessTheirCommonPart) {
  randomCutSequences([](const Region& a, const Region& b, Region& next) {
    const std::optional<Region> both = unite(a, b), turnedAbout = unite(b, a), common = intersect(a, b);
    ASSERT_TRUE(both.has_value());
    ASSERT_TRUE(turnedAbout.has_value());
    ASSERT_TRUE(common.has_value());
    ASSERT_NO_FATAL_FAILURE(expectValid(*both));
    ASSERT_NEAR(area(*both), area(a) + area(b) - area(*common), kAreaTolerance);
    ASSERT_NEAR(area(*turnedAbout), area(*both), kAreaTolerance);
    for (const Region* operand : {&a, &b}) {
      const std::optional<Region> beyond = subtract(*operand, *both);
      ASSERT_TRUE(beyond.has_value());
      ASSERT_TRUE(beyond->loops.empty()) << area(*beyond);
    }
    const std::optional<Region> ab = subtract(a, b);
    ASSERT_TRUE(ab.has_value());
    next = *ab;
  });
}

// A tool wandering over a plate and off its edges, turning by multiples of 11.25° between steps of
// 0.5 to 2: each cut's start arc lies on the circle of the previous cut's end arc, with its flank
// tangent to that circle at points that come within micrometres of the plate's edges and of the
// earlier cuts' boundaries.
TEST(PlaneRegions, AWanderingToolAgreesBothWays) {
  for (const unsigned seed : {1u, 8u}) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    Region a = region({rectangle(0, 0, 100, 60)});
    double x = 50, y = 30, heading = 0;
    for (int step = 0; step < 400; ++step) {
      SCOPED_TRACE(step);
      const double length = 0.5 + static_cast<int>(random() % 4) * 0.5;
      heading += (static_cast<int>(random() % 9) - 4) * kPi / 16;
      const double nx = x + length * std::cos(heading), ny = y + length * std::sin(heading);
      if (nx < -5 || nx > 105 || ny < -5 || ny > 65) {
        heading += kPi;
        continue;
      }
      const Region b = region({stadium(x, y, nx, ny, 3)});
      const std::optional<Region> ab = subtract(a, b), ba = subtract(b, a);
      ASSERT_TRUE(ab.has_value());
      ASSERT_TRUE(ba.has_value());
      ASSERT_NO_FATAL_FAILURE(expectValid(*ab));
      ASSERT_NEAR(area(a) - area(*ab), area(b) - area(*ba), kAreaTolerance);
      a = *ab;
      x = nx;
      y = ny;
    }
  }
}

}  // namespace
}  // namespace embedded_cad::kernel::detail::plane
