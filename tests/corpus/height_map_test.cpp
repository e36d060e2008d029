// The height map of every tool kind on figures worked out by hand: slots of a flat, a ball and a
// bull nose tool, along X and along a diagonal, and straight ramps of a flat and a ball tool.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "height_map.h"

namespace {

using gcode::Vec3;
using gcode_test::ToolHeightMap;
using gcode_test::ToolShape;
using std::numbers::pi;

// At cells of 0.02 mm a cell errs only where a cut's outline or slope crosses it; on these figures
// that sums to less than 5e-5 of the volume.
constexpr double kCell = 0.02;
constexpr double kTolerance = 2e-4;

// A tool of radius R and corner c cutting a slot of length L at depth d >= c below the top: the
// slot's section (the rectangle less the two corners' spandrels) along L, and at the two ends the
// tool's body of height d, less the ring the corner leaves, whose section's centroid lies
// 2c / (3 (4 - pi)) out from the corner's centre.
double slotVolume(double r, double c, double d, double length) {
  const double spandrel = (1 - pi / 4) * c * c;
  const double ringRadius = r - c + 2 * c / (3 * (4 - pi));
  return length * (2 * r * d - 2 * spandrel) + pi * r * r * d - 2 * pi * ringRadius * spandrel;
}

// A ball of radius R cutting a slot of length L at depth d < R: the circle's segment d deep along
// L, and at the two ends together one spherical cap d high.
double shallowBallSlotVolume(double r, double d, double length) {
  const double below = r - d;  // from the ball's centre down to the top
  const double segment = r * r * std::acos(below / r) - below * std::sqrt(r * r - below * below);
  return length * segment + pi * d * d * (3 * r - d) / 3;
}

struct Slot {
  const char* name;
  ToolShape tool;
  double depth;
};

TEST(ToolHeightMap, SlotsOfEveryToolKindAlongXAndADiagonal) {
  const std::vector<Slot> slots = {
      {"flat 6 mm, 2 deep", {3, 0}, 2},
      {"ball 6 mm, 3 deep: a half cylinder and a hemisphere", {3, 3}, 3},
      {"ball 10 mm, 6 deep: the ball and a shank above it", {5, 5}, 6},
      {"ball 6 mm, 1 deep: a shallow scallop", {3, 3}, 1},
      {"bull 10 mm corner 2, 3 deep", {5, 2}, 3},
      {"bull 6 mm corner 1, 1 deep: the corner only", {3, 1}, 1},
  };
  const double length = 20;
  for (const Slot& slot : slots) {
    for (const double angle : {0.0, 0.6}) {
      SCOPED_TRACE(std::string(slot.name) + ", at " + std::to_string(angle) + " rad");
      const Vec3 a{25, 25, -slot.depth};
      const Vec3 b{25 + length * std::cos(angle), 25 + length * std::sin(angle), -slot.depth};
      ToolHeightMap map(slot.tool, {0, 0, -20, 60, 60, 0}, kCell);
      map.cut(a, b);
      const double expected =
          slot.depth < slot.tool.corner
              ? shallowBallSlotVolume(slot.tool.radius, slot.depth, length)
              : slotVolume(slot.tool.radius, slot.tool.corner, slot.depth, length);
      EXPECT_NEAR(map.removed(), expected, kTolerance * expected);
    }
  }
}

// A flat tool of radius R from depth 0 down by k L over L: the section across the ramp is 2R wide
// and k (x + R) deep up to where the tool reaches the lower end, kL after: kL (LR + pi R^2).
double flatRampVolume(double r, double length, double fall) {
  const double k = fall / length;
  return k * length * (length * r + pi * r * r);
}

// A ball of radius R whose centre goes from the top down by kL over L, the ramp at angle t
// (tan t = k): over each line across, at offset y, rho = sqrt(R^2 - y^2), the lowest surface is the
// start ball up to -rho sin t, the tilted cylinder's (rho / cos t below the centre line) up to
// L - rho sin t, then the end ball; integrated, pi R^2 L k / 2 + k L^2 R + pi R^2 L / (2 cos t)
// + 2 pi R^3 / 3.
double ballRampVolume(double r, double length, double fall) {
  const double k = fall / length, cosine = 1 / std::sqrt(1 + k * k);
  return pi * r * r * length * k / 2 + k * length * length * r + pi * r * r * length / (2 * cosine) +
         2 * pi * r * r * r / 3;
}

TEST(ToolHeightMap, RampsOfAFlatAndABallToolGentleAndSteep) {
  struct Ramp {
    double fall;
    double angle;  // of the ramp's course in XY
  };
  const double r = 3, length = 20;
  for (const Ramp ramp : {Ramp{2, 0}, Ramp{2, 2.2}, Ramp{20, 0}, Ramp{20, -0.9}}) {
    SCOPED_TRACE("fall " + std::to_string(ramp.fall) + " at " + std::to_string(ramp.angle));
    const Vec3 course{length * std::cos(ramp.angle), length * std::sin(ramp.angle), -ramp.fall};
    const std::array<double, 6> box{-30, -30, -40, 30, 30, 0};
    {
      ToolHeightMap flat({r, 0}, box, kCell);
      flat.cut({0, 0, 0}, course);
      const double expected = flatRampVolume(r, length, ramp.fall);
      EXPECT_NEAR(flat.removed(), expected, kTolerance * expected) << "flat";
    }
    {
      // The ball's centre starts at the top: its tip 3 below.
      ToolHeightMap ball({r, r}, box, kCell);
      ball.cut({0, 0, -r}, Vec3{0, 0, -r} + course);
      const double expected = ballRampVolume(r, length, ramp.fall);
      EXPECT_NEAR(ball.removed(), expected, kTolerance * expected) << "ball";
    }
  }
}

}  // namespace
