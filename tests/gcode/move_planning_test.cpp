// The geometry of the moves' calls, worked out by hand: slot outlines, ramp steps, chords of arcs
// and helices, the revolved arc's sweep and outline, the lathe's arc band; and the input each
// refuses.

#include "gcode/move_planning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace {

using namespace gcode;

constexpr double kPi = std::numbers::pi;
constexpr double kTight = 1e-12;

void expectPoint(const Vec3& actual, const Vec3& expected, double tolerance = kTight) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

void expectPoints(const std::vector<Vec3>& actual, const std::vector<Vec3>& expected, double tolerance = kTight) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    SCOPED_TRACE(i);
    expectPoint(actual[i], expected[i], tolerance);
  }
}

ArcPath horizontalArc(const Vec3& centre, const Vec3& start, double sweep, double rise = 0) {
  ArcPath arc;
  arc.centre = centre;
  arc.normal = {0, 0, 1};
  arc.sweep = sweep;
  arc.startRadius = arc.endRadius = distance(start, centre);
  arc.rise = rise;
  return arc;
}

TEST(MovePlanning, SlotOutlinesRunCounterclockwiseAtTheStartsHeight) {
  struct Case {
    Vec3 from, to;
    double radius;
    std::vector<Vec3> outline;
  };
  const std::vector<Case> cases = {
      // Along +X: the right flank (−Y side) first.
      {{0, 0, 1}, {10, 0, 5}, 2, {{0, -2, 1}, {10, -2, 1}, {10, 2, 1}, {0, 2, 1}, {0, -2, 1}}},
      // Along (3, 4): n = (−4, 3) for a radius of 5.
      {{0, 0, 0}, {3, 4, 0}, 5, {{4, -3, 0}, {7, 1, 0}, {-1, 7, 0}, {-4, 3, 0}, {4, -3, 0}}},
      // Along −Y.
      {{1, 1, -3}, {1, -9, -3}, 1, {{0, 1, -3}, {0, -9, -3}, {2, -9, -3}, {2, 1, -3}, {0, 1, -3}}},
  };
  for (const Case& c : cases) {
    const auto outline = slotOutline(c.from, c.to, c.radius);
    expectPoints({outline.begin(), outline.end()}, c.outline);
    // The shoelace area of the four corners is positive (counterclockwise): length x width.
    double twiceArea = 0;
    for (int i = 0; i < 4; ++i) twiceArea += outline[i].x * outline[i + 1].y - outline[i + 1].x * outline[i].y;
    EXPECT_NEAR(twiceArea / 2, std::hypot(c.to.x - c.from.x, c.to.y - c.from.y) * 2 * c.radius, 1e-9);
  }
  EXPECT_THROW(slotOutline({0, 0, 0}, {10, 0, 0}, 0), std::invalid_argument);
  EXPECT_THROW(slotOutline({0, 0, 0}, {0, 0, -5}, 3), std::invalid_argument);
}

TEST(MovePlanning, RampStepsFallAtMostAStepAndCutAtTheirLowerEnd) {
  struct Case {
    Vec3 from, to;
    double maxStep;
    std::vector<Vec3> ends;  // from, to of each step in turn
  };
  const std::vector<Case> cases = {
      // Down 1 in steps of at most 0.3: four of 0.25.
      {{0, 0, 0},
       {10, 0, -1},
       0.3,
       {{0, 0, -0.25}, {2.5, 0, -0.25}, {2.5, 0, -0.5}, {5, 0, -0.5}, {5, 0, -0.75}, {7.5, 0, -0.75},
        {7.5, 0, -1}, {10, 0, -1}}},
      // Up: each step at its start's height.
      {{0, 0, -1}, {4, 2, 0}, 0.5, {{0, 0, -1}, {2, 1, -1}, {2, 1, -0.5}, {4, 2, -0.5}}},
      // A drop of exactly two steps is two steps.
      {{0, 0, 0}, {2, 0, -0.1}, 0.05, {{0, 0, -0.05}, {1, 0, -0.05}, {1, 0, -0.1}, {2, 0, -0.1}}},
      // Level: one step.
      {{0, 0, -2}, {0, 5, -2}, 0.05, {{0, 0, -2}, {0, 5, -2}}},
  };
  for (const Case& c : cases) {
    std::vector<Vec3> ends;
    for (const RampStep& step : rampSteps(c.from, c.to, c.maxStep)) ends.insert(ends.end(), {step.from, step.to});
    expectPoints(ends, c.ends);
  }
  EXPECT_THROW(rampSteps({0, 0, 0}, {1, 0, -1}, 0), std::invalid_argument);
  EXPECT_THROW(rampSteps({0, 0, 0}, {0, 0, -1}, 0.05), std::invalid_argument);
}

TEST(MovePlanning, ChordsStayWithinTheToleranceAndEndOnTheEnd) {
  // A quarter of radius 10 within 0.01: a chord may span 2 acos(1 − 0.001) = 0.08945 rad, so 18.
  {
    const Vec3 start{10, 0, 0}, end{0, 10, 0};
    const std::vector<Vec3> chords = arcChords(start, end, horizontalArc({0, 0, 0}, start, kPi / 2), 0.01);
    ASSERT_EQ(chords.size(), 18u);
    for (std::size_t i = 0; i < chords.size(); ++i) {
      const double angle = (i + 1) * (kPi / 2) / 18;
      expectPoint(chords[i], {10 * std::cos(angle), 10 * std::sin(angle), 0}, 1e-9);
    }
    EXPECT_LE(10 * (1 - std::cos(kPi / 2 / 18 / 2)), 0.01);
  }
  // A clockwise half turn, the tolerance above the radius: quarter turns at most.
  expectPoints(arcChords({10, 0, 0}, {-10, 0, 0}, horizontalArc({0, 0, 0}, {10, 0, 0}, -kPi), 100),
               {{0, -10, 0}, {-10, 0, 0}});
  // A helix rising 3 over a turn: the rise goes with the angle.
  expectPoints(arcChords({5, 0, 0}, {5, 0, 3}, horizontalArc({0, 0, 0}, {5, 0, 0}, 2 * kPi, 3), 100),
               {{0, 5, 0.75}, {-5, 0, 1.5}, {0, -5, 2.25}, {5, 0, 3}});
  // An arc in the XZ plane (normal +Y): from +X towards −Z for a positive turn.
  ArcPath xz;
  xz.centre = {0, 0, 0};
  xz.normal = {0, 1, 0};
  xz.sweep = kPi / 2;
  xz.startRadius = xz.endRadius = 4;
  expectPoints(arcChords({4, 0, 0}, {0, 0, -4}, xz, 100), {{0, 0, -4}});
  EXPECT_THROW(arcChords({10, 0, 0}, {0, 10, 0}, horizontalArc({0, 0, 0}, {10, 0, 0}, kPi / 2), 0),
               std::invalid_argument);
  EXPECT_THROW(arcChords({0, 0, 0}, {0, 0, 0}, horizontalArc({0, 0, 0}, {0, 0, 0}, kPi), 0.01),
               std::invalid_argument);
}

TEST(MovePlanning, ACountPastAMillionPiecesIsRefusedNotWrappedAround) {
  // Each of these once overflowed an int: 1e9 turns of radius 5 at 0.01 is about 5e10 chords; a
  // radius of 1e17 at 0.01 about 7e9; 1e-20 against radius 5 about 1.1e11; a drop of 2e8 in
  // steps of 0.05 is 4e9 steps, and 5 in steps of 1e-12 5e12.
  const Vec3 start{5, 0, 0};
  EXPECT_THROW(arcChords(start, start, horizontalArc({0, 0, 0}, start, 2 * kPi * 1e9, -1), 0.01),
               TooManyPieces);
  const Vec3 far{1e17, 0, 0};
  EXPECT_THROW(arcChords(far, far, horizontalArc({0, 0, 0}, far, -2 * kPi), 0.01), TooManyPieces);
  EXPECT_THROW(arcChords(start, start, horizontalArc({0, 0, 0}, start, 2 * kPi), 1e-20),
               TooManyPieces);
  EXPECT_THROW(rampSteps({10, 10, -1}, {20, 10, -2e8}, 0.05), TooManyPieces);
  EXPECT_THROW(rampSteps({10, 10, -1}, {20, 10, -5}, 1e-12), TooManyPieces);
  // Just below the limit is still cut: a drop of 50 in steps of 5e-5 is exactly 1e6 steps.
  EXPECT_EQ(rampSteps({0, 0, 0}, {1, 0, -50}, 5e-5).size(), 1000000u);
}

TEST(MovePlanning, ARevolvedArcSweepsItsAngleThroughTheComponentsDegreeFactor) {
  for (const double radians : {kPi / 2, -kPi / 3, 0.25}) EXPECT_NEAR(revolveArcSweep(radians) * 0.01745, radians, kTight);
  EXPECT_NEAR(revolveArcSweep(kPi / 2), 90.01698, 1e-5);  // 1.5707963 / 0.01745

  // The tool's radial section on the ray from the centre through the start.
  const auto outline = revolveArcOutline({0, 0, 0}, {10, 0, -2}, 3, 20);
  expectPoints({outline.begin(), outline.end()}, {{7, 0, -2}, {13, 0, -2}, {13, 0, 18}, {7, 0, 18}});
  // A tool over the centre: the section starts on the axis.
  const auto covering = revolveArcOutline({1, 1, 0}, {1, 3, -1}, 3, 5);
  expectPoints({covering.begin(), covering.end()}, {{1, 1, -1}, {1, 6, -1}, {1, 6, 4}, {1, 1, 4}});
  EXPECT_THROW(revolveArcOutline({0, 0, 0}, {0, 0, -2}, 3, 20), std::invalid_argument);

  EXPECT_TRUE(isFullHorizontalCircle(horizontalArc({0, 0, 0}, {5, 0, 0}, -2 * kPi)));
  EXPECT_TRUE(isFullHorizontalCircle(horizontalArc({0, 0, 0}, {5, 0, 0}, 4 * kPi)));
  EXPECT_FALSE(isFullHorizontalCircle(horizontalArc({0, 0, 0}, {5, 0, 0}, 3 * kPi)));
  EXPECT_FALSE(isFullHorizontalCircle(horizontalArc({0, 0, 0}, {5, 0, 0}, 2 * kPi, 1)));
}

TEST(MovePlanning, TheLatheArcBandIsTheNosePathWidenedBothWaysInLatheDegrees) {
  constexpr double kLatheDegree = 0.017453293;
  // A counterclockwise quarter from angle 0: the band from 9 to 11, 0 to 90 degrees.
  const LatheArcBand up = latheArcBand({0, 0, 0}, {10, 0, 0}, kPi / 2, 1);
  EXPECT_NEAR(up.inner[2], 9, kTight);
  EXPECT_NEAR(up.outer[2], 11, kTight);
  EXPECT_NEAR(up.inner[3] * kLatheDegree, 0, kTight);
  EXPECT_NEAR(up.inner[4] * kLatheDegree, kPi / 2, kTight);
  // Clockwise from 90 degrees to 0: drawn counterclockwise, so from 0 to 90.
  const LatheArcBand down = latheArcBand({5, 5, 0}, {5, 15, 0}, -kPi / 2, 2);
  EXPECT_EQ(down.inner[0], 5);
  EXPECT_EQ(down.inner[1], 5);
  EXPECT_NEAR(down.inner[2], 8, kTight);
  EXPECT_NEAR(down.outer[2], 12, kTight);
  EXPECT_NEAR(down.outer[3] * kLatheDegree, 0, kTight);
  EXPECT_NEAR(down.outer[4] * kLatheDegree, kPi / 2, kTight);
  EXPECT_THROW(latheArcBand({0, 0, 0}, {1, 0, 0}, kPi / 2, 1), std::invalid_argument);
  EXPECT_THROW(latheArcBand({0, 0, 0}, {10, 0, 0}, 0, 1), std::invalid_argument);

  expectPoint(latheDrawingPoint({3, 7, -20}), {-20, 3, 0});
}

TEST(MovePlanning, ALatheBandIsClippedAtTheAxisExactly) {
  const auto area = [](const std::vector<Vec3>& polygon) {
    double doubled = 0;
    for (std::size_t i = 0; i + 1 < polygon.size(); ++i)
      doubled += polygon[i].x * polygon[i + 1].y - polygon[i + 1].x * polygon[i].y;
    return doubled / 2;
  };
  struct Case {
    const char* name;
    std::vector<Vec3> band;  // closed
    double area;             // above the axis, by hand
  };
  const std::vector<Case> cases = {
      {"square across the axis", {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}, {-1, -1, 0}}, 2},
      {"tilted, one corner below", {{0, -1, 0}, {2, 1, 0}, {0, 3, 0}, {-2, 1, 0}, {0, -1, 0}}, 8 - 1},
      {"wholly above", {{0, 1, 0}, {2, 1, 0}, {2, 2, 0}, {0, 2, 0}, {0, 1, 0}}, 2},
      {"wholly below", {{0, -3, 0}, {2, -3, 0}, {2, -1, 0}, {0, -1, 0}, {0, -3, 0}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Vec3> above = partAboveAxis(c.band);
    if (c.area == 0) {
      EXPECT_TRUE(above.empty());
      continue;
    }
    ASSERT_GE(above.size(), 5u);
    EXPECT_NEAR(area(above), c.area, 1e-12);
    for (const Vec3& p : above) EXPECT_GE(p.y, 0);
    EXPECT_EQ(above.front().x, above.back().x);
    EXPECT_EQ(above.front().y, above.back().y);
  }
}

TEST(MovePlanning, AnOutlineInsertIsItsPolygonAndCornerCirclesAsWorkedOutByHand) {
  // Area of a rounded polygon: the sharp one less, at each corner of angle t, r^2 (cot(t/2) -
  // (pi - t)/2); over a convex polygon that is r^2 (sum of cot(t/2) - pi). The outline's own area
  // plus, at each corner, the circle's segment beyond its chord, r^2 (phi - sin phi) / 2 with
  // phi = pi - t, must come to it.
  struct Case {
    char shape;
    double d, r, front, back, area;
  };
  const double d = 12.7, r = 0.8, half55 = 55.0 / 2 * kPi / 180;
  const std::vector<Case> cases = {
      {'S', d, r, 0, 90, d * d - (4 - kPi) * r * r},
      {'S', d, r, 30, 120, d * d - (4 - kPi) * r * r},
      {'D', d, r, 87, 32,
       d * d / std::sin(55 * kPi / 180) -
           r * r * (2 / std::tan(half55) + 2 * std::tan(half55) - kPi)},
      {'T', 9.525, 1.2, 273, 333, 3 * std::sqrt(3.0) / 4 * 9.525 * 9.525 - 1.44 * (3 * std::sqrt(3.0) - kPi)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    Insert insert;
    insert.shape = c.shape;
    insert.inscribed = c.d;
    insert.noseRadius = c.r;
    insert.frontAngle = c.front;
    insert.backAngle = c.back;
    const LatheInsertDescription outline = outlineInsert(insert);
    const std::size_t corners = c.shape == 'T' ? 3 : 4;
    ASSERT_EQ(outline.numRad, static_cast<int>(corners));
    ASSERT_EQ(outline.numPoints, static_cast<int>(2 * corners));
    ASSERT_EQ(outline.toolPoints.size(), 3 * (2 * corners + 1));
    // The cutting corner's centre is the reference point.
    EXPECT_NEAR(outline.toolRadii[0], 0, kTight);
    EXPECT_NEAR(outline.toolRadii[1], 0, kTight);
    double area = 0, low = 1e9, high = -1e9, bottom = 1e9;
    for (int i = 0; i < outline.numPoints; ++i) {
      const double* p = &outline.toolPoints[3 * i];
      area += (p[0] * p[4] - p[3] * p[1]) / 2;
      // Each point is a tangent point of its corner's circle.
      const double* centre = &outline.toolRadii[3 * (i / 2)];
      EXPECT_NEAR(std::hypot(p[0] - centre[0], p[1] - centre[1]), c.r, 1e-9);
    }
    const double corner = kPi - noseAngle(c.shape) * kPi / 180;  // the turn at the cutting corner
    double turns = 0;
    for (int k = 0; k < outline.numRad; ++k) {
      const double* p = &outline.toolPoints[6 * k];
      const double chord = std::hypot(p[3] - p[0], p[4] - p[1]);
      const double phi = 2 * std::asin(chord / (2 * c.r));
      turns += phi;
      area += c.r * c.r * (phi - std::sin(phi)) / 2;
      low = std::min(low, outline.toolRadii[3 * k] - c.r);
      high = std::max(high, outline.toolRadii[3 * k] + c.r);
      bottom = std::min(bottom, outline.toolRadii[3 * k + 1] - c.r);
    }
    EXPECT_NEAR(turns, 2 * kPi, 1e-9);
    EXPECT_NEAR(std::hypot(outline.toolPoints[3] - outline.toolPoints[0],
                           outline.toolPoints[4] - outline.toolPoints[1]),
                2 * c.r * std::sin(corner / 2), 1e-9);
    EXPECT_NEAR(area, c.area, 1e-9 * c.area);
    EXPECT_NEAR(outline.extent[0], low, kTight);
    EXPECT_NEAR(outline.extent[1], high, kTight);
    EXPECT_NEAR(outline.extent[2], bottom, kTight);
  }
  Insert tooLarge;
  tooLarge.shape = 'D';
  tooLarge.inscribed = 4;
  tooLarge.noseRadius = 2;
  EXPECT_THROW(outlineInsert(tooLarge), std::invalid_argument);
}

TEST(MovePlanning, AnInsertsBandIsClippedAtTheAxisAndPaddedToFivePoints) {
  // A round insert's band is its slot; a band reaching below the axis is cut at y = 0 exactly.
  const LatheInsertDescription round = roundInsert(2);
  expectPoints(insertSweepBand(round, {49, 22, 0}, {30, 22, 0}),
               {{49, 24, 0}, {30, 24, 0}, {30, 20, 0}, {49, 20, 0}, {49, 24, 0}});
  // Facing down through the axis: each flank stops at y 0.
  expectPoints(insertSweepBand(round, {10, 5, 0}, {10, -3, 0}),
               {{8, 5, 0}, {8, 0, 0}, {12, 0, 0}, {12, 5, 0}, {8, 5, 0}});
  // A slanted band whose corner dips below the axis: a pentagon, closed in six points.
  EXPECT_EQ(insertSweepBand(round, {0, 1, 0}, {10, 11, 0}).size(), 6u);
  // Wholly below the axis: nothing.
  EXPECT_TRUE(insertSweepBand(round, {0, -3, 0}, {10, -3, 0}).empty());
}

}  // namespace
