#include <gtest/gtest.h>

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

// A 100 x 60 x 20 workpiece whose top is z = 0, a 20 long tool of radius 3, and the slot of a move
// from (10, 30) to (90, 30), its tip 5 below the top.
class StraightCutTest : public CadTest {
 protected:
  static constexpr double kDepth = 5;
  const double slotArea = 80 * 6 + M_PI * 9;       // flanks outward: rectangle and two half discs
  const double inwardArea = 80 * 6 - M_PI * 9;     // listed clockwise: the half discs bulge inward
  const double boxVolume = 100 * 60 * 20;

  void SetUp() override {
    CadTest::SetUp();
    startAcad();
    call("MakeToolMill", {pointVariant(0, 0, 50), Variant(6.0), Variant(20.0), Variant(1.0)});
  }

  std::string addWorkpiece() { return stockBox({0, 0, -20, 100, 60, 0}); }

  // The work polyline StartAcad made (the only polyline of the drawing).
  host::EntityInfo workPolyline() const {
    for (const host::EntityInfo& e : entities())
      if (e.type == "Polyline") return e;
    throw std::runtime_error("no work polyline");
  }

  Variant cut(bool counterclockwise) {
    const Variant a = pointVariant(10, 27, 0), b = pointVariant(90, 27, 0), c = pointVariant(90, 33, 0),
                  d = pointVariant(10, 33, 0);
    return counterclockwise ? call("ToolExtrudeLine", {a, b, c, d, a, Variant(-kDepth)})
                            : call("ToolExtrudeLine", {d, c, b, a, d, Variant(-kDepth)});
  }
};

TEST_F(StraightCutTest, RemovesTheSlotSweptByTheTool) {
  const std::string part = addWorkpiece();
  EXPECT_EQ(cut(true), Variant(int16_t{1}));
  EXPECT_NEAR(volumeOf(part), boxVolume - slotArea * kDepth, 1e-6);
  EXPECT_TRUE(isValidSolid(part));
  EXPECT_EQ(countOf("Region"), 0);  // the regions were deleted
}

TEST_F(StraightCutTest, PointsListedClockwiseCutTheRectangleLessTwoHalfDiscs) {
  const std::string part = addWorkpiece();
  cut(false);
  EXPECT_NEAR(volumeOf(part), boxVolume - inwardArea * kDepth, 1e-6);
  EXPECT_TRUE(isValidSolid(part));
}

TEST_F(StraightCutTest, EveryMemberOfPartGetsACutSolidOfItsOwn) {
  const std::string parts[] = {addWorkpiece(), addWorkpiece(), stockBox({0, 0, -40, 100, 60, -20})};
  const int solidsBefore = countOf("3dSolid");
  cut(true);
  EXPECT_NEAR(volumeOf(parts[0]), boxVolume - slotArea * kDepth, 1e-6);
  EXPECT_NEAR(volumeOf(parts[1]), boxVolume - slotArea * kDepth, 1e-6);
  EXPECT_NEAR(volumeOf(parts[2]), boxVolume, 1e-6);  // below the cut: untouched
  // Each cut solid was consumed by its subtraction, the last one included.
  EXPECT_EQ(countOf("3dSolid"), solidsBefore);
  EXPECT_EQ(errorOf([&] { call("SubtractToolFromGroup"); }).description, "Object was erased");
}

TEST_F(StraightCutTest, ReshapesAndHidesTheWorkPolyline) {
  addWorkpiece();
  cut(true);
  const host::EntityInfo outline = workPolyline();
  EXPECT_FALSE(outline.visible);
  expectBox(*outline.bbox, {7, 27, -kDepth, 93, 33, -kDepth});
  EXPECT_NEAR(*outline.length, 2 * 80 + 2 * M_PI * 3, 1e-6);
}

TEST_F(StraightCutTest, EmptyPartCutsNothingAndReturnsOne) {
  host::makeGroup(*document, "PART");
  const int before = host::entityCount(*document);
  EXPECT_EQ(cut(true), Variant(int16_t{1}));
  EXPECT_EQ(host::entityCount(*document), before);
  EXPECT_FALSE(workPolyline().visible);
}

TEST_F(StraightCutTest, MissingPartFailsAfterTheReshape) {
  EXPECT_EQ(errorOf([&] { cut(true); }).description, "Key not found");
  EXPECT_FALSE(workPolyline().visible);
  expectBox(*workPolyline().bbox, {7, 27, -kDepth, 93, 33, -kDepth});
}

TEST_F(StraightCutTest, OpenOutlineFailsInTheRegionStep) {
  const std::string part = addWorkpiece();
  const Variant a = pointVariant(10, 27, 0), b = pointVariant(90, 27, 0), c = pointVariant(90, 33, 0),
                d = pointVariant(10, 33, 0);
  EXPECT_EQ(errorOf([&] { call("ToolExtrudeLine", {a, b, c, d, pointVariant(0, 30, 0), Variant(-kDepth)}); })
                .description,
            "No closed loop");
  EXPECT_NEAR(volumeOf(part), boxVolume, 1e-6);
}

// "PART" holding something that is not a solid: the cut solid is made, then the member fails its
// conversion. That leaves a live CutSolid, which SubtractToolFromGroup then removes.
class GroupSubtractionTest : public StraightCutTest {
 protected:
  void leaveLiveCutSolid() {
    const Variant modelSpace = automation::get(Variant(host::documentObject(document)), "ModelSpace");
    const Variant line =
        automation::call(modelSpace, "AddLine", {pointVariant(0, 0, 0), pointVariant(1, 0, 0)});
    const Variant groups = automation::get(Variant(host::documentObject(document)), "Groups");
    const Variant part = automation::call(groups, "Add", {Variant("PART")});
    automation::call(part, "AppendItems", {Variant(Array(0, {line}))});
    EXPECT_EQ(errorOf([&] { cut(true); }).description, "Type mismatch");
    ASSERT_EQ(countOf("3dSolid"), 2);  // the tool and the cut solid
    automation::call(line, "Delete");  // leaves "PART" empty
  }
};

TEST_F(GroupSubtractionTest, CutsTheFirstMemberOnlyAndConsumesTheCutSolid) {
  leaveLiveCutSolid();
  const std::string first = addWorkpiece(), second = addWorkpiece();
  call("SubtractToolFromGroup");
  EXPECT_NEAR(volumeOf(first), boxVolume - slotArea * kDepth, 1e-6);
  EXPECT_TRUE(isValidSolid(first));
  EXPECT_NEAR(volumeOf(second), boxVolume, 1e-6);
  EXPECT_EQ(countOf("3dSolid"), 3);  // the tool and the two members: the cut solid is gone
  // A second call hands the CAD application the consumed solid.
  const automation::ErrorInfo error = errorOf([&] { call("SubtractToolFromGroup"); });
  EXPECT_EQ(error.description, "Object was erased");
  EXPECT_EQ(error.hresult & 0xFFFF0000u, 0x80200000u);
  EXPECT_NEAR(volumeOf(first), boxVolume - slotArea * kDepth, 1e-6);
}

TEST_F(GroupSubtractionTest, CutSolidAwayFromTheMemberIsConsumedAllTheSame) {
  leaveLiveCutSolid();
  const std::string away = stockBox({200, 200, -20, 300, 260, 0});
  call("SubtractToolFromGroup");
  EXPECT_NEAR(volumeOf(away), boxVolume, 1e-6);
  EXPECT_EQ(countOf("3dSolid"), 2);
}

TEST_F(GroupSubtractionTest, FailsWithoutAUsableFirstMember) {
  EXPECT_EQ(errorOf([&] { call("SubtractToolFromGroup"); }).description, "Key not found");
  host::makeGroup(*document, "PART");
  EXPECT_EQ(errorOf([&] { call("SubtractToolFromGroup"); }).description, "Invalid index");  // no member 0
}

TEST_F(CadTest, SubtractAcceptsAnySolidAndChangesNothing) {
  startAcad();
  const int before = host::entityCount(*document);
  const Variant solid = automation::call(automation::get(Variant(host::documentObject(document)), "ModelSpace"),
                                         "AddBox", {pointVariant(0, 0, 0), Variant(1.0), Variant(1.0), Variant(1.0)});
  call("subtract", {solid});
  EXPECT_EQ(host::entityCount(*document), before + 1);
  EXPECT_NEAR(entityOf(solid).volume.value(), 1.0, 1e-9);
}

}  // namespace
}  // namespace zelmo
