/*
 * Runs the component against an embedded CAD application and checks what ends up in the drawing.
 * The CadTest fixture supplies the application, its document and the instance; tests call
 * operations by name, then read the entities back through the host functions. StartAcad has to
 * come before the other operations, because it attaches the instance to a drawing and makes the
 * solid and polyline they work on. StartAcadTest adds a record of message boxes, to tell a silent
 * result from a reported one.
 */
#include <gtest/gtest.h>

#include "automation/message_box.h"
#include "cad_fixture.h"

namespace zelmo {
namespace {

using automation::Variant;
using testing::CadTest;
using testing::errorOf;
using testing::expectBox;
namespace host = embedded_cad::host;

bool isVisible(const std::shared_ptr<embedded_cad::Application>& application) {
  return automation::get(Variant(host::applicationObject(application)), "Visible").toBoolean();
}

// The placeholders StartAcad makes: the tool cylinder and the work polyline.
void expectPlaceholders(const std::vector<host::EntityInfo>& entities) {
  // A failed ASSERT returns only from this helper, not from the test that called it; it is here to
  // keep the indexing below in range.
  ASSERT_EQ(entities.size(), 2u);
  EXPECT_EQ(entities[0].type, "3dSolid");
  // A cylinder of radius 1 and height 2 centred on (-100, -100, 0), so its volume is π·1²·2, about
  // 6.283.
  expectBox(*entities[0].bbox, {-101, -101, -1, -99, -99, 1});
  EXPECT_NEAR(*entities[0].volume, M_PI * 1 * 2, 1e-6);
  EXPECT_EQ(entities[1].type, "Polyline");
  // A square of side 1; the length of 4 shows that its fourth side is there, so the outline is
  // closed.
  expectBox(*entities[1].bbox, {-101, 0, 0, -100, 1, 0});
  EXPECT_NEAR(*entities[1].length, 4.0, 1e-9);
}

class StartAcadTest : public CadTest {
 protected:
  void SetUp() override {
    CadTest::SetUp();
    // The handler captures this, so TearDown must remove it before the fixture is destroyed.
    previousHandler = automation::setMessageBoxHandler(
        [this](const std::string& text, const std::string&) { messageBoxes.push_back(text); });
  }
  void TearDown() override {
    automation::setMessageBoxHandler(previousHandler);
    CadTest::TearDown();
  }
  automation::MessageBoxHandler previousHandler;
  std::vector<std::string> messageBoxes;
};

TEST_F(StartAcadTest, AttachesToTheRunningApplication) {
  EXPECT_EQ(call("StartAcad"), Variant(int16_t{1}));
  EXPECT_TRUE(messageBoxes.empty());
  EXPECT_TRUE(isVisible(application));
  expectPlaceholders(entities());
}

TEST_F(StartAcadTest, StartsAnApplicationWhenNoneIsRunning) {
  application.reset();  // leaves the running-object table with it
  document.reset();
  // Confirms that the fixture held the last reference; otherwise StartAcad would attach to the old
  // application and the test would prove nothing.
  ASSERT_EQ(host::runningApplication(), nullptr);
  EXPECT_EQ(call("StartAcad"), Variant(int16_t{1}));
  EXPECT_TRUE(messageBoxes.empty());
  const auto started = host::runningApplication();
  ASSERT_NE(started, nullptr);
  EXPECT_TRUE(isVisible(started));
  // The fixture's document was released above, so the entities come from the new application's own
  // active document.
  expectPlaceholders(host::listEntities(*host::activeDocument(*started)));
}

TEST_F(StartAcadTest, SecondCallAddsNewPlaceholdersAndKeepsTheOld) {
  startAcad();
  startAcad();
  EXPECT_EQ(countOf("3dSolid"), 2);
  EXPECT_EQ(countOf("Polyline"), 2);
}

// A reached application with no drawing open used to pass for a started component. The steps still
// run and fail one by one, but the host now learns of it from the result.
TEST_F(StartAcadTest, NoDrawingOpenReturnsZeroWithoutRaising) {
  const auto empty = host::makeApplication();  // registered last, so StartAcad attaches to it
  // Unlike a missing application, a missing drawing shows no message box; the 0 is the only sign
  // of it.
  EXPECT_EQ(call("StartAcad"), Variant(int16_t{0}));
  EXPECT_TRUE(messageBoxes.empty());
  EXPECT_TRUE(isVisible(empty));  // the steps after the failing one still ran
  EXPECT_EQ(host::activeDocument(*empty), nullptr);
  // The fixture's drawing belongs to the other application and must not have received the
  // placeholders instead.
  EXPECT_TRUE(entities().empty());
}

TEST_F(CadTest, ToolPolyCreateTwiceLeavesTwoSquaresAndUsesTheSecond) {
  startAcad();
  call("ToolPolyCreate");
  ASSERT_EQ(countOf("Polyline"), 2);
  // Material for the slot to be cut from: the block's top lies at z = 0 and the cut goes down to
  // -1.
  host::addStockBox(*document, {0, 0, -20, 100, 60, 0});
  const Variant p1 = automation::pointVariant(10, 27, 0), p2 = automation::pointVariant(90, 27, 0),
                p3 = automation::pointVariant(90, 33, 0), p4 = automation::pointVariant(10, 33, 0);
  // p1 is passed again as the fifth point to close the outline.
  call("ToolExtrudeLine", {p1, p2, p3, p4, p1, Variant(-1.0)});
  const auto all = entities();
  std::vector<host::EntityInfo> polylines;
  for (const auto& e : all)
    if (e.type == "Polyline") polylines.push_back(e);
  ASSERT_EQ(polylines.size(), 2u);
  EXPECT_TRUE(polylines[0].visible);  // the first square is left as it was
  expectBox(*polylines[0].bbox, {-101, 0, 0, -100, 1, 0});
  EXPECT_FALSE(polylines[1].visible);  // the second became the slot outline
  // The corners span x from 10 to 90 and y from 27 to 33. The rounded ends add half the width of 6
  // on each side, so x runs from 7 to 93, at the cut depth of -1.
  expectBox(*polylines[1].bbox, {7, 27, -1, 93, 33, -1});
}

// An application is running here, but the instance holds no drawing until StartAcad attaches it.
TEST_F(CadTest, ToolPolyCreateBeforeStartAcadMakesNothing) {
  EXPECT_EQ(errorOf([&] { call("ToolPolyCreate"); }).description,
            "Object variable or With block variable not set");
  EXPECT_TRUE(entities().empty());
}

TEST_F(CadTest, DestroyingTheInstanceLeavesItsEntitiesAndTheApplication) {
  startAcad();
  // Overwriting the Variant drops the fixture's reference and so ends the instance.
  zelmo = Variant();
  EXPECT_EQ(entities().size(), 2u);
  EXPECT_EQ(host::runningApplication(), application);
}

TEST_F(CadTest, SetcolorColoursTheNextEntities) {
  startAcad();
  struct Case {
    Variant color;
    std::string text;
  };
  // Numbers and text are both taken; 5.0 reads back as "5", without a decimal part.
  const Case cases[] = {{Variant(int16_t{1}), "1"}, {Variant(5.0), "5"}, {Variant("RGB:10,20,30"), "RGB:10,20,30"},
                        {Variant("BYLAYER"), "BYLAYER"}};
  for (const Case& c : cases) {
    call("setcolor", {c.color});
    call("ToolPolyCreate");
    // The newest entity is last in the list, so back() is the polyline just made.
    EXPECT_EQ(entities().back().color, c.text);
  }
  const automation::ErrorInfo refused = errorOf([&] { call("setcolor", {Variant("purple")}); });
  // Only the upper half of the code is compared, which leaves the lower 16 bits open.
  EXPECT_EQ(refused.hresult & 0xFFFF0000u, 0x80200000u);
  EXPECT_EQ(refused.description, "Invalid input");
  call("ToolPolyCreate");
  EXPECT_EQ(entities().back().color, "BYLAYER");  // the refused colour changed nothing
}

TEST_F(CadTest, MakeRegionReturnsTheRegionAndKeepsTheCurve) {
  startAcad();
  // A closed 4 by 3 rectangle, its first point repeated at the end, hence the area of 12 below. It
  // is drawn directly in model space, without the component.
  const Variant square = automation::call(
      automation::get(Variant(host::documentObject(document)), "ModelSpace"), "AddPolyline",
      {Variant(automation::Array::ofDoubles({0, 0, 0, 4, 0, 0, 4, 3, 0, 0, 3, 0, 0, 0, 0}))});
  const Variant regions = call("MakeRegion", {square});
  ASSERT_EQ(regions.array().size(), 1u);
  EXPECT_EQ(regions.array().lowerBound(), 0);
  EXPECT_NEAR(entityOf(regions[0]).area.value(), 12.0, 1e-9);
  EXPECT_EQ(entityOf(square).type, "Polyline");  // still there, still visible
  EXPECT_TRUE(entityOf(square).visible);

  const Variant line = automation::call(
      automation::get(Variant(host::documentObject(document)), "ModelSpace"), "AddLine",
      {automation::pointVariant(0, 0, 0), automation::pointVariant(1, 0, 0)});
  // Counted after the line is added, so the final comparison covers just what the two refused
  // calls might have left behind.
  const int before = host::entityCount(*document);
  EXPECT_EQ(errorOf([&] { call("MakeRegion", {line}); }).description, "No closed loop");
  EXPECT_EQ(errorOf([&] { call("MakeRegion", {Variant(3.0)}); }).description, "Invalid input");
  EXPECT_EQ(host::entityCount(*document), before);
}

}  // namespace
}  // namespace zelmo
