// Programs nobody here wrote: sample programs that linuxcnc-uspace installs, read where the package
// puts them, cut by `zelmo gcode` to the end with valid solids. Their removed volume must agree
// within 1 % with an estimate of the test's own from the interpreter's moves: a height map of the
// stock top under a flat tool for milling, the area the round insert sweeps, revolved, for turning.

#include <gtest/gtest.h>

#include <BRepCheck_Analyzer.hxx>
#include <STEPControl_Reader.hxx>
#include <TopExp_Explorer.hxx>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "cli/json.h"
#include "gcode/child_process.h"
#include "gcode/interpreter.h"
#include "gcode/machine_state.h"
#include "gcode/move_planning.h"
#include "gcode_test_util.h"
#include "height_map.h"

namespace {

using gcode::Vec3;
using gcode_test::feedPieces;
using gcode_test::heightMapRemoved;
using gcode_test::kHeightMapTolerance;
using gcode_test::revolvedRemoved;
using gcode_test::ScratchDir;

const std::filesystem::path kSamples = "/usr/share/linuxcnc/ncfiles";

struct Cut {
  int exitCode = -1;
  std::string err;
  cli::Json report;
};

Cut cutSample(const ScratchDir& dir, const std::string& program, const std::string& table,
              const std::vector<std::string>& stock) {
  dir.write("t.tbl", table);
  gcode::ChildCommand command;
  command.executable = ZELMO_EXE;
  command.arguments = {"gcode",       (kSamples / program).string(),
                       "--tools",     "t.tbl",
                       "--report",    "r.json",
                       "--step-part", "part.step",
                       "--quiet"};
  command.arguments.insert(command.arguments.end(), stock.begin(), stock.end());
  command.workingDirectory = dir.path();
  command.timeLimit = std::chrono::minutes(9);
  Cut cut;
  const gcode::ChildResult result = gcode::runChild(command, [](std::string_view) { return true; });
  cut.exitCode = result.end == gcode::ChildResult::End::Exited ? result.exitCode : -1;
  cut.err = result.standardError;
  if (cut.exitCode == 0) cut.report = cli::parseJson(gcode_test::readFile(dir.path() / "r.json"));
  return cut;
}

void expectValidSolids(const std::filesystem::path& step) {
  STEPControl_Reader reader;
  ASSERT_EQ(reader.ReadFile(step.c_str()), IFSelect_RetDone);
  reader.TransferRoots();
  int solids = 0;
  for (TopExp_Explorer e(reader.OneShape(), TopAbs_SOLID); e.More(); e.Next()) {
    ++solids;
    EXPECT_TRUE(BRepCheck_Analyzer(e.Current()).IsValid()) << "solid " << solids;
  }
  EXPECT_GT(solids, 0);
}

struct MillingSample {
  const char* program;
  double diameter;
  std::array<double, 6> box;
};

TEST(SamplePrograms, MillingProgramsAgreeWithAHeightMap) {
  const std::vector<MillingSample> samples = {
      {"hole-circle.ngc",
       6,
       {-50, -50, -20, 50, 50, 0}},  // six holes drilled on a circle, G81 in inches
      {"polar.ngc",
       3,
       {-80, -80, -20, 140, 100, 0}},  // 25 holes by polar coordinates, G81 relative
      // A mill program in inches with cutter compensation along a path in XY, then in XZ (G18); the
      // stock's top above every feed, so the moves in XZ cut too.
      {"comp.ngc", 3, {-30, -10, -5, 10, 50, 45}},
  };
  for (const MillingSample& sample : samples) {
    SCOPED_TRACE(sample.program);
    ScratchDir dir;
    const std::string table = "T1 P1 D" + std::to_string(sample.diameter) + "\n";
    const auto& b = sample.box;
    const std::string stock = std::to_string(b[0]) + "," + std::to_string(b[1]) + "," +
                              std::to_string(b[2]) + "," + std::to_string(b[3]) + "," +
                              std::to_string(b[4]) + "," + std::to_string(b[5]);
    const Cut cut = cutSample(dir, sample.program, table, {"--stock", "box", stock});
    ASSERT_EQ(cut.exitCode, 0) << cut.err;
    EXPECT_EQ(cut.report.find("summary")->find("failed")->asNumber(), 0);
    expectValidSolids(dir.path() / "part.step");
    const double removed = cut.report.find("summary")->find("removed_volume")->asNumber();
    const double estimate =
        heightMapRemoved(feedPieces(kSamples / sample.program, gcode::parseToolTable(table, "t")),
                         sample.diameter / 2, sample.box, 0.05);
    EXPECT_GT(estimate, 0);
    EXPECT_NEAR(removed, estimate, kHeightMapTolerance * estimate);
  }
}

TEST(SamplePrograms, DrilledSamplesOnTheAutoStockWarnOfNoRapid) {
  // Both go to Z0 by rapids and drill with G81 from R 0.1" above it: every rapid stays at or above
  // Z0, the auto stock's top when the holes go below it, so none removes material.
  for (const char* program : {"polar.ngc", "hole-circle.ngc"}) {
    SCOPED_TRACE(program);
    ScratchDir dir;
    const Cut cut = cutSample(dir, program, "T1 P1 D6\n", {"--stock", "auto"});
    ASSERT_EQ(cut.exitCode, 0) << cut.err;
    EXPECT_EQ(cut.report.find("summary")->find("failed")->asNumber(), 0);
    for (const cli::Json& w : cut.report.find("warnings")->items())
      EXPECT_NE(w.find("kind")->asString(), "rapid_into_stock") << w.find("line")->asNumber();
  }
}

TEST(SamplePrograms, DaisyTurnsAInStepsAndReportsHowFarTheyMayStray) {
  // daisy.ngc plays a tune on X, Y, Z and A in inches: its feeds turn A by up to some 7 degrees as
  // the tool moves a few millimetres, here in steps of at most 5 degrees. The block reaches
  // hypot(5, 5) from the A axis, less than the tool (its top 17 above its tip), so that is the
  // radius of the bound 2 r sin(step / 2), at the largest step the moves' turns come to.
  ScratchDir dir;
  const std::string table = "T1 P1 D3\n";
  const Cut cut = cutSample(dir, "daisy.ngc", table,
                            {"--stock", "box", "-10,-5,-5,10,5,2", "--rotary-step", "5"});
  ASSERT_EQ(cut.exitCode, 0) << cut.err;
  EXPECT_EQ(cut.report.find("summary")->find("failed")->asNumber(), 0);
  expectValidSolids(dir.path() / "part.step");
  long long turning = 0, steps = 0;
  double largest = 0;
  for (const gcode::Move& move :
       gcode_test::interpretedMoves(kSamples / "daisy.ngc", gcode::parseToolTable(table, "t"))) {
    const double turn = std::abs(move.aTo - move.aFrom);
    if (move.kind == gcode::MoveKind::Rapid || turn == 0) continue;
    const double count = std::ceil(turn / 5);
    ++turning;
    steps += static_cast<long long>(count);
    largest = std::max(largest, turn / count);
  }
  EXPECT_GT(turning, 40);
  const cli::Json& stepping = *cut.report.find("summary")->find("rotary_steps");
  EXPECT_EQ(stepping.find("moves")->asNumber(), turning);
  EXPECT_EQ(stepping.find("steps")->asNumber(), steps);
  EXPECT_NEAR(stepping.find("largest_step_degrees")->asNumber(), largest, 1e-12);
  EXPECT_NEAR(stepping.find("largest_radius_mm")->asNumber(), std::hypot(5.0, 5.0), 1e-12);
  EXPECT_NEAR(stepping.find("bound_mm")->asNumber(),
              2 * std::hypot(5.0, 5.0) * std::sin(largest / 2 * std::numbers::pi / 180), 1e-12);
}

TEST(SamplePrograms, TheTurnedPawnAgreesWithItsSweptProfileRevolved) {
  // A round insert of radius 1.2 on a bar of radius 12.4 over the program's Z range: the passes
  // step in by 1.39 at most, so the insert reaches every pass's material.
  ScratchDir dir;
  const std::string table = "T1 P1 D2.4 ;round insert\n";
  const Cut cut = cutSample(dir, "lathe_pawn.ngc", table, {"--stock", "cylinder", "-38,1.3,12.4"});
  ASSERT_EQ(cut.exitCode, 0) << cut.err;
  EXPECT_EQ(cut.report.find("summary")->find("failed")->asNumber(), 0);
  expectValidSolids(dir.path() / "part.step");
  const double removed = cut.report.find("summary")->find("removed_volume")->asNumber();
  const double estimate =
      revolvedRemoved(feedPieces(kSamples / "lathe_pawn.ngc", gcode::parseToolTable(table, "t")),
                      1.2, -38, 1.3, 12.4, 0.01);
  EXPECT_GT(estimate, 0);
  EXPECT_NEAR(removed, estimate, 0.01 * estimate);
}

}  // namespace
