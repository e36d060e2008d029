#pragma once

// The canonical machining commands that the standalone interpreter prints, one a line, as typed
// values. A line reads
//
//     "   12 N40    STRAIGHT_FEED(20.0000, 0.0000, -2.0000, 0.0000, 0.0000, 0.0000)"
//
// a running count of commands, the N word of the program line being executed ("N....." when the
// line has none), and the command. Numbers are in the program's units at the time (mm or inches;
// angles in degrees) with four decimals; positions are program coordinates, before the work
// offsets, which arrive as commands of their own. See interpreter.h for what each command means.

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace gcode {

enum class Plane { XY, YZ, XZ };
enum class LengthUnits { Millimetres, Inches };

// X, Y, Z, A, B, C as printed (the interpreter prints no U, V, W).
using Axes = std::array<double, 6>;
enum Axis { kX = 0, kY, kZ, kA, kB, kC };

struct StraightTraverse {
  Axes to{};
};  // rapid
struct StraightFeed {
  Axes to{};
};
struct StraightProbe {
  Axes to{};
};  // a probing move towards `to`
// An arc or helix in the selected plane. "first" and "second" are the plane's axes in the order XY:
// (X, Y), YZ: (Y, Z), XZ: (Z, X); the third axis, the plane's normal, is Z, X and Y. `rotation` is
// positive for counterclockwise seen from the normal's tip: 1 an arc of less than a turn (or one
// full turn when the end is the start), 2 one more full turn, and so on; negative for clockwise.
struct ArcFeed {
  double firstEnd = 0, secondEnd = 0;    // end point in the plane
  double firstAxis = 0, secondAxis = 0;  // centre in the plane
  int rotation = 0;
  double axisEnd = 0;          // end along the normal (a helix when it changes)
  double a = 0, b = 0, c = 0;  // rotary axes at the end
};
// A spline move (G5, G5.1, G5.2): the interpreter prints how many control points, not where they
// are, nor where the move ends.
struct NurbsFeed {
  int controlPoints = 0;
};
struct SelectPlane {
  Plane plane = Plane::XY;
};
struct UseLengthUnits {
  LengthUnits units = LengthUnits::Millimetres;
};
struct SelectTool {
  int tool = 0;
};  // T word: the tool is made ready, not loaded
// The tool in the spindle is now the one at place `slot` of the table the interpreter was handed
// (1 for its first tool line, 0 for none): CHANGE_TOOL (M6), or CHANGE_TOOL_NUMBER (M61, which only
// tells the interpreter which tool is in the spindle). The interpreter prints the place, not the
// tool number.
struct ChangeTool {
  int slot = 0;
  bool numberOnly = false;
};
// The active work offset (G54 ... G59.3, G10 L2 / L20): machine = offset + rotate(program + G92).
struct SetG5xOffset {
  int system = 1;  // 1 for G54, ... 9 for G59.3
  Axes offset{};
};
struct SetG92Offset {
  Axes offset{};
};
struct SetXYRotation {
  double degrees = 0;
};  // rotation of the work offset about Z (G10 L2 R)
struct Comment {
  std::string text;
};  // a program comment, or one the interpreter adds
struct Message {
  std::string text;
};                     // (MSG, ...) and (DEBUG, ...)
struct ProgramEnd {};  // M2, M30
// Commands that change nothing the cut depends on: feed rates and modes, spindle, coolant, dwell,
// stops, motion blending, the tool length offset (the tip stays where the program puts it), ...
struct Ignored {
  std::string name;
  std::string arguments;  // as printed: what paces the moves (feed rate, dwell, ...) is read from it
};
// A canonical command this reader does not know, kept by name for the "unsupported" warning.
struct Unknown {
  std::string name;
  std::string arguments;  // the text between the parentheses
};
// A line of standard output that is not a canonical command, such as the text of (PRINT, ...).
struct OtherOutput {
  std::string text;
};

using CanonCommand =
    std::variant<StraightTraverse, StraightFeed, StraightProbe, ArcFeed, NurbsFeed, SelectPlane,
                 UseLengthUnits, SelectTool, ChangeTool, SetG5xOffset, SetG92Offset, SetXYRotation,
                 Comment, Message, ProgramEnd, Ignored, Unknown, OtherOutput>;

struct CanonLine {
  long long sequence = 0;  // the interpreter's running count, from 1; 0 for OtherOutput
  // The N word of the program line it came from, 0 when the line had none. In the numbered copy the
  // host hands the interpreter (line_numbering.h) this is the program line number.
  int line = 0;
  CanonCommand command;
};

// A canonical command whose arguments are not what the interpreter prints for it (a wrong count, a
// number that does not read); what() quotes the line.
class CanonFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The numbers among the arguments of an ignored command ("SET_SPINDLE_MODE(0 2000.0000)": 0 and
// 2000); raises CanonFormatError for an argument that is no number.
std::vector<double> argumentNumbers(const Ignored& command);

// Reads one line of the interpreter's standard output. A line that does not have the shape above
// is OtherOutput; a known command with arguments that do not read raises CanonFormatError.
CanonLine parseCanonLine(std::string_view line);

// The name of a command's kind as the interpreter prints it ("STRAIGHT_FEED"); for Ignored and
// Unknown their own name; "" for OtherOutput.
std::string commandName(const CanonCommand& command);

}  // namespace gcode
