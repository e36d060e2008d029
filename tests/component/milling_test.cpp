// The milling sweeps that build their cut from the host's description of a move: drilled holes,
// arcs and full circles revolved or milled, the side silhouette swept along a straight move, and
// the subtraction through interference. Every expected volume is worked out by hand below.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "cad_fixture.h"

namespace zelmo {
namespace {

using automation::Array;
using automation::ErrorCode;
using automation::Variant;
using automation::pointVariant;
using testing::BadCall;
using testing::CadTest;
using testing::errorOf;
using testing::expectBox;
namespace host = embedded_cad::host;
constexpr double kPi = std::numbers::pi;

Variant number(double value) { return Variant(value); }

// A corner drawn with bulge 0.5 over the 45° chord of a corner of radius c (as the tool's
// silhouette draws it) is an arc of included angle θ = 4·atan(0.5), so sin(θ/2) = 0.8,
// cos(θ/2) = 0.6, on the chord c·√2: its radius is R = c·√2 / 1.6 and its centre lies 0.375·c
// inside the chord's midpoint along each axis, so 0.875·c in from the corner's two sides.
struct BulgeCorner {
  double c;
  double theta() const { return 4 * std::atan(0.5); }
  double radius() const { return c * std::sqrt(2.0) / 1.6; }
  // Area between the chord and the arc.
  double segmentArea() const { return radius() * radius() / 2 * (theta() - std::sin(theta())); }
  // How far the arc reaches past the square corner's sides (the tool's side and its tip plane).
  double overshoot() const { return radius() - 0.875 * c; }
  // Distance of the segment's centroid from the arc's centre, along the bisector.
  double centroidFromCentre() const {
    return 4 * radius() * std::pow(0.8, 3) / (3 * (theta() - std::sin(theta())));
  }
};

// The tool's side silhouette: 2r wide, L long, its two tip corners cut by the chords and rounded out
// by the bulge segments.
double silhouetteArea(double r, double c, double L) {
  return 2 * r * L - c * c + 2 * BulgeCorner{c}.segmentArea();
}

// The solid of revolution of the half silhouette (from the axis out to r), by Pappus: the cylinder,
// less the corner triangle (centroid at radius r − c/3), plus the bulge segment (centroid at radius
// r − 0.875·c + its distance from the arc's centre / √2).
double toolBodyVolume(double r, double c, double L) {
  const BulgeCorner corner{c};
  const double segmentRadius = r - 0.875 * c + corner.centroidFromCentre() / std::sqrt(2.0);
  return kPi * r * r * L - 2 * kPi * (r - c / 3) * (c * c / 2) + 2 * kPi * segmentRadius * corner.segmentArea();
}

// A started component with a 20 long tool of diameter 10 and corner radius 1 standing at
// (10, 0, -5), and the workpiece boxes of each test in "PART".
class MillingTest : public CadTest {
 protected:
  static constexpr double r = 5, c = 1, L = 20;

  void SetUp() override {
    CadTest::SetUp();
    startAcad();
    tool = call("MakeToolMill", {pointVariant(10, 0, -5), number(2 * r), number(L), number(c)});
  }

  // The tool's bounding box, which shows where MoveTool carried it.
  std::array<double, 6> toolBox() const { return *entityOf(tool).bbox; }

  void expectToolTipAt(double x, double y, double z) const {
    const double reach = r + BulgeCorner{c}.overshoot();
    expectBox(toolBox(), {x - reach, y - reach, z - BulgeCorner{c}.overshoot(), x + reach, y + reach, z + L},
              2e-4);
  }

  Variant tool;
};

// ---------------------------------------------------------------------------------------------------------
// drill_path

TEST_F(MillingTest, DrillCutsOneCylinderFromEveryMember) {
  const std::string whole = stockBox({0, 0, -20, 100, 60, 0});
  const std::string halved = stockBox({10, 0, -20, 30, 60, 0});  // its face x = 10 holds the hole's axis
  const std::string below = stockBox({0, 0, -40, 100, 60, -5});  // only touches the hole's bottom
  const int solidsBefore = countOf("3dSolid");
  const auto before = handles();

  call("drill_path", {number(10), number(20), number(-5), number(5), number(3)});

  const double hole = kPi * 9 * 5;
  EXPECT_NEAR(volumeOf(whole), 100 * 60 * 20 - hole, 1e-6);
  EXPECT_NEAR(volumeOf(halved), 20 * 60 * 20 - hole / 2, 1e-6);
  EXPECT_NEAR(volumeOf(below), 100 * 60 * 35, 1e-6);
  for (const std::string& part : {whole, halved, below}) EXPECT_TRUE(isValidSolid(part));
  // Each cylinder was consumed by its subtraction: nothing new is left, the last one included.
  EXPECT_TRUE(madeSince(before).empty());
  EXPECT_EQ(countOf("3dSolid"), solidsBefore);
  EXPECT_EQ(errorOf([&] { call("SubtractToolFromGroup"); }).description, "Object was erased");
}

TEST_F(MillingTest, DrillStandsTheCylinderOnItsBottomPoint) {
  // A box above the hole's top and one around its bottom show where the cylinder reaches.
  const std::string above = stockBox({0, 0, 0, 20, 40, 10});
  const std::string around = stockBox({0, 0, -8, 20, 40, -4});
  call("drill_path", {number(10), number(20), number(-5), number(5), number(3)});
  EXPECT_NEAR(volumeOf(above), 20 * 40 * 10, 1e-6);
  EXPECT_NEAR(volumeOf(around), 20 * 40 * 4 - kPi * 9 * 1, 1e-6);  // the hole from -5 to -4
}

TEST_F(MillingTest, DrillOnAnEmptyPartBuildsNothing) {
  host::makeGroup(*document, "PART");
  const auto before = handles();
  call("drill_path", {number(10), number(20), number(-5), number(5), number(3)});
  EXPECT_TRUE(madeSince(before).empty());
}

TEST_F(MillingTest, DrillFailsAtAMemberThatIsNoSolidAfterCuttingTheOnesBefore) {
  const std::string part = stockBox({0, 0, -20, 100, 60, 0});
  const Variant modelSpace = automation::get(Variant(host::documentObject(document)), "ModelSpace");
  const Variant line = automation::call(modelSpace, "AddLine", {pointVariant(0, 0, 0), pointVariant(1, 0, 0)});
  automation::call(automation::call(automation::get(Variant(host::documentObject(document)), "Groups"), "Add",
                                    {Variant("PART")}),
                   "AppendItems", {Variant(Array(0, {line}))});
  const auto before = handles();
  EXPECT_EQ(errorOf([&] { call("drill_path", {number(10), number(20), number(-5), number(5), number(3)}); })
                .hresult,
            static_cast<uint32_t>(ErrorCode::TypeMismatch));
  EXPECT_NEAR(volumeOf(part), 100 * 60 * 20 - kPi * 9 * 5, 1e-6);
  EXPECT_TRUE(madeSince(before).empty());  // no cylinder was built for the line
}

// ---------------------------------------------------------------------------------------------------------
// ToolRevolveArc, full circle (sweep 0): the tool's centre goes round (0, 0) through EndPoint.

class FullCircleTest : public MillingTest {
 protected:
  // A block whose top is z = 0, the circle's plane 5 below it.
  void SetUp() override {
    MillingTest::SetUp();
    part = stockBox({-50, -50, -20, 50, 50, 0});
  }
  void revolveFullCircle(double endX, double dia) {
    const Variant unused = pointVariant(0, 0, 0);
    call("ToolRevolveArc", {pointVariant(0, 0, -5), unused, unused, unused, unused, number(0),
                            pointVariant(endX, 0, 99), number(dia)});
  }
  double removed() const { return 100.0 * 100 * 20 - volumeOf(part); }
  std::string part;
};

TEST_F(FullCircleTest, ToolAwayFromTheCentreCutsTheRingItCovers) {
  const auto before = handles();
  revolveFullCircle(10, 6);  // d = 10, r = 3: the ring from 7 to 13
  EXPECT_NEAR(removed(), kPi * (13 * 13 - 7 * 7) * 5, 1e-6);
  EXPECT_TRUE(isValidSolid(part));
  EXPECT_TRUE(madeSince(before).empty());  // circles and regions deleted, the cut solid consumed
  expectToolTipAt(10, 0, -5);              // not moved
}

TEST_F(FullCircleTest, ToolReachingTheCentreCutsTheDisk) {
  revolveFullCircle(3, 6);  // r = d = 3: one circle of radius 2d
  EXPECT_NEAR(removed(), kPi * 6 * 6 * 5, 1e-6);
  EXPECT_EQ(countOf("Circle") + countOf("Region"), 0);
}

TEST_F(FullCircleTest, EndPointOnTheCentreMakesNothing) {
  const auto before = handles();
  revolveFullCircle(0, 6);
  EXPECT_TRUE(madeSince(before).empty());
  EXPECT_NEAR(removed(), 0, 1e-9);
  expectToolTipAt(10, 0, -5);
}

TEST_F(MillingTest, FullCircleThatMakesNothingStillLooksUpPart) {
  const Variant centre = pointVariant(0, 0, -5);
  EXPECT_EQ(errorOf([&] {
              call("ToolRevolveArc", {centre, centre, centre, centre, centre, number(0), centre, number(6)});
            }).description,
            "Key not found");
}

// ---------------------------------------------------------------------------------------------------------
// ToolRevolveArc, arcs: the tool's radial section (radius 7 to 13 about (0, 0), from z = -5 up by
// 20) revolved by sweep × 0.01745 radians.

class RevolvedArcTest : public MillingTest {
 protected:
  void revolve(double sweep, const Variant& end) {
    call("ToolRevolveArc", {pointVariant(0, 0, -5), pointVariant(7, 0, -5), pointVariant(13, 0, -5),
                            pointVariant(13, 0, 15), pointVariant(7, 0, 15), number(sweep), end, number(0)});
  }
  static double sectorVolume(double sweep, double depth) {
    return (13 * 13 - 7 * 7) / 2.0 * (sweep * 0.01745) * depth;
  }
};

TEST_F(RevolvedArcTest, PositiveSweepTurnsCounterclockwiseAndCarriesTheTool) {
  const std::string upper = stockBox({-50, 0, -20, 50, 50, 0});   // y >= 0: where +90° goes
  const std::string lower = stockBox({-50, -50, -20, 50, 0, 0});  // y <= 0
  const auto before = handles();
  revolve(90, pointVariant(0, 10, -5));
  EXPECT_NEAR(100.0 * 50 * 20 - volumeOf(upper), sectorVolume(90, 5), 1e-6);
  EXPECT_NEAR(volumeOf(lower), 100.0 * 50 * 20, 1e-6);
  EXPECT_TRUE(isValidSolid(upper));
  EXPECT_TRUE(madeSince(before).empty());  // lines and region deleted, both cut solids consumed
  expectToolTipAt(0, 10, -5);
}

TEST_F(RevolvedArcTest, NegativeSweepTurnsClockwise) {
  const std::string upper = stockBox({-50, 0, -20, 50, 50, 0});
  const std::string lower = stockBox({-50, -50, -20, 50, 0, 0});
  revolve(-45, pointVariant(0, -10, -5));
  EXPECT_NEAR(volumeOf(upper), 100.0 * 50 * 20, 1e-6);
  EXPECT_NEAR(100.0 * 50 * 20 - volumeOf(lower), sectorVolume(45, 5), 1e-6);
  expectToolTipAt(0, -10, -5);
}

TEST_F(RevolvedArcTest, SweepOf360IsAnArcJustShortOfAFullTurn) {
  const std::string part = stockBox({-50, -50, -20, 50, 50, 0});
  revolve(360, pointVariant(13, 0, -5));
  EXPECT_NEAR(100.0 * 100 * 20 - volumeOf(part), sectorVolume(360, 5), 1e-6);
  EXPECT_LT(sectorVolume(360, 5), kPi * (13 * 13 - 7 * 7) * 5);
  expectToolTipAt(13, 0, -5);
}

TEST_F(RevolvedArcTest, EmptyPartStillMovesTheTool) {
  host::makeGroup(*document, "PART");
  const auto before = handles();
  revolve(90, pointVariant(0, 10, -5));
  EXPECT_TRUE(madeSince(before).empty());
  expectToolTipAt(0, 10, -5);
}

TEST_F(RevolvedArcTest, BadCornerFailsBeforeAnythingIsDrawn) {
  stockBox({-50, -50, -20, 50, 50, 0});
  const auto before = handles();
  const automation::ErrorInfo error = errorOf([&] {
    call("ToolRevolveArc", {pointVariant(0, 0, -5), pointVariant(7, 0, -5), pointVariant(13, 0, -5),
                            Variant(Array::ofDoubles({13, 0})), pointVariant(7, 0, 15), number(90),
                            pointVariant(0, 10, -5), number(0)});
  });
  EXPECT_EQ(error.hresult, static_cast<uint32_t>(ErrorCode::SubscriptOutOfRange));
  EXPECT_TRUE(madeSince(before).empty());
  expectToolTipAt(10, 0, -5);
}

// ---------------------------------------------------------------------------------------------------------
// ToolMillArc: the host's plan-view outline extruded by ToolLength (20) from z = -5 and cut from
// the first member of "PART". The block reaches above the cut so the whole tool length shows.

class ArcMillingTest : public MillingTest {
 protected:
  void SetUp() override {
    MillingTest::SetUp();
    first = stockBox({-50, -50, -20, 50, 50, 30});
    second = stockBox({-50, -50, -20, 50, 50, 30});
  }
  void mill(double r1, double r2, double startangle, double endangle, const std::array<Variant, 4>& edges) {
    call("ToolMillArc", {pointVariant(0, 0, -5), Variant("never read"), edges[0], edges[1], edges[2], edges[3],
                         number(r1), number(r2), number(startangle), number(endangle)});
  }
  void millFullCircle(double r1, double r2) {
    const Variant unused;
    mill(r1, r2, 30, 30, {unused, unused, unused, unused});
  }
  double removed() const { return 100.0 * 100 * 50 - volumeOf(first); }
  std::string first, second;
};

TEST_F(ArcMillingTest, EqualAnglesMillTheRingToTheToolLength) {
  const auto before = handles();
  millFullCircle(13, 7);
  EXPECT_NEAR(removed(), kPi * (13 * 13 - 7 * 7) * L, 1e-6);
  EXPECT_NEAR(volumeOf(second), 100.0 * 100 * 50, 1e-6);  // only the first member is cut
  EXPECT_TRUE(isValidSolid(first));
  EXPECT_TRUE(madeSince(before).empty());
  expectToolTipAt(10, 0, -5);
}

TEST_F(ArcMillingTest, EqualAnglesWithNoInnerRadiusMillTheDisk) {
  const auto before = handles();
  millFullCircle(13, 0);
  EXPECT_NEAR(removed(), kPi * 13 * 13 * L, 1e-6);
  EXPECT_TRUE(madeSince(before).empty());
}

TEST_F(ArcMillingTest, AnnularSectorBetweenTwoArcs) {
  const auto before = handles();
  // 0° to 90° (× 0.017453293, a hair past a quarter turn): its ends lie within 1e-6 of the edges.
  mill(13, 7, 0, 90,
       {pointVariant(7, 0, -5), pointVariant(13, 0, -5), pointVariant(0, 7, -5), pointVariant(0, 13, -5)});
  EXPECT_NEAR(removed(), (13 * 13 - 7 * 7) / 2.0 * (90 * 0.017453293) * L, 1e-4);
  EXPECT_TRUE(isValidSolid(first));
  EXPECT_TRUE(madeSince(before).empty());  // lines, arcs and region deleted, the cut consumed
}

TEST_F(ArcMillingTest, CircularSectorClosedAtTheCentre) {
  mill(13, 0, 45, 135,
       {pointVariant(0, 0, -5), Variant(Array::ofDoubles({13 * std::cos(kPi / 4), 13 * std::sin(kPi / 4), -5})),
        Variant(Array::ofDoubles({-13 * std::cos(kPi / 4), 13 * std::sin(kPi / 4), -5})), pointVariant(0, 0, -5)});
  EXPECT_NEAR(removed(), 13 * 13 / 2.0 * (90 * 0.017453293) * L, 1e-4);
  EXPECT_EQ(countOf("Arc") + countOf("Line") + countOf("Region"), 0);
}

TEST_F(ArcMillingTest, OutlineThatDoesNotCloseLeavesItsCurves) {
  EXPECT_EQ(errorOf([&] {
              mill(13, 7, 0, 90,
                   {pointVariant(7, 0, -5), pointVariant(13, 0, -5), pointVariant(0, 7, -5),
                    pointVariant(0, 12, -5)});
            }).description,
            "No closed loop");
  EXPECT_EQ(countOf("Line"), 2);
  EXPECT_EQ(countOf("Arc"), 2);
  EXPECT_NEAR(removed(), 0, 1e-9);
}

// ---------------------------------------------------------------------------------------------------------
// ToolExtrudePath: the silhouette of the r = 5, c = 1, L = 20 tool swept along a move. The
// quarter turn 1.57079 leaves the silhouette tilted by 6.3e-6 rad, so its top (20 up) leans
// 1.3e-4 forward: boxes are compared within 2e-4.

class PathSweepTest : public MillingTest {
 protected:
  struct Sweep {
    host::EntityInfo path, silhouette, silhouetteRegion, cutSolid, capRegion, cap;
  };
  // Sweeps from S to E and returns what the call left in the drawing, in the order it was made.
  Sweep sweep(const Variant& S, const Variant& E) {
    const auto before = handles();
    call("ToolExtrudePath", {S, E});
    const std::vector<host::EntityInfo> made = madeSince(before);
    EXPECT_EQ(typesMadeSince(before),
              (std::vector<std::string>{"Polyline", "Polyline", "Region", "3dSolid", "Region", "3dSolid"}));
    if (made.size() != 6) throw std::runtime_error("unexpected entities");
    EXPECT_TRUE(isValidSolid(made[3].handle));
    EXPECT_TRUE(isValidSolid(made[5].handle));
    return {made[0], made[1], made[2], made[3], made[4], made[5]};
  }
  const double reach = r + BulgeCorner{c}.overshoot();
  const double below = BulgeCorner{c}.overshoot();  // the rounded corners reach under the tip plane
  const double halfBody = toolBodyVolume(r, c, L) / 2 * (3.14159265 / kPi);
};

TEST_F(PathSweepTest, AlongXSweepsTheSilhouetteAndLeavesTheEndCapAhead) {
  const Sweep s = sweep(pointVariant(0, 0, 0), pointVariant(10, 0, 0));
  EXPECT_NEAR(*s.cutSolid.volume, silhouetteArea(r, c, L) * 10, 1e-6);
  expectBox(*s.cutSolid.bbox, {0, -reach, -below, 10, reach, L}, 2e-4);
  EXPECT_NEAR(*s.cap.volume, halfBody, 1e-6);
  expectBox(*s.cap.bbox, {10, -reach, -below, 10 + reach, reach, L}, 2e-4);
  // The silhouette polyline is the new work polyline: visible, standing at S across the move.
  EXPECT_TRUE(s.silhouette.visible);
  expectBox(*s.silhouette.bbox, {0, -reach, -below, 0, reach, L}, 2e-4);
  EXPECT_NEAR(*s.silhouetteRegion.area, silhouetteArea(r, c, L), 1e-6);
  EXPECT_NEAR(*s.path.length, 10, 1e-9);
  EXPECT_EQ(countOf("Polyline"), 3);  // the first work polyline stays too; the cap's is deleted
}

TEST_F(PathSweepTest, ReverseMoveSweepsTheSameSolidWithItsCapInside) {
  const Sweep s = sweep(pointVariant(10, 0, 0), pointVariant(0, 0, 0));
  EXPECT_NEAR(*s.cutSolid.volume, silhouetteArea(r, c, L) * 10, 1e-6);
  expectBox(*s.cutSolid.bbox, {0, -reach, -below, 10, reach, L}, 2e-4);
  expectBox(*s.cap.bbox, {0, -reach, -below, reach, reach, L}, 2e-4);
}

TEST_F(PathSweepTest, EndHeightPlacesTheCapOnly) {
  const Sweep s = sweep(pointVariant(0, 0, 0), pointVariant(10, 0, -3));
  expectBox(*s.cutSolid.bbox, {0, -reach, -below, 10, reach, L}, 2e-4);
  expectBox(*s.cap.bbox, {10, -reach, -3 - below, 10 + reach, reach, L - 3}, 2e-4);
}

// A move along Y takes the arctangent's limit, so the silhouette stands across it and the cap lies
// ahead of the end whichever way the move goes.
TEST_F(PathSweepTest, AlongYStandsAcrossTheMove) {
  const Sweep up = sweep(pointVariant(0, 0, 0), pointVariant(0, 10, 0));
  EXPECT_NEAR(*up.cutSolid.volume, silhouetteArea(r, c, L) * 10, 1e-6);
  expectBox(*up.cutSolid.bbox, {-reach, 0, -below, reach, 10, L}, 2e-4);
  expectBox(*up.cap.bbox, {-reach, 10, -below, reach, 10 + reach, L}, 2e-4);
  EXPECT_NEAR(*up.cap.volume, halfBody, 1e-6);

  const Sweep down = sweep(pointVariant(0, 10, 0), pointVariant(0, 0, 0));
  expectBox(*down.cutSolid.bbox, {-reach, 0, -below, reach, 10, L}, 2e-4);
  expectBox(*down.cap.bbox, {-reach, -reach, -below, reach, 0, L}, 2e-4);
}

TEST_F(PathSweepTest, MoveWithoutXOrYChangeDividesByZeroAfterThePath) {
  for (const Variant& E : {pointVariant(0, 0, 0), pointVariant(0, 0, -5)}) {
    const auto before = handles();
    EXPECT_EQ(errorOf([&] { call("ToolExtrudePath", {pointVariant(0, 0, 0), E}); }).hresult,
              static_cast<uint32_t>(ErrorCode::DivisionByZero));
    EXPECT_EQ(typesMadeSince(before), std::vector<std::string>{"Polyline"});
  }
}

TEST_F(PathSweepTest, ShortPointFailsWithAnIndexError) {
  const auto before = handles();
  EXPECT_EQ(errorOf([&] { call("ToolExtrudePath", {pointVariant(0, 0, 0), Variant(Array::ofDoubles({1, 2}))}); })
                .hresult,
            static_cast<uint32_t>(ErrorCode::SubscriptOutOfRange));
  EXPECT_TRUE(madeSince(before).empty());
}

// ---------------------------------------------------------------------------------------------------------
// SubtractArcToolFromGroup, after a path sweep from (0, 0, -5) to (20, 0, -5): the sweep's part
// under the block tops (z = 0) is the silhouette's lowest 5 (2r·5 − c² + 2 segments) along the move.

class InterferenceSubtractionTest : public PathSweepTest {
 protected:
  void sweepAcross() { sweep(pointVariant(0, 0, -5), pointVariant(20, 0, -5)); }
  const double lowerSilhouette = 2 * r * 5 - c * c + 2 * BulgeCorner{c}.segmentArea();
  static constexpr double block = 10.0 * 20 * 20;
};

TEST_F(InterferenceSubtractionTest, CutsEveryMemberItOverlapsAndDeletesTheCutSolid) {
  const std::string left = stockBox({0, -10, -20, 10, 10, 0});
  const std::string right = stockBox({10, -10, -20, 20, 10, 0});
  sweepAcross();
  const int solidsBefore = countOf("3dSolid");
  call("SubtractArcToolFromGroup");
  EXPECT_NEAR(volumeOf(left), block - lowerSilhouette * 10, 1e-3);
  EXPECT_NEAR(volumeOf(right), block - lowerSilhouette * 10, 1e-3);
  EXPECT_TRUE(isValidSolid(left));
  EXPECT_TRUE(isValidSolid(right));
  // The common solids were consumed and the cut solid deleted; the end cap stays.
  EXPECT_EQ(countOf("3dSolid"), solidsBefore - 1);
  EXPECT_EQ(errorOf([&] { call("SubtractToolFromGroup"); }).description, "Object was erased");
}

TEST_F(InterferenceSubtractionTest, MemberItMissesIsNeitherChangedNorUpdated) {
  const std::string away = stockBox({100, -10, -20, 110, 10, 0});
  const std::string hit = stockBox({0, -10, -20, 10, 10, 0});
  sweepAcross();
  const std::vector<std::string>& updates = recordUpdates();
  call("SubtractArcToolFromGroup");
  EXPECT_NEAR(volumeOf(away), block, 1e-9);
  EXPECT_NEAR(volumeOf(hit), block - lowerSilhouette * 10, 1e-3);
  EXPECT_EQ(updates, std::vector<std::string>{hit});
}

TEST_F(InterferenceSubtractionTest, EmptyPartDeletesTheCutSolid) {
  host::makeGroup(*document, "PART");
  sweepAcross();
  const int solidsBefore = countOf("3dSolid");
  call("SubtractArcToolFromGroup");
  EXPECT_EQ(countOf("3dSolid"), solidsBefore - 1);
}

TEST_F(InterferenceSubtractionTest, SecondCallFailsAtTheFirstMember) {
  const std::string left = stockBox({0, -10, -20, 10, 10, 0});
  sweepAcross();
  call("SubtractArcToolFromGroup");
  const double afterFirst = volumeOf(left);
  EXPECT_EQ(errorOf([&] { call("SubtractArcToolFromGroup"); }).description, "Object was erased");
  EXPECT_NEAR(volumeOf(left), afterFirst, 1e-9);
}

// ---------------------------------------------------------------------------------------------------------
// Bad arguments: each call fails with its automation error and leaves the workpiece as it was.

class BadMillingCall : public MillingTest, public ::testing::WithParamInterface<BadCall> {};

TEST_P(BadMillingCall, FailsWithItsErrorAndLeavesThePart) {
  const std::string part = stockBox({-50, -50, -20, 50, 50, 0});
  const automation::ErrorInfo error = errorOf([&] { call(GetParam().op, GetParam().args); });
  EXPECT_EQ(error.hresult, GetParam().hresult) << error.description;
  EXPECT_NEAR(volumeOf(part), 100.0 * 100 * 20, 1e-9);
  EXPECT_TRUE(isValidSolid(part));
}

const Variant p0 = pointVariant(0, 0, -5);
const uint32_t kCad = 0x80200000;
const auto code = [](ErrorCode c) { return static_cast<uint32_t>(c); };

INSTANTIATE_TEST_SUITE_P(
    Milling, BadMillingCall,
    ::testing::Values(
        BadCall{"PathSweepWithOnePoint", "ToolExtrudePath", {p0}, code(ErrorCode::WrongArgumentCount)},
        BadCall{"PathSweepFromAString", "ToolExtrudePath", {Variant("0,0,0"), p0}, code(ErrorCode::TypeMismatch)},
        BadCall{"PathSweepFromNull", "ToolExtrudePath", {Variant(Array(0, {Variant::null(), Variant(0.0), Variant(0.0)})), p0},
                code(ErrorCode::InvalidUseOfNull)},
        BadCall{"DrillWithATextRadius", "drill_path", {Variant(0.0), Variant(0.0), Variant(-5.0), Variant(5.0), Variant("wide")},
                code(ErrorCode::TypeMismatch)},
        BadCall{"DrillOfRadiusZero", "drill_path", {Variant(0.0), Variant(0.0), Variant(-5.0), Variant(5.0), Variant(0.0)},
                kCad},
        BadCall{"DrillAtTheEndOfTheDoubles", "drill_path",
                {Variant(0.0), Variant(0.0), Variant(1.7e308), Variant(1.7e308), Variant(1.0)}, code(ErrorCode::Overflow)},
        BadCall{"ArcWithAnEmptyCentre", "ToolRevolveArc",
                {Variant(), pointVariant(7, 0, -5), pointVariant(13, 0, -5), pointVariant(13, 0, 15),
                 pointVariant(7, 0, 15), Variant(90.0), p0, Variant(6.0)},
                code(ErrorCode::TypeMismatch)},
        BadCall{"FullCircleWithAShortEndPoint", "ToolRevolveArc",
                {p0, p0, p0, p0, p0, Variant(0.0), Variant(Array::ofDoubles({1})), Variant(6.0)},
                code(ErrorCode::SubscriptOutOfRange)},
        BadCall{"MilledArcOfRadiusZero", "ToolMillArc",
                {p0, p0, pointVariant(7, 0, -5), pointVariant(13, 0, -5), pointVariant(0, 7, -5),
                 pointVariant(0, 13, -5), Variant(0.0), Variant(0.0), Variant(0.0), Variant(90.0)},
                kCad},
        BadCall{"InterferenceWithoutACutSolid", "SubtractArcToolFromGroup", {}, code(ErrorCode::ObjectNotSet)}),
    [](const ::testing::TestParamInfo<BadCall>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelmo
