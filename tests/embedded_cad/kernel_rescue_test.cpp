// The kernel's ways round a Boolean that Open CASCADE gets wrong, and the time budgets of its
// runaway steps. Volumes are worked out by hand.

#include <gtest/gtest.h>

#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <cmath>
#include <numbers>

#include "embedded_cad/kernel/budgets.h"
#include "embedded_cad/kernel/geometry.h"
#include "embedded_cad/kernel/kernel_error.h"
#include "embedded_cad/kernel/slabs.h"
#include "embedded_cad/kernel/support.h"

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

}  // namespace
}  // namespace embedded_cad::kernel
