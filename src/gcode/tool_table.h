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
// round insert.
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
  std::string comment;                   // the text after ";", keys included
  int line = 0;                          // where it is in its file
};

struct ToolTable {
  std::vector<Tool> tools;             // in the order of the file
  const Tool* find(int number) const;  // nullptr when not in the table
  // The tool at place `slot` (from 1) of the table interpreterToolTable writes, which keeps this
  // order: what the interpreter's CHANGE_TOOL names. nullptr for 0 or a place past the end.
  const Tool* atSlot(int slot) const;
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
// a length of 0 or less or not above the corner radius, a tool number twice, a Q outside 0 to 9, or more tools than the
// interpreter holds.
ToolTable parseToolTable(std::string_view text, const std::string& name);

// Reads the file. Raises ToolTableError, also when it cannot be read or is a folder.
ToolTable loadToolTable(const std::filesystem::path& file);

// The table as the interpreter is handed it: each tool in its own pocket (1, 2, ...; the standalone
// interpreter has no tool changer to keep pockets for), every length in inches, no comments.
std::string interpreterToolTable(const ToolTable& table);

// Tools 1 to `count`, each of diameter `diameter` mm: what a program without a table is given, so
// that the interpreter accepts any tool number it uses up to `count`.
ToolTable uniformToolTable(int count, double diameter);

}  // namespace gcode
