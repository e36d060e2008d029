// The translator against a recording CallTarget: which component calls each kind of move makes
// with each kind of tool, their key arguments worked out by hand, the host's work between them,
// and a failing call stopping the move.

#include "gcode/translator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using automation::Variant;
using namespace gcode;

constexpr double kPi = std::numbers::pi;

// A variant as the expectations write it: numbers to six significant digits, arrays in brackets.
std::string text(const Variant& value) {
  if (value.isArray()) {
    std::string items;
    for (const Variant& item : value.array().elements()) items += (items.empty() ? "" : " ") + text(item);
    return "(" + items + ")";
  }
  if (value.type() == automation::VarType::Double) {
    const double v = value.toDouble() == 0 ? 0.0 : value.toDouble();  // no "-0"
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6g", v);
    return buffer;
  }
  return value.toString();
}

// Records every call and host request as a line of text; fails the calls of one member.
class RecordingTarget : public CallTarget {
 public:
  std::vector<std::string> record;
  std::string failing;         // calls of this member fail (the run stops)
  bool rapidHits = false;      // what meetsStock answers
  bool rapidCheckFails = false;

  bool call(int, std::string_view op, std::vector<Variant> args, Variant* result) override {
    std::string line(op);
    for (const Variant& arg : args) line += " " + text(arg);
    const bool ok = op != failing;
    record.push_back(ok ? line : line + " -> failed");
    if (result && ok) *result = Variant(std::string("solid"));
    return ok;
  }
  bool keepTool(int, const Variant& tool) override { return note("[keep " + text(tool) + "]"); }
  bool beginMove(int) override { return note("[begin]"); }
  bool cut(int, const ToolCut& c) override {
    std::string line = std::string("[cut ") + (c.arc ? "arc " : "line ") + text(number(c.diameter)) + " " +
                       text(number(c.cornerRadius)) + " " + text(number(c.length)) + " " + text(point(c.from)) +
                       " " + text(point(c.to));
    if (c.arc) line += " about " + text(point(c.centre)) + " by " + text(number(c.sweep));
    line += std::string(c.afterCut ? " after-cut" : "") + (c.topClear ? " top-clear" : "") + "]";
    const bool ok = failing != "cut";
    record.push_back(ok ? line : line + " -> failed");
    return ok;
  }
  bool cleanUp(int) override { return note("[clean up]"); }
  std::optional<bool> meetsStock(int, const std::vector<Vec3>& outline, const Vec3& centre, double radius,
                                 double bottom, double height) override {
    note("[rapid check " + (outline.empty() ? "cylinder " + text(point(centre)) + " r" + text(number(radius))
                                            : "slot of " + std::to_string(outline.size()) + " points") +
         " from " + text(number(bottom)) + " up " + text(number(height)) + "]");
    if (rapidCheckFails) return std::nullopt;
    return rapidHits;
  }
  bool makeRotaryGroup(int) override { return note("[ROTARYA]"); }

 private:
  bool note(const std::string& what) {
    record.push_back(what);
    return true;
  }
};

Move feed(const Vec3& from, const Vec3& to, MoveKind kind = MoveKind::Feed) {
  Move m;
  m.kind = kind;
  m.line = 5;
  m.from = from;
  m.to = to;
  return m;
}

Move rapid(const Vec3& from, const Vec3& to) { return feed(from, to, MoveKind::Rapid); }

// A horizontal arc about `centre` (in the start's plane) turning `sweep` radians counterclockwise
// seen from above (negative: clockwise).
Move arc(const Vec3& from, const Vec3& to, const Vec3& centre, double sweep) {
  Move m = feed(from, to, MoveKind::Arc);
  m.arc.centre = centre;
  m.arc.normal = {0, 0, 1};
  m.arc.sweep = sweep;
  m.arc.startRadius = distance(from, centre);
  m.arc.endRadius = distance(to, centre);
  return m;
}

Move turned(Move m, double aFrom, double aTo) {
  m.aFrom = aFrom;
  m.aTo = aTo;
  return m;
}

ToolChange change(int tool) { return {4, tool, true}; }

Stock box(std::array<double, 6> corners) {
  Stock stock;
  stock.box = corners;
  return stock;
}

Stock bar(double x0, double x1, double radius) {
  Stock stock;
  stock.kind = Stock::Kind::Cylinder;
  stock.x0 = x0, stock.x1 = x1, stock.radius = radius;
  stock.box = {x0, -radius, -radius, x1, radius, radius};
  return stock;
}

struct Case {
  const char* name;
  std::string table;
  std::vector<MachineEvent> events;
  std::vector<std::string> expected;
  std::vector<std::string> warnings = {};  // "LINE kind"
  bool lathe = false;
  Stock stock = box({0, 0, -10, 40, 30, 0});  // 10 deep: a tool without a length is 20 long
  double tolerance = 0.01;
  // A move turning A: its steps and how far they may stray (RotaryStepping).
  std::optional<std::pair<long long, double>> stepping = std::nullopt;
};

std::vector<std::string> warningsOf(const Translator& translator) {
  std::vector<std::string> seen;
  for (const Warning& w : translator.warnings()) seen.push_back(std::to_string(w.line) + " " + w.kind);
  return seen;
}

TEST(Translator, MakesTheCallsOfEachMoveForEachTool) {
  const char* flat6 = "T1 P1 D6\n";
  const char* mill6 = "MakeToolMill (0 0 0) 6 20 0";
  // Moves turning A: a 6 mm tool 20 long, its tip 2 deep, reaches hypot(3, 18) from the X axis;
  // the box's corners reach hypot(30, 10). The steps may stray by the chord a step's turn moves a
  // point at the smaller of the two, 2 r sin(step / 2), and by the chord tolerance on an arc.
  const double toolReach = std::hypot(3.0, 18.0), boxReach = std::hypot(30.0, 10.0);
  auto chordOf = [](double degrees, double radius) { return 2 * radius * std::sin(degrees / 2 * kPi / 180); };
  // A quarter turn of radius 10 about (30, 30) starts 1e-4 rad early (at 38 and 42 that is 8 um
  // below Y 30); sweep x 0.01745 is the turn in radians.
  const std::string quarter =
      "ToolRevolveArc (30 30 -1) (38 29.9992 -1) (42 29.9988 -1) (42 29.9988 19) (38 29.9992 19) 90.0227 "
      "(30 40 -1) 4";
  const std::vector<Case> cases = {
      {"flat tool, feed at one height: the slot outline, counterclockwise",
       flat6,
       {change(1), feed({0, 0, -2}, {10, 0, -2})},
       {mill6, "[keep solid]", "[begin]",
        "ToolExtrudeLine (0 -3 -2) (10 -3 -2) (10 3 -2) (0 3 -2) (0 -3 -2) -2", "MoveTool 10 0 -2",
        "[clean up]"}},
      {"flat tool, plunge and retract",
       flat6,
       {change(1), feed({5, 5, 5}, {5, 5, -2}), feed({5, 5, -2}, {5, 5, 5})},
       {mill6, "[keep solid]", "[begin]", "drill_path 5 5 -2 20 3", "MoveTool 5 5 -2", "[clean up]", "[begin]",
        "MoveTool 5 5 5", "[clean up]"}},
      {"flat tool, a ramp: one sweep, its top clear of the stock",
       flat6,
       {change(1), feed({0, 0, 0}, {10, 0, -0.1})},
       {mill6, "[keep solid]", "[begin]", "[cut line 6 0 20 (0 0 0) (10 0 -0.1) top-clear]", "MoveTool 10 0 -0.1",
        "[clean up]"}},
      {"ball end mill: sweeps along XY, on from where the last one ended; a plunge; a ramp",
       "T1 P1 D6 ;corner=3\n",
       {change(1), feed({10, 0, -2}, {0, 0, -2}), feed({0, 0, -2}, {0, 10, -2}), feed({5, 5, 0}, {5, 5, -3}),
        feed({5, 5, -3}, {9, 5, -4})},
       {"MakeToolMill (0 0 0) 6 20 3", "[keep solid]", "[begin]", "[cut line 6 3 20 (10 0 -2) (0 0 -2) top-clear]",
        "MoveTool 0 0 -2", "[clean up]", "[begin]", "[cut line 6 3 20 (0 0 -2) (0 10 -2) after-cut top-clear]",
        "MoveTool 0 10 -2", "[clean up]", "[begin]", "[cut line 6 3 20 (5 5 0) (5 5 -3) top-clear]",
        "MoveTool 5 5 -3", "[clean up]", "[begin]", "[cut line 6 3 20 (5 5 -3) (9 5 -4) after-cut top-clear]",
        "MoveTool 9 5 -4", "[clean up]"}},
      {"a corner tool clear of the stock cuts nothing: above its top, beside it, an arc beside it",
       "T1 P1 D6 ;corner=3\n",
       {change(1), feed({0, 0, 1}, {10, 0, 0}), feed({50, 5, -2}, {60, 5, -2}),
        arc({50, 5, -2}, {60, 5, -2}, {55, 5, -2}, kPi)},
       {"MakeToolMill (0 0 0) 6 20 3", "[keep solid]", "[begin]", "MoveTool 10 0 0", "[clean up]", "[begin]",
        "MoveTool 60 5 -2", "[clean up]", "[begin]", "MoveTool 60 5 -2", "[clean up]"}},
      {"bull nose: a ramp in horizontal steps of 0.05 at their lower ends; a tool 2 long is not clear of the top",
       "T1 P1 D6 ;corner=1 length=2\n",
       {change(1), feed({0, 0, -2}, {10, 0, -2.1})},
       {"MakeToolMill (0 0 0) 6 2 1", "[keep solid]", "[begin]", "[cut line 6 1 2 (0 0 -2.05) (5 0 -2.05)]",
        "[cut line 6 1 2 (5 0 -2.1) (10 0 -2.1)]", "MoveTool 10 0 -2.1", "[clean up]"},
       {"5 tool_shorter_than_cut"}},
      {"corner tools: an arc is one sweep, a flat tool after one is not after its cut",
       "T1 P1 D6 ;corner=1\nT2 P2 D4\n",
       {change(1), arc({40, 30, -1}, {30, 40, -1}, {30, 30, -1}, kPi / 2),
        arc({30, 40, -1}, {30, 40, -1}, {30, 30, -1}, -2 * kPi), change(2), feed({30, 40, -1}, {30, 45, -1})},
       {"MakeToolMill (0 0 0) 6 20 1", "[keep solid]", "[begin]",
        "[cut arc 6 1 20 (40 30 -1) (30 40 -1) about (30 30 -1) by 1.5708]", "MoveTool 30 40 -1", "[clean up]",
        "[begin]", "[cut arc 6 1 20 (30 40 -1) (30 40 -1) about (30 30 -1) by -6.28319 after-cut]",
        "MoveTool 30 40 -1", "[clean up]", "MakeToolMill (30 40 -1) 4 20 0", "[keep solid]", "[begin]",
        "ToolExtrudeLine (32 40 -1) (32 45 -1) (28 45 -1) (28 40 -1) (32 40 -1) -1", "MoveTool 30 45 -1",
        "[clean up]"}},
      {"full circle: the full-circle case, then the tool is moved",
       "T1 P1 D4\n",
       {change(1), arc({20, 10, -2}, {20, 10, -2}, {20, 15, -2}, -2 * kPi)},
       {"MakeToolMill (0 0 0) 4 20 0", "[keep solid]", "[begin]",
        "ToolRevolveArc (20 15 -2) (20 15 -2) (20 15 -2) (20 15 -2) (20 15 -2) 0 (20 10 -2) 4", "MoveTool 20 10 -2",
        "[clean up]"}},
      {"quarter arc at the end of the program: its end disc is drilled",
       "T1 P1 D4\n",
       {change(1), arc({40, 30, -1}, {30, 40, -1}, {30, 30, -1}, kPi / 2)},
       {"MakeToolMill (0 0 0) 4 20 0", "[keep solid]", "[begin]", quarter, "[clean up]", "[begin]",
        "drill_path 30 40 -1 20 2", "[clean up]"}},
      {"quarter arc followed by a cut from its end: no end disc",
       "T1 P1 D4\n",
       {change(1), arc({40, 30, -1}, {30, 40, -1}, {30, 30, -1}, kPi / 2), feed({30, 40, -1}, {20, 40, -1})},
       {"MakeToolMill (0 0 0) 4 20 0", "[keep solid]", "[begin]", quarter, "[clean up]", "[begin]",
        "ToolExtrudeLine (30 42 -1) (20 42 -1) (20 38 -1) (30 38 -1) (30 42 -1) -1", "MoveTool 20 40 -1",
        "[clean up]"}},
      {"quarter arc after a ramp that ended at its start: the revolution starts there",
       "T1 P1 D4\n",
       {change(1), feed({40, 20, 0}, {40, 30, -1}), arc({40, 30, -1}, {30, 40, -1}, {30, 30, -1}, kPi / 2)},
       {"MakeToolMill (0 0 0) 4 20 0", "[keep solid]", "[begin]", "[cut line 4 0 20 (40 20 0) (40 30 -1) top-clear]",
        "MoveTool 40 30 -1", "[clean up]", "[begin]",
        "ToolRevolveArc (30 30 -1) (38 30 -1) (42 30 -1) (42 30 19) (38 30 19) 90.017 (30 40 -1) 4", "[clean up]",
        "[begin]", "drill_path 30 40 -1 20 2", "[clean up]"}},
      {"rapids: checked only below the stock top, a hit is a warning",
       flat6,
       {change(1), rapid({10, 15, 5}, {30, 15, 5}), rapid({30, 15, 5}, {30, 15, -1}),
        rapid({30, 15, -1}, {10, 15, -1})},
       {mill6, "[keep solid]", "[begin]", "MoveTool 30 15 5", "[clean up]", "[begin]",
        "[rapid check cylinder (30 15 -1) r3 from -1 up 26]", "MoveTool 30 15 -1", "[clean up]", "[begin]",
        "[rapid check slot of 5 points from -1 up 20]", "MoveTool 10 15 -1", "[clean up]"},
       {"5 rapid_into_stock", "5 rapid_into_stock"}},
      {"A axis: group ROTARYA once, then each change of A in degrees (the tool beyond the box's reach)",
       flat6,
       {change(1), turned(rapid({0, 0, 40}, {0, 0, 40}), 0, 90), turned(rapid({0, 0, 40}, {0, 0, 40}), 90, 135)},
       {mill6, "[keep solid]", "[begin]", "[ROTARYA]", "RotateAxis 1 90", "MoveTool 0 0 40", "[clean up]",
        "[begin]", "RotateAxis 1 45", "MoveTool 0 0 40", "[clean up]"}},
      {.name = "a feed along X turning A by 2.5 degrees: three steps of a turn and a slot",
       .table = flat6,
       .events = {change(1), turned(feed({10, 0, -2}, {13, 0, -2}), 0, 2.5)},
       .expected = {mill6, "[keep solid]", "[begin]", "[ROTARYA]", "RotateAxis 1 0.833333",
                    "ToolExtrudeLine (10 -3 -2) (11 -3 -2) (11 3 -2) (10 3 -2) (10 -3 -2) -2", "RotateAxis 1 0.833333",
                    "ToolExtrudeLine (11 -3 -2) (12 -3 -2) (12 3 -2) (11 3 -2) (11 -3 -2) -2", "RotateAxis 1 0.833333",
                    "ToolExtrudeLine (12 -3 -2) (13 -3 -2) (13 3 -2) (12 3 -2) (12 -3 -2) -2", "MoveTool 13 0 -2",
                    "[clean up]"},
       .stepping = {{3, chordOf(2.5 / 3, toolReach)}}},
      {.name = "A turning under a tool standing in the part: its body is cut after each step",
       .table = flat6,
       .events = {change(1), turned(feed({10, 0, -2}, {10, 0, -2}), 0, -2)},
       .expected = {mill6, "[keep solid]", "[begin]", "[ROTARYA]", "RotateAxis 1 -1", "drill_path 10 0 -2 20 3",
                    "RotateAxis 1 -1", "drill_path 10 0 -2 20 3", "MoveTool 10 0 -2", "[clean up]"},
       .stepping = {{2, chordOf(1, toolReach)}}},
      // A chord tolerance of 1 asks for two chords of the quarter of radius 10; three degrees of A
      // for three, of 30 degrees each, none after the cut before it: the part has turned between.
      // The tool reaches farthest at the end, 10 + 3 across and 19 up.
      {.name = "an arc turning A: as many chords as the larger count asks, each after its turn",
       .table = "T1 P1 D6 ;corner=3\n",
       .events = {change(1), turned(arc({40, 0, -1}, {30, 10, -1}, {30, 0, -1}, kPi / 2), 0, 3)},
       .expected = {"MakeToolMill (0 0 0) 6 20 3", "[keep solid]", "[begin]", "[ROTARYA]", "RotateAxis 1 1",
                    "[cut line 6 3 20 (40 0 -1) (38.6603 5 -1)]", "RotateAxis 1 1",
                    "[cut line 6 3 20 (38.6603 5 -1) (35 8.66025 -1)]", "RotateAxis 1 1",
                    "[cut line 6 3 20 (35 8.66025 -1) (30 10 -1)]", "MoveTool 30 10 -1", "[clean up]"},
       .tolerance = 1,
       .stepping = {{3, chordOf(1, std::hypot(13.0, 19.0)) + 1}}},
      // Past the box's reach about the axis the tool cuts nothing, whichever way the box has turned.
      {.name = "a feed beyond the reach of the box's corners: only the turns",
       .table = "T1 P1 D6 ;corner=3\n",
       .events = {change(1), turned(feed({10, 35, -1}, {20, 35, -1}), 0, 2)},
       .expected = {"MakeToolMill (0 0 0) 6 20 3", "[keep solid]", "[begin]", "[ROTARYA]", "RotateAxis 1 1",
                    "RotateAxis 1 1", "MoveTool 20 35 -1", "[clean up]"},
       .stepping = {{2, chordOf(1, boxReach)}}},
      {"a tool 5 long cutting 8 deep is warned of once a line",
       "T1 P1 D6 ;length=5\n",
       {change(1), feed({0, 0, -8}, {10, 0, -8})},
       {"MakeToolMill (0 0 0) 6 5 0", "[keep solid]", "[begin]",
        "ToolExtrudeLine (0 -3 -8) (10 -3 -8) (10 3 -8) (0 3 -8) (0 -3 -8) -8", "MoveTool 10 0 -8", "[clean up]"},
       {"5 tool_shorter_than_cut"}},
      // Machine Z is the drawing's X, machine X its Y. The band is narrower by 1e-5 of the nose:
      // 2 x (1 - 1e-5) to either side of Y 22, which six digits show as 24 and 20.
      {"lathe: the round insert at the start of a feed along the spindle, the feed, a feed below the axis",
       "T1 P1 D4\n",
       {change(1), feed({22, 0, 49}, {22, 0, 30}), feed({-3, 0, 30}, {-3, 0, 20})},
       {"MakeToolLathe 0 1 (0 0 0) (0 0 2)", "[keep solid]", "MoveTool 0 0 0", "[begin]",
        "LatheInsert 0 1 (0 0 0) (0 0 2) (49 22 0) (49 22 0) (-2 2 -2)",
        "LatheLine 0 1 (0 0 0) (0 0 2) (49 24 0 30 24 0 30 20 0 49 20 0 49 24 0) (49 22 0) (30 22 0) (-2 2 -2)",
        "[clean up]", "[begin]", "MoveTool 20 -3 0", "[clean up]"},
       {},
       true,
       bar(0, 50, 20)},
      // A square insert of inscribed circle 4 and nose 0.5, its sides along the axes above and
      // beyond the nose: corner centres (0 0) (3 0) (3 3) (0 3). Along -X the band runs from the
      // track of the top corner's top (y 3.5) to that of the nose's bottom (y -0.5), each narrowed
      // by 1e-5 of the nose.
      {"lathe: a square insert's outline, the insert at the feed's start and the band along the spindle",
       "T1 P1 D1 Q2 ;shape=S ic=4 nose=0.5 side=neutral\n",
       {change(1), feed({22, 0, 49}, {22, 0, 30})},
       {"MakeToolLathe 8 4 (-0.5 0 0 0 -0.5 0 3 -0.5 0 3.5 0 0 3.5 3 0 3 3.5 0 0 3.5 0 -0.5 3 0 "
        "-0.5 0 0) (0 0 0.5 3 0 0.5 3 3 0.5 0 3 0.5)",
        "[keep solid]", "MoveTool 0 0 0", "[begin]",
        "LatheInsert 8 4 (-0.5 0 0 0 -0.5 0 3 -0.5 0 3.5 0 0 3.5 3 0 3 3.5 0 0 3.5 0 -0.5 3 0 -0.5 0 "
        "0) (0 0 0.5 3 0 0.5 3 3 0.5 0 3 0.5) (49 22 0) (49 22 0) (-0.5 3.5 -0.5)",
        "LatheLine 8 4 (-0.5 0 0 0 -0.5 0 3 -0.5 0 3.5 0 0 3.5 3 0 3 3.5 0 0 3.5 0 -0.5 3 0 -0.5 0 "
        "0) (0 0 0.5 3 0 0.5 3 3 0.5 0 3 0.5) (52 25.5 0 33 25.5 0 30 21.5 0 49 21.5 0 52 25.5 0) "
        "(49 22 0) (30 22 0) (-0.5 3.5 -0.5)",
        "[clean up]"},
       {},
       true,
       bar(0, 50, 20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolTable tools = parseToolTable(c.table, "t.tbl");
    RecordingTarget target;
    TranslatorSettings settings;
    settings.lathe = c.lathe;
    settings.tolerance = c.tolerance;
    Translator translator(settings, tools, c.stock, target);
    target.rapidHits = true;
    for (const MachineEvent& event : c.events) ASSERT_TRUE(translator.apply(event));
    EXPECT_TRUE(translator.finish());
    EXPECT_EQ(target.record, c.expected);
    EXPECT_EQ(warningsOf(translator), c.warnings);
    if (c.stepping) {
      EXPECT_EQ(translator.rotaryStepping().moves, 1);
      EXPECT_EQ(translator.rotaryStepping().steps, c.stepping->first);
      EXPECT_NEAR(translator.rotaryStepping().deviation, c.stepping->second, 1e-9);
    }
  }
}

TEST(Translator, KeepsTheConstructionWhenAskedAndMakesNoCleanUpCalls) {
  const ToolTable tools = parseToolTable("T1 P1 D6\n", "t.tbl");
  RecordingTarget target;
  TranslatorSettings settings;
  settings.keepConstruction = true;
  Translator translator(settings, tools, box({0, 0, -10, 40, 30, 0}), target);
  ASSERT_TRUE(translator.apply(change(1)));
  ASSERT_TRUE(translator.apply(feed({5, 5, 5}, {5, 5, -2})));
  EXPECT_EQ(target.record, (std::vector<std::string>{"MakeToolMill (0 0 0) 6 20 0", "[keep solid]",
                                                     "drill_path 5 5 -2 20 3", "MoveTool 5 5 -2"}));
}

TEST(Translator, AFailingCallOrRapidCheckStopsTheMove) {
  struct FailureCase {
    const char* failing;  // member whose calls fail; "" for the rapid check
    MachineEvent move;
    std::vector<std::string> expected;  // after the tool change's calls
  };
  const std::vector<FailureCase> cases = {
      {"cut", feed({10, 0, -2}, {0, 0, -2}), {"[begin]", "[cut line 6 1 20 (10 0 -2) (0 0 -2) top-clear] -> failed"}},
      {"", rapid({10, 15, 5}, {10, 15, -1}), {"[begin]", "[rapid check cylinder (10 15 -1) r3 from -1 up 26]"}},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.failing);
    const ToolTable tools = parseToolTable("T1 P1 D6 ;corner=1\n", "t.tbl");
    RecordingTarget target;
    target.failing = c.failing;
    target.rapidCheckFails = std::string(c.failing).empty();
    Translator translator({}, tools, box({0, 0, -10, 40, 30, 0}), target);
    ASSERT_TRUE(translator.apply(change(1)));
    target.record.clear();
    EXPECT_FALSE(translator.apply(c.move));
    EXPECT_EQ(target.record, c.expected);
    EXPECT_TRUE(translator.warnings().empty());
  }

  // A tool that could not be made is not kept, and the move waits for no tool.
  const ToolTable tools = parseToolTable("T1 P1 D6\n", "t.tbl");
  RecordingTarget target;
  target.failing = "MakeToolMill";
  Translator translator({}, tools, box({0, 0, -10, 40, 30, 0}), target);
  EXPECT_FALSE(translator.apply(feed({0, 0, -2}, {10, 0, -2})));
  EXPECT_EQ(target.record, std::vector<std::string>{"MakeToolMill (0 0 -2) 6 20 0 -> failed"});
}

}  // namespace
