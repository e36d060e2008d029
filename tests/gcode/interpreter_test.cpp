// The real RS274/NGC interpreter through Interpretation: commands with their program lines, a
// rejected program as PROGRAM:LINE, tool table places, units, arcs, and awkward paths.

#include "gcode/interpreter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gcode_test_util.h"
#include "gcode/machine_state.h"

namespace {

using namespace gcode;
using gcode_test::ScratchDir;

// Runs short programs, written to a scratch folder as text, through the interpreter and compares
// the outcome with figures worked out by hand. One parsed tool table serves both halves of such a
// test: the run reads it for the interpreter, and a tracker reads it again while the recorded
// commands are replayed into moves and tool changes. Failures are told apart by exception type: a
// rejected program, a failed interpreter process, an unreadable program path and a bad tool table
// each have their own. The last tests need no interpreter and check only what the parser makes of
// tool table text.
ToolTable table(const std::string& text) { return parseToolTable(text, "tools.tbl"); }

// Pass the table the run was given, since the tracker is built afresh from it. The moves are
// copied out in replay order, so a caller may pass a temporary run.
std::vector<Move> movesOf(const Interpretation& run, const ToolTable& tools,
                          std::vector<ToolChange>* changes = nullptr) {
  MachineTracker tracker(tools);
  std::vector<Move> moves;
  run.replay([&](const CanonLine& line) {
    // A command that yields no event is skipped, so the result can be much shorter than the
    // command count.
    if (auto event = tracker.apply(line)) {
      if (auto* move = std::get_if<Move>(&*event)) moves.push_back(*move);
      if (auto* change = std::get_if<ToolChange>(&*event); change && changes)
        changes->push_back(*change);
    }
    return true;
  });
  return moves;
}

TEST(Interpreter, NamesEachMoveByItsProgramLineAndTheToolByItsNumber) {
  ScratchDir dir;
  // The program's own N words are out of order and repeated: the host's line numbers replace them.
  const auto program = dir.write("slot.ngc",
                                 "G21 G17 G90\n"
                                 "N50 T7 M6\n"
                                 "N10 G0 X0 Y0 Z5\n"
                                 "\n"
                                 "N10 G1 Z-2 F100\n"
                                 "G1 X20\n"
                                 "G2 X30 Y10 I0 J10\n"
                                 "M2\n");
  // T7 sits in P5 so that number and pocket differ: a mix-up would report tool 5 below.
  const ToolTable tools = table("T3 P1 D4\nT7 P5 D6 ;six corner=1\n");
  long long streamed = 0;
  const Interpretation run = Interpretation::run(program, tools, {}, [&](const CanonLine&) {
    ++streamed;
    return true;
  });
  EXPECT_TRUE(run.complete());
  EXPECT_EQ(streamed, run.commands());
  EXPECT_EQ(run.programLines(), 8);

  std::vector<ToolChange> changes;
  const std::vector<Move> moves = movesOf(run, tools, &changes);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].tool, 7);
  EXPECT_EQ(changes[0].line, 2);
  ASSERT_EQ(moves.size(), 4u);
  EXPECT_EQ(moves[0].kind, MoveKind::Rapid);
  EXPECT_EQ(moves[0].line, 3);
  EXPECT_EQ(moves[1].line, 5);
  EXPECT_EQ(moves[1].to, (Vec3{0, 0, -2}));
  EXPECT_EQ(moves[2].line, 6);
  EXPECT_EQ(moves[3].kind, MoveKind::Arc);
  EXPECT_EQ(moves[3].line, 7);
  // G2 from (20, 0) about (20, 10) to (30, 10): clockwise, three quarters of a turn.
  EXPECT_NEAR(moves[3].arc.sweep, -1.5 * std::acos(-1.0), 1e-9);
  EXPECT_NEAR(moves[3].arc.startRadius, 10, 1e-9);
  // The centre is the start (20, 0) plus I0 J10, and its Z is the depth of -2 at which the arc is
  // cut.
  EXPECT_EQ(moves[3].arc.centre, (Vec3{20, 10, -2}));
}

TEST(Interpreter, ReadsInchProgramsAndOffsetsIntoMillimetres) {
  ScratchDir dir;
  const auto program =
      dir.write("inch.ngc", "G20\nG10 L2 P1 X1\nG54\nG0 X1 Y0.5 Z0.1\nG92 Z0\nG1 Z-0.1 F10\nM2\n");
  const ToolTable tools = table("T1 P1 D6\n");
  const std::vector<Move> moves = movesOf(Interpretation::run(program, tools, {}), tools);
  // Only G0 and G1 give moves; setting offsets with G10 and G92 gives none.
  ASSERT_EQ(moves.size(), 2u);
  // Expected positions include the G54 offset: (1 + 1) x 25.4 = 50.8.
  EXPECT_NEAR(moves[0].to.x, 50.8, 1e-9);  // 1 in of offset + 1 in
  EXPECT_NEAR(moves[0].to.y, 12.7, 1e-9);
  EXPECT_NEAR(moves[0].to.z, 2.54, 1e-9);
  EXPECT_NEAR(moves[1].to.z, 2.54 - 2.54, 1e-9);  // G92 Z0 at 0.1 in, then down 0.1 in
}

TEST(Interpreter, TakesTheToolSizesOfTheTableInMillimetres) {
  // Cutter compensation uses the radius the interpreter read: a D6 (mm) table must give a 3 mm
  // offset.
  ScratchDir dir;
  // M6 must come before G41, which has no D word and so takes the size of the loaded tool. G41
  // keeps the cutter left of the path, which for a cut towards +X is +Y.
  const auto program =
      dir.write("comp.ngc", "G21\nT1 M6\nG0 X-10 Y0 Z0\nG41 G1 X0 Y0 F100\nG1 X20\nG40\nM2\n");
  const ToolTable tools = table("T1 P1 D6\n");
  const std::vector<Move> moves = movesOf(Interpretation::run(program, tools, {}), tools);
  // Guards the index below; moves[2] is the cut to X20, after the rapid and the lead-in.
  ASSERT_GE(moves.size(), 3u);
  EXPECT_NEAR(moves[2].to.y, 3, 1e-3);
}

TEST(Interpreter, RejectsABadProgramWithItsLine) {
  ScratchDir dir;
  struct Case {
    std::string program;
    // 0 means that no line is expected, and the line checks are then skipped.
    int line;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"G21\nG1 X20 Q\nM2\n", 2, "No characters found in reading real value"},
      {"G21\nG0 X1\n", 0, "File ended with no percent sign or program end"},
      {"G21\nT9 M6\nM2\n", 2, "tool 9 not found"},
  };
  const ToolTable tools = table("T1 P1 D6\n");
  for (const Case& c : cases) {
    const auto program = dir.write("bad.ngc", c.program);
    try {
      Interpretation::run(program, tools, {});
      // Reached only if nothing was thrown. It records the failure without leaving the loop, so
      // the remaining cases still run.
      ADD_FAILURE() << c.program << " was accepted";
    } catch (const InterpreterError& e) {
      EXPECT_NE(e.message().find(c.message), std::string::npos) << e.what();
      if (c.line > 0) {
        EXPECT_EQ(e.line(), c.line) << e.what();
        // rfind from position 0 can match only at the start, so this asks whether the text begins
        // with the path, the line and a blank, as in "bad.ngc:2: ".
        EXPECT_EQ(
            std::string(e.what()).rfind(program.string() + ":" + std::to_string(c.line) + ": ", 0),
            0u)
            << e.what();
      }
    }
  }
}

TEST(Interpreter, RunsAProgramInAFolderWithBlanksAndShellCharacters) {
  ScratchDir dir;
  const auto program = dir.write("a dir; $(touch x) 'q'/my prog.ngc", "G21\nG0 X1\nM2\n");
  const ToolTable tools = table("T1 P1 D6\n");
  const std::vector<Move> moves = movesOf(Interpretation::run(program, tools, {}), tools);
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].to, (Vec3{1, 0, 0}));
  // A shell expanding $(touch x) in the program's folder would leave a file x there.
  EXPECT_FALSE(std::filesystem::exists(program.parent_path() / "x"));
}

TEST(Interpreter, FailsCleanlyWhenTheInterpreterHangsDiesOrIsMissing) {
  ScratchDir dir;
  const auto program = dir.write("p.ngc", "G21\nM2\n");
  const ToolTable tools = table("T1 P1 D6\n");
  InterpreterSettings settings;
  settings.executable = GCODE_TEST_CHILD;
  // Bounds the "hang" mode, which would otherwise hold up the test.
  settings.timeLimit = std::chrono::milliseconds(300);
  for (const char* mode : {"hang", "abort", "garbled"}) {
    ::setenv("ZELMO_TEST_CHILD_MODE", mode, 1);
    // EXPECT_THROW carries on after a failure, so the variable is still unset after the loop.
    EXPECT_THROW(Interpretation::run(program, tools, settings), InterpreterFailure) << mode;
  }
  ::unsetenv("ZELMO_TEST_CHILD_MODE");
  settings.executable = "/no/such/rs274";
  EXPECT_THROW(Interpretation::run(program, tools, settings), InterpreterFailure);
  // A missing program and a folder in its place are faults of the path, not of the interpreter,
  // hence the other exception type.
  EXPECT_THROW(Interpretation::run(dir.path() / "missing.ngc", tools, {}), ProgramFileError);
  EXPECT_THROW(Interpretation::run(dir.path(), tools, {}), ProgramFileError);
}

TEST(ToolTables, ReadTheCommentKeysAndRefuseWhatDoesNotRead) {
  const ToolTable tools =
      table("; header\nT1 P1 D6.0 Z0 ;flat length=25\nt2 p2 d10 ;ball corner=5\n");
  // The header comment makes no entry, and lower-case words read like capitals.
  ASSERT_EQ(tools.tools.size(), 2u);
  EXPECT_EQ(tools.find(1)->cuttingLength, 25.0);
  EXPECT_EQ(tools.find(2)->cornerRadius, 5.0);
  EXPECT_EQ(tools.atSlot(2)->number, 2);
  // Each text breaks one rule: for instance a corner of 4 exceeds the radius of 3 of a D6, and T1
  // may not appear twice.
  for (const char* bad :
       {"T1 D0\n", "T1 D6 ;corner=4\n", "T1 D6\nT1 D4\n", "D6\n", "T1 D6 K3\n", "T1 Dx\n", "T1 D6 ;corner=2 length=2\n"})
    EXPECT_THROW(table(bad), ToolTableError) << bad;
}

TEST(ToolTables, ReadInsertDesignationsAsIsoWritesThem) {
  // The size digits are the edge length in whole mm of an inch-series inscribed circle (a round
  // insert's diameter), the last two the nose radius in tenths; keys override the designation.
  struct Case {
    const char* comment;
    char shape;
    double inscribed, nose;
  };
  const std::vector<Case> cases = {
      {"insert=DNMG150608", 'D', 12.7, 0.8},        // 15.50 mm edges
      {"insert=DNMG110404", 'D', 9.525, 0.4},       // 11.63
      {"insert=CNMG120408-PM", 'C', 12.7, 0.8},     // 12.90, a chip breaker after it
      {"insert=vnmg160404", 'V', 9.525, 0.4},       // 16.61
      {"insert=TNMG220408", 'T', 12.7, 0.8},        // 21.997, written 22
      {"insert=TNMG160412", 'T', 9.525, 1.2},       // 16.50
      {"insert=SNMG090308", 'S', 9.525, 0.8},
      {"insert=RCMT10T3M0", 'R', 10, 5},
      {"insert=DNMG150608 nose=0.4", 'D', 12.7, 0.4},
      {"shape=S ic=10 nose=1", 'S', 10, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    // D1.6 would mean a radius of 0.8, yet rows expecting 0.4 or 1.2 must pass: the nose radius
    // comes from the comment. Q2 marks the entry as a lathe tool.
    const ToolTable tools = table(std::string("T1 P1 D1.6 Q2 ;") + c.comment + "\n");
    const std::optional<Insert>& insert = tools.find(1)->insert;
    // Stops here if there is no insert, as reading an empty optional is undefined.
    ASSERT_TRUE(insert);
    EXPECT_EQ(insert->shape, c.shape);
    EXPECT_NEAR(insert->inscribed, c.inscribed, 1e-12);
    EXPECT_NEAR(insert->noseRadius, c.nose, 1e-12);
  }
  // Without I and J a right hand holder leads at 93 degrees to a cut towards -Z; with them the
  // edges are theirs.
  const Insert right = *table("T1 P1 D1 Q2 ;insert=DNMG150608\n").find(1)->insert;
  // 180 - 93 = 87, and the back edge lies the 55 degrees of a D insert below it: 87 - 55 = 32.
  EXPECT_NEAR(right.frontAngle, 87, 1e-9);
  EXPECT_NEAR(right.backAngle, 32, 1e-9);
  const Insert given = *table("T1 P1 D1 Q3 I275 J330 ;insert=DNMG150608\n").find(1)->insert;
  EXPECT_NEAR(given.frontAngle, 275, 1e-9);
  EXPECT_NEAR(given.backAngle, 330, 1e-9);
  // A milling tool's other keys are its own text; a lathe tool's are refused.
  EXPECT_NO_THROW(table("T1 P1 D6 ;coolant=on\n"));
  // I80 J20 is refused although both angles read: they are 60 degrees apart, while a D insert has
  // a 55 degree corner.
  for (const char* bad : {"T1 D1 Q2 ;insert=DNMG150608 coolant=on\n", "T1 D1 Q2 ;insert=DNMG15\n",
                          "T1 D1 Q2 ;shape=D nose=0.4\n", "T1 D1 Q2 ;insert=DNMG150608 side=left\n",
                          "T1 D1 Q2 I80 J20 ;insert=DNMG150608\n", "T1 D1 Q2 ;shape=D ic=12.7 nose=-1\n"})
    EXPECT_THROW(table(bad), ToolTableError) << bad;
}

}  // namespace
