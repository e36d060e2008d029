#include <gtest/gtest.h>

#include "automation/fault_injector.h"
#include "cad_fixture.h"

namespace zelmo {
namespace {

using automation::Array;
using automation::Variant;
using automation::pointVariant;
using testing::CadTest;
using testing::errorOf;
using testing::expectBox;
namespace host = embedded_cad::host;

constexpr double kToolTolerance = 1e-6;

// The corner arc has bulge 0.5, fuller than a quarter circle, so it reaches a little past the side
// and below the tip plane: its radius is 0.625·√2·c about a centre 0.875·c in from both.
double cornerOvershoot(double cornerRad) { return (0.625 * std::sqrt(2.0) - 0.875) * cornerRad; }

// The box of a tool of radius r, length L and corner c whose tip centre is at (x, y, z).
std::array<double, 6> toolBox(double x, double y, double z, double r, double L, double c) {
  const double e = cornerOvershoot(c);
  return {x - r - e, y - r - e, z - e, x + r + e, y + r + e, z + L};
}

using MakeToolMillTest = CadTest;

TEST_F(MakeToolMillTest, StandsOnItsTipAtTheCentrePointAndReplacesThePlaceholder) {
  startAcad();
  const Variant tool = call("MakeToolMill", {pointVariant(10, 20, 5), Variant(6.0), Variant(20.0), Variant(1.0)});
  const host::EntityInfo info = entityOf(tool);
  EXPECT_EQ(info.type, "3dSolid");
  expectBox(*info.bbox, toolBox(10, 20, 5, 3, 20, 1), kToolTolerance);
  EXPECT_TRUE(isValidSolid(info.handle));
  // The placeholder cylinder is gone and no profile curve or region is left.
  ASSERT_EQ(countOf("3dSolid"), 1);
  EXPECT_EQ(countOf("Region"), 0);
  EXPECT_EQ(countOf("Polyline"), 1);  // the work polyline only

  // A second tool replaces the first.
  const Variant second = call("MakeToolMill", {pointVariant(0, 0, 0), Variant(2.0), Variant(5.0), Variant(0.5)});
  EXPECT_EQ(countOf("3dSolid"), 1);
  expectBox(*entityOf(second).bbox, toolBox(0, 0, 0, 1, 5, 0.5), kToolTolerance);
}

TEST_F(MakeToolMillTest, BringsDimensionsWithinItsLimits) {
  startAcad();
  struct Case {
    double dia, length, cornerRad;
    double radius, toolLength, corner;  // after the limits
  };
  const Case cases[] = {
      {0.01, 20, 0.1, 0.5, 20, 0.1},       // radius below 0.01: diameter 1
      {0.02, 20, 0, 0.01, 20, 0.003},      // radius exactly 0.01 is kept; corner 0 becomes 0.003
      {10, 0, 1, 5, 2, 1},                 // length 0: 2
      {10, 1, 2, 5, 2.005, 2},             // length shorter than the corner: corner + 0.005
      {10, 0.001, 0, 5, 0.008, 0.003},     // corner 0 becomes 0.003, so the length 0.008
      {2, 0.5, 5, 1, 1.002, 0.997},        // corner 5 with diameter 2 becomes 0.997
      {10, -4, 1, 5, 1.005, 1},            // a negative length becomes corner + 0.005
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("dia " + std::to_string(c.dia) + " corner " + std::to_string(c.cornerRad));
    const Variant tool =
        call("MakeToolMill", {pointVariant(10, 20, 5), Variant(c.dia), Variant(c.length), Variant(c.cornerRad)});
    const host::EntityInfo info = entityOf(tool);
    expectBox(*info.bbox, toolBox(10, 20, 5, c.radius, c.toolLength, c.corner), kToolTolerance);
    EXPECT_TRUE(isValidSolid(info.handle)) << "dia " << c.dia;
  }
}

TEST_F(MakeToolMillTest, IntegerCentrePointAndOddLengthPutTheTipExactlyOnPlace) {
  startAcad();
  const Variant centre(Array(0, {Variant(int16_t{10}), Variant(int16_t{20}), Variant(int16_t{5})}));
  const Variant tool = call("MakeToolMill", {centre, Variant(6.0), Variant(3.0), Variant(1.0)});
  expectBox(*entityOf(tool).bbox, toolBox(10, 20, 5, 3, 3, 1), kToolTolerance);
}

TEST_F(MakeToolMillTest, CentrePointWithoutZFailsBeforeDrawingAnything) {
  startAcad();
  const int before = host::entityCount(*document);
  EXPECT_EQ(errorOf([&] {
              call("MakeToolMill", {Variant(Array::ofDoubles({1, 2})), Variant(6.0), Variant(20.0), Variant(1.0)});
            }).description,
            "Subscript out of range");
  EXPECT_EQ(host::entityCount(*document), before);
}

// A failed final move used to be swallowed, leaving the host a tool at the origin without a word.
// The failure is now reported, and the new solid is the tool all the same.
TEST_F(MakeToolMillTest, FailedFinalMoveIsReportedAndTheNewSolidIsTheTool) {
  startAcad();
  const Variant centre(Array(0, {Variant("abc"), Variant(20.0), Variant(5.0)}));
  EXPECT_EQ(errorOf([&] { call("MakeToolMill", {centre, Variant(6.0), Variant(20.0), Variant(1.0)}); }).description,
            "Type mismatch");
  ASSERT_EQ(countOf("3dSolid"), 1);  // the placeholder was deleted: the new tool stands at the origin
  const host::EntityInfo atOrigin = entities().back();
  expectBox(*atOrigin.bbox, toolBox(0, 0, 0, 3, 20, 1), kToolTolerance);
  call("MoveTool", {Variant(1.0), Variant(2.0), Variant(3.0)});
  expectBox(*entity(atOrigin.handle)->bbox, toolBox(1, 2, 3, 3, 20, 1), kToolTolerance);
}

TEST_F(MakeToolMillTest, CadFailureMidwayLeavesWhatWasMadeAndThePreviousTool) {
  // Attach the component to the application through a wrapper that refuses every revolution.
  automation::FaultInjector injector({.failMember = "AddRevolvedSolid", .error = {0x80200000, "Modeling failed"}});
  const automation::ObjectPtr wrapped = injector.wrap(host::applicationObject(application));
  const uint32_t cookie = automation::registry::registerActiveObject(host::kProgId, wrapped);
  startAcad();
  automation::registry::revokeActiveObject(cookie);
  const std::string placeholder = entities().front().handle;

  EXPECT_EQ(errorOf([&] {
              call("MakeToolMill", {pointVariant(10, 20, 5), Variant(6.0), Variant(20.0), Variant(1.0)});
            }).description,
            "Modeling failed");
  EXPECT_EQ(countOf("Polyline"), 2);  // the work polyline and the tool profile
  EXPECT_EQ(countOf("Region"), 1);
  // ToolSolid is still the placeholder, at its remembered position (the origin).
  call("MoveTool", {Variant(1.0), Variant(0.0), Variant(0.0)});
  expectBox(*entity(placeholder)->bbox, {-100, -101, -1, -98, -99, 1});
}

using MoveToolTest = CadTest;

TEST_F(MoveToolTest, MovesByTheDifferenceFromTheRememberedPosition) {
  startAcad();
  const Variant tool = call("MakeToolMill", {pointVariant(10, 20, 5), Variant(6.0), Variant(20.0), Variant(1.0)});
  const std::string handle = entityOf(tool).handle;
  EXPECT_TRUE(call("MoveTool", {Variant(int16_t{12}), Variant(20.0), Variant(5.0)}).isEmpty());
  expectBox(*entity(handle)->bbox, toolBox(12, 20, 5, 3, 20, 1), kToolTolerance);

  int updates = 0;
  host::setUpdateObserver(*application, [&](embedded_cad::Document&, const std::string& h) {
    if (h == handle) ++updates;
  });
  call("MoveTool", {Variant(12.0), Variant(20.0), Variant(5.0)});  // no displacement, still redrawn
  EXPECT_EQ(updates, 1);
  expectBox(*entity(handle)->bbox, toolBox(12, 20, 5, 3, 20, 1), kToolTolerance);

  call("MoveTool", {Variant(), Variant("-4"), Variant(0.0)});  // an empty x is 0
  expectBox(*entity(handle)->bbox, toolBox(0, -4, 0, 3, 20, 1), kToolTolerance);
  host::setUpdateObserver(*application, {});
}

TEST_F(MoveToolTest, BadCoordinateChangesNothing) {
  startAcad();
  const Variant tool = call("MakeToolMill", {pointVariant(10, 20, 5), Variant(6.0), Variant(20.0), Variant(1.0)});
  EXPECT_EQ(errorOf([&] { call("MoveTool", {Variant::null(), Variant(0.0), Variant(0.0)}); }).description,
            "Invalid use of Null");
  EXPECT_EQ(errorOf([&] { call("MoveTool", {Variant(1.0), Variant("x"), Variant(0.0)}); }).description,
            "Type mismatch");
  // The remembered position is still (10, 20, 5): moving there changes nothing.
  call("MoveTool", {Variant(10.0), Variant(20.0), Variant(5.0)});
  expectBox(*entityOf(tool).bbox, toolBox(10, 20, 5, 3, 20, 1), kToolTolerance);
}

}  // namespace
}  // namespace zelmo
