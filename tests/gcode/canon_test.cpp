// The canonical-command parser: lines as the standalone interpreter prints them, read into typed
// commands with their running count and program line; lines that are no command, and commands
// whose arguments do not read.

#include "gcode/canon.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace gcode;

// Puts a blank before each value, so the result can follow a name or another list directly. %g
// drops trailing zeros, turning 1.5000 into 1.5 and 20.0000 into 20. Since -0.0 == 0 holds, the
// conditional swaps negative zero for a plain one, which %g would otherwise print as "-0".
std::string numbers(std::initializer_list<double> values) {
  std::string text;
  for (double v : values) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", v == 0 ? 0.0 : v);  // "-0.0000" is 0
    text += std::string(" ") + buffer;
  }
  return text;
}

// A parsed line as the table writes it: "COUNT LINE NAME fields...".
std::string described(const CanonLine& line) {
  // One overload for each command type, chosen by std::visit from the type the parser stored.
  // std::visit must be able to handle every alternative, so a new command type stops this test
  // from compiling until it has an overload here. Most results begin with a blank because the
  // command's name comes just before them.
  struct Fields {
    std::string operator()(const StraightTraverse& c) const { return axes(c.to); }
    std::string operator()(const StraightFeed& c) const { return axes(c.to); }
    std::string operator()(const StraightProbe& c) const { return axes(c.to); }
    std::string operator()(const ArcFeed& c) const {
      // The word "turns" marks where the whole-number rotation sits among the coordinates. In "30
      // 40 30 30 turns -2 -1 0 0 0" the rotation is -2 and the -1 after it is the end along the
      // axis, so swapping the two fields would show.
      return numbers({c.firstEnd, c.secondEnd, c.firstAxis, c.secondAxis}) + " turns " +
             std::to_string(c.rotation) + numbers({c.axisEnd, c.a, c.b, c.c});
    }
    std::string operator()(const NurbsFeed& c) const { return " " + std::to_string(c.controlPoints); }
    std::string operator()(const SelectPlane& c) const {
      // Any plane other than XY and YZ prints as XZ, so a further Plane value would need its own
      // branch to be told apart.
      return c.plane == Plane::XY ? " XY" : c.plane == Plane::YZ ? " YZ" : " XZ";
    }
    std::string operator()(const UseLengthUnits& c) const {
      return c.units == LengthUnits::Inches ? " inches" : " mm";
    }
    std::string operator()(const SelectTool& c) const { return " " + std::to_string(c.tool); }
    std::string operator()(const ChangeTool& c) const { return " " + std::to_string(c.slot); }
    std::string operator()(const SetG5xOffset& c) const { return " " + std::to_string(c.system) + axes(c.offset); }
    std::string operator()(const SetG92Offset& c) const { return axes(c.offset); }
    std::string operator()(const SetXYRotation& c) const { return numbers({c.degrees}); }
    std::string operator()(const Comment& c) const { return " [" + c.text + "]"; }
    std::string operator()(const Message& c) const { return " [" + c.text + "]"; }
    std::string operator()(const ProgramEnd&) const { return ""; }
    // Shows that the command was recognised by name and its arguments were dropped, unlike
    // Unknown, which keeps them as text.
    std::string operator()(const Ignored&) const { return " ignored"; }
    std::string operator()(const Unknown& c) const { return " unknown [" + c.arguments + "]"; }
    // No leading blank here: such a line has an empty command name, and the blank after the line
    // number already separates the two.
    std::string operator()(const OtherOutput& c) const { return "other [" + c.text + "]"; }
    static std::string axes(const Axes& a) { return numbers({a[0], a[1], a[2], a[3], a[4], a[5]}); }
  };
  return std::to_string(line.sequence) + " " + std::to_string(line.line) + " " + commandName(line.command) +
         std::visit(Fields{}, line.command);
}

// Each pair holds a raw line and the text described() must make of it. In the raw lines the count
// is padded to five places, then come a blank, N and the program line padded to six, which is why
// a parser cannot rely on a blank before the command.
TEST(CanonParser, ReadsEachLineIntoItsCommand) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"   12 N40    STRAIGHT_FEED(20.0000, 0.0000, -2.0000, 0.0000, 0.0000, 0.0000)",
       "12 40 STRAIGHT_FEED 20 0 -2 0 0 0"},
      // Six digits of N leave no blank before the command.
      {"   20 N123456STRAIGHT_TRAVERSE(1.5000, -0.0000, 3.0000, 90.0000, 0.0000, 0.0000)",
       "20 123456 STRAIGHT_TRAVERSE 1.5 0 3 90 0 0"},
      {"    7 N5     STRAIGHT_PROBE(0.0000, 0.0000, -10.0000, 0.0000, 0.0000, 0.0000)",
       "7 5 STRAIGHT_PROBE 0 0 -10 0 0 0"},
      {"   13 N7     ARC_FEED(30.0000, 40.0000, 30.0000, 30.0000, -2, -1.0000, 0.0000, 0.0000, 0.0000)",
       "13 7 ARC_FEED 30 40 30 30 turns -2 -1 0 0 0"},
      {"    3 N..... SELECT_PLANE(CANON_PLANE_XZ)", "3 0 SELECT_PLANE XZ"},
      // G17.1: a UVW plane, which has no counterpart here.
      {"    8 N2     SELECT_PLANE(CANON_PLANE_UNKNOWN)", "8 2 SELECT_PLANE unknown [CANON_PLANE_UNKNOWN]"},
      {"    1 N..... USE_LENGTH_UNITS(CANON_UNITS_INCHES)", "1 0 USE_LENGTH_UNITS inches"},
      {"    9 N3     SELECT_TOOL(7)", "9 3 SELECT_TOOL 7"},
      {"   10 N3     CHANGE_TOOL(2)", "10 3 CHANGE_TOOL 2"},
      {"   11 N4     CHANGE_TOOL_NUMBER(1)", "11 4 CHANGE_TOOL_NUMBER 1"},
      {"    2 N..... SET_G5X_OFFSET(2, 10.0000, 20.0000, 0.0000, 0.0000, 0.0000, 0.0000)",
       "2 0 SET_G5X_OFFSET 2 10 20 0 0 0 0"},
      {"    4 N2     SET_G92_OFFSET(1.0000, 2.0000, 3.0000, 0.0000, 0.0000, 0.0000)",
       "4 2 SET_G92_OFFSET 1 2 3 0 0 0"},
      {"    5 N..... SET_XY_ROTATION(30.0000)", "5 0 SET_XY_ROTATION 30"},
      // Quotes inside the text are not escaped: the text runs to the last quote.
      {"    6 N1     COMMENT(\"a \"quoted\" word\")", "6 1 COMMENT [a \"quoted\" word]"},
      {"    8 N2     MESSAGE(\" depth 3\")", "8 2 MESSAGE [ depth 3]"},
      {"   14 N9     NURBS_FEED(4, 0.0000)", "14 9 NURBS_FEED 4"},
      {"   15 N10    PROGRAM_END()", "15 10 PROGRAM_END"},
      {"   16 N10    SET_FEED_RATE(100.0000)", "16 10 SET_FEED_RATE ignored"},
      {"   17 N11    SPINDLE_DANCE(1, 2)", "17 11 SPINDLE_DANCE unknown [1, 2]"},
      // What (PRINT, ...) writes, and a line without its count, are no commands.
      {"depth is 3", "0 0 other [depth is 3]"},
      {"N10 STRAIGHT_FEED(1, 2, 3, 0, 0, 0)", "0 0 other [N10 STRAIGHT_FEED(1, 2, 3, 0, 0, 0)]"},
  };
  // The raw line is added to the message because the expected text alone would not show which
  // input failed. EXPECT_EQ lets the remaining cases run after a failure.
  for (const auto& [line, expected] : cases) EXPECT_EQ(described(parseCanonLine(line)), expected) << line;
}

// The count, the program line and the command name are well formed in every line here, so only the
// arguments can cause the refusal. This is the counterpart of the table above, where an unfamiliar
// name such as SPINDLE_DANCE is kept as unknown. Likewise CANON_PLANE_UNKNOWN is accepted there,
// while CANON_PLANE_UV must throw.
TEST(CanonParser, RefusesACommandWhoseArgumentsDoNotRead) {
  for (const char* line : {
           "    5 N1     STRAIGHT_FEED(1.0000, 2.0000)",                           // too few
           "    5 N1     STRAIGHT_FEED(1.0000, x, 3.0000, 0.0000, 0.0000, 0.0000)",  // not a number
           "    5 N1     ARC_FEED(1.0, 2.0, 3.0, 4.0, 0, 0.0, 0.0, 0.0, 0.0)",     // rotation 0
           "    5 N1     ARC_FEED(1.0, 2.0, 3.0, 4.0, 1.5, 0.0, 0.0, 0.0, 0.0)",   // not whole
           "    5 N1     SELECT_PLANE(CANON_PLANE_UV)",
           "    5 N1     COMMENT(no quotes)",
       }) {
    // An exception of an unrelated type fails the case just as no exception does, so an error
    // escaping from a number conversion would not pass for a refusal.
    EXPECT_THROW(parseCanonLine(line), CanonFormatError) << line;
  }
}

}  // namespace
