// The host's comparison of PART with a design: the gouges with the lines whose cuts reach into
// them, and the picture that shows them; volumes, depths and pixels worked out by hand.

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "cad_test_util.h"
#include "embedded_cad/design_comparison.h"
#include "embedded_cad/kernel/exchange.h"

namespace embedded_cad::testing {
namespace {

namespace fs = std::filesystem;
using automation::call;

TopoDS_Shape block(double x0, double y0, double z0, double x1, double y1, double z1) {
  return BRepPrimAPI_MakeBox(gp_Pnt(x0, y0, z0), gp_Pnt(x1, y1, z1)).Shape();
}

// PART is the block 40 x 30 x 10 under Z0; line 7 cuts a 4 x 4 pocket 2 deep at (10, 15), line 8
// another at (30, 15). The design has the first pocket 1 deep and no second one.
class DesignComparisonTest : public CadTest {
 protected:
  DesignComparisonTest() {
    stock = box(point(20, 15, -5), 40, 30, 10);
    call(call(groups, "Add", {Variant("PART")}), "AppendItems", {list({stock})});
    host::recordCuts(*application, cuts);
    for (const auto& [line, x] : {std::pair{7, 10.0}, {8, 30.0}}) {
      cuts->setLine(line);
      call(stock, "Boolean", {Variant(2), box(point(x, 15, -0.5), 4, 4, 3)});
    }
    const fs::path file = fs::temp_directory_path() / ("zelmo-design-" + std::to_string(::getpid()) + ".step");
    kernel::writeStep(file, {{BRepAlgoAPI_Cut(block(0, 0, -10, 40, 30, 0), block(8, 13, -1, 12, 17, 0)).Shape(), {}}});
    design = host::Design::read(file);
    fs::remove(file);
  }

  Variant stock;
  std::shared_ptr<host::CutLog> cuts = std::make_shared<host::CutLog>();
  host::Design design;
};

TEST_F(DesignComparisonTest, EachGougeNamesTheLineThatCutIt) {
  const host::DesignComparison comparison = host::compareWithDesign(*document, design, {}, cuts.get());
  // The second pocket whole (4 x 4 x 2), then the first one's lower millimetre (4 x 4 x 1).
  ASSERT_EQ(comparison.gouges.size(), 2u);
  EXPECT_NEAR(comparison.gougeVolume, 48, kMeasureTolerance);
  const struct {
    double volume, depth;
    host::Box box;
    int line;
  } expected[] = {{32, 2, {28, 13, -2, 32, 17, 0}, 8}, {16, 1, {8, 13, -2, 12, 17, -1}, 7}};
  for (std::size_t i = 0; i < 2; ++i) {
    const host::DeviationPiece& gouge = comparison.gouges[i];
    EXPECT_NEAR(gouge.volume, expected[i].volume, kMeasureTolerance);
    // Flat floors: their corners are sampled, so the depth is exact.
    EXPECT_NEAR(gouge.depth, expected[i].depth, kMeasureTolerance);
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(gouge.box[k], expected[i].box[k], kMeasureTolerance) << k;
    EXPECT_EQ(gouge.lines, std::vector<int>{expected[i].line});
    EXPECT_FALSE(gouge.withinTolerance);
  }
  EXPECT_TRUE(comparison.excesses.empty());
  EXPECT_TRUE(comparison.gouged());
  // A tolerance above both depths keeps both pieces, within it.
  EXPECT_FALSE(host::compareWithDesign(*document, design, {2.5, 0.5}, nullptr).gouged());
}

TEST_F(DesignComparisonTest, ThePictureShowsTheGougesInTheirColourAndTheLegend) {
  const host::DesignComparison comparison = host::compareWithDesign(*document, design, {}, nullptr);
  const kernel::Picture picture = host::deviationPicture(*document, design, comparison, 800, 600);
  // The second pocket's gouge fills it to Z0: its top is lit as a face of normal +Z, by
  // 0.3 + 0.7 x 3 / sqrt(14) (kernel/render.h).
  const double lit = kernel::kAmbient + kernel::kDiffuse * 3 / std::sqrt(14.0);
  const kernel::PixelPosition at = picture.project(gp_Pnt(30, 15, 0));
  const kernel::Rgb top = picture.at(static_cast<int>(at.x), static_cast<int>(at.y));
  EXPECT_NEAR(top.r, host::kGougeColor.r * lit, 1.0);
  EXPECT_NEAR(top.g, host::kGougeColor.g * lit, 1.0);
  EXPECT_NEAR(top.b, host::kGougeColor.b * lit, 1.0);
  // The legend's swatches, one line of 22 pixels apart from 12 in from the corner.
  const kernel::Rgb swatches[] = {host::kGougeColor, host::kExcessColor, host::kWithinColor};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(picture.at(19, 19 + 22 * i), swatches[i]) << i;
}

}  // namespace
}  // namespace embedded_cad::testing
