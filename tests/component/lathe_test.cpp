// The lathe side: insert tools, the insert's own shape cut where it stands, straight and circular
// turning moves revolved about the spindle (the X axis), and the rotary axis that turns the set-up.
// The stock is a cylinder along X; every expected volume is worked out by hand below (Pappus: a
// profile of area A whose centroid lies at radius ȳ revolves into 2π·ȳ·A).

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "cad_fixture.h"

namespace zelmo {
namespace {

using automation::Array;
using automation::ErrorCode;
using automation::pointVariant;
using automation::Variant;
using testing::BadCall;
using testing::CadTest;
using testing::errorOf;
using testing::expectBox;
namespace host = embedded_cad::host;
constexpr double kPi = std::numbers::pi;

const auto code = [](ErrorCode c) { return static_cast<uint32_t>(c); };
const uint32_t kCad = 0x80200000;

Variant doubles(std::initializer_list<double> values) { return Variant(Array::ofDoubles(values)); }
Variant number(double value) { return Variant(value); }
Variant int16(int16_t value) { return Variant(value); }

// A 4 × 4 square insert with its reference point at its lower left corner, as a closed outline of
// five points (NumPoints 4: points 0 to 4), its extent sp = (0, 4, 0).
const Variant kSquare = doubles({0, 0, 0, 4, 0, 0, 4, 4, 0, 0, 4, 0, 0, 0, 0});
const Variant kSquareExtent = doubles({0, 4, 0});
// Two corner circles of radius 2 on the square: one at the middle of its top side, one at the
// middle of its bottom side. Where a circle lies wholly above the axis it adds a half disc to the
// outline.
const Variant kTopAndBottomCorners = doubles({2, 4, 2, 2, 0, 2});
// A half disc of radius 2 on a side: area 2π, centroid 8 / (3π) beyond the side.
constexpr double kHalfDisc = 2 * kPi;
const double kHalfDiscCentroid = 8 / (3 * kPi);

// A started component and a 100 long stock of radius 20 from x = 0, in "PART".
class LatheTest : public CadTest {
 protected:
  static constexpr double kStock = kPi * 20 * 20 * 100;

  void SetUp() override {
    CadTest::SetUp();
    startAcad();
    part = host::addStockCylinder(*document, 0, 100, 20).front();
  }

  double removed() const { return kStock - volumeOf(part); }

  void latheInsert(int16_t numPoints, int16_t numRad, const Variant& points, const Variant& radii,
                   double x, double y, const Variant& extent = kSquareExtent) {
    call("LatheInsert", {int16(numPoints), int16(numRad), points, radii, Variant(),
                         pointVariant(x, y, 7), extent});
  }

  std::string part;
};

// ---------------------------------------------------------------------------------------------------------
// MakeToolLathe

TEST_F(LatheTest, OutlineInsertIsThePlateWithItsCornersRounded) {
  // The square plate 0.1 thick, a cylinder of radius 1 on its corner (4, 4) adding three quarters
  // of its disc, and a corner of radius 0 adding nothing.
  const Variant tool =
      call("MakeToolLathe", {int16(4), int16(2), kSquare, doubles({4, 4, 1, 0, 0, 0})});
  const host::EntityInfo info = entityOf(tool);
  EXPECT_NEAR(info.volume.value(), (16 + 0.75 * kPi) * 0.1, 1e-9);
  expectBox(*info.bbox, {0, 0, 0, 5, 5, 0.1});
  EXPECT_TRUE(isValidSolid(info.handle));
  // The placeholder tool, the outline polyline and its region are gone: one solid besides the
  // stock.
  EXPECT_EQ(countOf("3dSolid"), 2);
  EXPECT_EQ(countOf("Polyline"), 1);  // the work polyline of StartAcad
  EXPECT_EQ(countOf("Region"), 0);
}

TEST_F(LatheTest, RoundInsertIsADiscOfTheFirstTripleAndTheToolStaysPut) {
  const Variant tool = call("MakeToolLathe", {int16(0), int16(7), Variant(), doubles({3, 4, 2})});
  expectBox(*entityOf(tool).bbox, {1, 2, 0, 5, 6, 0.1});
  EXPECT_NEAR(entityOf(tool).volume.value(), kPi * 4 * 0.1, 1e-9);
  // The insert's place is the tool's origin: a move to (10, 0, 0) carries it 10 along X.
  call("MoveTool", {number(10), number(0), number(0)});
  expectBox(*entityOf(tool).bbox, {11, 2, 0, 15, 6, 0.1});
}

TEST_F(LatheTest, NewInsertReplacesTheOldOneEvenAfterASubtractionUsedItUp) {
  const Variant first = call("MakeToolLathe", {int16(4), int16(0), kSquare, doubles({})});
  // The tool is the cut solid now: subtracting it consumes it.
  call("SubtractToolFromGroup");
  EXPECT_NEAR(removed(), 16 * 0.1, 1e-9);
  const Variant second =
      call("MakeToolLathe", {int16(0), int16(0), Variant(), doubles({0, 30, 2})});
  EXPECT_NEAR(entityOf(second).volume.value(), kPi * 4 * 0.1, 1e-9);
  const Variant third = call("MakeToolLathe", {int16(0), int16(0), Variant(), doubles({0, 30, 3})});
  EXPECT_THROW(entityOf(second), std::runtime_error);
  EXPECT_NEAR(entityOf(third).volume.value(), kPi * 9 * 0.1, 1e-9);
  EXPECT_EQ(countOf("3dSolid"), 2);
}

TEST_F(LatheTest, RoundInsertOfNoSizeIsRefusedBeforeAnythingChanges) {
  const Variant tool = call("MakeToolLathe", {int16(0), int16(0), Variant(), doubles({0, 30, 2})});
  for (const double radius : {0.0, -1.0}) {
    const auto before = handles();
    EXPECT_EQ(errorOf([&] {
                call("MakeToolLathe", {int16(0), int16(0), Variant(), doubles({0, 30, radius})});
              }).hresult,
              code(ErrorCode::InvalidArgument));
    EXPECT_EQ(handles(), before);
  }
  // The tool is still the one made: a move still carries it.
  call("MoveTool", {number(0), number(10), number(0)});
  expectBox(*entityOf(tool).bbox, {-2, 38, 0, 2, 42, 0.1});
}

// ---------------------------------------------------------------------------------------------------------
// LatheInsert

struct InsertCase {
  const char* name;
  int16_t numPoints, numRad;
  Variant points, radii;
  double x, y;     // where the reference point stands
  double removed;  // worked out by hand
};

void PrintTo(const InsertCase& c, std::ostream* os) { *os << c.name; }

class InsertCut : public LatheTest, public ::testing::WithParamInterface<InsertCase> {};

TEST_P(InsertCut, RemovesTheInsertRevolvedWhereItStands) {
  const InsertCase& c = GetParam();
  latheInsert(c.numPoints, c.numRad, c.points, c.radii, c.x, c.y);
  EXPECT_NEAR(removed(), c.removed, 1e-6 * kStock);
  EXPECT_TRUE(isValidSolid(part));
}

INSTANTIATE_TEST_SUITE_P(
    Lathe, InsertCut,
    ::testing::Values(
        // The square at (50, 14): the ring between radii 14 and 18, 4 long.
        InsertCase{"SharpSquare", 4, 0, kSquare, doubles({}), 50, 14, kPi*(18 * 18 - 14 * 14) * 4},
        // At (50, 10) both corner circles lie above the axis: the square's ring, the half disc on
        // top (centroid at 14 + 8/3π) and the half disc below (centroid at 10 − 8/3π).
        InsertCase{"RoundedCornersAboveTheAxis", 4, 2, kSquare, kTopAndBottomCorners, 50, 10,
                   kPi*(14 * 14 - 10 * 10) * 4 + 2 * kPi*(14 + kHalfDiscCentroid) * kHalfDisc +
                       2 * kPi*(10 - kHalfDiscCentroid) * kHalfDisc},
        // At (50, 1) the bottom circle (centre y 1, radius 2) reaches the axis and gets none.
        InsertCase{"CornerReachingTheAxisStaysSharp", 4, 2, kSquare, kTopAndBottomCorners, 50, 1,
                   kPi*(5 * 5 - 1 * 1) * 4 + 2 * kPi*(5 + kHalfDiscCentroid) * kHalfDisc},
        // At (98, -2) the square crosses the axis: trimmed to y 0..2, over the stock's last 2 mm.
        InsertCase{"OutlineBelowTheAxisIsTrimmed", 4, 0, kSquare, doubles({}), 98, -2,
                   kPi * 2 * 2 * 2},
        // A round insert of radius 2 centred 2 right and 2 up of its reference point: at (50, 10)
        // the disc centred at radius 12 revolves into a torus 2π·12 · π·2².
        InsertCase{"RoundInsertAboveTheAxis", 0, 0, doubles({0, 0}), doubles({2, 2, 2}), 50, 10,
                   2 * kPi * 12 * kPi * 4},
        // Its disc touching the axis (centre y 2 = its radius) or crossing it cuts nothing.
        InsertCase{"RoundInsertTouchingTheAxis", 0, 0, doubles({0, 0}), doubles({2, 2, 2}), 50, 0,
                   0},
        InsertCase{"RoundInsertAcrossTheAxis", -1, 0, Variant(), doubles({2, 2, 2}), 50, -1, 0}),
    [](const ::testing::TestParamInfo<InsertCase>& info) { return std::string(info.param.name); });

TEST_F(LatheTest, InsertLeavesOnlyItsHiddenTrimmingPolyline) {
  const auto before = handles();
  latheInsert(4, 2, kSquare, kTopAndBottomCorners, 98, -2);
  const std::vector<host::EntityInfo> left = madeSince(before);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].type, "Polyline");
  EXPECT_FALSE(left[0].visible);
  // The trimming band from x 97.9 to 102.1, from the axis to 0.1 below the square's lowest point.
  expectBox(*left[0].bbox, {97.9, -2.1, 0, 102.1, 0, 0});
  EXPECT_EQ(errorOf([&] { call("SubtractToolFromGroup"); }).description, "Object was erased");
}

TEST_F(LatheTest, RoundInsertThatCutsNothingMakesNothing) {
  const auto before = handles();
  latheInsert(0, 0, doubles({0, 0}), doubles({2, 2, 2}), 50, 0);
  EXPECT_TRUE(madeSince(before).empty());
}

TEST_F(LatheTest, ExtentThatDoesNotCoverTheInsertLeavesItCrossingTheAxis) {
  const auto before = handles();
  EXPECT_EQ(errorOf([&] {
              latheInsert(4, 0, kSquare, doubles({}), 50, -2, doubles({1, 3, 0}));
            }).hresult,
            kCad);
  EXPECT_NEAR(removed(), 0, 1e-9);
  EXPECT_FALSE(madeSince(before).empty());  // what was drawn before the failure stays
}

// ---------------------------------------------------------------------------------------------------------
// LatheLine

class LatheLineTest : public LatheTest {
 protected:
  void SetUp() override {
    LatheTest::SetUp();
    tool = call("MakeToolLathe", {int16(4), int16(0), kSquare, doubles({})});
  }
  // A path area from x0 to x1 between radii y0 and y1, as the host outlines it.
  static Variant area(double x0, double x1, double y0, double y1) {
    return doubles({x1, y0, 0, x1, y1, 0, x0, y1, 0, x0, y0, 0, x1, y0, 0});
  }
  void latheLine(const Variant& path, const Variant& end) {
    call("LatheLine",
         {int16(4), int16(0), kSquare, doubles({}), path, Variant(), end, kSquareExtent});
  }
  Variant tool;
};

TEST_F(LatheLineTest, PassRemovesTheSweptBandAndTheInsertWhereItEnds) {
  // A pass from x 100 down to 60 at radius 16, ending with the insert at (56, 16): the band between
  // radii 16 and 25 over x 60..100, and the insert's square from 56 to 60 between 16 and 20.
  const auto before = handles();
  latheLine(area(60, 100, 16, 25), pointVariant(56, 16, 5));
  EXPECT_NEAR(removed(), kPi * (20 * 20 - 16 * 16) * 44, 1e-6 * kStock);
  EXPECT_TRUE(isValidSolid(part));
  // The tool stands at the end point, its Z included; the path's entities are gone, the insert's
  // hidden trimming polyline was not needed.
  expectBox(*entityOf(tool).bbox, {56, 16, 5, 60, 20, 5.1});
  EXPECT_TRUE(madeSince(before).empty());
}

TEST_F(LatheLineTest, PointsBelowTheAxisAreRaisedOntoIt) {
  // Facing the stock's last 2 mm from radius 25 down through the axis to -5: the disc of radius 20.
  // The end point lies below the axis, so the insert is not cut there; the tool still goes to it.
  latheLine(area(98, 101, -5, 25), pointVariant(98, -5, 0));
  EXPECT_NEAR(removed(), kPi * 20 * 20 * 2, 1e-6 * kStock);
  expectBox(*entityOf(tool).bbox, {98, -5, 0, 102, -1, 0.1});
}

TEST_F(LatheLineTest, EndPointOnTheAxisCutsThePathOnly) {
  // The insert at (60, 0) would cut a disc of radius 4 from 60 to 64; standing on the axis, it cuts
  // none.
  latheLine(area(60, 100, 10, 25), pointVariant(60, 0, 0));
  EXPECT_NEAR(removed(), kPi * (20 * 20 - 10 * 10) * 40, 1e-6 * kStock);
}

class LatheLineOnTheSurface : public LatheLineTest, public ::testing::WithParamInterface<double> {};

TEST_P(LatheLineOnTheSurface, CutsTheBandBelowIt) {
  // The path's top edge at the stock's radius 20 (or a hair above it), the insert's top side at 20:
  // the band between radii 16 and 20 over x 60..100, and the insert's square from 56 to 60.
  const double top = GetParam();
  latheLine(area(60, 100, 16, top), pointVariant(56, 16, 0));
  EXPECT_NEAR(removed(), kPi * (20 * 20 - 16 * 16) * 44, 1e-6 * kStock);
  EXPECT_TRUE(isValidSolid(part));
  // A second pass over the same band finds nothing left, a third one deeper cuts the next ring.
  latheLine(area(60, 100, 16, top), pointVariant(56, 16, 0));
  EXPECT_NEAR(removed(), kPi * (20 * 20 - 16 * 16) * 44, 1e-6 * kStock);
  latheLine(area(60, 100, 12, 16), pointVariant(60, 0, 0));
  EXPECT_NEAR(removed(), kPi * (20 * 20 - 16 * 16) * 44 + kPi * (16 * 16 - 12 * 12) * 40, 1e-6 * kStock);
  EXPECT_TRUE(isValidSolid(part));
}

INSTANTIATE_TEST_SUITE_P(Lathe, LatheLineOnTheSurface, ::testing::Values(20.0, 20 + 3e-7, 20 - 3e-7));

TEST_F(LatheLineTest, PathThatFailsLeavesTheToolWhereItWas) {
  // Fourteen elements are enough for the clamp, not for the polyline.
  const Variant path = doubles({60, 10, 0, 60, 25, 0, 100, 25, 0, 100, 10, 0, 60, 10});
  EXPECT_EQ(errorOf([&] { latheLine(path, pointVariant(60, 10, 0)); }).hresult, kCad);
  expectBox(*entityOf(tool).bbox, {0, 0, 0, 4, 4, 0.1});
  EXPECT_NEAR(removed(), 0, 1e-9);
}

// ---------------------------------------------------------------------------------------------------------
// LatheArc

TEST_F(LatheTest, ArcBandRevolvesIntoARingAndTheToolEndsAtZeroZ) {
  const Variant tool = call("MakeToolLathe", {int16(0), int16(0), Variant(), doubles({0, 0, 1})});
  const auto before = handles();
  // The lower half (180° to 360°) of the annulus of radii 2 and 4 about (50, 19), inside the stock:
  // area 6π, its centroid 4·(4³ − 2³) / (3π·(4² − 2²)) = 56 / 9π below the centre. Arc2's centre is
  // never read: it is drawn about Arc1's.
  call("LatheArc", {doubles({50, 19, 2, 180, 360}), doubles({-7, -7, 4, 180, 360}),
                    Variant("ignored"), Variant(), pointVariant(54, 20, 5)});
  EXPECT_NEAR(removed(), 2 * kPi * (19 - 56 / (9 * kPi)) * 6 * kPi, 1e-6 * kStock);
  EXPECT_TRUE(isValidSolid(part));
  EXPECT_TRUE(madeSince(before).empty());
  expectBox(*entityOf(tool).bbox, {53, 19, 0, 55, 21, 0.1});
}

TEST_F(LatheTest, HalfTurnBetweenConcentricArcsRemovesASphericalShell) {
  // The half annulus of radii 10 and 12 about (50, 0), closed along the axis, revolves into the
  // shell between the balls of 10 and 12; the ball inside it is left loose in the part.
  call("LatheArc", {doubles({50, 0, 10, 0, 180}), doubles({50, 0, 12, 0, 180}), Variant(),
                    Variant(), pointVariant(38, 0, 0)});
  EXPECT_NEAR(removed(), 4.0 / 3 * kPi * (12 * 12 * 12 - 10 * 10 * 10), 1e-6 * kStock);
  EXPECT_TRUE(isValidSolid(part));
}

TEST_F(LatheTest, ArcBandsWhoseClosingLinesLieOnTheStockSurface) {
  // The band of the test above about (50, 20): its closing lines lie on the stock's radius (a hair
  // off it, the arcs' ends being degrees times 0.017453293) and revolve into the stock's own
  // cylinder. The centroid is 56 / 9π below radius 20.
  auto latheArc = [&](double x) {
    call("LatheArc", {doubles({x, 20, 2, 180, 360}), doubles({0, 0, 4, 180, 360}), Variant(), Variant(),
                      pointVariant(54, 20, 5)});
  };
  latheArc(50);
  const double band = 2 * kPi * (20 - 56 / (9 * kPi)) * 6 * kPi;
  EXPECT_NEAR(removed(), band, 1e-6 * kStock);
  EXPECT_TRUE(isValidSolid(part));
  // About (97, 20) and (3, 20) the band reaches 1 past the stock's end faces: the segment of the
  // outer circle beyond its chord 3 from the centre is not cut. It spans ±α, cos α = 3/4, sin α =
  // √7/4; its lower half has area 8·(α − sin α·cos α) and first moment −11/6 about the centre's
  // height, the whole band 6π and −112/3.
  const double alpha = std::acos(0.75);
  const double area = 6 * kPi - 8 * (alpha - 3 * std::sqrt(7.0) / 16);
  const double clipped = 2 * kPi * (20 * area + (-112.0 / 3 + 11.0 / 6));
  latheArc(97);
  EXPECT_NEAR(removed(), band + clipped, 1e-6 * kStock);
  latheArc(3);
  EXPECT_NEAR(removed(), band + 2 * clipped, 1e-6 * kStock);
  EXPECT_TRUE(isValidSolid(part));
}

TEST_F(LatheTest, ArcsOverDifferentAnglesAreClosedBetweenTheirActualEnds) {
  // A full half turn of radius 12 and a quarter of radius 10 about (50, 0), angles from 0: the
  // lines join (62, 0) to (60, 0) along the axis and (38, 0) to (50, 10). The band is the half disc
  // of 12 less the quarter disc of 10 and the triangle (38, 0), (50, 0), (50, 10): revolved, the
  // ball of 12, less the half ball of 10 on the +X side and the cone of radius 10 and height 12.
  call("LatheArc", {doubles({50, 0, 12, 0, 180}), doubles({0, 0, 10, 0, 90}), Variant(), Variant(),
                    pointVariant(38, 0, 0)});
  const double ball = 4.0 / 3 * kPi * 12 * 12 * 12;
  const double halfBall = 2.0 / 3 * kPi * 10 * 10 * 10;
  const double cone = kPi * 10 * 10 * 12 / 3;
  EXPECT_NEAR(removed(), ball - halfBall - cone, 1e-6 * kStock);
  EXPECT_TRUE(isValidSolid(part));
}

// ---------------------------------------------------------------------------------------------------------
// RotateAxis

struct RotationCase {
  const char* name;
  int16_t axis;
  std::vector<double> angles;         // successive calls
  std::array<double, 6> expectedBox;  // of the box 0..10 × 0..20 × 0..5 after them
};

void PrintTo(const RotationCase& c, std::ostream* os) { *os << c.name; }

class Rotation : public CadTest, public ::testing::WithParamInterface<RotationCase> {};

const double kRoot2 = std::sqrt(2.0);

TEST_P(Rotation, TurnsTheRotaryGroupAboutTheOrigin) {
  startAcad();
  const std::string work = host::addStockBox(*document, {0, 0, 0, 10, 20, 5}, "ROTARYA").front();
  const std::string fixture = stockBox({30, 0, 0, 40, 10, 10});  // in PART only
  for (const double angle : GetParam().angles)
    call("RotateAxis", {int16(GetParam().axis), number(angle)});
  // The factor 0.017453293 is 4.8e-10 above π/180 per degree: two full turns go 3.5e-7 rad too far,
  // 7e-6 at the box's far corner.
  expectBox(*entity(work)->bbox, GetParam().expectedBox, 1e-5);
  EXPECT_NEAR(volumeOf(work), 1000, 1e-9);
  EXPECT_TRUE(isValidSolid(work));
  expectBox(*entity(fixture)->bbox, {30, 0, 0, 40, 10, 10});
}

INSTANTIATE_TEST_SUITE_P(
    Lathe, Rotation,
    ::testing::Values(
        // (x, y, z) → (x, −z, y) about X.
        RotationCase{"QuarterTurnAboutX", 1, {90}, {0, -5, 0, 10, 0, 20}},
        // (x, y, z) → (z, y, −x) about Y.
        RotationCase{"QuarterTurnAboutY", 2, {90}, {0, 0, -10, 5, 20, 0}},
        RotationCase{
            "TwoThirtiesAddUpToSixtyAboutY",
            2,
            {30, 30},
            {0, 0, -10 * std::sqrt(3.0) / 2, 10 * 0.5 + 5 * std::sqrt(3.0) / 2, 20, 5 * 0.5}},
        RotationCase{
            "EighthTurnAboutZ", 3, {45}, {-20 / kRoot2, 0, 0, 10 / kRoot2, 30 / kRoot2, 5}},
        RotationCase{"HalfTurnBackAboutZ", 3, {-180}, {-10, -20, 0, 0, 0, 5}},
        // Only exactly 0 and 360 are skipped; 720 turns twice and comes back.
        RotationCase{"ZeroAnd360AreSkipped", 1, {0, 360}, {0, 0, 0, 10, 20, 5}},
        RotationCase{"TwoFullTurns", 1, {720}, {0, 0, 0, 10, 20, 5}}),
    [](const ::testing::TestParamInfo<RotationCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(CadTest, RotationUpdatesOnlyTheLastMember) {
  startAcad();
  const std::vector<std::string> members = {
      host::addStockBox(*document, {0, 0, 0, 1, 1, 1}, "ROTARYA").front(),
      host::addStockBox(*document, {2, 0, 0, 3, 1, 1}, "ROTARYA").front()};
  std::vector<std::string>& updates = recordUpdates();
  call("RotateAxis", {int16(3), number(90)});
  EXPECT_EQ(updates, std::vector<std::string>{members[1]});
  expectBox(*entity(members[0])->bbox, {-1, 0, 0, 0, 1, 1}, 1e-6);
}

TEST_F(CadTest, RotationFailuresLeaveTheGroupWhereItWas) {
  startAcad();
  // Skipped angles need no group at all.
  call("RotateAxis", {int16(1), number(0)});
  call("RotateAxis", {int16(2), number(360)});
  EXPECT_EQ(errorOf([&] {
              call("RotateAxis", {int16(1), number(90)});
            }).description,
            "Key not found");
  // An empty group leaves nothing to update.
  host::makeGroup(*document, "ROTARYA");
  EXPECT_EQ(errorOf([&] {
              call("RotateAxis", {int16(1), number(90)});
            }).hresult,
            code(ErrorCode::ObjectNotSet));
  // An angle with no finite measure, and an axis code that names no axis (both points at the
  // origin).
  const std::string work = host::addStockBox(*document, {0, 0, 0, 10, 20, 5}, "ROTARYA").front();
  EXPECT_EQ(errorOf([&] {
              call("RotateAxis", {int16(1), number(INFINITY)});
            }).hresult,
            code(ErrorCode::Overflow));
  EXPECT_EQ(errorOf([&] { call("RotateAxis", {int16(4), number(90)}); }).hresult, kCad);
  expectBox(*entity(work)->bbox, {0, 0, 0, 10, 20, 5});
}

// ---------------------------------------------------------------------------------------------------------
// Bad descriptions: each call fails with its automation error before it cuts, and the stock is
// whole.

class BadLathe : public LatheTest, public ::testing::WithParamInterface<BadCall> {};

TEST_P(BadLathe, FailsWithItsErrorAndLeavesTheStock) {
  const automation::ErrorInfo error = errorOf([&] { call(GetParam().op, GetParam().args); });
  EXPECT_EQ(error.hresult, GetParam().hresult) << error.description;
  EXPECT_NEAR(volumeOf(part), kStock, 1e-9);
  EXPECT_TRUE(isValidSolid(part));
}

const Variant kEnd = pointVariant(50, 10, 0);

INSTANTIATE_TEST_SUITE_P(
    Lathe, BadLathe,
    ::testing::Values(
        BadCall{"ToolWithNoDiscTriple",
                     "MakeToolLathe",
                     {int16(0), int16(0), Variant(), doubles({1, 2})},
                     code(ErrorCode::SubscriptOutOfRange)},
        BadCall{"ToolWithTooFewCornerTriples",
                     "MakeToolLathe",
                     {int16(4), int16(2), kSquare, doubles({4, 4, 1})},
                     code(ErrorCode::SubscriptOutOfRange)},
        BadCall{"ToolCornerCountBelowTheRange",
                     "MakeToolLathe",
                     {int16(4), int16(-32768), kSquare, doubles({})},
                     code(ErrorCode::Overflow)},
        BadCall{"ToolOutlineThatDoesNotClose",
                     "MakeToolLathe",
                     {int16(2), int16(0), doubles({0, 0, 0, 4, 0, 0, 4, 4, 0}), doubles({})},
                     kCad},
        BadCall{"ToolOutlineAsText",
                     "MakeToolLathe",
                     {int16(4), int16(0), Variant("square"), doubles({})},
                     code(ErrorCode::TypeMismatch)},
        BadCall{"InsertShorterThanItsPointCount",
                     "LatheInsert",
                     {int16(5), int16(0), kSquare, doubles({}), Variant(), kEnd, kSquareExtent},
                     code(ErrorCode::SubscriptOutOfRange)},
        // The last point's index 3 · 10923 leaves the 16-bit range.
        BadCall{
            "InsertPointIndexOverflows",
            "LatheInsert",
            {int16(10923), int16(0), Variant(Array::ofDoubles(std::vector<double>(32770, 1.0))),
             doubles({}), Variant(), kEnd, kSquareExtent},
            code(ErrorCode::Overflow)},
        BadCall{
            "RoundInsertWithoutPointZero",
            "LatheInsert",
            {int16(0), int16(0), doubles({0}), doubles({2, 2, 2}), Variant(), kEnd, kSquareExtent},
            code(ErrorCode::SubscriptOutOfRange)},
        BadCall{"InsertBelowTheAxisWithoutAnExtent",
                     "LatheInsert",
                     {int16(4), int16(0), kSquare, doubles({}), Variant(), pointVariant(50, -2, 0),
                      doubles({0, 4})},
                     code(ErrorCode::SubscriptOutOfRange)},
        BadCall{
            "InsertAtAShortEndPoint",
            "LatheInsert",
            {int16(4), int16(0), kSquare, doubles({}), Variant(), doubles({50}), kSquareExtent},
            code(ErrorCode::SubscriptOutOfRange)},
        BadCall{"LineWithAShortPath",
                     "LatheLine",
                     {int16(4), int16(0), kSquare, doubles({}),
                      doubles({60, 10, 0, 60, 25, 0, 100, 25, 0, 100, 10, 0, 60}), Variant(), kEnd,
                      kSquareExtent},
                     code(ErrorCode::SubscriptOutOfRange)},
        BadCall{
            "ArcWithFourNumbers",
            "LatheArc",
            {doubles({50, 0, 12, 0}), doubles({0, 0, 10, 0, 180}), Variant(), Variant(), kEnd},
            code(ErrorCode::SubscriptOutOfRange)},
        BadCall{
            "ArcOfRadiusZero",
            "LatheArc",
            {doubles({50, 0, 0, 0, 180}), doubles({0, 0, 10, 0, 180}), Variant(), Variant(), kEnd},
            kCad},
        BadCall{
            "ArcAngleAsNull",
            "LatheArc",
            {Variant(Array(0, {number(50), number(0), number(12), Variant::null(), number(180)})),
             doubles({0, 0, 10, 0, 180}), Variant(), Variant(), kEnd},
            code(ErrorCode::InvalidUseOfNull)}),
    [](const ::testing::TestParamInfo<BadCall>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace zelmo
