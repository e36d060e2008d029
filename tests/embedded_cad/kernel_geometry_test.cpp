// The modelling kernel, checked by measurement: volumes, areas and bounding boxes against values
// worked out by hand, and every solid it makes through Open CASCADE's checker.

#include <gtest/gtest.h>

#include <BRepAdaptor_Surface.hxx>
#include <BRep_Tool.hxx>
#include <TopExp_Explorer.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS.hxx>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "embedded_cad/kernel/geometry.h"
#include "embedded_cad/kernel/kernel_error.h"

namespace embedded_cad::kernel {
namespace {

constexpr double kPi = std::numbers::pi;
// Exact geometry (planes, circles) measures to round-off; this leaves room for integration error
// only.
constexpr double kMeasureTolerance = 1e-6;

Curve line(gp_Pnt start, gp_Pnt end) { return {LineCurve{start, end}, {}}; }
Curve arc(gp_Pnt centre, double radius, double start, double end) {
  return {ArcCurve{centre, radius, start, end}, {}};
}
Curve circle(gp_Pnt centre, double radius) { return {CircleCurve{centre, radius}, {}}; }
Curve polyline(std::vector<gp_XY> vertices, std::vector<double> bulges = {},
               double elevation = 0.0) {
  return {PolylineCurve{std::move(vertices), std::move(bulges), elevation}, {}};
}

// A closed axis-aligned rectangle in the XY plane.
Curve rectangle(double x0, double y0, double x1, double y1, double elevation = 0.0) {
  return polyline({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}}, {}, elevation);
}

// The slot around the centre line (10,30)-(90,30), radius 3: two flanks and two half circles (bulge
// 1). Counterclockwise the ends bulge outward; the same points clockwise make them bulge inward.
Curve slot(bool counterclockwise, double elevation = 0.0) {
  std::vector<gp_XY> points{{10, 27}, {90, 27}, {90, 33}, {10, 33}, {10, 27}};
  if (!counterclockwise) points = {{10, 33}, {90, 33}, {90, 27}, {10, 27}, {10, 33}};
  return polyline(points, {0.0, 1.0, 0.0, 1.0}, elevation);
}
const double kSlotArea = 80.0 * 6.0 + kPi * 9.0;

Region onlyRegion(const std::vector<Curve>& curves) {
  std::vector<Region> regions = regionsFromCurves(curves);
  EXPECT_EQ(regions.size(), 1u);
  return regions.front();
}

// The message of the KernelError `operation` raises, or a note that it raised none.
std::string errorOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const KernelError& error) {
    return error.what();
  }
  return "(no error)";
}

void expectValidSolid(const TopoDS_Shape& shape) {
  ASSERT_FALSE(shape.IsNull());
  EXPECT_TRUE(TopExp_Explorer(shape, TopAbs_SOLID).More()) << "no solid";
  EXPECT_TRUE(isValid(shape));
}

// A closed solid: every shell closed (a revolution that misses 2π leaves a hairline gap).
void expectClosedSolid(const TopoDS_Shape& shape) {
  expectValidSolid(shape);
  for (TopExp_Explorer shell(shape, TopAbs_SHELL); shell.More(); shell.Next()) {
    EXPECT_TRUE(BRep_Tool::IsClosed(shell.Current()));
  }
}

void expectBox(const TopoDS_Shape& shape, gp_Pnt min, gp_Pnt max, double tolerance) {
  const BoundingBox box = boundingBox(shape);
  ASSERT_FALSE(box.empty);
  EXPECT_NEAR(box.min.X(), min.X(), tolerance);
  EXPECT_NEAR(box.min.Y(), min.Y(), tolerance);
  EXPECT_NEAR(box.min.Z(), min.Z(), tolerance);
  EXPECT_NEAR(box.max.X(), max.X(), tolerance);
  EXPECT_NEAR(box.max.Y(), max.Y(), tolerance);
  EXPECT_NEAR(box.max.Z(), max.Z(), tolerance);
}

void expectDirection(const gp_Dir& actual, const gp_Dir& expected) {
  EXPECT_TRUE(actual.IsEqual(expected, 1e-9))
      << "(" << actual.X() << ", " << actual.Y() << ", " << actual.Z() << ")";
}

// The 100 x 60 x 20 stock the cutting cases start from: X 0..100, Y 0..60, Z 0..20.
class GeometryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { initialise(); }
  const TopoDS_Shape stock_ = box(gp_Pnt(50, 30, 10), 100, 60, 20);
  static constexpr double kStockVolume = 100.0 * 60.0 * 20.0;
};

// ---------------------------------------------------------------------------------------------------------
// Curves

TEST_F(GeometryTest, CurveEndPointsAndNormalsFollowThePlacement) {
  const Curve quarter = arc(gp_Pnt(1, 2, 3), 2.0, 0.0, kPi / 2);
  EXPECT_TRUE(curveStartPoint(quarter).IsEqual(gp_Pnt(3, 2, 3), 1e-12));
  EXPECT_TRUE(curveEndPoint(quarter).IsEqual(gp_Pnt(1, 4, 3), 1e-12));
  EXPECT_FALSE(curveIsClosed(quarter));
  expectDirection(*curveNormal(quarter), gp::DZ());

  // A quarter turn about +X takes +Z to −Y and (3, 2, 3) to (3, −3, 2).
  const Curve turned = transformed(quarter, rotation(gp_Pnt(0, 0, 0), gp_Pnt(1, 0, 0), kPi / 2));
  EXPECT_TRUE(curveStartPoint(turned).IsEqual(gp_Pnt(3, -3, 2), 1e-12));
  expectDirection(*curveNormal(turned), -gp::DY());

  const Curve moved =
      transformed(line(gp_Pnt(0, 0, 0), gp_Pnt(1, 1, 1)), translation(gp_Vec(1, 2, 3)));
  EXPECT_TRUE(curveEndPoint(moved).IsEqual(gp_Pnt(2, 3, 4), 1e-12));
  EXPECT_FALSE(curveNormal(moved).has_value());

  // The polyline's plane is its elevation; its last vertex meeting its first closes it.
  const Curve square = rectangle(0, 0, 10, 10, 7.0);
  EXPECT_TRUE(curveIsClosed(square));
  EXPECT_TRUE(curveEndPoint(square).IsEqual(gp_Pnt(0, 0, 7), 1e-12));
  expectBox(curveWire(square), gp_Pnt(0, 0, 7), gp_Pnt(10, 10, 7), kMeasureTolerance);
}

// ---------------------------------------------------------------------------------------------------------
// Regions

struct ProfileCase {
  const char* name;
  Curve outline;
  double area;
};

class ProfileTest : public ::testing::TestWithParam<ProfileCase> {};

// Each profile extruded by 5 gives area × 5, wherever the outline is placed.
TEST_P(ProfileTest, AreaAndExtrudedVolumeDoNotDependOnPlacement) {
  const ProfileCase& c = GetParam();
  const gp_Trsf turn = rotation(gp_Pnt(3, -4, 1), gp_Pnt(5, 1, 9), 0.7);
  for (const gp_Trsf& placement : {gp_Trsf(), turn}) {
    const Region region = onlyRegion({transformed(c.outline, placement)});
    EXPECT_NEAR(area(region.shape()), c.area, kMeasureTolerance);
    expectDirection(region.plane().Axis().Direction(), gp::DZ().Transformed(placement));
    const TopoDS_Shape solid = extrude(region, 5.0);
    expectValidSolid(solid);
    EXPECT_NEAR(volume(solid), c.area * 5.0, kMeasureTolerance);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outlines, ProfileTest,
    ::testing::Values(ProfileCase{"SlotCounterclockwise", slot(true), kSlotArea},
                      ProfileCase{"SlotClockwiseBulgesInward", slot(false), 80.0 * 6.0 - kPi * 9.0},
                      ProfileCase{"Circle", circle(gp_Pnt(1, 2, 3), 4.0), kPi * 16.0},
                      // A quarter circle (bulge tan(π/8)) closing a right triangle of legs 10.
                      ProfileCase{
                          "QuarterDisc",
                          polyline({{0, 0}, {10, 0}, {0, 10}, {0, 0}}, {0.0, std::tan(kPi / 8)}),
                          kPi * 25.0},
                      // A bulge of 1e-11 on a side of 10 bows it by 5e-11, within the coincidence
                      // tolerance: the side is straight and the square keeps its area.
                      ProfileCase{"NearlyStraightBulge",
                                  polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, {1e-11}),
                                  100.0}),
    [](const auto& info) { return std::string(info.param.name); });

struct LoopCase {
  const char* name;
  std::vector<Curve> curves;
  double area;
  gp_Dir normal;
};

class LoopTest : public ::testing::TestWithParam<LoopCase> {};

TEST_P(LoopTest, OpenCurvesJoinIntoOneRegion) {
  // A joint may be up to 1e-6 open; one end point is kept, which can move a 10-long side's area by
  // 5e-6.
  constexpr double kJoinTolerance = 1e-5;
  const LoopCase& c = GetParam();
  const Region region = onlyRegion(c.curves);
  EXPECT_NEAR(area(region.shape()), c.area, kJoinTolerance);
  expectDirection(region.plane().Axis().Direction(), c.normal);
  // The face is oriented along the normal, so a positive extrusion goes that way.
  const TopoDS_Shape solid = extrude(region, 2.0);
  expectValidSolid(solid);
  EXPECT_NEAR(volume(solid), c.area * 2.0, 2.0 * kJoinTolerance);
  // Its box centre moves by half the height along the normal.
  const auto centre = [](const BoundingBox& b) { return (b.min.XYZ() + b.max.XYZ()) / 2.0; };
  const gp_XYZ shift = centre(boundingBox(solid)) - centre(boundingBox(region.shape()));
  EXPECT_NEAR((shift - c.normal.XYZ()).Modulus(), 0.0, kMeasureTolerance);
}

// A gap of 5e-7 at a corner is within the 1e-6 coincidence tolerance.
INSTANTIATE_TEST_SUITE_P(
    Loops, LoopTest,
    ::testing::Values(LoopCase{"ShuffledMixedDirections",
                               {line({10, 0, 0}, {10, 10, 0}), line({0, 0, 0}, {0, 10, 0}),
                                line({0, 0, 0}, {10, 0, 0}), line({0, 10, 0}, {10 + 5e-7, 10, 0})},
                               100.0,
                               gp::DZ()},
                      // Lines alone in the YZ plane: the normal's first non-zero (Z, Y, X)
                      // component, X, is positive.
                      LoopCase{"LinesInYZPlane",
                               {line({2, 0, 0}, {2, 0, 4}), line({2, 3, 0}, {2, 0, 0}),
                                line({2, 3, 0}, {2, 0, 4})},
                               6.0,
                               gp::DX()},
                      // A dangling line meeting a corner is in no loop and is ignored.
                      LoopCase{"DanglingLineIgnored",
                               {line({0, 0, 0}, {4, 0, 0}), line({4, 0, 0}, {-3, -3, 0}),
                                line({4, 0, 0}, {0, 3, 0}), line({0, 3, 0}, {0, 0, 0})},
                               6.0,
                               gp::DZ()},
                      // The arc's normal (turned to −Z) wins over the lines'.
                      LoopCase{"ArcGivesTheNormal",
                               {line({-5, 0, 0}, {5, 0, 0}),
                                transformed(arc({0, 0, 0}, 5.0, 0.0, kPi),
                                            rotation({0, 0, 0}, {1, 0, 0}, kPi))},
                               kPi * 12.5,
                               -gp::DZ()}),
    [](const auto& info) { return std::string(info.param.name); });

struct RegionBooleanCase {
  BooleanOperation operation;
  double area;
  double radius;  // of the result's outline
};

TEST_F(GeometryTest, ConcentricCirclesGiveTwoRegionsLargestFirst) {
  // The small circle comes first in the input; the larger region still comes back first.
  const std::vector<Region> regions =
      regionsFromCurves({circle({0, 0, 5}, 4.0), circle({0, 0, 5}, 10.0)});
  ASSERT_EQ(regions.size(), 2u);
  EXPECT_NEAR(area(regions[0].shape()), kPi * 100.0, kMeasureTolerance);
  EXPECT_NEAR(area(regions[1].shape()), kPi * 16.0, kMeasureTolerance);

  for (const auto& [operation, expected, radius] :
       std::vector<RegionBooleanCase>{{BooleanOperation::kSubtraction, kPi * 84.0, 10.0},
                                      {BooleanOperation::kUnion, kPi * 100.0, 10.0},
                                      {BooleanOperation::kIntersection, kPi * 16.0, 4.0}}) {
    const Region result = regionBoolean(regions[0], regions[1], operation);
    EXPECT_NEAR(area(result.shape()), expected, kMeasureTolerance) << static_cast<int>(operation);
    // The ring keeps the outline's normal: extruded up it stays above z = 5.
    const TopoDS_Shape solid = extrude(result, 1.0);
    expectValidSolid(solid);
    EXPECT_NEAR(volume(solid), expected, kMeasureTolerance);
    expectBox(solid, {-radius, -radius, 5}, {radius, radius, 6}, kMeasureTolerance);
  }
  // Inner minus outer leaves nothing; the region stays, with area 0.
  const Region nothing = regionBoolean(regions[1], regions[0], BooleanOperation::kSubtraction);
  EXPECT_EQ(area(nothing.shape()), 0.0);
  EXPECT_EQ(faceCount(nothing.shape()), 0);
}

TEST_F(GeometryTest, RegionBooleanAcceptsTheOtherFacingInTheSamePlane) {
  const Region up = onlyRegion({rectangle(0, 0, 10, 10)});
  const Region down = transformed(onlyRegion({rectangle(5, -5, 15, 5)}),
                                  rotation({5, 0, 0}, {5, 1, 0}, kPi));  // now X −5..5, normal −Z
  expectDirection(down.plane().Axis().Direction(), -gp::DZ());
  const Region result = regionBoolean(up, down, BooleanOperation::kUnion);
  EXPECT_NEAR(area(result.shape()), 175.0, kMeasureTolerance);
  expectDirection(result.plane().Axis().Direction(), gp::DZ());
  expectBox(extrude(result, 3.0), {-5, -5, 0}, {10, 10, 3}, kMeasureTolerance);
}

// ---------------------------------------------------------------------------------------------------------
// Solids and the cutting path

TEST_F(GeometryTest, StockMinusSlotMinusCylinder) {
  // The slot, sunk 5 into the top face.
  const TopoDS_Shape slotSolid = extrude(onlyRegion({slot(true, 20.0)}), -5.0);
  TopoDS_Shape work = solidBoolean(stock_, slotSolid, BooleanOperation::kSubtraction);
  expectValidSolid(work);
  EXPECT_NEAR(volume(work), kStockVolume - kSlotArea * 5.0, kMeasureTolerance);
  // 6 stock faces + 2 flanks + 2 half cylinders + the floor; merging leaves no split faces behind.
  EXPECT_EQ(faceCount(work), 11);

  // A radius-5 cylinder, Z 15..25, clear of the slot: a pocket 5 deep.
  work = solidBoolean(work, cylinder({50, 48, 20}, 5.0, 10.0), BooleanOperation::kSubtraction);
  expectValidSolid(work);
  EXPECT_NEAR(volume(work), kStockVolume - kSlotArea * 5.0 - kPi * 25.0 * 5.0, kMeasureTolerance);
  EXPECT_EQ(faceCount(work), 13);
  expectBox(work, {0, 0, 0}, {100, 60, 20}, kMeasureTolerance);
}

struct SolidBooleanCase {
  const char* name;
  BooleanOperation operation;
  gp_Vec offset;  // of the second 10-cube from the first
  double volume;
};

class SolidBooleanTest : public ::testing::TestWithParam<SolidBooleanCase> {};

TEST_P(SolidBooleanTest, VolumeOfTwoCubes) {
  const SolidBooleanCase& c = GetParam();
  const TopoDS_Shape a = box({5, 5, 5}, 10, 10, 10);
  const TopoDS_Shape b = transformed(a, translation(c.offset));
  const TopoDS_Shape result = solidBoolean(a, b, c.operation);
  EXPECT_NEAR(volume(result), c.volume, kMeasureTolerance);
  if (c.volume > 0.0) expectValidSolid(result);
  // The operands are untouched.
  EXPECT_NEAR(volume(a), 1000.0, kMeasureTolerance);
  EXPECT_NEAR(volume(b), 1000.0, kMeasureTolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Cubes, SolidBooleanTest,
    ::testing::Values(
        SolidBooleanCase{"OverlapUnion", BooleanOperation::kUnion, {5, 5, 5}, 2000.0 - 125.0},
        SolidBooleanCase{"OverlapIntersection", BooleanOperation::kIntersection, {5, 5, 5}, 125.0},
        SolidBooleanCase{"OverlapSubtraction", BooleanOperation::kSubtraction, {5, 5, 5}, 875.0},
        SolidBooleanCase{
            "ContainedSubtractionLeavesNothing", BooleanOperation::kSubtraction, {0, 0, 0}, 0.0},
        // Apart: the Boolean is skipped, with the same meaning.
        SolidBooleanCase{"ApartUnion", BooleanOperation::kUnion, {20, 0, 0}, 2000.0},
        SolidBooleanCase{"ApartIntersection", BooleanOperation::kIntersection, {20, 0, 0}, 0.0},
        SolidBooleanCase{"ApartSubtraction", BooleanOperation::kSubtraction, {20, 0, 0}, 1000.0}),
    [](const auto& info) { return std::string(info.param.name); });

// Machining brings the tool's faces onto the stock's: a pass along its surface, a slot along its
// side, a second pass at the same depth. Exactly coincident faces, and faces a hair apart (a few
// times Open CASCADE's tolerance of 1e-7, within the drawing's 1e-6), both give the cut that the
// nominal faces give. A plain Boolean gave some hair cases an invalid solid, a valid one with the
// wrong volume, or never returned.
struct CoincidentCase {
  const char* name;
  std::function<TopoDS_Shape()> stock;
  std::function<TopoDS_Shape()> tool;
  BooleanOperation operation;
  double volume;  // of the result, worked out by hand for the nominal faces
};

void PrintTo(const CoincidentCase& c, std::ostream* os) { *os << c.name; }

class CoincidentFacesTest : public ::testing::TestWithParam<CoincidentCase> {
 protected:
  static void SetUpTestSuite() { initialise(); }
};

double maxTolerance(const TopoDS_Shape& shape) {
  return std::max(BRep_Tool::MaxTolerance(shape, TopAbs_VERTEX),
                  BRep_Tool::MaxTolerance(shape, TopAbs_EDGE));
}

TEST_P(CoincidentFacesTest, CutIsTheNominalOne) {
  const CoincidentCase& c = GetParam();
  const TopoDS_Shape stock = c.stock();
  const TopoDS_Shape tool = c.tool();
  const double stockVolume = volume(stock), toolVolume = volume(tool);
  const double stockTolerance = maxTolerance(stock), toolTolerance = maxTolerance(tool);
  const TopoDS_Shape result = solidBoolean(stock, tool, c.operation);
  expectValidSolid(result);
  // A hair of at most 7e-7 over the near faces (up to the stock's whole cylinder, 12,600 square
  // units) moves the volume by less than 1e-2, and a revolved band's approximated crossing with an
  // end face by about as much again.
  EXPECT_NEAR(volume(result), c.volume, 3e-2);
  // Tolerances grow to about the fuzzy value that joins the near faces, and where a revolved band
  // crosses an end face to the 5e-6 its approximated crossing needs (a surface of revolution meets
  // the plane in an approximated curve), no further.
  EXPECT_LE(maxTolerance(result), 6 * kTolerance);
  // The operands are untouched.
  EXPECT_EQ(volume(stock), stockVolume);
  EXPECT_EQ(volume(tool), toolVolume);
  EXPECT_EQ(maxTolerance(stock), stockTolerance);
  EXPECT_EQ(maxTolerance(tool), toolTolerance);
}

// The 100 x 60 x 20 box stock, X 0..100, Y 0..60, Z 0..20.
TopoDS_Shape boxStock() { return box(gp_Pnt(50, 30, 10), 100, 60, 20); }
TopoDS_Shape corners(gp_Pnt min, gp_Pnt max) {
  return box(gp_Pnt((min.X() + max.X()) / 2, (min.Y() + max.Y()) / 2, (min.Z() + max.Z()) / 2),
             max.X() - min.X(), max.Y() - min.Y(), max.Z() - min.Z());
}
std::function<TopoDS_Shape()> boxTool(gp_Pnt min, gp_Pnt max) {
  return [=] { return corners(min, max); };
}
// The box stock after a slot X 20..80, Y 20..40 down to Z 15.
TopoDS_Shape slottedStock() {
  return solidBoolean(boxStock(), corners({20, 20, 15}, {80, 40, 25}),
                      BooleanOperation::kSubtraction);
}
// A round stock of radius 20 along X from 0 to 100, as the lathe holds it.
TopoDS_Shape roundStock() {
  const TopoDS_Shape upright = cylinder({0, 0, 0}, 20, 100);
  return transformed(transformed(upright, rotation({0, 0, 0}, {0, 1, 0}, kPi / 2)),
                     translation({50, 0, 0}));
}
// The rectangle X x0..x1, Y y0..y1 turned about the X axis.
TopoDS_Shape turned(double x0, double y0, double x1, double y1) {
  return revolve(onlyRegion({rectangle(x0, y0, x1, y1)}), {0, 0, 0}, {1, 0, 0}, 2 * kPi);
}
std::function<TopoDS_Shape()> turnedTool(double x0, double y0, double x1, double y1) {
  return [=] { return turned(x0, y0, x1, y1); };
}
// The lower half of the annulus of radii 2 and 4 about (x, y), drawn as the lathe draws it: arcs
// from 180° to 360° in radians by the factor 0.017453293, which leaves their ends 1.7e-7 to 6.9e-7
// off Y 20, closed by lines between their ends, and turned about the X axis.
TopoDS_Shape turnedArcBand(double x, double y = 20) {
  const double from = 180 * 0.017453293, to = 360 * 0.017453293;
  const Curve inner = arc({x, y, 0}, 2, from, to);
  const Curve outer = arc({x, y, 0}, 4, from, to);
  const Region band =
      onlyRegion({inner, outer, line(curveStartPoint(inner), curveStartPoint(outer)),
                  line(curveEndPoint(inner), curveEndPoint(outer))});
  return revolve(band, {0, 0, 0}, {1, 0, 0}, 2 * kPi);
}

std::function<TopoDS_Shape()> arcBandTool(double x, double y = 20) {
  return [=] { return turnedArcBand(x, y); };
}

const double kBoxStock = 100.0 * 60.0 * 20.0;
const double kRoundStock = kPi * 20 * 20 * 100;
// The second pass X 30..90, Y 25..45 down to Z 15 takes what the slot left of it: 60 x 20 x 5 less
// the 50 x 15 x 5 the slot already took.
const double kSecondPass = 60.0 * 20.0 * 5.0 - 50.0 * 15.0 * 5.0;
// The ring between radii 16 and 20 over X 60..100.
const double kTurnedBand = kPi * (20 * 20 - 16 * 16) * 40;
const double kTurnedArcBand = 2 * kPi * (20 - 56 / (9 * kPi)) * 6 * kPi;
// The segment of the outer circle beyond a chord 3 from its centre spans ±α, cos α = 3/4, sin α =
// √7/4: its lower half has area 16·(α − sin α·cos α)/2 and first moment −∫₃⁴ (16 − u²)/2 du = −11/6
// about Y 20.
const double kArcSegmentAngle = std::acos(0.75);
const double kClippedArcBand =
    2 * kPi *
    (20 * (6 * kPi - 8 * (kArcSegmentAngle - 3 * std::sqrt(7.0) / 16)) + (-112.0 / 3 + 11.0 / 6));

INSTANTIATE_TEST_SUITE_P(
    Cuts, CoincidentFacesTest,
    ::testing::Values(
        // A facing pass at the top and a slot along the side: 60 x 20 x 5 either way.
        CoincidentCase{"FacingPassAtTheTop", boxStock, boxTool({20, 20, 15}, {80, 40, 20}),
                       BooleanOperation::kSubtraction, kBoxStock - 6000},
        CoincidentCase{"SlotAlongTheSide", boxStock, boxTool({20, 40, 15}, {80, 60, 25}),
                       BooleanOperation::kSubtraction, kBoxStock - 6000},
        CoincidentCase{"SlotAHairOutsideTheSide", boxStock,
                       boxTool({20, 40, 15}, {80, 60 + 3e-7, 25}), BooleanOperation::kSubtraction,
                       kBoxStock - 6000},
        CoincidentCase{"SlotAHairInsideTheSide", boxStock,
                       boxTool({20, 40, 15}, {80, 60 - 3e-7, 25}), BooleanOperation::kSubtraction,
                       kBoxStock - 6000},
        // Out through the end face, a hair past it: X 20..100, 20 wide, 5 deep.
        CoincidentCase{"SlotAHairPastTheEnd", boxStock, boxTool({20, 20, 15}, {100 + 3e-7, 40, 25}),
                       BooleanOperation::kSubtraction, kBoxStock - 8000},
        CoincidentCase{"SecondPassAtTheSameDepth", slottedStock,
                       boxTool({30, 25, 15}, {90, 45, 25}), BooleanOperation::kSubtraction,
                       kBoxStock - 6000 - kSecondPass},
        CoincidentCase{"SecondPassAHairAboveTheFloor", slottedStock,
                       boxTool({30, 25, 15 + 3e-7}, {90, 45, 25}), BooleanOperation::kSubtraction,
                       kBoxStock - 6000 - kSecondPass},
        CoincidentCase{"SecondPassFurtherAboveTheFloor", slottedStock,
                       boxTool({30, 25, 15 + 5.4e-7}, {90, 45, 25}), BooleanOperation::kSubtraction,
                       kBoxStock - 6000 - kSecondPass},
        // The common of the slot a hair outside the side is the slot within the stock.
        CoincidentCase{"CommonOfASlotAHairOutsideTheSide", boxStock,
                       boxTool({20, 40, 15}, {80, 60 + 3e-7, 25}), BooleanOperation::kIntersection,
                       6000},
        CoincidentCase{"TurningPassAlongTheSurface", roundStock, turnedTool(60, 16, 100, 20),
                       BooleanOperation::kSubtraction, kRoundStock - kTurnedBand},
        CoincidentCase{"TurningPassAHairAboveTheSurface", roundStock,
                       turnedTool(60, 16, 100, 20 + 3e-7), BooleanOperation::kSubtraction,
                       kRoundStock - kTurnedBand},
        CoincidentCase{"TurningPassAHairInsideTheSurface", roundStock,
                       turnedTool(60, 16, 100, 20 - 7e-7), BooleanOperation::kSubtraction,
                       kRoundStock - kTurnedBand},
        // The band's area is 6π, its centroid 4·(4³ − 2³) / (3π·(4² − 2²)) = 56 / 9π below Y 20
        // (Pappus). What it leaves of the ring inside it, radii below 2 about (50, 20), is a second
        // solid.
        CoincidentCase{"ArcBandClosedOnTheSurface", roundStock, arcBandTool(50),
                       BooleanOperation::kSubtraction, kRoundStock - kTurnedArcBand},
        // About (97, 20) and (3, 20) the band reaches 1 past the end faces; the segment of the
        // outer circle beyond its chord 3 from the centre stays (kClippedArcBand).
        CoincidentCase{"ArcBandAcrossTheFarEnd", roundStock, arcBandTool(97),
                       BooleanOperation::kSubtraction, kRoundStock - kClippedArcBand},
        CoincidentCase{"ArcBandAcrossTheNearEnd", roundStock, arcBandTool(3),
                       BooleanOperation::kSubtraction, kRoundStock - kClippedArcBand},
        // Its centre 7.1e-7 lower: one closing line 3.6e-7, the other 1.06e-6 inside the surface.
        CoincidentCase{"ArcBandAcrossTheEndAHairInside", roundStock, arcBandTool(97, 20 - 7.1e-7),
                       BooleanOperation::kSubtraction, kRoundStock - kClippedArcBand}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GeometryTest, InterferenceOnlyForACommonVolume) {
  const TopoDS_Shape a = box({5, 5, 5}, 10, 10, 10);
  const std::optional<TopoDS_Shape> overlap = interference(a, box({12, 12, 12}, 10, 10, 10));
  ASSERT_TRUE(overlap.has_value());
  expectValidSolid(*overlap);
  EXPECT_NEAR(volume(*overlap), 27.0, kMeasureTolerance);
  expectBox(*overlap, {7, 7, 7}, {10, 10, 10}, kMeasureTolerance);

  EXPECT_FALSE(interference(a, box({15, 5, 5}, 10, 10, 10)).has_value()) << "face contact";
  EXPECT_FALSE(interference(a, box({15, 15, 15}, 10, 10, 10)).has_value()) << "corner contact";
  EXPECT_FALSE(interference(a, box({40, 5, 5}, 10, 10, 10)).has_value()) << "apart";
}

struct RevolutionCase {
  const char* name;
  double yMin;  // the profile: X 0..10, Y yMin..yMax, turned about the X axis
  double yMax;
  double angle;
  double volume;
};

class RevolutionTest : public ::testing::TestWithParam<RevolutionCase> {};

// Pappus: volume = profile area × distance its centroid travels.
TEST_P(RevolutionTest, VolumeByPappus) {
  const RevolutionCase& c = GetParam();
  const Region profile = onlyRegion({rectangle(0, c.yMin, 10, c.yMax)});
  const TopoDS_Shape solid = revolve(profile, {0, 0, 0}, {1, 0, 0}, c.angle);
  if (std::abs(c.angle) >= 2 * kPi - 1e-3) {
    expectClosedSolid(solid);
  } else {
    expectValidSolid(solid);
  }
  EXPECT_NEAR(volume(solid), c.volume, kMeasureTolerance);
}

const double kRing = kPi * (100.0 - 25.0) * 10.0;  // Y 5..10, a full turn
INSTANTIATE_TEST_SUITE_P(
    Profiles, RevolutionTest,
    ::testing::Values(RevolutionCase{"AlmostFullTurn", 5, 10, 6.283, kRing},
                      RevolutionCase{"FullTurn", 5, 10, 2 * kPi, kRing},
                      RevolutionCase{"ThreeSixtyIsAFullTurnInRadians", 5, 10, 360.0, kRing},
                      RevolutionCase{"NegativeFullTurn", 5, 10, -2 * kPi, kRing},
                      RevolutionCase{"QuarterTurn", 5, 10, kPi / 2, kRing / 4},
                      RevolutionCase{"EdgeOnTheAxis", 0, 5, 2 * kPi, kPi * 25.0 * 10.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GeometryTest, ArcsOffTheAxisRevolveByPappus) {
  // The disc of radius 2 about (5, 10): Pappus gives 2π·10 · 4π a full turn. About −X (a negative
  // angle) the circle turns the other way round the axis than about +X.
  const Region disc = onlyRegion({circle({5, 10, 0}, 2)});
  for (const double angle : {2 * kPi, -2 * kPi, kPi / 2, -kPi / 2}) {
    SCOPED_TRACE(angle);
    const TopoDS_Shape solid = revolve(disc, {0, 0, 0}, {1, 0, 0}, angle);
    expectValidSolid(solid);
    EXPECT_NEAR(volume(solid), 80 * kPi * kPi * std::abs(angle) / (2 * kPi), kMeasureTolerance);
    // A quarter turn carries +Y to +Z about +X, to −Z about −X.
    const bool full = std::abs(angle) > kPi;
    expectBox(solid, {3, full ? -12.0 : 0.0, full || angle < 0 ? -12.0 : 0.0},
              {7, 12, full || angle > 0 ? 12.0 : 0.0}, 1e-6);
  }
}

TEST_F(GeometryTest, RevolutionFollowsTheRightHandRule) {
  // About +X by a quarter turn, +Y goes to +Z; the other way, to −Z.
  const Region profile = onlyRegion({rectangle(0, 5, 10, 10)});
  expectBox(revolve(profile, {0, 0, 0}, {1, 0, 0}, kPi / 2), {0, 0, 0}, {10, 10, 10},
            kMeasureTolerance);
  expectBox(revolve(profile, {0, 0, 0}, {1, 0, 0}, -kPi / 2), {0, 0, -10}, {10, 10, 0},
            kMeasureTolerance);
}

TEST_F(GeometryTest, RevolutionClipsARoundingSliverAtTheAxis) {
  // Degrees times 0.017453293 overshoots π: the arc's end lies about 2e-6 below the X axis.
  const Curve half = arc({0, 0, 0}, 25.0, 0.0, 180.0 * 0.017453293);
  ASSERT_LT(curveEndPoint(half).Y(), -1e-6);
  const Region profile = onlyRegion({half, line(curveEndPoint(half), curveStartPoint(half))});
  const TopoDS_Shape sphere = revolve(profile, {0, 0, 0}, {1, 0, 0}, 2 * kPi);
  expectClosedSolid(sphere);
  const double expected = 4.0 / 3.0 * kPi * 25.0 * 25.0 * 25.0;
  EXPECT_NEAR(volume(sphere), expected, expected * 1e-6);
  expectBox(sphere, {-25, -25, -25}, {25, 25, 25}, 1e-5);
}

TEST_F(GeometryTest, RevolutionRefusesAProfileAcrossTheAxis) {
  const Region across = onlyRegion({rectangle(0, -2, 10, 5)});
  EXPECT_EQ(errorOf([&] {
              revolve(across, {0, 0, 0}, {1, 0, 0}, kPi);
            }),
            "Invalid input: profile crosses the axis");
  // An axis piercing the profile's plane inside it crosses it too.
  EXPECT_EQ(errorOf([&] {
              revolve(across, {5, 0, -1}, {0, 0, 1}, kPi);
            }),
            "Invalid input: profile crosses the axis");
}

TEST_F(GeometryTest, SweepOfARotatedProfileAlongALine) {
  // A 4 x 2 rectangle turned about (0,1,0)->(0,0,0) by 1.57079: nearly the YZ plane, Z 0..4, Y
  // 0..2.
  const Curve outline = transformed(rectangle(0, 0, 4, 2), rotation({0, 1, 0}, {0, 0, 0}, 1.57079));
  const Region profile = onlyRegion({outline});
  expectDirection(profile.plane().Axis().Direction(), gp::DZ().Transformed(outline.placement));
  EXPECT_NEAR(profile.plane().Axis().Direction().X(), -1.0, 1e-9);

  const TopoDS_Shape prism = sweep(profile, line({0, 0, 0}, {50, 0, 0}));
  expectValidSolid(prism);
  EXPECT_NEAR(volume(prism), 8.0 * 50.0, 1e-6);
  // The profile stays where it is: it tilts by 6e-6 rad, so its far edge leans 2.5e-5 along X.
  expectBox(prism, {0, 0, 0}, {50, 2, 4}, 1e-4);
}

// ---------------------------------------------------------------------------------------------------------
// Transforms

struct MotionCase {
  const char* name;
  std::function<TopoDS_Shape()> make;
  gp_Trsf motion;
  gp_Pnt min;
  gp_Pnt max;
};

class MotionTest : public ::testing::TestWithParam<MotionCase> {};

TEST_P(MotionTest, BoundingBoxMovesWithTheShape) {
  const MotionCase& c = GetParam();
  const TopoDS_Shape shape = c.make();
  const TopoDS_Shape moved = transformed(shape, c.motion);
  expectBox(moved, c.min, c.max, kMeasureTolerance);
  EXPECT_NEAR(volume(moved), volume(shape), kMeasureTolerance);
  // Moving shares the geometry; nothing is copied.
  EXPECT_EQ(moved.TShape(), shape.TShape());
}

INSTANTIATE_TEST_SUITE_P(
    Motions, MotionTest,
    ::testing::Values(
        MotionCase{"TranslatedBox",
                   [] {
                     return box({5, 10, 2.5}, 10, 20, 5);
                   },
                   translation({10, -5, 3}),
                   {10, -5, 3},
                   {20, 15, 8}},
        // A quarter turn about +Z: X 0..10, Y 0..20 becomes X −20..0, Y 0..10.
        MotionCase{"RotatedBox",
                   [] {
                     return box({5, 10, 2.5}, 10, 20, 5);
                   },
                   rotation({0, 0, 0}, {0, 0, 1}, kPi / 2),
                   {-20, 0, 0},
                   {0, 10, 5}},
        // A cylinder laid down about +X: its axis Z goes to −Y; the box stays tight to the surface.
        MotionCase{"RotatedCylinder",
                   [] {
                     return cylinder({0, 0, 0}, 3.0, 10.0);
                   },
                   rotation({0, 0, 0}, {1, 0, 0}, kPi / 2),
                   {-3, -5, -3},
                   {3, 5, 3}},
        MotionCase{"MovedThenTurnedBox",
                   [] {
                     return box({0, 0, 0}, 2, 2, 2);
                   },
                   rotation({0, 0, 0}, {0, 0, 1}, kPi) * translation({10, 0, 0}),
                   {-11, -1, -1},
                   {-9, 1, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GeometryTest, ManyMotionsKeepOneLocation) {
  // A tool carried along a long program: 1000 steps of 0.01 along X take the 2-cube centred on the
  // origin to X 9..11. Each motion is folded into one location, so a move costs the same at the
  // end of a program as at its start.
  TopoDS_Shape shape = box({0, 0, 0}, 2, 2, 2);
  for (int step = 0; step < 1000; ++step) shape = transformed(shape, translation({0.01, 0, 0}));
  int locations = 0;
  for (TopLoc_Location l = shape.Location(); !l.IsIdentity(); l = l.NextLocation()) ++locations;
  EXPECT_EQ(locations, 1);
  expectBox(shape, {9, -1, -1}, {11, 1, 1}, kMeasureTolerance);
  EXPECT_NEAR(volume(shape), 8.0, kMeasureTolerance);
}

// ---------------------------------------------------------------------------------------------------------
// Bad input

struct BadInputCase {
  const char* name;
  std::function<void()> operation;
  const char* message;
};

class BadInputTest : public ::testing::TestWithParam<BadInputCase> {};

TEST_P(BadInputTest, RaisesItsKernelError) {
  EXPECT_EQ(errorOf(GetParam().operation), GetParam().message);
}

const Region& unitSquare() {
  static const Region region = onlyRegion({rectangle(0, 0, 1, 1)});
  return region;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadInputTest,
    ::testing::Values(
        BadInputCase{"ArcWithEqualAngles",
                     [] {
                       curveWire(arc({0, 0, 0}, 5, 1.0, 1.0));
                     },
                     "Invalid input"},
        BadInputCase{"ArcAFullTurnApart",
                     [] {
                       curveWire(arc({0, 0, 0}, 5, 0.0, 2 * kPi));
                     },
                     "Invalid input"},
        BadInputCase{"ArcNegativeRadius",
                     [] {
                       curveWire(arc({0, 0, 0}, -1, 0.0, 1.0));
                     },
                     "Invalid input"},
        BadInputCase{"CircleZeroRadius",
                     [] {
                       regionsFromCurves({circle({0, 0, 0}, 0.0)});
                     },
                     "Invalid input"},
        BadInputCase{"ZeroLengthLine",
                     [] {
                       curveStartPoint(line({1, 1, 1}, {1, 1, 1 + 1e-7}));
                     },
                     "Invalid input"},
        BadInputCase{"PolylineOneVertex",
                     [] {
                       curveWire(polyline({{1, 1}}));
                     },
                     "Invalid input"},
        BadInputCase{"PolylineAllVerticesCoincide",
                     [] {
                       curveWire(polyline({{1, 1}, {1, 1}}));
                     },
                     "Invalid input"},
        BadInputCase{"SelfCrossingLoop",
                     [] {
                       regionsFromCurves({polyline({{0, 0}, {10, 10}, {10, 0}, {0, 10}, {0, 0}})});
                     },
                     "Invalid input"},
        BadInputCase{"NoClosedLoop",
                     [] {
                       regionsFromCurves({line({0, 0, 0}, {1, 0, 0}), line({1, 0, 0}, {1, 1, 0})});
                     },
                     "No closed loop"},
        BadInputCase{"NoCurvesAtAll", [] { regionsFromCurves({}); }, "No closed loop"},
        BadInputCase{"NonPlanarLoop",
                     [] {
                       regionsFromCurves({line({0, 0, 0}, {1, 0, 0}), line({1, 0, 0}, {1, 1, 1}),
                                          line({1, 1, 1}, {0, 1, 0}), line({0, 1, 0}, {0, 0, 0})});
                     },
                     "Invalid input"},
        BadInputCase{"ZeroHeightExtrusion", [] { extrude(unitSquare(), 0.0); }, "Invalid input"},
        BadInputCase{"RegionBooleanInAnotherPlane",
                     [] {
                       regionBoolean(unitSquare(), onlyRegion({rectangle(0, 0, 1, 1, 2.0)}),
                                     BooleanOperation::kUnion);
                     },
                     "Invalid input"},
        BadInputCase{"ZeroAngleRevolution",
                     [] {
                       revolve(unitSquare(), {0, -1, 0}, {1, 0, 0}, 0.0);
                     },
                     "Invalid input"},
        BadInputCase{"ZeroAxisRevolution",
                     [] {
                       revolve(unitSquare(), {0, -1, 0}, {0, 0, 0}, 1.0);
                     },
                     "Invalid input"},
        BadInputCase{"BoxZeroWidth",
                     [] {
                       box({0, 0, 0}, 1, 0, 1);
                     },
                     "Invalid input"},
        BadInputCase{"CylinderNegativeHeight",
                     [] {
                       cylinder({0, 0, 0}, 1, -1);
                     },
                     "Invalid input"},
        // Open CASCADE takes sizes from 2e100 on as infinite: no solid, or a nonsense volume.
        BadInputCase{"CylinderTooLargeToModel",
                     [] {
                       cylinder({0, 0, 0}, 1e308, 1e308);
                     },
                     "Invalid input"},
        BadInputCase{"BoxTooLargeToModel",
                     [] {
                       box({0, 0, 0}, 1e150, 1, 1);
                     },
                     "Invalid input"},
        BadInputCase{"ExtrusionTooLongToModel",
                     [] {
                       extrude(unitSquare(), -1e101);
                     },
                     "Invalid input"},
        BadInputCase{"RotationAboutAPoint",
                     [] {
                       rotation({1, 2, 3}, {1, 2, 3}, 1.0);
                     },
                     "Invalid input"},
        BadInputCase{"BooleanCodeOutOfRange", [] { booleanOperationFromCode(3); },
                     "Invalid input"},
        // Each motion is finite; composed, they leave the range of doubles.
        BadInputCase{"ShapeMovedPastTheRangeOfDoubles",
                     [] {
                       const gp_Trsf far = translation({1e308, 0, 0});
                       transformed(transformed(box({0, 0, 0}, 1, 1, 1), far), far);
                     },
                     "Invalid input"},
        BadInputCase{"CurveMovedPastTheRangeOfDoubles",
                     [] {
                       const gp_Trsf far = translation({0, -1e308, 0});
                       transformed(transformed(line({0, 0, 0}, {1, 0, 0}), far), far);
                     },
                     "Invalid input"},
        // Both axis points are finite, their difference is not.
        BadInputCase{"RotationAxisPastTheRangeOfDoubles",
                     [] {
                       rotation({-1e308, 0, 0}, {1e308, 0, 0}, 1.0);
                     },
                     "Invalid input"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace embedded_cad::kernel
