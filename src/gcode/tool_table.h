#pragma once

// Tool tables in the interpreter's own format, one tool a line:
//
//     T1 P1 D6.0 Z0 ;6 mm flat end mill corner=0 length=25
//
// words T (tool number), P (pocket), D (diameter), X Y Z A B C U V W (offsets), I J (front and back
// angle of a lathe tool), Q (lathe tool orientation), then an optional comment after ";". Words
// are case-insensitive and may come in any order. Our reading takes every length in mm, whatever
// the program's units; the comment may hold `corner=R` (corner radius, default 0) and `length=L`
// (cutting length, default: through the stock). For a lathe tool D is the nose diameter of its
// round insert, unless the comment describes the insert (see Insert below).
//
// The interpreter itself reads a table's lengths as inches (its standalone build has inches as
// its machine units: a D0.2 comes out as a 2.54 mm cutter radius offset, a Z1 as a 25.4 mm tool
// length offset). interpreterToolTable writes it a table with every length divided by 25.4, so
// that cutter radius compensation (G41/G42) and tool length offsets (G43) come out in the
// program's units as they would on a machine set up in mm.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace gcode {

// A lathe tool's insert, as the keys of its comment describe it:
//
//     insert=DNMG150608   an ISO designation: shape letter, three letters (clearance, tolerance,
//                         type), two digits of size (the edge length in whole mm; a round insert's
//                         diameter), two of thickness, two of nose radius in tenths of a mm
//                         ("M0" for a round insert); a chip breaker suffix after it is ignored
//     shape=D             C rhombic 80, D rhombic 55, V rhombic 35, T triangle 60, S square 90, R round
//     ic=12.7             inscribed circle, mm (a round insert's diameter)
//     nose=0.8            nose radius, mm (default: the designation's, else D/2)
//     side=right          the holder's hand: right (cuts towards -Z), left (towards +Z) or neutral
//
// shape=, ic= and nose= override the designation's. Q (1 to 9, LinuxCNC's orientation codes) says on
// which side of the nose the insert's body lies; I and J, when given, are the directions of the
// cutting corner's two edges (degrees, clockwise from Z+ as LinuxCNC draws them, which is
// counterclockwise from the drawing's X in the lathe's drawing plane) and must lie the insert's
// nose angle apart. Without them a right or left holder puts the leading edge at the usual approach
// angle to its direction of cut (C 95, D V T 93, S 75 degrees) and a neutral one the nose's
// bisector on the orientation's centre line. The programmed point is the cutting corner's nose
// centre.
struct Insert {
  char shape = 'R';        // C D V T S R
  double inscribed = 0;    // inscribed circle (R: diameter), mm
  double noseRadius = 0;   // mm; R: half the inscribed circle
  // The directions of the cutting corner's two edges, degrees counterclockwise from the drawing's X
  // (the spindle) in the lathe's drawing plane; their difference is the nose angle. Unused for R.
  double frontAngle = 0, backAngle = 0;
};

// The nose angle of an insert shape in degrees (C 80, D 55, V 35, T 60, S 90); 0 for none.
double noseAngle(char shape);

struct Tool {
  int number = 0;                       // T, 1 or more
  int pocket = 0;                       // P as written (0 when absent)
  double diameter = 0;                  // D, mm, more than 0
  double cornerRadius = 0;              // corner=, mm, from 0 to D/2
  std::optional<double> cuttingLength;  // length=, mm, more than 0; none: reaches through the stock
  // Offsets as written, mm (X Y Z U V W) and degrees (A B C).
  double x = 0, y = 0, z = 0, a = 0, b = 0, c = 0, u = 0, v = 0, w = 0;
  double frontAngle = 0, backAngle = 0;  // I, J, degrees
  int orientation = 0;                   // Q, 0 to 9
  std::optional<Insert> insert;          // a lathe tool whose comment describes its insert
  std::string comment;                   // the text after ";", keys included
  int line = 0;                          // where it is in its file
};

struct ToolTable {
  std::string name;                    // the file, for messages
  std::vector<Tool> tools;             // in the order of the file
  const Tool* find(int number) const;  // nullptr when not in the table
  // The tool at place `slot` (from 1) of the table interpreterToolTable writes, which keeps this
  // order: what the interpreter's CHANGE_TOOL names. nullptr for 0 or a place past the end.
  const Tool* atSlot(int slot) const;
  // The tool a program without a tool change cuts with: the only tool, or T1, or the first;
  // nullptr for an empty table.
  const Tool* startingTool() const;
};

// A line of a table that does not read: what() is "TABLE:LINE: message".
class ToolTableError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The interpreter holds at most this many tools in its table.
inline constexpr std::size_t kInterpreterToolLimit = 1000;

// Reads a table; `name` names it in messages. Blank lines and lines that start with ";" are
// skipped. Raises ToolTableError for an unknown word, a number that does not read (or is not
// finite), a missing T or D, a T below 1, a D of 0 or less, a corner radius below 0 or above D/2,
// a length of 0 or less or not above the corner radius, a milling tool's key that reads as a
// misspelt corner= or length= ("lenght=20"; other key=value words are the comment's text), a tool number twice, a Q outside 0 to 9, or more tools than the
// interpreter holds. A lathe tool (one with Q, I or J, or an insert key) may hold only the insert
// keys above; an insert must be drawable: a known shape, a size above 0, a nose radius above 0 and
// below half the inscribed circle, Q from 1 to 9, a side that fits Q, I and J the nose angle apart.
ToolTable parseToolTable(std::string_view text, const std::string& name);

// For a turning run, where every tool is a lathe tool: raises ToolTableError for a key other than
// the insert keys in any tool's comment.
void requireLatheKeys(const ToolTable& table);

// Reads the file. Raises ToolTableError, also when it cannot be read or is a folder.
ToolTable loadToolTable(const std::filesystem::path& file);

// The table as the interpreter is handed it: each tool in its own pocket (1, 2, ...; the standalone
// interpreter has no tool changer to keep pockets for), every length in inches, no comments.
std::string interpreterToolTable(const ToolTable& table);

// Tools 1 to `count`, each of diameter `diameter` mm: what a program without a table is given, so
// that the interpreter accepts any tool number it uses up to `count`.
ToolTable uniformToolTable(int count, double diameter);

}  // namespace gcode
