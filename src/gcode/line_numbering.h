#pragma once

// Program lines for the interpreter's output. The standalone interpreter prints, with each
// canonical command, only the N word of the line it came from. So the host hands it a copy of the
// program in which every line carries its own 1-based line number as its N word ("N17 G1 X5"); any
// N word the line had is dropped (the interpreter takes one N word a line, and a program's own N
// words need be neither unique nor in order). The copy has the same lines in the same order, so
// the interpreter's own messages that name a line ("from line: 2") stay right.
//
// Left as they are: lines that start with "%" (the program's start and end markers, which must be
// alone on their line), and lines that the number would push past the interpreter's limit of 252
// characters (their commands then come without an N word). A block delete "/" stays first.

#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace gcode {

// The longest program line the interpreter reads (without its line feed); a longer one is the
// interpreter's error "Command too long".
inline constexpr std::size_t kInterpreterLineLimit = 252;

struct NumberingResult {
  int lines = 0;       // lines read
  int unnumbered = 0;  // of them, left without a number (markers and lines at the limit)
};

// The line as the interpreter is handed it: `number` as its N word, its own N word dropped.
std::string numberedLine(std::string_view line, int number);

// Copies `in` to `out` line by line, each numbered by numberedLine (no line is held but the one
// being copied). A carriage return before a line feed stays where it is.
NumberingResult numberProgramLines(std::istream& in, std::ostream& out);

// The line number at the front of a line of the numbered copy (the text the interpreter echoes
// with an error); nullopt when it has none.
std::optional<int> lineNumberOf(std::string_view numberedText);

}  // namespace gcode
