// Turned solids (bar stock and lathe cuts, kept as their profile) against the same solids made by
// Open CASCADE and cut whole: each sequence of cuts runs once untiled and once tiled, and the two
// must measure the same and leave the same solid; where the volume is known by hand, both give it.

#include <gtest/gtest.h>

#include <BRepGProp.hxx>
#include <GProp_GProps.hxx>
#include <TopExp_Explorer.hxx>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "embedded_cad/kernel/geometry.h"
#include "embedded_cad/kernel/kernel_error.h"

namespace embedded_cad::kernel {
namespace {

constexpr double kPi = std::numbers::pi;

// A closed polyline in the plane z = 0 (bulges as PolylineCurve takes them) as a region.
Region outline(std::vector<gp_XY> points, std::vector<double> bulges = {}) {
  points.push_back(points.front());
  return regionsFromCurves({Curve{PolylineCurve{std::move(points), std::move(bulges), 0.0}, {}}}).front();
}

Region rectangle(double x0, double y0, double x1, double y1) { return outline({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}); }

// The band a round nose of radius r sweeps from (x0, y) to (x1, y), its ends rounded.
Region noseBand(double x0, double x1, double y, double r) {
  return outline({{x0, y - r}, {x1, y - r}, {x1, y + r}, {x0, y + r}}, {0, 1, 0, 1});
}

// Turned a full turn about the X axis, as the lathe cuts are (the angle as the lathe passes it).
Solid turned(const Region& profile, const Tiling& tiling) {
  return Solid::revolved(profile, gp_Pnt(0, 0, 0), gp_Vec(1, 0, 0), 360.0, tiling);
}

// The bar: 60 long, radius 20, from x = 0.
Region bar() { return rectangle(0, 0, 60, 20); }

struct Step {
  std::optional<Region> profile;  // a lathe cut, else
  TopoDS_Shape tool;              // a milling cut
};
Step lathe(Region profile) { return {std::move(profile), {}}; }
Step mill(TopoDS_Shape tool) { return {std::nullopt, std::move(tool)}; }

struct TurnCase {
  const char* name;
  std::vector<Step> steps;
  int solids;
  double handVolume;  // 0: not worked out
};

void PrintTo(const TurnCase& c, std::ostream* os) { *os << c.name; }

Solid run(const TurnCase& c, const Tiling& tiling) {
  Solid work = turned(bar(), tiling);
  for (const Step& step : c.steps) {
    const Solid tool = step.profile ? turned(*step.profile, tiling) : Solid(step.tool, tiling);
    work = work.boolean(tool, BooleanOperation::kSubtraction);
  }
  return work;
}

double surfaceArea(const TopoDS_Shape& shape) {
  GProp_GProps props;
  BRepGProp::SurfaceProperties(shape, props);
  return props.Mass();
}

int solidCount(const TopoDS_Shape& shape) {
  int n = 0;
  for (TopExp_Explorer it(shape, TopAbs_SOLID); it.More(); it.Next()) ++n;
  return n;
}

class TurnedCutTest : public ::testing::TestWithParam<TurnCase> {};

TEST_P(TurnedCutTest, MeasuresAsTheSolidCutWhole) {
  const TurnCase& c = GetParam();
  const Solid whole = run(c, Tiling::off());
  const Solid kept = run(c, Tiling::standard());
  if (c.handVolume > 0) {
    EXPECT_NEAR(whole.volume(), c.handVolume, 1e-9 * c.handVolume);
    EXPECT_NEAR(kept.volume(), c.handVolume, 1e-9 * c.handVolume);
  }
  EXPECT_NEAR(kept.volume(), whole.volume(), 1e-9 * whole.volume());
  const BoundingBox wholeBox = whole.boundingBox(), keptBox = kept.boundingBox();
  ASSERT_FALSE(keptBox.empty);
  EXPECT_LT(keptBox.min.Distance(wholeBox.min), 1e-6);
  EXPECT_LT(keptBox.max.Distance(wholeBox.max), 1e-6);
  const TopoDS_Shape shape = kept.shape();
  EXPECT_TRUE(isValid(shape));
  EXPECT_EQ(solidCount(shape), c.solids);
  EXPECT_EQ(solidCount(whole.shape()), c.solids);
  EXPECT_NEAR(volume(shape), whole.volume(), 1e-9 * whole.volume());
  EXPECT_NEAR(surfaceArea(shape), surfaceArea(whole.shape()), 1e-9 * surfaceArea(whole.shape()));

  // The common volume with a turned probe and with a block, as the whole solid's.
  for (const Solid& probe : {turned(rectangle(8, 10, 45, 25), Tiling::standard()),
                             Solid(box(gp_Pnt(30, 0, 15), 30, 50, 20))}) {
    const std::optional<Solid> keptCommon = kept.interference(probe);
    const std::optional<Solid> wholeCommon = whole.interference(probe);
    ASSERT_EQ(keptCommon.has_value(), wholeCommon.has_value());
    if (!keptCommon) continue;
    EXPECT_NEAR(keptCommon->volume(), wholeCommon->volume(), 1e-9 * wholeCommon->volume());
    EXPECT_TRUE(keptCommon->isValid());
  }
}

double cylinderVolume(double r, double length) { return kPi * r * r * length; }
const double kBar = cylinderVolume(20, 60);

INSTANTIATE_TEST_SUITE_P(
    Sequences, TurnedCutTest,
    ::testing::Values(
        TurnCase{"Grooves",
                 {lathe(rectangle(10, 15, 15, 25)), lathe(rectangle(30, 12, 34, 25))},
                 1,
                 kBar - (cylinderVolume(20, 5) - cylinderVolume(15, 5)) - (cylinderVolume(20, 4) - cylinderVolume(12, 4))},
        // Facing to the centre, then a bore from that end: the profile reaches the axis.
        TurnCase{"FacedAndBored",
                 {lathe(rectangle(55, 0, 65, 25)), lathe(rectangle(-5, 0, 20, 6))},
                 1,
                 cylinderVolume(20, 55) - cylinderVolume(6, 20)},
        // Passes of a round nose of radius 1 along the bar at radii 18 and 16, then a taper.
        TurnCase{"NosePassesAndATaper",
                 {lathe(noseBand(30, 70, 19, 1)), lathe(noseBand(30, 70, 17, 1)),
                  lathe(outline({{10, 25}, {20, 25}, {20, 19}, {10, 14}}))},
                 1,
                 0},
        // A round nose of radius 0.8 standing 0.3 above the axis: its disc cut at the axis, an arc
        // and its chord.
        TurnCase{"NoseAcrossTheAxis",
                 {lathe(outline({{30 + std::sqrt(0.55), 0}, {30 - std::sqrt(0.55), 0}},
                                {std::tan((kPi + 2 * std::asin(0.3 / 0.8)) / 4), 0}))},
                 1,
                 0},
        // A parting groove to the axis leaves two parts.
        TurnCase{"PartedOff",
                 {lathe(rectangle(28, 0, 30, 25))},
                 2,
                 kBar - cylinderVolume(20, 2)},
        // A milling cut leaves the profile form; the lathe cut after it cuts the solid.
        TurnCase{"MilledThenTurned",
                 {lathe(rectangle(40, 17, 70, 25)), mill(box(gp_Pnt(20, 0, 20), 10, 50, 10)),
                  lathe(rectangle(5, 18, 12, 25))},
                 1,
                 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Half a disc of 12 about (50, 0) less a quarter disc of 10 and the triangle (38, 0), (50, 0),
// (50, 10): the profile touches the axis at a point and along a segment. Revolved, the ball of 12
// less the half ball of 10 on the +X side and the cone of radius 10 and height 12.
TEST(TurnedSolidTest, AProfileTouchingTheAxisAtAPointAndAlongASegmentIsOneValidSolid) {
  const Region band = outline({{62, 0}, {38, 0}, {50, 10}, {60, 0}}, {1, 0, -std::tan(kPi / 8), 0});
  const Solid cut = turned(rectangle(30, 0, 70, 20), Tiling::standard())
                        .boolean(turned(band, Tiling::standard()), BooleanOperation::kSubtraction);
  const double ball = 4.0 / 3 * kPi * 12 * 12 * 12, halfBall = 2.0 / 3 * kPi * 10 * 10 * 10, cone = kPi * 10 * 10 * 12 / 3;
  const double left = cylinderVolume(20, 40) - (ball - halfBall - cone);
  EXPECT_NEAR(cut.volume(), left, 1e-9 * left);
  EXPECT_TRUE(isValid(cut.shape()));
  EXPECT_NEAR(volume(cut.shape()), left, 1e-6 * left);
}

TEST(TurnedSolidTest, AProfileAcrossTheAxisIsRefusedAsTheRevolutionRefusesIt) {
  for (const Tiling& tiling : {Tiling::off(), Tiling::standard()})
    EXPECT_THROW(turned(rectangle(0, -5, 10, 5), tiling), KernelError);
  // A rounding sliver below the axis is dropped.
  const Solid sliver = turned(rectangle(0, -1e-7, 10, 5), Tiling::standard());
  EXPECT_NEAR(sliver.volume(), cylinderVolume(5, 10), 1e-6);
}

}  // namespace
}  // namespace embedded_cad::kernel
