// The same milling program with the embedded CAD's solids tiled and kept whole (the host's switch):
// the part measures the same, and what leaves the drawing is one seamless solid either way.

#include <gtest/gtest.h>
#include <unistd.h>

#include <TopExp_Explorer.hxx>
#include <cmath>
#include <filesystem>

#include "cad_fixture.h"

namespace zelmo {
namespace {

using automation::pointVariant;
using automation::Variant;
using testing::CadTest;
using testing::expectBox;
namespace host = embedded_cad::host;

int count(const TopoDS_Shape& shape, TopAbs_ShapeEnum type) {
  int n = 0;
  for (TopExp_Explorer it(shape, type); it.More(); it.Next()) ++n;
  return n;
}

struct Milled {
  double volume = 0;
  std::array<double, 6> box{};
  TopoDS_Shape shape;
};

// Four separate slots in a 40 x 30 x 20 block (top z = 0), each cleared by 32 one-millimetre moves
// of a 6 mm end mill 5 deep, from x = 4 to x = 36 at y = 4, 11, 18 and 25: enough faces for the
// tiles to split.
class TiledProgramTest : public CadTest {
 protected:
  static constexpr double kRemoved = 4 * (32 * 6 + 9 * M_PI) * 5;

  Milled mill(bool tiled) {
    host::setSolidTiles(*application, tiled);
    startAcad();
    call("MakeToolMill", {pointVariant(4, 4, -5), Variant(6.0), Variant(20.0), Variant(0.0)});
    const std::string part = stockBox({0, 0, -20, 40, 30, 0});
    for (double y : {4.0, 11.0, 18.0, 25.0}) {
      for (int i = 0; i < 32; ++i) {
        const double x = 4 + i;
        const Variant a = pointVariant(x, y - 3, 0), b = pointVariant(x + 1, y - 3, 0),
                      c = pointVariant(x + 1, y + 3, 0), d = pointVariant(x, y + 3, 0);
        EXPECT_EQ(call("ToolExtrudeLine", {a, b, c, d, a, Variant(-5.0)}), Variant(int16_t{1}));
        call("MoveTool", {Variant(x + 1), Variant(y), Variant(-5.0)});
      }
    }
    const host::EntityInfo info = entity(part).value();
    return {info.volume.value(), info.bbox.value(), host::entityShape(*document, part)};
  }
};

TEST_F(TiledProgramTest, MeasuresAndExportsAsTheWholeSolid) {
  const Milled whole = mill(false);
  // A fresh drawing for the tiled run, in the same application.
  document = host::addDocument(*application);
  const Milled tiled = mill(true);

  EXPECT_NEAR(whole.volume, 40 * 30 * 20 - kRemoved, 1e-6);
  EXPECT_NEAR(tiled.volume, whole.volume, 1e-9 * whole.volume);
  expectBox(tiled.box, whole.box);
  for (const TopoDS_Shape& shape : {whole.shape, tiled.shape}) {
    EXPECT_EQ(count(shape, TopAbs_SOLID), 1);
    EXPECT_EQ(count(shape, TopAbs_SHELL), 1);
    EXPECT_TRUE(BRepCheck_Analyzer(shape).IsValid());
  }
  // The slack of kernel_tiles_test: the face merger may leave a face or two split.
  EXPECT_LE(count(tiled.shape, TopAbs_FACE), count(whole.shape, TopAbs_FACE) + 2);

  // The STEP file holds one solid of the same volume.
  const std::filesystem::path step = std::filesystem::temp_directory_path() /
                                     ("zelmo_tiles_" + std::to_string(getpid()) + ".step");
  host::exportStep(*document, step);
  const auto reread = host::addDocument(*application);
  const std::vector<std::string> solids = host::addStockStep(*reread, step);
  std::filesystem::remove(step);
  // The tool solid is visible too: the part is the solid of the part's volume.
  int parts = 0;
  for (const std::string& handle : solids) {
    for (const host::EntityInfo& info : host::listEntities(*reread)) {
      if (info.handle == handle &&
          std::abs(info.volume.value() - tiled.volume) < 1e-6 * tiled.volume)
        ++parts;
    }
  }
  EXPECT_EQ(parts, 1);
}

}  // namespace
}  // namespace zelmo
