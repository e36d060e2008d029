// The pieces of a difference between a part and its design, with their depths from the design's
// surface: volumes and depths worked out by hand, every piece a valid solid.

#include <gtest/gtest.h>

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <gp_Ax2.hxx>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "embedded_cad/kernel/deviation.h"

namespace {

using embedded_cad::kernel::deviationPieces;

TopoDS_Shape box(double x0, double y0, double z0, double x1, double y1, double z1) {
  return BRepPrimAPI_MakeBox(gp_Pnt(x0, y0, z0), gp_Pnt(x1, y1, z1)).Shape();
}

// The design: a block 20 x 10 x 10 from the origin.
TopoDS_Shape design() { return box(0, 0, 0, 20, 10, 10); }

struct Piece {
  double volume;
  double depth;
};

struct DeviationCase {
  const char* name;
  std::function<TopoDS_Shape()> part;
  std::vector<Piece> gouges;    // largest first
  std::vector<Piece> excesses;  // largest first
};

void PrintTo(const DeviationCase& c, std::ostream* os) { *os << c.name; }

class DifferencePieces : public testing::TestWithParam<DeviationCase> {};

void expectPieces(const std::vector<embedded_cad::kernel::DeviationPiece>& found, const std::vector<Piece>& expected) {
  ASSERT_EQ(found.size(), expected.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    SCOPED_TRACE("piece " + std::to_string(i + 1));
    EXPECT_TRUE(BRepCheck_Analyzer(found[i].solid).IsValid());
    EXPECT_NEAR(found[i].volume, expected[i].volume, 1e-6 * expected[i].volume);
    // A sample never lies deeper than the piece reaches, and the bound covers what lies between.
    EXPECT_LE(found[i].depth, expected[i].depth + 1e-6);
    EXPECT_GE(found[i].depth + found[i].depthBound, expected[i].depth - 1e-6);
    EXPECT_LT(found[i].depthBound, 0.5);
  }
}

TEST_P(DifferencePieces, HaveTheVolumesAndDepthsWorkedOutByHand) {
  const embedded_cad::kernel::Deviation found = deviationPieces(design(), GetParam().part());
  {
    SCOPED_TRACE("gouges");
    expectPieces(found.gouges, GetParam().gouges);
  }
  SCOPED_TRACE("excesses");
  expectPieces(found.excesses, GetParam().excesses);
}

constexpr double kPi = std::numbers::pi;

INSTANTIATE_TEST_SUITE_P(
    Block, DifferencePieces,
    testing::Values(
        DeviationCase{"Itself", [] { return design(); }, {}, {}},
        // A groove of radius 2 along the top: half a cylinder, deepest along its bottom line (inside
        // its curved face, where no vertex lies), 2 below the top and more than 2 from the ends.
        DeviationCase{"Groove",
                      [] {
                        return BRepAlgoAPI_Cut(design(), BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 5, 10), gp::DX()), 2, 20).Shape())
                            .Shape();
                      },
                      {{2 * kPi * 20, 2}},
                      {}},
        // Two pockets from the top, 4 x 4 x 2 and 8 x 6 x 1: two pieces, the larger first.
        DeviationCase{"TwoPockets",
                      [] {
                        const TopoDS_Shape once = BRepAlgoAPI_Cut(design(), box(2, 2, 8, 6, 6, 10)).Shape();
                        return BRepAlgoAPI_Cut(once, box(10, 2, 9, 18, 8, 10)).Shape();
                      },
                      {{48, 1}, {32, 2}},
                      {}},
        // A 3 x 3 x 3 bump on top, and a 2 mm cube 10 away from the block's end: the cube's far
        // side lies 12 from the design.
        DeviationCase{"BumpAndStrayCube",
                      [] {
                        const TopoDS_Shape bumped = BRepAlgoAPI_Fuse(design(), box(5, 2, 10, 8, 5, 13)).Shape();
                        return BRepAlgoAPI_Fuse(bumped, box(30, 0, 0, 32, 2, 2)).Shape();
                      },
                      {},
                      {{27, 3}, {8, 12}}}),
    [](const testing::TestParamInfo<DeviationCase>& info) { return std::string(info.param.name); });

}  // namespace
