// The kernel's ways round a Boolean that Open CASCADE gets wrong, and the time budgets of its
// runaway steps. Volumes are worked out by hand.

#include <gtest/gtest.h>

#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBndLib.hxx>
#include <functional>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepTools.hxx>
#include <IntCurvesFace_ShapeIntersector.hxx>
#include <algorithm>
#include <gp_Lin.hxx>
#include <BRep_Builder.hxx>
#include <filesystem>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

#include "embedded_cad/kernel/budgets.h"
#include "embedded_cad/kernel/geometry.h"
#include "embedded_cad/kernel/kernel_error.h"
#include "embedded_cad/kernel/slabs.h"
#include "embedded_cad/kernel/support.h"
#include "embedded_cad/kernel/tiles.h"

namespace embedded_cad::kernel {
namespace {

using namespace detail;
constexpr double kPi = std::numbers::pi;

plane::Edge line(plane::Point from, plane::Point to) {
  plane::Edge edge;
  edge.start = from;
  edge.end = to;
  return edge;
}

plane::Edge clockwiseArc(plane::Point from, plane::Point to, plane::Point centre, double radius) {
  plane::Edge edge = line(from, to);
  edge.arc = true;
  edge.centre = centre;
  edge.radius = radius;
  edge.counterClockwise = false;
  return edge;
}

// The bull-nose pocket's first layer: the 90 x 70 stock, 1.5 deep, with the plunge's hole of radius
// 5 at (85, 65), which touches the side y = 70 at one point.
Slab layerWithTangentHole() {
  plane::Region region;
  region.loops.push_back({line({0, 70}, {0, 0}), line({0, 0}, {90, 0}), line({90, 0}, {90, 70}), line({90, 70}, {0, 70})});
  region.loops.push_back({clockwiseArc({85, 70}, {80, 65}, {85, 65}, 5), clockwiseArc({80, 65}, {85, 70}, {85, 65}, 5)});
  return Slab{region, -1.5, 0.0};
}

TEST(SlabRescueTest, AHoleTouchingTheSideMakesAValidSolidOfItsVolume) {
  const TopoDS_Shape solid = solidOf(layerWithTangentHole());
  EXPECT_TRUE(isValid(solid));
  EXPECT_NEAR(volume(solid), (90.0 * 70.0 - kPi * 25.0) * 1.5, 1e-6);

  // A tool that is no slab needs the layer's solid: a ball of radius 0.5 inside the layer.
  const Solid layer = Solid(solid, Tiling::standard());
  const Solid ball(BRepPrimAPI_MakeSphere(gp_Pnt(40, 35, -0.75), 0.5).Shape(), Tiling::standard());
  const Solid cut = layer.boolean(ball, BooleanOperation::kSubtraction);
  EXPECT_NEAR(cut.volume(), (90.0 * 70.0 - kPi * 25.0) * 1.5 - 4.0 / 3.0 * kPi * 0.125, 1e-5);
  EXPECT_TRUE(cut.isValid());
}

// Two boxes side by side, fused: their common side leaves each outer face that spans both drawn
// in two, which the merger makes one.
TopoDS_Shape twoBoxesFused() {
  const TopoDS_Shape left = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), gp_Pnt(1, 1, 1)).Shape();
  const TopoDS_Shape right = BRepPrimAPI_MakeBox(gp_Pnt(1, 0, 0), gp_Pnt(2, 1, 1)).Shape();
  return BRepAlgoAPI_Fuse(left, right).Shape();
}

TEST(BudgetTest, AMergePastItsBudgetGivesTheShapeUnmerged) {
  const TopoDS_Shape fused = twoBoxesFused();
  ASSERT_EQ(faceCount(fused), 10);
  EXPECT_EQ(faceCount(unified(fused)), 6);

  const long spent = booleanRescues().budgetsSpent;
  const TopoDS_Shape unmerged = unified(fused, 0.0);
  EXPECT_TRUE(unmerged.IsSame(fused));
  EXPECT_EQ(booleanRescues().budgetsSpent, spent + 1);
  EXPECT_NEAR(volume(unmerged), 2.0, 1e-9);
  // The merge left behind ends on its own, before the process does.
  EXPECT_TRUE(mergesFinished(60.0));
}

// Open CASCADE results that pass its checker and are still wrong, from a tile of a bull-nose pocket
// and the sweep that cut it (fixtures/, BREP, in the tile's frame). The kernel takes no such result
// and finds another way.
TopoDS_Shape fixture(const char* name) {
  TopoDS_Shape shape;
  BRep_Builder builder;
  const std::filesystem::path path = std::filesystem::path(ZELMO_KERNEL_FIXTURES) / name;
  EXPECT_TRUE(BRepTools::Read(shape, path.c_str(), builder)) << path;
  return shape;
}

// The volume the tool covers in the tile by counting a grid of points in both: an independent
// figure, to a few percent at 0.5 mm on these shapes (the overlap's surface times half a cell).
double gridCommon(const TopoDS_Shape& tile, const TopoDS_Shape& tool, double cell) {
  Bnd_Box a, b;
  BRepBndLib::Add(tile, a);
  BRepBndLib::Add(tool, b);
  const gp_Pnt low(std::max(a.CornerMin().X(), b.CornerMin().X()), std::max(a.CornerMin().Y(), b.CornerMin().Y()),
                   std::max(a.CornerMin().Z(), b.CornerMin().Z()));
  const gp_Pnt high(std::min(a.CornerMax().X(), b.CornerMax().X()), std::min(a.CornerMax().Y(), b.CornerMax().Y()),
                    std::min(a.CornerMax().Z(), b.CornerMax().Z()));
  InsideTest inTool(tool), inTile(tile);
  long inBoth = 0;
  for (double x = low.X() + cell / 2; x < high.X(); x += cell)
    for (double y = low.Y() + cell / 2; y < high.Y(); y += cell)
      for (double z = low.Z() + cell / 2; z < high.Z(); z += cell)
        if (inTool.strictlyInside({x, y, z}) && inTile.strictlyInside({x, y, z})) ++inBoth;
  return static_cast<double>(inBoth) * cell * cell * cell;
}

// Where a vertical line through (x, y) is inside `solid`: the spans between its crossings of the
// faces, taken in turn, a crossing met twice (on an edge) counted once.
std::vector<std::pair<double, double>> verticalSpans(IntCurvesFace_ShapeIntersector& faces, double x, double y) {
  faces.Perform(gp_Lin(gp_Pnt(x, y, 0), gp_Dir(0, 0, 1)), -1e4, 1e4);
  std::vector<double> crossings;
  for (int i = 1; i <= faces.NbPnt(); ++i) crossings.push_back(faces.WParameter(i));
  std::sort(crossings.begin(), crossings.end());
  crossings.erase(std::unique(crossings.begin(), crossings.end(), [](double a, double b) { return b - a < 1e-7; }),
                  crossings.end());
  std::vector<std::pair<double, double>> spans;
  for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) spans.emplace_back(crossings[i], crossings[i + 1]);
  return spans;
}

// The volume inside both solids by vertical lines: the length of each inside both, summed over a
// grid of `cell` set off the round figures the drawings use. An independent figure, finer than
// gridCommon's for the time.
double linesCommon(const TopoDS_Shape& tile, const TopoDS_Shape& tool, double cell) {
  Bnd_Box a, b;
  BRepBndLib::Add(tile, a);
  BRepBndLib::Add(tool, b);
  IntCurvesFace_ShapeIntersector inTile, inTool;
  inTile.Load(tile, 1e-9);
  inTool.Load(tool, 1e-9);
  double length = 0;
  const double offset = 0.3183 * cell;
  for (double x = std::max(a.CornerMin().X(), b.CornerMin().X()) + offset; x < std::min(a.CornerMax().X(), b.CornerMax().X()); x += cell)
    for (double y = std::max(a.CornerMin().Y(), b.CornerMin().Y()) + offset; y < std::min(a.CornerMax().Y(), b.CornerMax().Y()); y += cell)
      for (const auto& [low, high] : verticalSpans(inTile, x, y))
        for (const auto& [from, to] : verticalSpans(inTool, x, y))
          length += std::max(0.0, std::min(high, to) - std::max(low, from));
  return length * cell * cell;
}

// Cuts Open CASCADE got wrong: gave back the tile whole, with no error or warning, or no valid
// result.
struct UncutCase {
  const char* name;
  const char* tile;
  const char* tool;
  gp_Pnt inBoth;
  double atLeast;  // the grid's figure is above this
  double lineCell = 0;  // counted by vertical lines this far apart, else by points 0.5 apart
};

void expectTheCutTaken(const UncutCase& c) {
  SCOPED_TRACE(c.name);
  const TopoDS_Shape tile = fixture(c.tile), tool = fixture(c.tool);
  ASSERT_TRUE(strictlyInside(tile, c.inBoth) && strictlyInside(tool, c.inBoth));
  const Solid cut = Solid(tile, Tiling::standard()).boolean(Solid(tool, Tiling::standard()), BooleanOperation::kSubtraction);
  EXPECT_TRUE(cut.isValid());
  EXPECT_FALSE(strictlyInside(cut.shape(), c.inBoth));
  const double expected = c.lineCell > 0 ? linesCommon(tile, tool, c.lineCell) : gridCommon(tile, tool, 0.5);
  ASSERT_GT(expected, c.atLeast);
  // The lines at 0.1 mm come within a thousandth of the cut on these shapes, the points within 5 %.
  EXPECT_NEAR(volume(tile) - cut.volume(), expected, (c.lineCell > 0 ? 0.005 : 0.05) * expected);
}

TEST(WrongButValidTest, ACutThatLeavesTheTileAsItWasIsNotTaken) {
  // A straight sweep of a bull nose across the tile, tangent to the last cut's end.
  expectTheCutTaken({"bull nose along the last cut's end", "bull_line_tile.brep", "bull_line_tool.brep", {75, 55, 0}, 400.0});
}

// Its own test, since its tile of 115 faces takes minutes under the sanitizers.
TEST(WrongButValidTest, AChordMeetingTheOneBeforeAtASmallAngleIsCut) {
  // A chord of an arc in XZ deep in the stock: a 6 mm flat end mill from (13.5487, 15.1763,
  // -17.6433), where the chord before ended, to (14.3858, 15.2532, -17.7621). The two chords'
  // sides meet at 0.0016 rad and lie 4e-6 apart where they end (no fuzzy value and the
  // drawing's tolerance both gave the tile whole). It takes about the mill's width times the
  // 0.84 it moves across, some 17 deep; the lengths of vertical lines inside both, summed
  // over a 0.02 grid, give 88.97 mm³.
  expectTheCutTaken({"chord meeting the one before at a small angle", "chord_join_tile.brep", "chord_join_tool.brep",
                     {11.0154, 14.6429, -17.6954}, 80.0});
}

// A 10 mm ball end mill that plunges from (45.5, 2.657, -8.932) to (45.5, 2.65, -30.5), 0.007 across
// for 21.568 down, at the foot of a slope it came down in short moves. Swept along the line, it
// left this tile (cropped to a box about the plunge) with no valid cut by any way of the kernel;
// made as a plunge and a step across at the foot (cutter_sweeps.h), the tool here, it is a plain
// cut. The lengths of vertical lines inside both, over a 0.1 mm grid, give 361.20 mm³.
TEST(SteppedPlungeTest, AnAllButVerticalPlungeAtTheFootOfASlopeIsCut) {
  expectTheCutTaken({"plunge and step", "steep_plunge_tile.brep", "steep_plunge_tool.brep", {44.0, 3.0, -29.0}, 300.0, 0.1});
}

// A 10 mm ball end mill along -Y at the foot of a slope, its tip at -30.5 from (45.5, 2.251) to
// (45.5, -2.64), beside the pass before at x = 48, whose plunge left a shank's cylinder there
// tilted by 3.7e-4 rad (the tile, cropped to a box about the ball's end). The fused sweep left it
// with no valid cut by any way of the kernel (Open CASCADE's valid results removed nothing); the
// sweep's pieces, the capsule, the shank above its end and the section above the capsule
// (cutter_sweeps.h), subtracted in turn, cut it. Their union is the sweep: the tile loses what the
// two share, by vertical lines over a 0.02 mm grid 22.29 mm³.
TEST(SweepPiecesTest, ABallsEndBesideATiltedShankIsCutPieceByPiece) {
  const TopoDS_Shape tile = fixture("ball_rim_tile.brep"), sweep = fixture("ball_rim_sweep.brep");
  const gp_Pnt inBoth(44.0, -7.0, -24.0);
  ASSERT_TRUE(strictlyInside(tile, inBoth) && strictlyInside(sweep, inBoth));
  Solid cut(tile, Tiling::standard());
  for (const char* piece : {"ball_rim_capsule.brep", "ball_rim_shank.brep", "ball_rim_section.brep"}) {
    cut = cut.boolean(Solid(fixture(piece), Tiling::standard()), BooleanOperation::kSubtraction);
    EXPECT_TRUE(cut.isValid()) << piece;
  }
  EXPECT_FALSE(strictlyInside(cut.shape(), inBoth));
  // The tile is small against its sides: the lines come within 0.3 % at 0.02 apart (3 % at 0.1).
  const double expected = linesCommon(tile, sweep, 0.02);
  ASSERT_GT(expected, 20.0);
  EXPECT_NEAR(volume(tile) - cut.volume(), expected, 0.005 * expected);
}

// Two ramps of a flat end mill that meet end to end, from an inch program (fixtures/, in mm): the
// first climbs from (101.6, 96.8375, 34.798) to (50.8, 96.9645, 34.925), the second, the tool here,
// goes back down to (0, 96.8375, 34.798), so their floors cross at 0.005 rad along the rim they
// share, on the tile's side x = 50.8. Open CASCADE cuts the second with an edge of 6 mm tolerance at
// that rim; kept so, the next cut, a ledge 4 mm above, gave an invalid tile that gained volume.
TEST(GrownToleranceTest, ARampEndingOnAnotherLeavesTheTileTightForTheNextCut) {
  const TopoDS_Shape tile = fixture("ramp_joint_tile.brep"), ramp = fixture("ramp_joint_tool.brep");
  const Solid before(tile, Tiling::standard());
  const Solid ramped = before.boolean(Solid(ramp, Tiling::standard()), BooleanOperation::kSubtraction);
  ASSERT_TRUE(ramped.isValid());
  EXPECT_LE(widestTolerance(ramped.shape()), 1e-3);
  // The second ramp takes, for x from the tile's side x = 3 to 50.8, the strip from its side
  // y = 93.8375 + 0.0025 x to the earlier cut at y = 98.6, from its floor z = 34.798 + 0.0025 x to
  // the tile's top 42.8625 (1794.90 mm³), less the first ramp's end, the half disc of radius 3
  // about (50.8, 96.9645) below y = 98.6 (11.720 mm²), gone above z = 34.925: 1701.88 mm³.
  EXPECT_NEAR(before.volume() - ramped.volume(), 1701.88, 2.5);

  // The ledge: a 6 mm flat end mill from (9.525, 92.075) along +X at z = 38.89248, to beyond the
  // tile's side x = 50.8. In the tile it takes the strip from y = 89.075 to the ramp's side
  // y = 93.8375 + 0.0025 x, x from 9.525 to 50.8 (199.685 mm²), and the half disc at its start
  // below that side (12.082 mm²), from z = 38.89248 to the tile's top 42.8625: 840.72 mm³.
  const Solid ledged = ramped.boolean(Solid(fixture("ledge_tool.brep"), Tiling::standard()), BooleanOperation::kSubtraction);
  EXPECT_TRUE(ledged.isValid());
  EXPECT_NEAR(ramped.volume() - ledged.volume(), 840.72, 0.5);
}

// The chord through the bottom of an arc in XZ cut as chords (fixtures/): a 6 mm flat end mill
// from (2.0245, -3.7264) to (1.3456, -3.7670), its floor rising 5e-6 from z = -2.69039 over that,
// on the floor the chord before left at its end. Open CASCADE leaves the sheet between the two
// floors as a solid of no volume, valid to the checker; kept as a tile, it made a later cut across
// it (a chord of a helix) invalid.
TEST(NoVolumeTest, ASheetBetweenTwoFloorsIsNoTile) {
  const TopoDS_Shape tile = fixture("arc_bottom_tile.brep");
  const Solid before(tile, Tiling::standard());
  const Solid cut = before.boolean(Solid(fixture("arc_bottom_tool.brep"), Tiling::standard()), BooleanOperation::kSubtraction);
  EXPECT_TRUE(cut.isValid());
  for (const TopoDS_Shape& piece : cut.tileShapes()) EXPECT_GT(volume(piece), kVolumeEpsilon);
  // The chord runs on from the one before, so it takes its length (0.6761) times the mill's
  // width from the floor to the top z = 0: 10.914 mm³. The chords meet at a turn of 0.11 rad,
  // which makes the crescent left at the start differ from a half disc by about 1 %.
  EXPECT_NEAR(before.volume() - cut.volume(), 10.914, 0.15);
}

// The half turn at a slot's end, of path radius 0.571 (an inch program's compensated contour,
// fixtures/): the tool's revolved end, of radius 3.5712 about (48.37684, -213.36), touches the
// slot's wall, of radius 101.996, from inside along a vertical line, from z = -6.35 up. Open
// CASCADE's cut leaves a sliver face 6e-4 wide on the wall there, valid to the checker, on which
// the face merger spins for good, and the tile keeps the sliver through its split and later cuts.
// Ends the process with 0 when all is as it should be, having said what it measured.
[[noreturn]] void cutTheTangentEndThenSplitAndCutAgain() {
  const TopoDS_Shape tile = fixture("tangent_end_tile.brep"), tool = fixture("tangent_end_tool.brep");
  const TopoDS_Shape cut = plainBoolean("cut", tile, tool, BOPAlgo_CUT);
  // Against the points inside both, 0.1 apart.
  const double removed = volume(tile) - volume(cut), counted = gridCommon(tile, tool, 0.1);
  const bool givenUp = unified(cut, 1.0).IsSame(cut);
  // Its tile (the cut leaves a solid of no volume beside it), halved across its height (24.8252,
  // its longest side): the upper half holds the sliver.
  const std::vector<TilePtr> tiles = tilesOf(cut);
  const std::vector<TilePtr> halves = tiles.size() == 1 ? halved(tiles.front()) : tiles;
  const TilePtr upper = halves.back()->box.CornerMax().Z() > halves.front()->box.CornerMax().Z() ? halves.back() : halves.front();
  // A later cut at the tile's far end, clear of the sliver: the box from x = 62 to the tile's side
  // 68.07658, y from -219 to -208, 2 down from its top z = 0: 133.68476 mm³.
  const TopoDS_Shape box = BRepPrimAPI_MakeBox(gp_Pnt(62, -219, -2), gp_Pnt(72, -208, 1)).Shape();
  const TopoDS_Shape later = plainBoolean("cut", upper->shape(), box, BOPAlgo_CUT);
  const auto start = std::chrono::steady_clock::now();
  const bool leftAsItWas = unified(later).IsSame(later);
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double boxed = volume(upper->shape()) - volume(later);
  std::fprintf(stderr, "removed %.4f, counted %.4f, merge given up %d, halves %zu, later cut left as it was %d after %.2f s, box %.6f, valid %d\n",
               removed, counted, givenUp, halves.size(), leftAsItWas, waited, boxed, isValid(later));
  const bool right = std::abs(removed - counted) <= 0.03 * counted && givenUp && halves.size() == 2 && leftAsItWas &&
                     waited < 10.0 && std::abs(boxed - 133.68476) < 1e-4 && isValid(later);
  std::fflush(nullptr);
  std::_Exit(right ? 0 : 1);
}

// In a child process, so that no merge left spinning outlives the test here (support.h).
TEST(BudgetTest, AMergeGivenUpOnATileIsNotWaitedForAtItsLaterCuts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(cutTheTangentEndThenSplitAndCutAgain(), testing::ExitedWithCode(0), "");
}

TEST(PerturbationTest, TheToolMovesByAHairAlongNoFacesPlane) {
  const TopoDS_Shape cube = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), gp_Pnt(1, 1, 1)).Shape();
  const std::optional<TopoDS_Shape> moved = nudged(cube, {cube});
  ASSERT_TRUE(moved);
  const gp_XYZ shift = moved->Location().Transformation().TranslationPart();
  EXPECT_NEAR(shift.Modulus(), kNudge, 1e-15);
  for (int axis = 1; axis <= 3; ++axis) EXPECT_GT(std::abs(shift.Coord(axis)), 0.05 * kNudge);
  // Six unit faces moved by 1e-6 change at most 6e-6 of volume.
  EXPECT_NEAR(nudgeBound(cube), 6.0 * kNudge, 1e-12);
}

TEST(PerturbationTest, TakingThePerturbationsEmptiesTheList) {
  takePerturbations();
  notePerturbation({"subtraction", 1e-5});
  notePerturbation({"interference", 2e-5});
  const std::vector<Perturbation> taken = takePerturbations();
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].operation, "subtraction");
  EXPECT_DOUBLE_EQ(taken[1].volumeBound, 2e-5);
  EXPECT_TRUE(takePerturbations().empty());
}

// Boxes worked out face by face against Open CASCADE's optimal box: never smaller (a box too small
// would skip a cut that is needed), and larger by no more than `slack` on any side.
struct BoxCase {
  const char* name;
  std::function<TopoDS_Shape()> shape;
  double slack;
};

Curve arcCurve(gp_Pnt centre, double radius, double from, double to) { return {ArcCurve{centre, radius, from, to}, {}}; }
Curve lineCurve(gp_Pnt from, gp_Pnt to) { return {LineCurve{from, to}, {}}; }

// A ball end mill of radius 1.5 with its shank to 10 along Y, turned about Y at (x, 0, z).
TopoDS_Shape ballMill(double x, double z) {
  const Region profile = regionsFromCurves({arcCurve({0, 1.5, 0}, 1.5, -kPi / 2, 0), lineCurve({1.5, 1.5, 0}, {1.5, 10, 0}),
                                             lineCurve({1.5, 10, 0}, {0, 10, 0}), lineCurve({0, 10, 0}, {0, 0, 0})})
                             .front();
  gp_Trsf move;
  move.SetTranslation(gp_Vec(x, 0, z));
  return transformed(revolve(profile, {0, 0, 0}, {0, 1, 0}, 2 * kPi), move);
}

// The band of radii 2 to 4 about (5, 20) in XY, lower half, turned about X: arcs off the axis, each
// a revolved circle.
TopoDS_Shape turnedBand() {
  const Curve inner = arcCurve({5, 20, 0}, 2, kPi, 2 * kPi), outer = arcCurve({5, 20, 0}, 4, kPi, 2 * kPi);
  return revolve(regionsFromCurves({inner, outer, lineCurve({3, 20, 0}, {1, 20, 0}), lineCurve({7, 20, 0}, {9, 20, 0})}).front(),
                 {0, 0, 0}, {1, 0, 0}, 2 * kPi);
}

TEST(ClosedFormBoxTest, HoldsTheOptimalBoxAndIsBarelyLarger) {
  const BoxCase cases[] = {
      {"ball end mill", [] { return ballMill(10, 20); }, 1e-6},
      {"turned arc band", turnedBand, 1e-6},
      {"disc swept along a line", [] {
         return sweep(regionsFromCurves({Curve{CircleCurve{{0, 0, 0}, 2}, {}}}).front(),
                      lineCurve({0, 0, 0}, {10, 5, 3}));
       }, 1e-6},
      {"block minus a ball mill", [] {
         return solidBoolean(box(gp_Pnt(10, 20, -5), 20, 20, 10), ballMill(12, 21), BooleanOperation::kSubtraction);
       }, 1e-6},
      {"ball mill swept along a diagonal", [] {
         const TopoDS_Shape mill = ballMill(0, 0);
         return solidBoolean(mill, ballMill(3, 4), BooleanOperation::kUnion);
       }, 1e-6},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TopoDS_Shape shape = c.shape();
    Bnd_Box optimal;
    BRepBndLib::AddOptimal(shape, optimal, false, false);
    // The optimal box comes out a little over the geometry (1e-7 on the turned band's exact ±20):
    // the geometry's box may lie that much inside it, the loose box never.
    const Bnd_Box geometry = geometryBox(shape), loose = looseBox(shape);
    ASSERT_FALSE(geometry.IsVoid());
    for (int axis = 1; axis <= 3; ++axis) {
      const double low = optimal.CornerMin().Coord(axis), high = optimal.CornerMax().Coord(axis);
      EXPECT_LE(geometry.CornerMin().Coord(axis), low + Precision::Confusion());
      EXPECT_GE(geometry.CornerMax().Coord(axis), high - Precision::Confusion());
      EXPECT_LE(loose.CornerMin().Coord(axis), low);
      EXPECT_GE(loose.CornerMax().Coord(axis), high);
      EXPECT_LE(low - loose.CornerMin().Coord(axis), c.slack);
      EXPECT_LE(loose.CornerMax().Coord(axis) - high, c.slack);
    }
  }
}

}  // namespace
}  // namespace embedded_cad::kernel
