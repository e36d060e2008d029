// The programs the adaptive-clearing benchmark runs (bench/adaptive_program.h), read back through
// the interpreter: the main one must be what the benchmark claims (short cuts, hundreds of rapids,
// the tool inside the pocket, its move lines where the benchmark looks for them), and small ones
// cut by `zelmo gcode` must remove what a height map of the same moves removes, with no rapid
// into the stock.

#include "bench/adaptive_program.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "cli/json.h"
#include "gcode/child_process.h"
#include "gcode/tool_table.h"
#include "gcode_test_util.h"
#include "height_map.h"

namespace {

using gcode_test::ScratchDir;

TEST(AdaptiveProgram, TheMainProgramIsShortCutsAndHundredsOfRapidsInsideThePocket) {
  const bench::AdaptiveSettings settings;  // the benchmark's main case
  const bench::AdaptiveProgram program = bench::adaptiveClearing(settings);
  ScratchDir dir;
  const auto file = dir.write("a.ngc", program.text);
  const std::vector<gcode::Move> moves = gcode_test::interpretedMoves(
      file, gcode::parseToolTable(bench::adaptiveToolTable(settings), "t"));

  ASSERT_EQ(moves.size(), static_cast<std::size_t>(settings.moves));
  int rapids = 0, cuts = 0;
  double longest = 0;
  const double r = settings.toolDiameter / 2;
  const auto& pocket = settings.pocket;
  for (std::size_t i = 0; i < moves.size(); ++i) {
    const gcode::Move& m = moves[i];
    SCOPED_TRACE("line " + std::to_string(m.line));
    // The benchmark's windows are bounded by these lines.
    EXPECT_EQ(m.line, program.moveLines[i]);
    const double length = std::hypot(m.to.x - m.from.x, m.to.y - m.from.y);
    if (m.kind == gcode::MoveKind::Rapid) {
      ++rapids;
    } else if (length > 0) {
      ++cuts;
      longest = std::max(longest, length);
    }
    // Below the top the tool keeps inside the pocket's walls.
    if (std::min(m.from.z, m.to.z) < settings.stock[5]) {
      EXPECT_GE(std::min(m.from.x, m.to.x), pocket[0] + r - 1e-9);
      EXPECT_LE(std::max(m.from.x, m.to.x), pocket[2] - r + 1e-9);
      EXPECT_GE(std::min(m.from.y, m.to.y), pocket[1] + r - 1e-9);
      EXPECT_LE(std::max(m.from.y, m.to.y), pocket[3] - r + 1e-9);
      EXPECT_GE(std::min(m.from.z, m.to.z), settings.depths.back() - 1e-9);
    }
  }
  EXPECT_GE(cuts, 10000);
  EXPECT_GE(rapids, 300);
  EXPECT_LE(longest, 1.0);
}

// The zigzag's volume worked out by hand: its rows y = 13, 16.333, 19.667, 23 from x = 13 to 27,
// linked at x = 27, 13, 27, clear R = [13, 27] x [13, 23] grown by the tool radius 3, except beside
// the three row ends with no link, where only the two end discs cover the 3 x d strip: each such
// gap keeps 3 d - (9 pi / 2 - L / 2) uncut, L = 18 acos(d / 6) - d sqrt(36 - d^2) / 2 the lens of
// two radius-3 discs d apart. The rows lie closer than 6, so nothing between them is left. Three
// levels, down to z = -9.
double zigzagByHand() {
  auto gap = [](double d) {
    const double lens = 18 * std::acos(d / 6) - d / 2 * std::sqrt(36 - d * d);
    return 3 * d - (9 * std::numbers::pi / 2 - lens / 2);
  };
  const double area =
      14 * 10 + 2 * 3 * (14 + 10) + 9 * std::numbers::pi - 2 * gap(3.333) - gap(3.334);
  return 9 * area;
}

// The adaptive clearing's bracket by hand. Round loops would clear, to z = -6, the discs of radius
// 5 (loop and tool radius) about the centres: two stadiums of a 10 mm centre line, 6 apart (the
// passes at y = 15 and 21), overlapping in a 10 x 4 band and, at each end, in half the lens
// L = 50 acos(0.6) - 24 of two such discs. The loops are 16-gons, whose sides fall
// 2 - 2 cos(pi / 16) < 0.04 inside their circle, and stand 0.8 apart, leaving scallops
// 3 - sqrt(9 - 0.16) < 0.03 deep between them: along the union's outline, under 72 mm, at most
// 0.06 is left standing.
struct Bracket {
  double low, high;
};
Bracket adaptiveByHand() {
  const double lens = 50 * std::acos(0.6) - 24;
  const double high = 6 * (2 * (10 * 10 + 25 * std::numbers::pi) - 10 * 4 - lens);
  return {high - 6 * 72 * 0.06, high};
}

struct SmallCase {
  const char* name;
  bench::AdaptiveProgram (*generate)(const bench::AdaptiveSettings&);
  Bracket byHand;
};

TEST(AdaptiveProgram, SmallProgramsRemoveWhatAHeightMapOfTheirMovesRemoves) {
  // A 20 x 16 pocket in a 40 x 36 x 10 block, cleared whole: the adaptive clearing at both levels
  // in two passes each (about 1,000 moves, with every kind of link the large program has), the
  // zigzag at three.
  bench::AdaptiveSettings settings;
  settings.moves = 100000;
  settings.stock = {0, 0, -10, 40, 36, 0};
  settings.pocket = {10, 10, 30, 26};
  settings.step = 0.8;
  settings.segmentsPerLoop = 16;
  const double zigzag = zigzagByHand();
  for (const SmallCase& c :
       {SmallCase{"adaptive clearing", bench::adaptiveClearing, adaptiveByHand()},
        SmallCase{"straight zigzag",
                  bench::straightZigzag,
                  {zigzag * (1 - 1e-6), zigzag * (1 + 1e-6)}}}) {
    SCOPED_TRACE(c.name);
    const bench::AdaptiveProgram program = c.generate(settings);
    ScratchDir dir;
    const auto file = dir.write("p.ngc", program.text);
    const std::string table = bench::adaptiveToolTable(settings);
    dir.write("t.tbl", table);
    std::string stock;
    for (double v : settings.stock) stock += (stock.empty() ? "" : ",") + std::to_string(v);
    gcode::ChildCommand command;
    command.executable = ZELMO_EXE;
    command.arguments = {"gcode", "p.ngc", "--tools",  "t.tbl",  "--stock",
                         "box",   stock,   "--report", "r.json", "--quiet"};
    command.workingDirectory = dir.path();
    command.timeLimit = std::chrono::minutes(5);
    const gcode::ChildResult result =
        gcode::runChild(command, [](std::string_view) { return true; });
    ASSERT_EQ(result.end, gcode::ChildResult::End::Exited);
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    const cli::Json report = cli::parseJson(gcode_test::readFile(dir.path() / "r.json"));
    EXPECT_EQ(report.find("summary")->find("failed")->asNumber(), 0);
    // A rapid into the stock, or a cut deeper than the tool, would show here.
    EXPECT_TRUE(report.find("warnings")->items().empty());

    const double removed = report.find("summary")->find("removed_volume")->asNumber();
    const double estimate = gcode_test::heightMapRemoved(
        gcode_test::feedPieces(file, gcode::parseToolTable(table, "t")), settings.toolDiameter / 2,
        settings.stock, 0.05);
    EXPECT_NEAR(removed, estimate, gcode_test::kHeightMapTolerance * estimate);
    EXPECT_GE(removed, c.byHand.low);
    EXPECT_LE(removed, c.byHand.high);
  }
}

}  // namespace
