#pragma once

// Running the standalone RS274/NGC interpreter of Debian's linuxcnc-uspace (2.9.0~pre1) on a
// program and reading its canonical commands.
//
// Developer note: the interpreter as measured on Debian 12.
//
// - Invocation: `rs274 -g -t TABLE -v PARAMETERS PROGRAM` (in /usr/bin). Without -g it first asks
//   on standard input what to do; -g goes straight to work. A third operand would name an output
//   file; without it the commands go to standard output, unbuffered, one a line, as the program
//   runs. -n 2 (stop at the first error) is the default. Without -t it reads
//   /usr/share/doc/linuxcnc/examples/sample-configs/common/tool.tbl; without -v it tries to write
//   /etc/emc2/sample-configs/sim/sim.var.new.
// - Side effects, both handled by running it in a private folder: every run creates (truncating)
//   $HOME/.tool.mmap, shared by all runs of the same user, so HOME (and TMPDIR) point at the
//   private folder; and the parameter file is written back at the end, so offsets set by one run
//   (G10 L2, G92) would carry into the next: each run gets a fresh empty one.
// - Output line: "%5d " running count, then "N" and the N word of the program line being executed
//   (padded to seven characters, no blank after six digits or more), or "N..... " when the line has
//   none, then the command: "   12 N40    STRAIGHT_FEED(20.0000, 0.0000, -2.0000, 0.0000, 0.0000,
//   0.0000)". It names no line number, so the host numbers the lines it hands over
//   (line_numbering.h): the N word printed is then the program line. Commands from a subroutine
//   file that the program calls carry that file's N words, or none. The first six commands
//   (units, offsets, rotation, feed reference, ON_RESET) come before any line, as "N.....".
// - Numbers: "%.4f", four decimals, in the program's units at the time (G20: inches, so a
//   position is known to 0.0001 in = 2.54 um); angles in degrees. "-0.0000" occurs.
// - Positions are program coordinates, before work offsets; the interpreter starts at the machine
//   origin. The offsets arrive as SET_G5X_OFFSET(system, x, y, z, a, b, c) and SET_G92_OFFSET(x, y,
//   z, a, b, c), in the units of the moment, and SET_XY_ROTATION(degrees); a machine position is
//   g5x + Rz(rotation) * (program + g92). USE_TOOL_LENGTH_OFFSET does not change the positions:
//   they are the tool tip's.
// - STRAIGHT_TRAVERSE(x, y, z, a, b, c) for G0, STRAIGHT_FEED for G1, STRAIGHT_PROBE for G38.n
//   (wrapped in TURN_PROBE_ON / TURN_PROBE_OFF). No U, V, W: without an INI file the interpreter
//   knows only X Y Z A B C ("Bad character 'u' used").
// - ARC_FEED(first_end, second_end, first_centre, second_centre, rotation, axis_end, a, b, c): the
//   plane's axes are XY: (X, Y), YZ: (Y, Z), XZ: (Z, X), the third axis Z, X, Y. rotation is -1 for
//   G2 and 1 for G3 seen from the third axis' tip, with one more unit per extra turn (G2 ... P2 is
//   -2); a full circle has its end on its start. A helix changes axis_end.
// - SELECT_PLANE(CANON_PLANE_XY | _YZ | _XZ) for G17 / G19 / G18; USE_LENGTH_UNITS(CANON_UNITS_MM |
//   CANON_UNITS_INCHES) for G21 / G20. M2 and M30 end with SELECT_PLANE(XY) and PROGRAM_END().
// - Tools: "T7" prints SELECT_TOOL(7), the tool number; "M6" START_CHANGE(),
//   STOP_SPINDLE_TURNING(0), CHANGE_TOOL(k); M61 Q7 CHANGE_TOOL_NUMBER(k), where k is the tool's
//   place in the table (k-th tool line, from 1), not its number: with "T7 P2" on the first line
//   and "T5 P9" on the second, T5 M6 prints CHANGE_TOOL(2). A tool number not in the table is an
//   error
//   ("Requested tool 2 not found in the tool table"). The table holds at most 1000 tools. Its
//   lengths are read as inches whatever the program's units: D0.2 gives a 2.54 mm cutter radius
//   offset under G41, Z1 a USE_TOOL_LENGTH_OFFSET of 25.4 mm. A line it cannot read is skipped with
//   a message on standard error ("Unrecognized line skipped"); a table file that does not exist is
//   an empty table, silently.
// - G5, G5.1, G5.2 print NURBS_FEED(count, ...): the number of control points and nothing else, not
//   even where the move ends (the next move's start is unknown).
// - Canned cycles (G81 ... G89, G73, G76) come out as plain STRAIGHT_TRAVERSE and STRAIGHT_FEED
//   moves, between SET_MOTION_CONTROL_MODE commands; the first rapid is at the current Z.
// - Lathe: G18 selects the XZ plane; G7 (diameter mode) is only a COMMENT("interpreter: Lathe
//   diameter mode changed to diameter"): positions are printed as radii in either mode. G33 needs
//   the spindle turning and prints START_SPEED_FEED_SYNC(pitch,0), STRAIGHT_FEED,
//   STOP_SPEED_FEED_SYNCH(); G95 SET_FEED_MODE(0, 1); G96 SET_SPINDLE_MODE(0 max).
// - Spindle, coolant, feed: SET_SPINDLE_SPEED(0, s), START_SPINDLE_CLOCKWISE(0),
//   START_SPINDLE_COUNTERCLOCKWISE(0), STOP_SPINDLE_TURNING(0), FLOOD_ON(), FLOOD_OFF(), MIST_ON(),
//   MIST_OFF(), SET_FEED_RATE(f), SET_FEED_MODE(0, mode), DWELL(s),
//   SET_MOTION_CONTROL_MODE(CANON_CONTINUOUS, tolerance), SET_NAIVECAM_TOLERANCE(t).
// - Comments: COMMENT("text") for "(text)", and for notes of the interpreter's own ("interpreter:
//   ..."); (MSG, text) and (DEBUG, text) print MESSAGE(" text") with the leading blank and the
//   parameters substituted; (PRINT, text) writes the bare text to standard output, not as a
//   command. Quotes inside a text are not escaped.
// - Errors: exit status 1; standard error holds "executing", the message, and the text of the line
//   it was reading (as written, here with the host's N word in front), e.g. "No characters found
//   in reading real value" / "G1 X20 Q". The commands before the error have already been printed.
//   A program without M2, M30 or a closing "%" is an error ("File ended with no percent sign or
//   program end"); so is a line longer than 252 characters ("Command too long"). Exit status 0
//   otherwise.
// - A subroutine file called by name (o<name> call) is found in the working folder (without an
//   INI file there is no SUBROUTINE_PATH), so the interpreter runs in the program's own folder.
// - Speed: about 40 ms to start; about 100,000 moves a second; 78 bytes of output a move.
// - Sample programs: /usr/share/linuxcnc/ncfiles/ (56 programs, among them hole-circle.ngc,
//   arcspiral.ngc, spiral.ngc, lathe_pawn.ngc, 3D_Chips.ngc); sample tool tables under
//   /usr/share/doc/linuxcnc/examples/sample-configs/.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "cli/interrupt.h"
#include "gcode/canon.h"
#include "gcode/tool_table.h"

namespace gcode {

struct InterpreterSettings {
  std::filesystem::path executable = defaultInterpreter();
  std::chrono::milliseconds timeLimit = std::chrono::minutes(10);

  // The interpreter found when the project was configured (/usr/bin/rs274).
  static std::filesystem::path defaultInterpreter();
};

// The program cannot be read (missing, a folder, unreadable). what() names it and why.
class ProgramFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The interpreter rejected the program. what() is "PROGRAM:LINE: message", or "PROGRAM: message"
// when the line it was reading is not one of the program's own (a called subroutine file).
class InterpreterError : public std::runtime_error {
 public:
  InterpreterError(const std::string& program, int line, std::string message, std::string lineText);
  int line() const { return line_; }  // 0 when not known
  const std::string& message() const { return message_; }
  const std::string& lineText() const { return lineText_; }  // as the program has it

 private:
  int line_;
  std::string message_;
  std::string lineText_;
};

// The interpreter could not be run to its end: it did not start, ran past the time limit, died of
// a signal, ended with a status other than 0 or 1, or printed what cannot be read.
class InterpreterFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Each canonical command in order; returns false to stop reading.
using CommandHandler = std::function<bool(const CanonLine&)>;

// A program's canonical commands, read once from the interpreter into a spool file in a private
// folder (removed with the object), so that they can be read again in order without being held in
// memory.
class Interpretation {
 public:
  // Runs the interpreter on `program` with `tools` (the table it is handed, lengths in mm), in the
  // program's folder. Each command goes to `onCommand`, when given, as it is read: before the
  // interpreter has accepted the whole program, so cut nothing there (use it for what has to be
  // known before the cutting starts: the extent of the moves, the tools used). When `onCommand`
  // returns false the interpreter is stopped and complete() is false.
  // Raises ProgramFileError, InterpreterError (the program is rejected), InterpreterFailure, or
  // std::runtime_error when the private folder cannot be made or written.
  static Interpretation run(const std::filesystem::path& program, const ToolTable& tools,
                            const InterpreterSettings& settings,
                            const CommandHandler& onCommand = {});

  // Reads the commands again, in order, from the spool file, until `onCommand` returns false.
  // Raises InterpreterFailure when the spool file cannot be read.
  void replay(const CommandHandler& onCommand) const;

  long long commands() const { return commands_; }    // lines read from the interpreter
  int programLines() const { return programLines_; }  // lines of the program
  bool complete() const { return complete_; }
  double seconds() const { return seconds_; }  // the interpreter's wall time

 private:
  // A folder removed with everything in it when the object goes, or by the signal handler when a
  // signal ends the process first; move-only.
  class PrivateFolder {
   public:
    PrivateFolder();
    PrivateFolder(PrivateFolder&& other) noexcept
        : path_(std::exchange(other.path_, {})), watch_(std::move(other.watch_)) {}
    PrivateFolder& operator=(PrivateFolder&& other) noexcept;
    ~PrivateFolder();
    const std::filesystem::path& path() const { return path_; }

   private:
    std::filesystem::path path_;
    std::unique_ptr<cli::interrupt::WatchedFolder> watch_;
  };

  Interpretation() = default;
  PrivateFolder folder_;
  std::filesystem::path spool_;
  long long commands_ = 0;
  int programLines_ = 0;
  bool complete_ = true;
  double seconds_ = 0;
};

}  // namespace gcode
