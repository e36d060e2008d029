// The object model through automation calls by name, as the component drives it: geometry checked by
// measurement against values worked out by hand, every solid through Open CASCADE's checker.

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "automation/fault_injector.h"
#include "cad_test_util.h"

namespace embedded_cad::testing {
namespace {

using automation::call;
using automation::get;
using automation::put;

constexpr double kPi = std::numbers::pi;

class ObjectModelTest : public CadTest {
 protected:
  // The slot around the centre line (10,30)-(90,30), radius 3, as the straight cut draws it: four vertices
  // and the first again, the flanks straight, segments 1 and 3 half circles by bulge 1 (counterclockwise,
  // so they bulge outward). Area 80 × 6 + π × 3².
  Variant slotOutline(double elevation) {
    Variant outline = polyline({10, 27, 0, 90, 27, 0, 90, 33, 0, 10, 33, 0, 10, 27, 0});
    call(outline, "SetBulge", {Variant(int16_t{1}), number(1.0)});
    call(outline, "SetBulge", {Variant(int16_t{3}), number(1.0)});
    put(outline, "Elevation", number(elevation));
    return outline;
  }
  static constexpr double kSlotArea = 80.0 * 6.0 + kPi * 9.0;
};

TEST_F(ObjectModelTest, SlotOutlineExtrudesToItsHandWorkedVolume) {
  const Variant outline = slotOutline(15);
  const Variant region = onlyRegion({outline});
  EXPECT_NEAR(area(region), kSlotArea, kMeasureTolerance);

  const Variant solid = add("AddExtrudedSolid", {region, number(10), number(0)});
  EXPECT_EQ(get(solid, "ObjectName").toString(), "3dSolid");
  EXPECT_NEAR(volume(solid), 10 * kSlotArea, 1e-6 * 10 * kSlotArea);
  expectValidSolid(solid);
  // The half circles reach 3 beyond the end vertices; the plane sits at the elevation.
  expectBox(solid, {7, 27, 15, 93, 33, 25}, 1e-6);
  // The outline and the region stay in the drawing.
  EXPECT_EQ(count(), 3);
}

TEST_F(ObjectModelTest, BoxMinusSlotMinusCylinderThroughTheGroup) {
  // Box 0..100 × 0..60 × 0..20; the slot solid and the cylinder stand from z = 15 to 25, so each cuts 5 deep.
  const Variant workpiece = box(point(50, 30, 10), 100, 60, 20);
  const Variant part = call(groups, "Add", {Variant("PART")});
  call(part, "AppendItems", {list({workpiece})});

  const Variant slot = add("AddExtrudedSolid", {onlyRegion({slotOutline(15)}), number(10), number(0)});
  const Variant drill = add("AddCylinder", {point(50, 45, 20), number(4), number(10)});
  for (const Variant& cutter : {slot, drill}) {
    const Variant member = get(get(groups, "Item", {Variant("part")}), "Item", {Variant(int16_t{0})});
    call(member, "Boolean", {Variant(int16_t{2}), cutter});
    call(member, "Update", {});
    // The operand is consumed.
    EXPECT_EQ(errorOf([&] { get(cutter, "Volume"); }), cadFailure("Object was erased"));
  }
  // 120000 − 5 × slot area − 5 × π × 4² (the drill at y 41..49 misses the slot at y 27..33).
  EXPECT_NEAR(volume(workpiece), 120000 - 5 * kSlotArea - 80 * kPi, 1e-6 * 120000);
  expectValidSolid(workpiece);
  expectBox(workpiece, {0, 0, 0, 100, 60, 20}, 1e-6);
  EXPECT_EQ(get(part, "Count").toLong(), 1);
}

struct InterferenceCase {
  const char* name;
  double x, y, z;         // centre of the second 10-cube; the first is centred on the origin
  double commonVolume;    // 0: none
  std::array<double, 6> commonBox;
};

class InterferenceTest : public CadTest, public ::testing::WithParamInterface<InterferenceCase> {};

TEST_P(InterferenceTest, CommonVolumeIsANewSolidAndBothOperandsStay) {
  const InterferenceCase& c = GetParam();
  const Variant a = box(point(0, 0, 0), 10, 10, 10);
  const Variant b = box(point(c.x, c.y, c.z), 10, 10, 10);
  // Without the create flag nothing is made.
  EXPECT_EQ(call(a, "CheckInterference", {b, Variant(false)}), Variant::nothing());
  EXPECT_EQ(count(), 2);
  const Variant common = call(a, "CheckInterference", {b, Variant(true)});
  EXPECT_NEAR(volume(a), 1000, 1e-6);
  EXPECT_NEAR(volume(b), 1000, 1e-6);
  if (c.commonVolume == 0) {
    EXPECT_EQ(common, Variant::nothing());
    EXPECT_EQ(count(), 2);
    return;
  }
  ASSERT_TRUE(common.isObject() && common.toObject());
  EXPECT_EQ(count(), 3);
  EXPECT_NEAR(volume(common), c.commonVolume, 1e-6);
  expectValidSolid(common);
  expectBox(common, c.commonBox, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InterferenceTest,
    ::testing::Values(InterferenceCase{"CornerOverlap", 5, 5, 5, 125, {0, 0, 0, 5, 5, 5}},
                      InterferenceCase{"DeepOverlap", 2, 0, 0, 800, {-3, -5, -5, 5, 5, 5}},
                      InterferenceCase{"TouchingFaces", 10, 0, 0, 0, {}},
                      InterferenceCase{"Apart", 30, 0, 0, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Loops of lines given in shuffled order and mixed directions. The region's normal follows the rule for
// lines alone: the loop's plane normal turned so its first non-zero component of (Z, Y, X) is positive,
// which an extrusion by +2 shows.
struct LineLoopCase {
  const char* name;
  std::vector<std::array<double, 3>> vertices;  // the loop in order; edge i runs from vertex i to i + 1
  std::vector<int> order;                       // the order the edges are drawn in
  std::vector<bool> reversed;                   // per drawn edge: drawn end to start
  double area;
  std::array<double, 6> extrudedBox;
};

class LineLoopTest : public CadTest, public ::testing::WithParamInterface<LineLoopCase> {};

TEST_P(LineLoopTest, ShuffledLinesMakeOneRegion) {
  const LineLoopCase& c = GetParam();
  std::vector<Variant> lines;
  for (size_t i = 0; i < c.order.size(); ++i) {
    const auto& from = c.vertices[c.order[i]];
    const auto& to = c.vertices[(c.order[i] + 1) % c.vertices.size()];
    const Variant a = point(from[0], from[1], from[2]);
    const Variant b = point(to[0], to[1], to[2]);
    lines.push_back(c.reversed[i] ? line(b, a) : line(a, b));
  }
  const Variant region = onlyRegion(lines);
  EXPECT_NEAR(area(region), c.area, kMeasureTolerance);
  const Variant solid = add("AddExtrudedSolid", {region, number(2), number(0)});
  EXPECT_NEAR(volume(solid), 2 * c.area, 1e-6);
  expectValidSolid(solid);
  expectBox(solid, c.extrudedBox, 1e-6);
  // The lines stay as they were.
  EXPECT_EQ(count(), static_cast<int>(c.vertices.size()) + 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineLoopTest,
    ::testing::Values(
        // An L: 6 × 2 plus 2 × 3, at z = 3.
        LineLoopCase{"LShapeAtHeight",
                     {{0, 0, 3}, {6, 0, 3}, {6, 2, 3}, {2, 2, 3}, {2, 5, 3}, {0, 5, 3}},
                     {3, 0, 5, 2, 4, 1},
                     {false, true, true, false, true, false},
                     18,
                     {0, 0, 3, 6, 5, 5}},
        // A 2 × 3 rectangle in the plane x = 1: normal +X.
        LineLoopCase{"UprightRectangle",
                     {{1, 0, 0}, {1, 2, 0}, {1, 2, 3}, {1, 0, 3}},
                     {2, 0, 3, 1},
                     {true, false, false, true},
                     6,
                     {1, 0, 0, 3, 2, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ObjectModelTest, ConcentricCirclesGiveTheLargerRegionFirstAndTheirDifferenceIsTheRing) {
  // Inner first, with empty entries between, as the arc operations hand them over.
  const Variant inner = circle(point(4, 5, 1), 2);
  const Variant outer = circle(point(4, 5, 1), 5);
  const std::vector<Variant> made = regions({inner, Variant(), outer, Variant::nothing()});
  ASSERT_EQ(made.size(), 2u);
  EXPECT_NEAR(area(made[0]), 25 * kPi, kMeasureTolerance);
  EXPECT_NEAR(area(made[1]), 4 * kPi, kMeasureTolerance);

  call(made[0], "Boolean", {Variant(int16_t{2}), made[1]});
  EXPECT_NEAR(area(made[0]), 21 * kPi, kMeasureTolerance);
  EXPECT_EQ(errorOf([&] { area(made[1]); }), cadFailure("Object was erased"));
  // Two circles and the ring remain.
  EXPECT_EQ(count(), 3);
}

struct RevolveCase {
  const char* name;
  Variant angle;
  double volume;
  bool fullTurn;
};

class RevolveTest : public CadTest, public ::testing::WithParamInterface<RevolveCase> {};

TEST_P(RevolveTest, RectangleRevolvedAboutY) {
  // The rectangle x 2..4, y 0..3 about the Y axis: a full turn is a tube of π (4² − 2²) × 3 = 36π.
  const Variant profile = onlyRegion({polyline({2, 0, 0, 4, 0, 0, 4, 3, 0, 2, 3, 0, 2, 0, 0})});
  const Variant solid =
      add("AddRevolvedSolid", {profile, point(0, 0, 0), point(0, 1, 0), GetParam().angle});
  EXPECT_NEAR(volume(solid), GetParam().volume, 1e-6 * GetParam().volume);
  expectValidSolid(solid);
  if (GetParam().fullTurn) expectBox(solid, {-4, 0, -4, 4, 3, 4}, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Cases, RevolveTest,
                         ::testing::Values(RevolveCase{"Double6283", Variant(6.283), 36 * kPi, true},
                                           RevolveCase{"TwoPi", Variant(2 * kPi), 36 * kPi, true},
                                           RevolveCase{"Integer360", Variant(int16_t{360}), 36 * kPi, true},
                                           RevolveCase{"QuarterTurn", Variant(kPi / 2), 9 * kPi, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ObjectModelTest, UprightProfileSweptAlongAPathIsThePrism) {
  // The 2 × 1 rectangle turned upright by 1.57079 about the axis (0,1,0) -> (0,0,0) takes (x, y, 0) to
  // (0, y, x) (to a few 1e-6); swept 10 along X it is a 10 × 1 × 2 prism.
  const Variant profile = polyline({0, 0, 0, 2, 0, 0, 2, 1, 0, 0, 1, 0, 0, 0, 0});
  call(profile, "Rotate3D", {point(0, 1, 0), point(0, 0, 0), number(1.57079)});
  const Variant path = polyline({0, 0, 0, 10, 0, 0});
  const Variant solid = add("AddExtrudedSolidAlongPath", {onlyRegion({profile}), path});
  EXPECT_NEAR(volume(solid), 20, 1e-4);
  expectValidSolid(solid);
  expectBox(solid, {0, 0, 0, 10, 1, 2}, 1e-4);
}

struct MotionCase {
  const char* name;
  const char* member;  // "Move" or "Rotate3D"
  std::vector<Variant> args;
  std::array<double, 6> box;
};

class MotionTest : public CadTest, public ::testing::WithParamInterface<MotionCase> {};

TEST_P(MotionTest, BoundingBoxFollowsTheMotion) {
  // A 2 × 4 × 6 box centred on the origin: x −1..1, y −2..2, z −3..3.
  const Variant solid = box(point(0, 0, 0), 2, 4, 6);
  call(solid, GetParam().member, GetParam().args);
  expectBox(solid, GetParam().box, 1e-6);
  EXPECT_NEAR(volume(solid), 48, 1e-6);  // placement must not change the volume
  expectValidSolid(solid);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MotionTest,
    ::testing::Values(
        MotionCase{"MoveByToMinusFrom", "Move", {point(1, 1, 1), point(4, 5, 1)}, {2, 2, -3, 4, 6, 3}},
        MotionCase{"QuarterTurnAboutZ", "Rotate3D", {point(0, 0, 0), point(0, 0, 1), Variant(kPi / 2)},
                   {-2, -1, -3, 2, 1, 3}},
        MotionCase{"HalfTurnAboutOffsetAxis", "Rotate3D", {point(5, 0, 0), point(5, 0, 1), Variant(kPi)},
                   {9, -2, -3, 11, 2, 3}},
        MotionCase{"QuarterTurnAboutX", "Rotate3D", {point(0, 0, 0), point(1, 0, 0), Variant(kPi / 2)},
                   {-1, -3, -2, 1, 3, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ObjectModelTest, CurvesMoveAndTurnTheirEndPoints) {
  const Variant segment = line(point(1, 0, 0), point(3, 0, 0));
  call(segment, "Move", {point(0, 0, 0), point(0, 0, 2)});
  // Right-hand rule about +Z: +X turns to +Y.
  call(segment, "Rotate3D", {point(0, 0, 0), point(0, 0, 1), number(kPi / 2)});
  const automation::Point3 start = automation::toPoint3(get(segment, "StartPoint"));
  const automation::Point3 end = automation::toPoint3(get(segment, "EndPoint"));
  EXPECT_NEAR(start.x, 0, 1e-12);
  EXPECT_NEAR(start.y, 1, 1e-12);
  EXPECT_NEAR(start.z, 2, 1e-12);
  EXPECT_NEAR(end.y, 3, 1e-12);

  // An arc: counterclockwise from its start angle to its end angle, radius 2 about (1, 1, 0).
  const Variant quarter = add("AddArc", {point(1, 1, 0), number(2), number(0), number(kPi / 2)});
  const automation::Point3 arcEnd = automation::toPoint3(get(quarter, "EndPoint"));
  EXPECT_NEAR(arcEnd.x, 1, 1e-12);
  EXPECT_NEAR(arcEnd.y, 3, 1e-12);
}

TEST_F(ObjectModelTest, PolylineVerticesBulgesAndElevation) {
  const Variant outline = polyline({0, 0, 4, 5, 0, 9, 5, 5, 9});
  EXPECT_EQ(get(outline, "ObjectName").toString(), "Polyline");
  // The plane starts at the first vertex's z; the others are ignored.
  EXPECT_EQ(get(outline, "Elevation").toDouble(), 4);
  put(outline, "Coordinate", point(7, 8, 100), {Variant(int16_t{1})});
  EXPECT_EQ(get(outline, "Coordinate", {Variant(int16_t{1})}), coordinates({7, 8}));
  EXPECT_EQ(get(outline, "Coordinates"), coordinates({0, 0, 7, 8, 5, 5}));
  call(outline, "SetBulge", {Variant(int16_t{0}), number(0.5)});
  EXPECT_EQ(call(outline, "GetBulge", {Variant(int16_t{0})}).toDouble(), 0.5);
  EXPECT_EQ(call(outline, "GetBulge", {Variant(int16_t{1})}).toDouble(), 0.0);
  put(outline, "Elevation", number(-2));
  EXPECT_NEAR(bbox(outline)[2], -2, 1e-9);
  EXPECT_NEAR(bbox(outline)[5], -2, 1e-9);

  EXPECT_EQ(errorOf([&] { call(outline, "SetBulge", {Variant(int16_t{3}), number(1)}); }),
            cadFailure("Invalid input"));
  EXPECT_EQ(errorOf([&] { get(outline, "Coordinate", {Variant(int16_t{-1})}); }), cadFailure("Invalid input"));
}

TEST_F(ObjectModelTest, PolylineOnOnePointHasLengthZeroAndBoundsNoRegion) {
  // As after Coordinate puts, a polyline may be made with its vertices on one point (the path of a
  // move along Z alone); only what needs its wire refuses it.
  const Variant point = polyline({3, 4, -5, 3, 4, 0});
  EXPECT_EQ(get(point, "Coordinates"), coordinates({3, 4, 3, 4}));
  EXPECT_EQ(errorOf([&] { add("AddRegion", {Variant(automation::Array(0, {point}))}); }),
            cadFailure("Invalid input"));
}

TEST_F(ObjectModelTest, DeleteErasesFromModelSpaceAndEveryGroup) {
  const Variant keep = box(point(0, 0, 0), 1, 1, 1);
  const Variant gone = box(point(5, 0, 0), 1, 1, 1);
  for (const char* name : {"A", "B"}) call(call(groups, "Add", {Variant(name)}), "AppendItems", {list({keep, gone})});

  call(gone, "Delete", {});
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(get(modelSpace, "Item", {Variant(int16_t{0})}), keep);
  for (const char* name : {"A", "B"}) {
    const Variant group = get(groups, "Item", {Variant(name)});
    EXPECT_EQ(automation::enumerate(group), std::vector<Variant>{keep});
    EXPECT_EQ(get(group, "Count").toLong(), 1);
  }
  // Every later call on it, and every use of it as an operand.
  const ErrorInfo erased = cadFailure("Object was erased");
  EXPECT_EQ(errorOf([&] { call(gone, "Delete", {}); }), erased);
  EXPECT_EQ(errorOf([&] { get(gone, "Handle"); }), erased);
  EXPECT_EQ(errorOf([&] { put(gone, "Visible", Variant(false)); }), erased);
  EXPECT_EQ(errorOf([&] { call(gone, "Move", {point(0, 0, 0), point(1, 0, 0)}); }), erased);
  EXPECT_EQ(errorOf([&] { call(keep, "Boolean", {Variant(int16_t{0}), gone}); }), erased);
  EXPECT_EQ(errorOf([&] { call(keep, "CheckInterference", {gone, Variant(true)}); }), erased);
  EXPECT_EQ(errorOf([&] { call(get(groups, "Item", {Variant("A")}), "AppendItems", {list({gone})}); }), erased);
  EXPECT_NEAR(volume(keep), 1, 1e-9);
}

TEST_F(ObjectModelTest, NewEntitiesTakeTheCurrentColourAndUniqueHandles) {
  const Variant first = box(point(0, 0, 0), 1, 1, 1);
  call(drawing, "SetVariable", {Variant("CECOLOR"), Variant(int16_t{3})});
  EXPECT_EQ(call(drawing, "GetVariable", {Variant("cecolor")}), Variant("3"));
  const Variant second = circle(point(0, 0, 0), 1);
  call(drawing, "SetVariable", {Variant("CECOLOR"), Variant("RGB:10,20,30")});
  const Variant third = line(point(0, 0, 0), point(1, 0, 0));

  const std::vector<host::EntityInfo> listed = host::listEntities(*document);
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].color, "BYLAYER");
  EXPECT_EQ(listed[1].color, "3");
  EXPECT_EQ(listed[2].color, "RGB:10,20,30");
  const std::vector<Variant> made{first, second, third};
  for (size_t i = 0; i < made.size(); ++i) {
    const std::string handle = get(made[i], "Handle").toString();
    EXPECT_EQ(handle, listed[i].handle);
    EXPECT_EQ(handle.find_first_not_of("0123456789ABCDEF"), std::string::npos) << handle;
    for (size_t j = 0; j < i; ++j) EXPECT_NE(handle, listed[j].handle);
  }
}

TEST_F(ObjectModelTest, ObjectsComeBackThroughWrappersAndAreRecognised) {
  // A caller may hand back objects wrapped (a fault injector that fails nothing here).
  automation::FaultInjector injector({});
  const Variant wrappedSpace = injector.wrap(modelSpace);
  const Variant outline = call(wrappedSpace, "AddCircle", {point(0, 0, 0), number(1)});
  const Variant region = call(wrappedSpace, "AddRegion", {list({outline})})[0];
  const Variant solid = call(wrappedSpace, "AddExtrudedSolid", {region, number(3), number(0)});
  EXPECT_NEAR(volume(solid), 3 * kPi, 1e-9);
  EXPECT_GT(injector.calls(), 3);
}

TEST_F(ObjectModelTest, ActiveDocumentFailsWhenNoDrawingIsOpen) {
  const auto bare = host::makeApplication();
  const Variant app(host::applicationObject(bare));
  EXPECT_EQ(errorOf([&] { get(app, "ActiveDocument"); }), cadFailure("No drawing is open"));
  EXPECT_EQ(get(get(app, "Documents"), "Count").toLong(), 0);
  const Variant added = call(get(app, "Documents"), "Add", {});
  EXPECT_EQ(get(app, "ActiveDocument"), added);
  EXPECT_EQ(get(added, "Application"), app);
  put(app, "Visible", Variant(true));
  EXPECT_EQ(get(app, "visible"), Variant(true));
}

// ---------------------------------------------------------------------------------------------------------
// Bad input: each call fails with its error and leaves the drawing as it was.

struct BadInputCase {
  const char* name;
  std::function<void(ObjectModelTest&, const Variant& solid, const Variant& region)> call;
  ErrorInfo expected;
};

class BadInputTest : public ObjectModelTest, public ::testing::WithParamInterface<BadInputCase> {};

TEST_P(BadInputTest, FailsAndChangesNothing) {
  // The drawing: a 2-cube, a unit square region at z = 0, and that region's square.
  const Variant solid = box(point(0, 0, 0), 2, 2, 2);
  const Variant region = onlyRegion({polyline({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0})});
  const std::vector<host::EntityInfo> before = host::listEntities(*document);

  EXPECT_EQ(errorOf([&] { GetParam().call(*this, solid, region); }), GetParam().expected);

  const std::vector<host::EntityInfo> after = host::listEntities(*document);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].handle, before[i].handle);
    EXPECT_EQ(after[i].bbox, before[i].bbox);
  }
  EXPECT_NEAR(volume(solid), 8, 1e-9);
  EXPECT_NEAR(area(region), 1, 1e-9);
  expectValidSolid(solid);
}

const ErrorInfo kInvalid = cadFailure("Invalid input");
const Variant kOrigin = point(0, 0, 0);

INSTANTIATE_TEST_SUITE_P(
    Cases, BadInputTest,
    ::testing::Values(
        BadInputCase{"DegenerateArc",
                     [](auto& t, auto&, auto&) { t.add("AddArc", {kOrigin, number(5), number(1), number(1)}); },
                     kInvalid},
        BadInputCase{"ZeroRadiusCircle", [](auto& t, auto&, auto&) { t.circle(kOrigin, 0); }, kInvalid},
        BadInputCase{"ZeroRadiusCylinder",
                     [](auto& t, auto&, auto&) { t.add("AddCylinder", {kOrigin, number(0), number(1)}); },
                     kInvalid},
        BadInputCase{"ZeroLengthLine", [](auto& t, auto&, auto&) { t.line(kOrigin, point(0, 0, 0)); }, kInvalid},
        BadInputCase{"PolylineOfFiveNumbers",
                     [](auto& t, auto&, auto&) { t.add("AddPolyline", {coordinates({0, 0, 0, 1, 1})}); }, kInvalid},
        // Cases that need a curve or operand of their own draw it, make the failing call, and delete what
        // they drew, so the check afterwards sees only what the failing call left behind.
        BadInputCase{"SelfCrossingLoop",
                     [](auto& t, auto&, auto&) {
                       const Variant bowTie = t.polyline({0, 0, 0, 2, 2, 0, 2, 0, 0, 0, 2, 0, 0, 0, 0});
                       const ErrorInfo error = errorOf([&] { t.regions({bowTie}); });
                       call(bowTie, "Delete", {});
                       throw automation::Error(error);
                     },
                     kInvalid},
        BadInputCase{"OpenCurveOnly",
                     [](auto& t, auto&, auto&) {
                       const Variant open = t.line(kOrigin, point(1, 0, 0));
                       const ErrorInfo error = errorOf([&] { t.regions({open}); });
                       call(open, "Delete", {});
                       throw automation::Error(error);
                     },
                     cadFailure("No closed loop")},
        BadInputCase{"NonCurveInRegionList",
                     [](auto& t, auto& solid, auto&) { t.regions({solid}); }, kInvalid},
        BadInputCase{"NumberInRegionList", [](auto& t, auto&, auto&) { t.regions({number(1)}); }, kInvalid},
        BadInputCase{"ZeroLengthExtrusion",
                     [](auto& t, auto&, auto& region) { t.add("AddExtrudedSolid", {region, number(0), number(0)}); },
                     kInvalid},
        BadInputCase{"TaperedExtrusion",
                     [](auto& t, auto&, auto& region) {
                       t.add("AddExtrudedSolid", {region, number(1), number(0.1)});
                     },
                     kInvalid},
        BadInputCase{"ExtrudingASolid",
                     [](auto& t, auto& solid, auto&) { t.add("AddExtrudedSolid", {solid, number(1), number(0)}); },
                     kInvalid},
        BadInputCase{"RevolveAcrossTheAxis",
                     [](auto& t, auto&, auto& region) {
                       t.add("AddRevolvedSolid", {region, point(0.5, 0, 0), point(0, 1, 0), number(1)});
                     },
                     cadFailure("Invalid input: profile crosses the axis")},
        BadInputCase{"RegionOfAnotherPlane",
                     [](auto& t, auto&, auto& region) {
                       const Variant high = t.circle(point(0, 0, 5), 1);
                       const Variant other = t.onlyRegion({high});
                       const ErrorInfo error =
                           errorOf([&] { call(region, "Boolean", {Variant(int16_t{2}), other}); });
                       // The refused operand was not consumed.
                       EXPECT_NEAR(t.area(other), std::numbers::pi, 1e-9);
                       call(other, "Delete", {});
                       call(high, "Delete", {});
                       throw automation::Error(error);
                     },
                     kInvalid},
        BadInputCase{"ErasedOperand",
                     [](auto& t, auto& solid, auto&) {
                       const Variant other = t.box(point(1, 1, 1), 1, 1, 1);
                       call(other, "Delete", {});
                       call(solid, "Boolean", {Variant(int16_t{2}), other});
                     },
                     cadFailure("Object was erased")},
        BadInputCase{"BooleanWithItself",
                     [](auto&, auto& solid, auto&) { call(solid, "Boolean", {Variant(int16_t{2}), solid}); },
                     kInvalid},
        BadInputCase{"BooleanOfSolidAndRegion",
                     [](auto&, auto& solid, auto& region) { call(solid, "Boolean", {Variant(int16_t{0}), region}); },
                     kInvalid},
        BadInputCase{"UnknownBooleanCode",
                     [](auto& t, auto& solid, auto&) {
                       const Variant other = t.box(point(1, 1, 1), 1, 1, 1);
                       const ErrorInfo error =
                           errorOf([&] { call(solid, "Boolean", {Variant(int16_t{7}), other}); });
                       call(other, "Delete", {});
                       throw automation::Error(error);
                     },
                     kInvalid},
        BadInputCase{"RotationAboutAPoint",
                     [](auto&, auto& solid, auto&) { call(solid, "Rotate3D", {kOrigin, kOrigin, number(1)}); },
                     kInvalid},
        // Each argument is finite; the result is not.
        BadInputCase{"RotationAxisPastTheRangeOfDoubles",
                     [](auto&, auto& solid, auto&) {
                       call(solid, "Rotate3D", {point(-1e308, 0, 0), point(1e308, 0, 0), number(1)});
                     },
                     kInvalid},
        // Each move is within the modelling range; the second one would carry the line out of it.
        BadInputCase{"SecondMovePastTheModellingRange",
                     [](auto& t, auto&, auto&) {
                       const Variant far = t.line(kOrigin, point(1, 0, 0));
                       call(far, "Move", {kOrigin, point(9e5, 0, 0)});
                       const ErrorInfo error =
                           errorOf([&] { call(far, "Move", {kOrigin, point(9e5, 0, 0)}); });
                       // The refused move left the line where the first one put it.
                       EXPECT_EQ(get(far, "StartPoint"), point(9e5, 0, 0));
                       call(far, "Delete", {});
                       throw automation::Error(error);
                     },
                     kInvalid},
        // Past the modelling range Open CASCADE's checks spin without end or measure garbage: refused
        // before any geometry is made.
        BadInputCase{"HugeCircle", [](auto& t, auto&, auto&) { t.add("AddCircle", {kOrigin, number(1e20)}); },
                     kInvalid},
        BadInputCase{"CircleFarAway",
                     [](auto& t, auto&, auto&) { t.add("AddCircle", {point(1e20, 0, 0), number(1)}); }, kInvalid},
        BadInputCase{"PolylineFarAway",
                     [](auto& t, auto&, auto&) { t.polyline({1e20, 10.5, 0, 1e20, -10.5, 0, 1e20 + 1e5, 0, 0}); },
                     kInvalid},
        BadInputCase{"CylinderThinnerThanTheTolerance",
                     [](auto& t, auto&, auto&) { t.add("AddCylinder", {kOrigin, number(1e-7), number(10)}); },
                     kInvalid},
        BadInputCase{"CylinderLongerThanTheRange",
                     [](auto& t, auto&, auto&) { t.add("AddCylinder", {kOrigin, number(1), number(1e75)}); },
                     kInvalid},
        BadInputCase{"BoxLongerThanTheRange",
                     [](auto& t, auto&, auto&) { t.add("AddBox", {kOrigin, number(1), number(3e6), number(1)}); },
                     kInvalid},
        // Nearly a full turn on a 10-unit chord: a circle some 1e300 across.
        BadInputCase{"BulgeThatTakesTheArcPastTheRange",
                     [](auto& t, auto&, auto&) {
                       const Variant bent = t.polyline({0, 0, 0, 10, 0, 0, 10, 10, 0});
                       const ErrorInfo error =
                           errorOf([&] { call(bent, "SetBulge", {Variant(int16_t{0}), number(1e300)}); });
                       EXPECT_EQ(call(bent, "GetBulge", {Variant(int16_t{0})}), number(0));
                       call(bent, "Delete", {});
                       throw automation::Error(error);
                     },
                     kInvalid},
        BadInputCase{"ArcOfAHugeAngle",
                     [](auto& t, auto&, auto&) { t.add("AddArc", {kOrigin, number(1), number(0), number(1e300)}); },
                     kInvalid},
        BadInputCase{"TextForAPoint",
                     [](auto& t, auto&, auto&) { t.add("AddCircle", {Variant("centre"), number(1)}); },
                     automationError(automation::ErrorCode::TypeMismatch)},
        BadInputCase{"TextForARadius",
                     [](auto& t, auto&, auto&) { t.add("AddCircle", {kOrigin, Variant("wide")}); },
                     automationError(automation::ErrorCode::TypeMismatch)},
        BadInputCase{"ShortPoint",
                     [](auto& t, auto&, auto&) { t.line(kOrigin, Variant(automation::Array::ofDoubles({1, 2}))); },
                     automationError(automation::ErrorCode::SubscriptOutOfRange)},
        BadInputCase{"NothingAsOperand",
                     [](auto&, auto& solid, auto&) { call(solid, "Boolean", {Variant(int16_t{2}), Variant::nothing()}); },
                     automationError(automation::ErrorCode::ObjectNotSet)},
        BadInputCase{"TooFewArguments", [](auto& t, auto&, auto&) { t.add("AddLine", {kOrigin}); },
                     automationError(automation::ErrorCode::WrongArgumentCount)},
        BadInputCase{"MemberOfAnotherKind", [](auto&, auto&, auto& region) { get(region, "Volume"); },
                     automationError(automation::ErrorCode::NoSuchMember)},
        BadInputCase{"UnknownColour",
                     [](auto& t, auto&, auto&) {
                       call(t.drawing, "SetVariable", {Variant("CECOLOR"), Variant("purple")});
                     },
                     kInvalid},
        BadInputCase{"UnknownVariable",
                     [](auto& t, auto&, auto&) { call(t.drawing, "SetVariable", {Variant("NOSUCH"), Variant("1")}); },
                     kInvalid},
        BadInputCase{"MissingGroup", [](auto& t, auto&, auto&) { get(t.groups, "Item", {Variant("PART")}); },
                     cadFailure("Key not found")},
        BadInputCase{"ModelSpaceIndexPastTheEnd",
                     [](auto& t, auto&, auto&) { get(t.modelSpace, "Item", {Variant(int16_t{9})}); },
                     cadFailure("Invalid index")}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace embedded_cad::testing
