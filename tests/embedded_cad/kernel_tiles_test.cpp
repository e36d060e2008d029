// Tiled solids against the same solids kept whole: each sequence of cuts and motions runs once
// untiled and once per tiling, and the tiled result must measure the same and leave the kernel as
// one seamless solid (no face on a tile boundary, no more faces than the whole solid's plus a
// slack).

#include <gtest/gtest.h>

#include <algorithm>

#include <BRepAdaptor_Surface.hxx>
#include <BRepGProp.hxx>
#include <BRep_Tool.hxx>
#include <GProp_GProps.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "embedded_cad/kernel/geometry.h"
#include "embedded_cad/kernel/kernel_error.h"
#include "embedded_cad/kernel/slabs.h"

namespace embedded_cad::kernel {
namespace {

// Faces a tiled solid may have beyond the whole solid's: the fusion merges same-domain faces as
// every cut does, but the merger does not always find the same faces on two histories of one solid.
constexpr int kFaceSlack = 2;
// The common volume with a probe is fused from the pieces of each tile; where slabs are stacked,
// the merger may leave the probe's sides split along their levels.
constexpr int kCommonFaceSlack = 4;
constexpr double kCell = 10.0;

// The stock: (0, 0, -20)-(40, 30, 0).
TopoDS_Shape stock() { return box(gp_Pnt(20, 15, -10), 40, 30, 20); }

// A flat end mill's slot of radius `r` from (x0, y0) to (x1, y1), tip at z, reaching 20 up.
TopoDS_Shape slot(double x0, double y0, double x1, double y1, double r, double z) {
  const double length = std::hypot(x1 - x0, y1 - y0);
  const double nx = -(y1 - y0) / length * r, ny = (x1 - x0) / length * r;
  const Curve outline{PolylineCurve{{{x0 - nx, y0 - ny},
                                     {x1 - nx, y1 - ny},
                                     {x1 + nx, y1 + ny},
                                     {x0 + nx, y0 + ny},
                                     {x0 - nx, y0 - ny}},
                                    {0, 1, 0, 1},
                                    z},
                      {}};
  return extrude(regionsFromCurves({outline}).front(), 20.0);
}

// A plunge of radius r at (x, y) down to z, reaching 20 up.
TopoDS_Shape plunge(double x, double y, double r, double z) {
  return cylinder(gp_Pnt(x, y, z + 10), r, 20);
}

// A box from (x0, y0, z0) to (x1, y1, z1).
TopoDS_Shape block(double x0, double y0, double z0, double x1, double y1, double z1) {
  return box(gp_Pnt((x0 + x1) / 2, (y0 + y1) / 2, (z0 + z1) / 2), x1 - x0, y1 - y0, z1 - z0);
}

// One step: a cut by `tool` (in the world), or a motion of the workpiece.
struct Step {
  TopoDS_Shape tool;
  gp_Trsf motion;
};
Step cut(TopoDS_Shape tool) { return {std::move(tool), {}}; }
Step move(const gp_Trsf& motion) { return {TopoDS_Shape(), motion}; }

struct CutCase {
  const char* name;
  std::vector<Step> steps;
  int solids;  // in the result
};

Solid run(const CutCase& c, const Tiling& tiling) {
  Solid work(stock(), tiling);
  for (const Step& step : c.steps) {
    if (step.tool.IsNull())
      work = work.transformed(step.motion);
    else
      work = work.boolean(Solid(step.tool, tiling), BooleanOperation::kSubtraction);
  }
  return work;
}

int count(const TopoDS_Shape& shape, TopAbs_ShapeEnum type) {
  int n = 0;
  for (TopExp_Explorer it(shape, type); it.More(); it.Next()) ++n;
  return n;
}

double surfaceArea(const TopoDS_Shape& shape) {
  GProp_GProps props;
  BRepGProp::SurfaceProperties(shape, props);
  return props.Mass();
}

// Planar faces of `shape`, in the frame the grid was laid in (`frame` takes the world to it), that
// lie on a grid plane strictly inside the stock: the seams a fusion must not leave.
int facesOnInnerGridPlanes(const TopoDS_Shape& shape, const gp_Trsf& frame) {
  int seams = 0;
  for (TopExp_Explorer it(shape.Moved(TopLoc_Location(frame)), TopAbs_FACE); it.More(); it.Next()) {
    const BRepAdaptor_Surface surface(TopoDS::Face(it.Current()));
    if (surface.GetType() != GeomAbs_Plane) continue;
    const gp_Pln plane = surface.Plane();
    const gp_Dir n = plane.Axis().Direction();
    const gp_Pnt p = plane.Location();
    const double inner[3][2] = {{0, 40}, {0, 30}, {-20, 0}};
    for (int axis = 0; axis < 3; ++axis) {
      if (std::abs(std::abs(n.Coord(axis + 1)) - 1.0) > 1e-9) continue;
      const double at = p.Coord(axis + 1);
      const double onGrid = std::round(at / kCell) * kCell;
      if (std::abs(at - onGrid) < 1e-6 && at > inner[axis][0] + 1e-6 && at < inner[axis][1] - 1e-6)
        ++seams;
    }
  }
  return seams;
}

// Cells of 10 mm, a tool across several cut on several threads.
Tiling grid() {
  Tiling t;
  t.enabled = true;
  t.cellSize = kCell;
  t.parallel = true;
  return t;
}

Tiling bisectAbove(int faces) {
  Tiling t;
  t.enabled = true;
  t.maxFaces = faces;
  t.minSide = 1.0;
  return t;
}

gp_Trsf turnAboutZ(double x, double y, double angle) {
  return rotation(gp_Pnt(x, y, 0), gp_Pnt(x, y, 1), angle);
}

class TiledCutTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(TiledCutTest, MeasuresAsTheWholeSolidAndExportsWithoutSeams) {
  const CutCase& c = GetParam();
  const Solid whole = run(c, Tiling::off());
  const TopoDS_Shape wholeShape = whole.shape();
  ASSERT_TRUE(isValid(wholeShape));
  ASSERT_EQ(count(wholeShape, TopAbs_SOLID), c.solids);
  const BoundingBox wholeBox = whole.boundingBox();

  // The grid frame in the world: the motions of the case, composed.
  gp_Trsf placement;
  for (const Step& step : c.steps)
    if (step.tool.IsNull()) placement = step.motion * placement;

  const std::vector<std::pair<const char*, Tiling>> tilings = {
      {"grid of 10", grid()},
      {"split above 8 faces", bisectAbove(8)},
      {"standard", Tiling::standard()}};
  for (const auto& [label, tiling] : tilings) {
    SCOPED_TRACE(label);
    const Solid tiled = run(c, tiling);
    if (tiling.cellSize > 0.0) {
      EXPECT_GT(tiled.tileCount(), c.solids) << "the cuts did not reach several tiles";
    }
    EXPECT_NEAR(tiled.volume(), whole.volume(), 1e-9 * whole.volume());
    const BoundingBox box = tiled.boundingBox();
    ASSERT_FALSE(box.empty);
    EXPECT_LT(box.min.Distance(wholeBox.min), 1e-6);
    EXPECT_LT(box.max.Distance(wholeBox.max), 1e-6);

    const TopoDS_Shape shape = tiled.shape();
    EXPECT_TRUE(isValid(shape));
    EXPECT_EQ(count(shape, TopAbs_SOLID), c.solids);
    EXPECT_EQ(count(shape, TopAbs_SHELL), c.solids);
    for (TopExp_Explorer shell(shape, TopAbs_SHELL); shell.More(); shell.Next())
      EXPECT_TRUE(BRep_Tool::IsClosed(shell.Current()));
    // An internal face would add its area twice over; a split outer face adds a face.
    EXPECT_NEAR(surfaceArea(shape), surfaceArea(wholeShape), 1e-6 * surfaceArea(wholeShape));
    EXPECT_LE(count(shape, TopAbs_FACE), count(wholeShape, TopAbs_FACE) + kFaceSlack);
    EXPECT_NEAR(volume(shape), whole.volume(), 1e-9 * whole.volume());
    if (tiling.cellSize > 0.0) {
      EXPECT_EQ(facesOnInnerGridPlanes(shape, placement.Inverted()), 0);
    }

    // Union, intersection and interference give what the whole solid gives.
    const Solid probe(block(12, 8, -14, 33, 24, 4));
    for (BooleanOperation op : {BooleanOperation::kUnion, BooleanOperation::kIntersection}) {
      const Solid tiledResult = tiled.boolean(probe, op);
      const Solid wholeResult = whole.boolean(probe, op);
      EXPECT_NEAR(tiledResult.volume(), wholeResult.volume(), 1e-9 * wholeResult.volume());
      EXPECT_TRUE(tiledResult.isValid());
    }
    const std::optional<Solid> tiledCommon = tiled.interference(probe);
    const std::optional<Solid> wholeCommon = whole.interference(probe);
    ASSERT_EQ(tiledCommon.has_value(), wholeCommon.has_value());
    if (tiledCommon) {
      EXPECT_NEAR(tiledCommon->volume(), wholeCommon->volume(), 1e-9 * wholeCommon->volume());
      EXPECT_EQ(count(tiledCommon->shape(), TopAbs_SOLID),
                count(wholeCommon->shape(), TopAbs_SOLID));
      EXPECT_LE(count(tiledCommon->shape(), TopAbs_FACE),
                count(wholeCommon->shape(), TopAbs_FACE) + kCommonFaceSlack);
      EXPECT_TRUE(tiledCommon->isValid());
    }
  }
}

// No tool face lies on a grid plane (x = 10, 20, 30; y = 10, 20; z = -10), so any planar face found
// there is a seam.
INSTANTIATE_TEST_SUITE_P(
    Sequences, TiledCutTest,
    ::testing::Values(CutCase{"StraightSlots",
                              {cut(slot(5, 15, 35, 15, 3, -5)), cut(slot(24, 4, 24, 26, 3, -8)),
                               cut(slot(5, 6, 6, 6, 2.5, -4.5)), cut(slot(6, 6, 7, 6, 2.5, -4.5)),
                               cut(slot(7, 6, 8, 6, 2.5, -4.5)), cut(slot(8, 6, 9, 6, 2.5, -4.5)),
                               cut(slot(9, 6, 11.5, 6, 2.5, -4.5)),
                               cut(slot(11.5, 6, 12.5, 6, 2.5, -4.5))},
                              1},
                      CutCase{"Plunges",
                              {cut(plunge(5, 5, 2, -12)), cut(plunge(15, 25, 2, -12)),
                               cut(plunge(33, 12, 2.5, -3)), cut(plunge(26, 16, 3, -25))},
                              1},
                      CutCase{"CutsStraddlingATileCorner",
                              {cut(plunge(20, 10, 3, -15)), cut(slot(10, 20, 30, 20, 1.5, -10.5)),
                               cut(plunge(30, 20, 4, -13))},
                              1},
                      CutCase{"ToolLargerThanATile",
                              {cut(block(7, 6, -13, 33, 24, 5)), cut(plunge(20, 15, 7, -18))},
                              1},
                      CutCase{"MoveAndRotationBetweenCuts",
                              {cut(slot(5, 15, 35, 15, 3, -5)),
                               move(translation(gp_Vec(100, 50, 0))), cut(plunge(112, 63, 2, -12)),
                               move(turnAboutZ(120, 65, 0.5)), cut(block(115, 55, -7, 125, 75, 3)),
                               move(rotation(gp_Pnt(0, 0, -20), gp_Pnt(1, 0, -20), 0.3)),
                               cut(plunge(118, 62, 1.5, -40))},
                              1},
                      CutCase{"CutThatSplitsThePartInTwo",
                              {cut(slot(3, 15, 37, 15, 2, -6)),
                               cut(block(18.5, -1, -21, 21.5, 31, 1)), cut(plunge(33, 8, 2, -9))},
                              2}),
    [](const auto& info) { return std::string(info.param.name); });

// What leaves a tiled solid is fused once and kept: asking again, or after a motion, costs nothing.
TEST(TiledSolidTest, KeepsItsFusedShapeUntilTheNextCut) {
  Tiling tiling = grid();
  Solid work = Solid(stock(), tiling)
                   .boolean(Solid(slot(5, 15, 35, 15, 3, -5)), BooleanOperation::kSubtraction);
  const TopoDS_Shape first = work.shape();
  EXPECT_TRUE(work.shape().IsSame(first));
  const Solid moved = work.transformed(translation(gp_Vec(5, 0, 0)));
  EXPECT_TRUE(moved.shape().TShape() == first.TShape());
  EXPECT_EQ(moved.tileCount(), work.tileCount());
  const Solid cut = moved.boolean(Solid(plunge(25, 15, 2, -10)), BooleanOperation::kSubtraction);
  EXPECT_FALSE(cut.shape().TShape() == first.TShape());
  // The solid it was cut from is left as it was.
  EXPECT_TRUE(moved.shape().TShape() == first.TShape());
  EXPECT_NEAR(moved.volume(), work.volume(), 1e-9);
}

// A tool that misses the part, or only touches it on a face, leaves every tile as it was; a tool
// that takes a whole tile away drops it.
TEST(TiledSolidTest, TouchingToolsChangeNothingAndEmptiedTilesGo) {
  const Solid work =
      Solid(stock(), grid()).boolean(Solid(plunge(5, 5, 2, -5)), BooleanOperation::kSubtraction);
  const int tiles = work.tileCount();
  const Solid touched =
      work.boolean(Solid(block(40, 0, -20, 50, 30, 0)), BooleanOperation::kSubtraction);
  EXPECT_EQ(touched.tileCount(), tiles);
  EXPECT_TRUE(touched.shape().IsSame(work.shape()));
  // The cell (30, 20, -10)-(40, 30, 0) and a little of its neighbours.
  const Solid emptied =
      work.boolean(Solid(block(29, 19, -11, 41, 31, 1)), BooleanOperation::kSubtraction);
  EXPECT_LT(emptied.tileCount(), tiles + 4);
  EXPECT_NEAR(emptied.volume(), work.volume() - 11.0 * 11.0 * 11.0, 1e-6);
  const Solid gone =
      work.boolean(Solid(block(-1, -1, -21, 41, 31, 1)), BooleanOperation::kSubtraction);
  EXPECT_EQ(gone.tileCount(), 0);
  EXPECT_EQ(gone.volume(), 0.0);
  EXPECT_TRUE(gone.boundingBox().empty);
  EXPECT_EQ(count(gone.shape(), TopAbs_SOLID), 0);
}

// A prism of a valid region is valid by construction (extrusion checks the region, not the prism):
// regions with holes and regions left in pieces by a Boolean extrude into solids the checker
// passes.
TEST(TiledSolidTest, PrismsOfValidRegionsPassTheChecker) {
  const Curve outer{CircleCurve{gp_Pnt(0, 0, 0), 10}, {}};
  const Curve inner{CircleCurve{gp_Pnt(2, 0, 0), 4}, {}};
  const Region disc = regionsFromCurves({outer}).front();
  const Region hole = regionsFromCurves({inner}).front();
  const Region ring = regionBoolean(disc, hole, BooleanOperation::kSubtraction);
  const Curve bar{PolylineCurve{{{-12, -1}, {12, -1}, {12, 1}, {-12, 1}, {-12, -1}}, {}, 0.0}, {}};
  const Region pieces =
      regionBoolean(ring, regionsFromCurves({bar}).front(), BooleanOperation::kSubtraction);
  for (const Region& region : {ring, pieces}) {
    for (double height : {5.0, -3.0}) {
      const TopoDS_Shape prism = extrude(region, height);
      EXPECT_TRUE(isValid(prism));
      EXPECT_NEAR(volume(prism), area(region.shape()) * std::abs(height), 1e-6);
    }
  }
  EXPECT_NEAR(area(ring.shape()), std::numbers::pi * (100 - 16), 1e-6);
}

// Solids that are prisms along Z are kept as their region and levels, and made again from them with
// the same volume; anything else is not a slab.
TEST(SlabTest, PrismsAlongZAreSlabsAndComeBackAsThemselves) {
  // Holes right through the stock, the second touching its side (y = 30) at a point.
  const TopoDS_Shape holed =
      solidBoolean(stock(), cylinder(gp_Pnt(20, 15, -10), 4, 30), BooleanOperation::kSubtraction);
  const TopoDS_Shape touching =
      solidBoolean(stock(), cylinder(gp_Pnt(20, 26, -10), 4, 30), BooleanOperation::kSubtraction);
  struct Case {
    const char* name;
    TopoDS_Shape solid;
    double area, bottom, top;
  };
  const double pi = std::numbers::pi;
  for (const Case& c :
       std::vector<Case>{{"box", stock(), 1200, -20, 0},
                         {"slot", slot(5, 15, 35, 15, 3, -5), 30 * 6 + 9 * pi, -5, 15},
                         {"cylinder", plunge(5, 5, 2, -12), 4 * pi, -12, 8},
                         {"box with a hole through", holed, 1200 - 16 * pi, -20, 0},
                         {"hole touching the side", touching, 1200 - 16 * pi, -20, 0}}) {
    SCOPED_TRACE(c.name);
    const std::optional<detail::Slab> slab = detail::slabOf(c.solid);
    ASSERT_TRUE(slab.has_value());
    EXPECT_NEAR(detail::plane::area(slab->profile), c.area, 1e-9 * c.area);
    EXPECT_DOUBLE_EQ(slab->bottom, c.bottom);
    EXPECT_DOUBLE_EQ(slab->top, c.top);
    const TopoDS_Shape again = detail::solidOf(*slab);
    EXPECT_TRUE(isValid(again));
    EXPECT_NEAR(volume(again), volume(c.solid), 1e-9 * volume(c.solid));
  }
  const TopoDS_Shape pocketed =
      solidBoolean(stock(), slot(5, 15, 35, 15, 3, -5), BooleanOperation::kSubtraction);
  const TopoDS_Shape tilted = transformed(stock(), rotation(gp_Pnt(0, 0, 0), gp_Pnt(1, 0, 0), 0.3));
  const TopoDS_Shape lying =
      transformed(plunge(5, 5, 2, -12), rotation(gp_Pnt(0, 0, 0), gp_Pnt(1, 0, 0), pi / 2));
  for (const TopoDS_Shape& notASlab : {pocketed, tilted, lying})
    EXPECT_FALSE(detail::slabOf(notASlab));
}

}  // namespace
}  // namespace embedded_cad::kernel

namespace embedded_cad::kernel {
namespace {

// A slot's outline along XY is kept exactly: its area is exact, and tiled, its extrusion is a slab
// whose solid, made when asked for, is the extrusion of its face. Off XY it is an ordinary region.
TEST(FlatRegionTest, ALoopAlongXYIsExactAndItsExtrusionASlab) {
  const Curve outline{PolylineCurve{{{10, 27}, {90, 27}, {90, 33}, {10, 33}, {10, 27}}, {0, 1, 0, 1}, -5},
                      {}};
  const double area = 80 * 6 + 9 * std::numbers::pi;
  const Region flat = regionsFromCurves({outline}).front();
  ASSERT_TRUE(flat.flat());
  EXPECT_NEAR(regionArea(flat), area, 1e-12 * area);
  EXPECT_NEAR(kernel::area(flat.shape()), area, 1e-6 * area);

  const Solid prism = Solid::extruded(flat, 20.0, Tiling::standard());
  EXPECT_EQ(prism.tileCount(), 1);
  EXPECT_NEAR(prism.volume(), 20 * area, 1e-12 * area);
  const BoundingBox box = prism.boundingBox();
  EXPECT_NEAR(box.min.X(), 7, 1e-9);
  EXPECT_NEAR(box.max.Y(), 33, 1e-9);
  EXPECT_NEAR(box.min.Z(), -5, 1e-12);
  EXPECT_NEAR(box.max.Z(), 15, 1e-12);
  EXPECT_TRUE(isValid(prism.shape()));
  EXPECT_NEAR(volume(prism.shape()), 20 * area, 1e-6 * area);
  // Downwards, and moved: still exact.
  const Solid down = Solid::extruded(transformed(flat, translation(gp_Vec(1, 2, 3))), -4.0, Tiling::standard());
  EXPECT_NEAR(down.boundingBox().min.Z(), -6, 1e-12);
  EXPECT_NEAR(down.boundingBox().min.X(), 8, 1e-9);
  EXPECT_NEAR(down.volume(), 4 * area, 1e-12 * area);

  const Region tilted = transformed(flat, rotation(gp_Pnt(0, 0, 0), gp_Pnt(1, 0, 0), 0.3));
  EXPECT_FALSE(tilted.flat());
  EXPECT_NEAR(regionArea(tilted), area, 1e-6 * area);
}

// The exact way takes only loops the checker takes, with the same area: random polylines with
// bulges, sharp spikes and crossings among them, and three spikes the checker refuses.
TEST(FlatRegionTest, TakesOnlyLoopsTheCheckerTakes) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> coordinate(-10, 10), bulge(-1.5, 1.5), chance(0, 1);
  std::vector<PolylineCurve> loops = {
      {{{-9.04005, 1.57237}, {-5.74043, 0.912389}, {6.82164, -6.86977}, {-5.9074, -7.93779}, {-9.04005, 1.57237}},
       {0.565685, 0, 0, 0.014128}, 0},
      {{{0.431415, -4.99578}, {-0.949024, 4.47313}, {-1.67287, 4.58681}, {0.431415, -4.99578}}, {0, -0.833582, 0.0907885}, 0},
      {{{-7.55164, -1.08159}, {-1.9647, 7.2193}, {4.3213, 8.89416}, {-7.55164, -1.08159}}, {0.681438, 0.705058, -0.993793}, 0}};
  for (int t = 0; t < 3000; ++t) {
    PolylineCurve loop;
    for (int i = 0; i < 3 + t % 6; ++i) loop.vertices.push_back({coordinate(random), coordinate(random)});
    loop.vertices.push_back(loop.vertices.front());
    for (std::size_t i = 1; i < loop.vertices.size(); ++i) loop.bulges.push_back(chance(random) < 0.5 ? 0.0 : bulge(random));
    loops.push_back(loop);
  }
  // Loops of two edges: an arc and its chord (a turning insert's disc cut at the axis), two arcs.
  for (int t = 0; t < 300; ++t) {
    const gp_XY a(coordinate(random), coordinate(random)), b(coordinate(random), coordinate(random));
    loops.push_back({{a, b, a}, {bulge(random) * 2, t % 2 ? 0.0 : bulge(random)}, 0});
  }
  int exact = 0;
  for (std::size_t k = 0; k < loops.size(); ++k) {
    std::vector<Region> regions;
    try {
      regions = regionsFromCurves({Curve{loops[k], {}}});
    } catch (const KernelError&) {
      continue;  // refused, as the checker refuses it
    }
    if (!regions.front().flat()) continue;
    EXPECT_GE(k, 3u) << "a spike the checker refuses was taken exactly";
    ++exact;
    const TopoDS_Shape face = regions.front().shape();
    ASSERT_TRUE(isValid(face)) << "loop " << k;
    EXPECT_NEAR(regionArea(regions.front()), area(face), 1e-6 * std::max(1.0, area(face))) << "loop " << k;
  }
  EXPECT_GT(exact, 300);
}

// A slab that gathers edges is halved until its pieces are within the rule, exactly: holes 15 deep
// leave the stock's lower layer with 100 edges. A slab too small to halve stays whole however many
// edges it gathers.
TEST(SlabTest, AHoledLayerIsHalvedWhereItCanBeAndMeasuresAsBefore) {
  struct Case {
    const char* name;
    TopoDS_Shape stock;
    double volume;
    int columns, rows;
    double pitch, radius;
    bool halved;
  };
  for (const Case& c : std::vector<Case>{{"stock", stock(), 40 * 30 * 20, 8, 6, 5, 1, true},
                                         {"below the shortest side", block(0, 0, -20, 1.8, 1.5, 0),
                                          1.8 * 1.5 * 20, 7, 6, 0.25, 0.05, false}}) {
    SCOPED_TRACE(c.name);
    Solid work(c.stock, Tiling::standard());
    for (int i = 0; i < c.columns; ++i)
      for (int j = 0; j < c.rows; ++j)
        work = work.boolean(Solid(plunge(c.pitch * (i + 0.5), c.pitch * (j + 0.5), c.radius, -25)),
                            BooleanOperation::kSubtraction);
    const double expected = c.volume - c.columns * c.rows * std::numbers::pi * c.radius * c.radius * 15;
    // The holes' layer and the layer above them, that layer in pieces when it could be halved.
    EXPECT_EQ(work.tileCount() > 2, c.halved);
    EXPECT_NEAR(work.volume(), expected, 1e-9 * expected);
    const TopoDS_Shape shape = work.shape();
    EXPECT_TRUE(isValid(shape));
    EXPECT_NEAR(volume(shape), expected, 1e-6 * expected);
  }
}

// A pocket's second level cleared like its first leaves the two layers alike: they are one slab
// again, so a deeper cut meets one layer, not one a level.
TEST(SlabTest, LevelsClearedAlikeAreOneLayer) {
  Solid work(stock(), Tiling::standard());
  for (double z : {-5.0, -10.0, -15.0})
    work = work.boolean(Solid::extruded(regionsFromCurves({{PolylineCurve{{{5, 12}, {35, 12}, {35, 18}, {5, 18}, {5, 12}},
                                                                            {0, 1, 0, 1}, z},
                                                              {}}})
                                            .front(),
                                        20.0, Tiling::standard()),
                        BooleanOperation::kSubtraction);
  const double slot = 30 * 6 + 9 * std::numbers::pi;
  EXPECT_EQ(work.tileCount(), 2);  // the floor and the slotted layer above it
  EXPECT_NEAR(work.volume(), 40 * 30 * 20 - 15 * slot, 1e-9 * 24000);
  EXPECT_NEAR(volume(work.shape()), 40 * 30 * 20 - 15 * slot, 1e-6 * 24000);
}

// The common volume of slabs is worked out in the plane: a slot across the stock's top layer, a box
// half outside it, and a probe that only touches the top.
TEST(SlabTest, InterferenceOfSlabsIsTheirCommonLayer) {
  const Solid work(stock(), Tiling::standard());
  struct Case {
    const char* name;
    TopoDS_Shape probe;
    double common;  // 0: none
  };
  const double pi = std::numbers::pi;
  for (const Case& c : std::vector<Case>{{"slot", slot(5, 15, 35, 15, 3, -5), 5 * (30 * 6 + 9 * pi)},
                                         {"half outside", block(30, 10, -30, 50, 20, -10), 10 * 10 * 10},
                                         {"on the top", block(10, 10, 0, 20, 20, 5), 0}}) {
    SCOPED_TRACE(c.name);
    const std::optional<Solid> common = work.interference(Solid(c.probe, Tiling::standard()));
    if (c.common == 0) {
      EXPECT_FALSE(common);
      continue;
    }
    ASSERT_TRUE(common);
    EXPECT_NEAR(common->volume(), c.common, 1e-9 * c.common);
    EXPECT_NEAR(volume(common->shape()), c.common, 1e-6 * c.common);
  }
}

// The area of the union of discs of radius 5 and convex polygons inside the rectangle [0, w] x
// [0, h], column by column: each column's covered stretches of y merged, the columns summed. An
// independent figure, to 1e-4 mm^2 with 400,000 columns over 50 mm.
double coveredArea(const std::vector<gp_XY>& discs, const std::vector<std::vector<gp_XY>>& polygons, double w,
                   double h) {
  const int columns = 400000;
  const double step = w / columns;
  double total = 0.0;
  for (int k = 0; k < columns; ++k) {
    const double x = (k + 0.5) * step;
    std::vector<std::pair<double, double>> stretches;
    for (const gp_XY& c : discs) {
      const double d = 25.0 - (x - c.X()) * (x - c.X());
      if (d > 0) stretches.emplace_back(c.Y() - std::sqrt(d), c.Y() + std::sqrt(d));
    }
    for (const std::vector<gp_XY>& polygon : polygons) {
      double low = 1e300, high = -1e300;
      for (std::size_t i = 0; i < polygon.size(); ++i) {
        const gp_XY& p = polygon[i];
        const gp_XY& q = polygon[(i + 1) % polygon.size()];
        if ((p.X() - x) * (q.X() - x) > 0 || p.X() == q.X()) continue;
        const double y = p.Y() + (q.Y() - p.Y()) * (x - p.X()) / (q.X() - p.X());
        low = std::min(low, y), high = std::max(high, y);
      }
      if (low < high) stretches.emplace_back(low, high);
    }
    std::sort(stretches.begin(), stretches.end());
    double covered = 0.0, from = 0.0, to = -1.0;
    for (auto [low, high] : stretches) {
      low = std::max(low, 0.0), high = std::min(high, h);
      if (high <= low) continue;
      if (low > to) {
        covered += std::max(0.0, to - from);
        from = low, to = high;
      } else {
        to = std::max(to, high);
      }
    }
    total += (covered + std::max(0.0, to - from)) * step;
  }
  return total;
}

// A zigzag at 45 degrees with a 10 mm flat end mill in a 50 x 40 stock, its first two moves: the
// tool's circle at the first line's start touches the side y = 40, and the second line runs down
// the side x = 50 with the tool's edge on it, its circle there touching that side where the
// line's slot begins. The layer left is two faces that meet at points.
TEST(SlabTest, ToolCirclesTouchingTheSidesLeaveFacesMeetingAtPoints) {
  const PolylineCurve square{{{0, 0}, {50, 0}, {50, 40}, {0, 40}, {0, 0}}, {0, 0, 0, 0}, 0.0};
  Solid work = Solid::extruded(regionsFromCurves({{square, {}}}).front(), 10.0, Tiling::standard());
  const double r = 5 / std::sqrt(2.0);
  const std::vector<gp_XY> discs{{37.9289, 35}, {45, 27.9289}, {45, 20.8579}};
  const std::vector<std::vector<gp_XY>> slots{
      {{37.9289 - r, 35 - r}, {45 - r, 27.9289 - r}, {45 + r, 27.9289 + r}, {37.9289 + r, 35 + r}},
      {{40, 27.9289}, {40, 20.8579}, {50, 20.8579}, {50, 27.9289}}};
  const auto cut = [&](const CurveGeometry& outline) {
    work = work.boolean(Solid::extruded(regionsFromCurves({{outline, {}}}).front(), 10.0, Tiling::standard()),
                        BooleanOperation::kSubtraction);
  };
  const auto polygon = [](std::vector<gp_XY> corners) {
    corners.push_back(corners.front());
    return PolylineCurve{corners, std::vector<double>(corners.size() - 1, 0.0), 2.0};
  };
  cut(CircleCurve{gp_Pnt(discs[0].X(), discs[0].Y(), 2.0), 5.0});
  cut(polygon(slots[0]));
  cut(CircleCurve{gp_Pnt(discs[1].X(), discs[1].Y(), 2.0), 5.0});
  cut(polygon(slots[1]));
  cut(CircleCurve{gp_Pnt(discs[2].X(), discs[2].Y(), 2.0), 5.0});
  const double expected = 50 * 40 * 10 - 8 * coveredArea(discs, slots, 50, 40);
  EXPECT_NEAR(work.volume(), expected, 1e-3);
  const TopoDS_Shape shape = work.shape();
  EXPECT_TRUE(isValid(shape));
  EXPECT_NEAR(volume(shape), work.volume(), 1e-6 * expected);
}

}  // namespace
}  // namespace embedded_cad::kernel

namespace embedded_cad::kernel {
namespace {

// A lathe insert's plate and the cylinder that rounds a corner, between the same levels: united in
// the plane, the square less the corner's quarter square and plus the quarter disc beyond it, as the
// solid Boolean gives it.
TEST(SlabTest, SlabsBetweenTheSameLevelsUniteInThePlane) {
  const Curve square{PolylineCurve{{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}}, {}, 0.0}, {}};
  const Region plate = regionsFromCurves({square}).front();
  const Solid tiled = Solid::extruded(plate, 0.1, Tiling::standard())
                          .boolean(Solid(cylinder(gp_Pnt(4, 4, 0.05), 1, 0.1), Tiling::standard()), BooleanOperation::kUnion);
  const Solid whole = Solid(extrude(plate, 0.1)).boolean(Solid(cylinder(gp_Pnt(4, 4, 0.05), 1, 0.1)), BooleanOperation::kUnion);
  const double area = 16 + std::numbers::pi * 3 / 4;
  EXPECT_NEAR(tiled.volume(), area * 0.1, 1e-12);
  EXPECT_NEAR(whole.volume(), area * 0.1, 1e-9);
  EXPECT_TRUE(tiled.isValid());
  EXPECT_NEAR(volume(tiled.shape()), area * 0.1, 1e-9);
}

}  // namespace
}  // namespace embedded_cad::kernel

#include <BRepAlgoAPI_Cut.hxx>

#include "embedded_cad/kernel/cut_check.h"

namespace embedded_cad::kernel::detail {
namespace {

// A tool box over one corner of a 10 mm cube tile: the check of that tile's cut takes the corner's
// cut and refuses what removes too little or too much, whatever it was asked about before (it keeps
// what the tile held, probe by probe, between the results it checks).
TEST(CutCheckTest, TakesTheRightCutAndRefusesWrongOnesInAnyOrder) {
  const TopoDS_Shape cube = box(gp_Pnt(5, 5, 5), 10, 10, 10);
  const TopoDS_Shape tool = box(gp_Pnt(10, 10, 10), 10, 10, 10);  // (5, 5, 5) to (15, 15, 15)
  const TopoDS_Shape wider = box(gp_Pnt(9.5, 9.5, 9.5), 11, 11, 11);  // from (4, 4, 4)
  const TopoDS_Shape right = BRepAlgoAPI_Cut(cube, tool).Shape();
  const TopoDS_Shape tooMuch = BRepAlgoAPI_Cut(cube, wider).Shape();
  // By hand: the corner is 5 mm a side, the wider tool's 6.
  ASSERT_NEAR(volume(right), 1000 - 125, 1e-6);
  ASSERT_NEAR(volume(tooMuch), 1000 - 216, 1e-6);
  const TilePtr tile = makeTile(cube);
  Bnd_Box where = tile->box;
  where.Enlarge(1.0);
  const CutCheck check(tool, where);

  struct Case {
    const char* name;
    TopoDS_Shape result;
    bool taken;
  };
  const std::vector<Case> cases = {{"the corner cut away", right, true},
                                   {"the tile back whole", cube, false},
                                   {"a millimetre beside the tool cut too", tooMuch, false},
                                   {"nothing left", emptyCompound(), false}};
  for (const bool reversed : {false, true}) {
    const ResultCheck accept = check.of(*tile);  // one for every result, as checkedBoolean asks it
    std::vector<Case> order = cases;
    if (reversed) std::reverse(order.begin(), order.end());
    for (const Case& c : order) {
      SCOPED_TRACE(std::string(c.name) + (reversed ? ", asked in reverse" : ""));
      EXPECT_EQ(accept(c.result), c.taken);
      EXPECT_EQ(accept(c.result), c.taken);  // asked again, the kept answers give the same
    }
  }
}

}  // namespace
}  // namespace embedded_cad::kernel::detail
