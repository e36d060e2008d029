// `zelmo gcode --design` end to end: a pocket program against a design made here with Open CASCADE
// (not with the command's own CAD), written to STEP; gouges and excesses worked out by hand.

#include <gtest/gtest.h>

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRep_Builder.hxx>
#include <STEPControl_Writer.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Solid.hxx>
#include <gp_Ax2.hxx>
#include <gp_Pln.hxx>
#include <chrono>
#include <fstream>
#include <functional>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "cli/json.h"
#include "gcode/child_process.h"
#include "gcode_test_util.h"

namespace {

using gcode_test::ScratchDir;
constexpr double kPi = std::numbers::pi;

// The plate: 40 x 30 x 10 with its top at Z0; the pocket a 20 x 12 rectangle from (10, 9), its
// corners rounded by the tool's radius 3, 2 deep. Its area is 240 - (4 - pi) 9.
constexpr double kPocketArea = 240 - (4 - kPi) * 9;

TopoDS_Shape box(double x0, double y0, double z0, double x1, double y1, double z1) {
  return BRepPrimAPI_MakeBox(gp_Pnt(x0, y0, z0), gp_Pnt(x1, y1, z1)).Shape();
}

// A rectangle with corners rounded by r, from z0 to z1.
TopoDS_Shape roundedPrism(double x0, double y0, double x1, double y1, double r, double z0, double z1) {
  TopoDS_Shape shape = BRepAlgoAPI_Fuse(box(x0 + r, y0, z0, x1 - r, y1, z1), box(x0, y0 + r, z0, x1, y1 - r, z1)).Shape();
  for (const auto& [x, y] : {std::pair{x0 + r, y0 + r}, {x1 - r, y0 + r}, {x1 - r, y1 - r}, {x0 + r, y1 - r}})
    shape = BRepAlgoAPI_Fuse(shape, BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(x, y, z0), gp::DZ()), r, z1 - z0).Shape()).Shape();
  return shape;
}

TopoDS_Shape pocketedPlate() {
  return BRepAlgoAPI_Cut(box(0, 0, -10, 40, 30, 0), roundedPrism(10, 9, 30, 21, 3, -2, 0)).Shape();
}

void writeStep(const TopoDS_Shape& shape, const std::filesystem::path& file) {
  STEPControl_Writer writer;
  ASSERT_EQ(writer.Transfer(shape, STEPControl_AsIs), IFSelect_RetDone);
  ASSERT_EQ(writer.Write(file.c_str()), IFSelect_RetDone);
}

struct Outcome {
  int exitCode = -1;
  std::string err;
  cli::Json report;
};

Outcome zelmo(const ScratchDir& dir, const std::vector<std::string>& args) {
  gcode::ChildCommand command;
  command.executable = ZELMO_EXE;
  command.arguments = args;
  command.workingDirectory = dir.path();
  command.timeLimit = std::chrono::minutes(5) * ZELMO_TIME_LIMIT_SCALE;
  Outcome run;
  std::filesystem::remove(dir.path() / "r.json");
  const gcode::ChildResult result = gcode::runChild(command, [](std::string_view) { return true; });
  run.exitCode = result.end == gcode::ChildResult::End::Exited ? result.exitCode : -1;
  run.err = result.standardError;
  if (std::filesystem::exists(dir.path() / "r.json"))
    run.report = cli::parseJson(gcode_test::readFile(dir.path() / "r.json"));
  return run;
}

// The program against design.step in `dir` on the plate as stock.
Outcome compare(const ScratchDir& dir, const std::string& program, const std::vector<std::string>& more = {}) {
  dir.write("p.ngc", program);
  dir.write("t.tbl", "T1 P1 D6.0 Z0 ;\n");
  std::vector<std::string> args = {"gcode", "p.ngc", "--tools", "t.tbl", "--stock", "box", "0,0,-10,40,30,0",
                                   "--design", "design.step", "--report", "r.json", "--quiet"};
  args.insert(args.end(), more.begin(), more.end());
  return zelmo(dir, args);
}

// The tool's centre round the rectangle x0..x1, y0..y1 at `z` from its first corner, one line a
// side: with the tool's radius 3 and the rectangle at most 6 high it clears the rounded rectangle
// 3 wider on every side.
std::string loop(double x0, double y0, double x1, double y1) {
  std::ostringstream text;
  text << "G1 X" << x1 << "\nG1 Y" << y1 << "\nG1 X" << x0 << "\nG1 Y" << y0 << "\n";
  return text.str();
}

const std::string kStart = "T1 M6\nG0 X13 Y12 Z5\nG1 Z-2 F100\n";  // lines 1 to 3
const std::string kEnd = "G0 Z5\nM2\n";

struct Expected {
  const char* name;
  std::string program;
  int exitCode;
  double gougeVolume;
  std::vector<double> gougeDepths;       // of the pieces beyond tolerance
  std::vector<std::vector<int>> lines;   // of those pieces
  double excessVolume;
  std::vector<double> excessDepths;      // of the pieces beyond tolerance
};

void PrintTo(const Expected& c, std::ostream* os) { *os << c.name; }

class DesignComparison : public testing::TestWithParam<Expected> {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir;
    writeStep(pocketedPlate(), dir_->path() / "design.step");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static ScratchDir* dir_;
};
ScratchDir* DesignComparison::dir_ = nullptr;

// The pieces beyond tolerance, with their depths and lines; every piece within tolerance is no
// deeper than the tolerance.
void checkPieces(const cli::Json& pieces, double tolerance, const std::vector<double>& depths,
                 const std::vector<std::vector<int>>* lines) {
  std::vector<const cli::Json*> beyond;
  for (const cli::Json& piece : pieces.items()) {
    const double depth = piece.find("depth")->asNumber();
    if (piece.find("within_tolerance")->asBool()) EXPECT_LE(depth, tolerance);
    else beyond.push_back(&piece);
  }
  ASSERT_EQ(beyond.size(), depths.size());
  for (std::size_t i = 0; i < beyond.size(); ++i) {
    const double depth = beyond[i]->find("depth")->asNumber();
    const double bound = beyond[i]->find("depth_bound")->asNumber();
    // Sampled: never above the true depth, and at most the bound below it.
    EXPECT_LE(depth, depths[i] + 1e-6);
    EXPECT_GE(depth + bound, depths[i] - 1e-6);
    if (lines) {
      std::vector<int> found;
      for (const cli::Json& line : beyond[i]->find("lines")->items()) found.push_back(static_cast<int>(line.asNumber()));
      EXPECT_EQ(found, (*lines)[i]);
    }
  }
}

TEST_P(DesignComparison, FindsTheGougesAndExcessesWorkedOutByHand) {
  const Expected& c = GetParam();
  const Outcome run = compare(*dir_, c.program);
  ASSERT_EQ(run.exitCode, c.exitCode) << run.err;
  const cli::Json* design = run.report.find("design");
  ASSERT_NE(design, nullptr) << run.err;
  EXPECT_NEAR(design->find("gouge_volume")->asNumber(), c.gougeVolume, 1e-6 * 12000);
  EXPECT_NEAR(design->find("excess_volume")->asNumber(), c.excessVolume, 1e-6 * 12000);
  checkPieces(*design->find("gouges"), 0.01, c.gougeDepths, &c.lines);
  checkPieces(*design->find("excesses"), 0.5, c.excessDepths, nullptr);
  EXPECT_EQ(design->find("verdict")->asString(), c.exitCode == 4 ? "gouge" : "ok");
}

INSTANTIATE_TEST_SUITE_P(
    PocketProgram, DesignComparison,
    testing::Values(
        // The rounded pocket exactly: whatever the Booleans leave is a sliver within tolerance.
        Expected{"ItsOwnDesign", kStart + loop(13, 12, 27, 18) + kEnd, 0, 0, {}, {}, 0, {}},
        // Line 4 plunges 0.5 further and line 5 cuts the first side there: a slot of 14 with the
        // tool's ends, 0.5 deep.
        Expected{"OneMoveTooDeep",
                 kStart + "G1 Z-2.5\nG1 X27\nG1 Z-2\nG1 Y18\nG1 X13\nG1 Y12\n" + kEnd, 4,
                 (14 * 6 + 9 * kPi) * 0.5, {0.5}, {{4, 5}}, 0, {}},
        // Only the roughing loop, 1 inside the finished one: a band of 240 - 18 x 10 round the
        // walls, 2 high; deepest at the corners, whose arcs lie sqrt(2) apart.
        Expected{"FinishingPassLeftOut", kStart.substr(0, kStart.find("G0")) + "G0 X14 Y13 Z5\nG1 Z-2 F100\n" +
                                             loop(14, 13, 26, 17) + kEnd,
                 0, 0, {}, {}, (240 - 18 * 10) * 2, {std::sqrt(2.0)}}),
    [](const testing::TestParamInfo<Expected>& info) { return std::string(info.param.name); });

// The viewer page holds the pieces over the finished part, each mesh where its solid is, and no
// snapshot of the workpiece shows them.
TEST_F(DesignComparison, TheViewerPageShowsThePiecesOverTheFinishedPart) {
  const Outcome run = compare(*dir_, kStart + "G1 Z-2.5\nG1 X27\nG1 Z-2\nG1 Y18\nG1 X13\nG1 Y12\n" + kEnd,
                              {"--html", "page.html"});
  ASSERT_EQ(run.exitCode, 4) << run.err;
  const std::string html = gcode_test::readFile(dir_->path() / "page.html");
  const std::string open = "<script id=\"zelmo-data\" type=\"application/json\">";
  const std::size_t from = html.find(open) + open.size();
  const cli::Json data = cli::parseJson(html.substr(from, html.find("</script>", from) - from));
  const cli::Json* design = data.find("design");
  ASSERT_TRUE(design && design->isObject());
  EXPECT_EQ(design->find("verdict")->asString(), "gouge");
  const cli::Json* deep = nullptr;
  for (const cli::Json& piece : design->find("pieces")->items())
    if (piece.find("kind")->asString() == "gouge" && !piece.find("within_tolerance")->asBool()) deep = &piece;
  ASSERT_NE(deep, nullptr);
  EXPECT_NEAR(deep->find("volume")->asNumber(), (14 * 6 + 9 * kPi) * 0.5, 1e-5);
  EXPECT_EQ(deep->find("lines")->items().size(), 2u);
  // The slot from (13, 12) to (27, 12) with the tool's radius 3, from Z-2.5 to Z-2.
  const std::vector<double> box = {10, 9, -2.5, 30, 15, -2};
  const cli::Json::Items& meshBox = deep->find("mesh")->find("box")->items();
  ASSERT_EQ(meshBox.size(), 6u);
  // Within the mesh's chordal deflection, 1/2000 of the run's box diagonal (about 0.03 here).
  for (std::size_t k = 0; k < 6; ++k) EXPECT_NEAR(meshBox[k].asNumber(), box[k], 0.03) << k;
  // The last frame is the part alone (the tool is drawn apart from the frames).
  EXPECT_EQ(data.find("frames")->items().back().find("solids")->items().size(), 1u);
}

// --- a CAM-like program ------------------------------------------------------------------------------

// A 120 x 80 x 15 plate with 3 x 2 pockets of 24 x 16, corners rounded 3, 4 deep; each cleared at
// Z-2 and Z-4 from a centre line out by loops 2.5 apart, the last the finishing loop.
struct PocketedPlate {
  static constexpr double kWidth = 24, kHeight = 16, kDepth = 4;
  static std::vector<std::pair<double, double>> corners() {
    std::vector<std::pair<double, double>> list;
    for (double x : {12.0, 48.0, 84.0})
      for (double y : {16.0, 48.0}) list.push_back({x, y});
    return list;
  }
  static TopoDS_Shape design() {
    TopoDS_Shape plate = box(0, 0, -15, 120, 80, 0);
    for (const auto& [x, y] : corners())
      plate = BRepAlgoAPI_Cut(plate, roundedPrism(x, y, x + kWidth, y + kHeight, 3, -kDepth, 0)).Shape();
    return plate;
  }
  static std::string program() {
    std::ostringstream text;
    text << "T1 M6\n";
    for (const auto& [x, y] : corners()) {
      // The tool's centre stays 3 inside the pocket: a rectangle 18 x 10.
      const double x0 = x + 3, y0 = y + 3, x1 = x + kWidth - 3, y1 = y + kHeight - 3, yc = (y0 + y1) / 2;
      text << "G0 X" << x0 + 5 << " Y" << yc << " Z5\n";
      for (double z : {-2.0, -kDepth}) {
        text << "G1 X" << x0 + 5 << " Y" << yc << " F600\nG1 Z" << z << "\nG1 X" << x1 - 5 << "\n";
        for (double inset : {2.5, 0.0}) {
          text << "G1 X" << x0 + inset << " Y" << y0 + inset << "\n";
          text << loop(x0 + inset, y0 + inset, x1 - inset, y1 - inset);
        }
      }
      text << "G0 Z5\n";
    }
    return text.str() + "M2\n";
  }
};

TEST(DesignComparisonOfACamProgram, APocketedPlateMatchesItsDesign) {
  ScratchDir dir;
  writeStep(PocketedPlate::design(), dir.path() / "plate.step");
  dir.write("p.ngc", PocketedPlate::program());
  dir.write("t.tbl", "T1 P1 D6.0 Z0 ;\n");
  const Outcome run = zelmo(dir, {"gcode", "p.ngc", "--tools", "t.tbl", "--stock", "box", "0,0,-15,120,80,0",
                                  "--design", "plate.step", "--report", "r.json", "--quiet"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const cli::Json& design = *run.report.find("design");
  EXPECT_NEAR(design.find("gouge_volume")->asNumber(), 0, 1e-5);
  EXPECT_NEAR(design.find("excess_volume")->asNumber(), 0, 1e-5);
  EXPECT_EQ(design.find("verdict")->asString(), "ok");
  // The pockets removed: six rounded rectangles 4 deep.
  EXPECT_NEAR(run.report.find("summary")->find("removed_volume")->asNumber(),
              6 * (PocketedPlate::kWidth * PocketedPlate::kHeight - (4 - kPi) * 9) * PocketedPlate::kDepth, 1e-5);
  // What the comparison costs is measured in bench/design_bench.cpp.
  EXPECT_GE(design.find("seconds")->asNumber(), 0.0);
}

// --- a call script ---------------------------------------------------------------------------------

// `zelmo run` names the script's lines: a slot from (10, 30) to (90, 30) with a 6 mm tool, its round
// ends too, cut by line 5 `depth` deep into a 100 x 60 x 20 block; the design's slot is 5 deep.
std::string slotScript(const std::string& depth) {
  return "@stock box 0, 0, -20, 100, 60, 0\nStartAcad\nMakeToolMill [10.0, 30.0, -5.0], 6.0, 20.0, 0.0\n# the slot\n"
         "ToolExtrudeLine [10.0, 27.0, 0.0], [90.0, 27.0, 0.0], [90.0, 33.0, 0.0], [10.0, 33.0, 0.0], [10.0, 27.0, 0.0], " +
         depth + "\nMoveTool 90.0, 30.0, -5.0\n";
}

TEST(DesignComparisonOfAScript, NamesTheLineOfTheCutTooDeep) {
  ScratchDir dir;
  TopoDS_Shape slot = box(10, 27, -5, 90, 33, 0);
  for (double x : {10.0, 90.0})
    slot = BRepAlgoAPI_Fuse(slot, BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(x, 30, -5), gp::DZ()), 3, 5).Shape()).Shape();
  writeStep(BRepAlgoAPI_Cut(box(0, 0, -20, 100, 60, 0), slot).Shape(), dir.path() / "design.step");
  struct Case {
    const char* depth;
    int exitCode;
    double gouge;  // the slot's floor (80 x 6 and the ends' circle) the further depth below the design's
    std::vector<double> depths;
    std::vector<std::vector<int>> lines;
  };
  for (const Case& c : {Case{"-5.0", 0, 0, {}, {}}, Case{"-5.5", 4, (80 * 6 + 9 * kPi) * 0.5, {0.5}, {{5}}}}) {
    SCOPED_TRACE(c.depth);
    dir.write("slot.zelmo", slotScript(c.depth));
    const Outcome run = zelmo(dir, {"run", "slot.zelmo", "--design", "design.step", "--report", "r.json", "--quiet"});
    ASSERT_EQ(run.exitCode, c.exitCode) << run.err;
    const cli::Json& design = *run.report.find("design");
    EXPECT_NEAR(design.find("gouge_volume")->asNumber(), c.gouge, 1e-5);
    EXPECT_NEAR(design.find("excess_volume")->asNumber(), 0, 1e-5);
    checkPieces(*design.find("gouges"), 0.01, c.depths, &c.lines);
  }
}

// --- where the design and the stock are -------------------------------------------------------------

class DesignPlacement : public DesignComparison {};

TEST_F(DesignPlacement, StockAroundTheDesignIsItsBoxGrown) {
  const std::string program = kStart + loop(13, 12, 27, 18) + kEnd;
  dir_->write("p.ngc", program);
  dir_->write("t.tbl", "T1 P1 D6.0 Z0 ;\n");
  const Outcome run = zelmo(*dir_, {"gcode", "p.ngc", "--tools", "t.tbl", "--stock", "part+1", "design.step",
                                    "--report", "r.json", "--quiet"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // 42 x 32 x 12; the pocket's tool reaches through the top, so the excess is the 1 mm skin less
  // the pocket's rectangle through the skin on top.
  EXPECT_NEAR(run.report.find("summary")->find("stock_volume")->asNumber(), 42 * 32 * 12, 1e-6);
  EXPECT_NEAR(run.report.find("design")->find("excess_volume")->asNumber(), 42 * 32 * 12 - 12000 - kPocketArea, 1e-5);
  EXPECT_NEAR(run.report.find("design")->find("gouge_volume")->asNumber(), 0, 1e-5);
}

TEST_F(DesignPlacement, ADesignApartFromTheStockIsRefusedNamingBothBoxes) {
  const Outcome run = compare(*dir_, kStart + loop(13, 12, 27, 18) + kEnd, {"--design-at", "100,0,0"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(run.report.isNull());
  EXPECT_NE(run.err.find("[100, 0, -10] to [140, 30, 0]"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("[0, 0, -10] to [40, 30, 0]"), std::string::npos) << run.err;
}

TEST_F(DesignPlacement, AProgramWithoutAFeedHasNoStockToCompareWith) {
  dir_->write("p.ngc", "G21 G90\nG0 X10 Y10 Z5\nM2\n");
  const Outcome run = zelmo(*dir_, {"gcode", "p.ngc", "--design", "design.step", "--report", "r.json", "--quiet"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(run.report.isNull());
  EXPECT_NE(run.err.find("p.ngc: no stock to compare with the design: name one with --stock"), std::string::npos)
      << run.err;
}

TEST_F(DesignPlacement, NoOutputMayOverwriteTheDesign) {
  const Outcome run = compare(*dir_, kStart + loop(13, 12, 27, 18) + kEnd, {"--step-part", "./design.step"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find("would overwrite the design"), std::string::npos) << run.err;
  EXPECT_TRUE(std::filesystem::exists(dir_->path() / "design.step"));
}

TEST_F(DesignPlacement, AFarLargerDesignWarnsAndItsExcessStaysExact) {
  // A slab far wider than the stock, up to Z-1: the part above it is excess, the pocket aside.
  ScratchDir own;
  writeStep(box(-200, -200, -10, 200, 200, -1), own.path() / "design.step");
  const Outcome run = compare(own, kStart + loop(13, 12, 27, 18) + kEnd);
  ASSERT_EQ(run.exitCode, 4) << run.err;  // the slab outside the stock is gouge
  EXPECT_NEAR(run.report.find("design")->find("excess_volume")->asNumber(), 40 * 30 * 1 - kPocketArea, 1e-5);
  bool warned = false;
  for (const cli::Json& warning : run.report.find("warnings")->items())
    warned = warned || warning.find("kind")->asString() == "design_larger_than_stock";
  EXPECT_TRUE(warned) << run.err;
}

// --- designs that cannot be used --------------------------------------------------------------------

// A box's faces without its top, made into a solid: an open shell.
TopoDS_Shape openBox() {
  BRep_Builder builder;
  TopoDS_Shell shell;
  builder.MakeShell(shell);
  const TopoDS_Shape whole = box(0, 0, -10, 40, 30, 0);
  int faces = 0;
  for (TopExp_Explorer it(whole, TopAbs_FACE); it.More(); it.Next())
    if (++faces != 6) builder.Add(shell, it.Current());
  TopoDS_Solid solid;
  builder.MakeSolid(solid);
  builder.Add(solid, shell);
  return solid;
}

struct BadDesign {
  const char* name;
  std::function<void(const std::filesystem::path&)> make;
  const char* message;
};

void PrintTo(const BadDesign& c, std::ostream* os) { *os << c.name; }

class BadDesigns : public testing::TestWithParam<BadDesign> {};

TEST_P(BadDesigns, AreRefusedBeforeTheRun) {
  ScratchDir dir;
  GetParam().make(dir.path() / "design.step");
  const Outcome run = compare(dir, kStart + loop(13, 12, 27, 18) + kEnd);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(run.report.isNull());
  EXPECT_EQ(run.err.find("zelmo: the design design.step: "), 0u) << run.err;
  EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadDesigns,
    testing::Values(
        BadDesign{"Missing", [](const std::filesystem::path&) {}, "no such file"},
        BadDesign{"NotStep", [](const std::filesystem::path& f) { std::ofstream(f) << "solid box\nendsolid\n"; }, "Cannot read STEP file"},
        BadDesign{"NoSolid",
                  [](const std::filesystem::path& f) {
                    writeStep(BRepBuilderAPI_MakeFace(gp_Pln(gp::XOY()), 0, 10, 0, 10).Shape(), f);
                  },
                  "no solid"},
        // Written as the faces it has: no solid comes back.
        BadDesign{"OpenShell", [](const std::filesystem::path& f) { writeStep(openBox(), f); }, "holds no solid"}),
    [](const testing::TestParamInfo<BadDesign>& info) { return std::string(info.param.name); });

}  // namespace
