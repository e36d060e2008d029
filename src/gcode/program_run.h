#pragma once

// A G-code program run as a host runs a call script: each component call made of the program's
// moves goes to the run session one at a time, with its result or failure back before the next.
// The host's own work in the drawing goes through the CAD facade.

#include <filesystem>
#include <fstream>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cad/cad.h"
#include "cli/runner.h"
#include "gcode/cycle_time.h"
#include "gcode/interpreter.h"
#include "gcode/translator.h"

namespace gcode {

// A move of the program that is refused before anything is cut (one that would take more pieces
// than any run could make); what() says why, line() is the program line.
class MoveRefused : public std::invalid_argument {
 public:
  MoveRefused(int line, const std::string& why) : std::invalid_argument(why), line_(line) {}
  int line() const { return line_; }

 private:
  int line_;
};

// What the program's moves reach, found from the interpreter's commands as they come: the box
// around every feed's swept tool and the highest Z a feed starts from (milling), or the bar the
// feeds turn (turning): from the lowest to
// the highest Z of the nose centre, out to the largest radius its cutting edge reaches on a feed,
// the nose centre's plus the nose radius. Rapids add nothing, so clearance moves stay outside it;
// nor do threading moves, which are not cut.
class ExtentFinder {
 public:
  ExtentFinder(const ToolTable& tools, double tolerance);
  // Raises MoveRefused for a move that cannot be cut.
  bool take(const CanonLine& line);
  long long moves() const { return moves_; }
  // The stock `auto` gives. For milling: the box round what the feeds reach, 1 mm wider on every
  // side and 1 mm deeper; its top `top` when given, else Z0 when the feeds reach below Z0, else
  // the highest feed's start. A program with no feed gets Stock::Kind::None. Raises
  // std::invalid_argument for a `top` of a turning stock and for a top not above the bottom.
  Stock autoStock(bool lathe, std::optional<double> top = std::nullopt) const;

 private:
  void reach(const Vec3& tip, double radius);
  // How far a lathe tool's cutting edge reaches beyond the programmed nose centre, outwards.
  static double noseReach(const Tool& tool);
  const ToolTable& tools_;
  MachineTracker tracker_;
  double tolerance_;
  double radius_ = 3;
  bool anyFeed_ = false;
  long long moves_ = 0;
  Vec3 low_{1e300, 1e300, 1e300},
      high_{-1e300, -1e300, -1e300};  // of the tips, tool radius added in XY
  double highestFeedStart_ = -1e300;
  double noseReach_ = 3;  // the tool's, once known
  double maxTurnRadius_ = 0;
};

struct ProgramSettings {
  std::filesystem::path program;
  TranslatorSettings translator;
  std::ostream* script = nullptr;  // --script: the calls as a call script, written as they are made
  double rapidRate = 10000;        // mm/min, for the cycle time
  // The box around the solids of "PART" once the stock is made (for a stock read from a STEP file).
  std::function<std::optional<std::array<double, 6>>()> partExtent;
};

// The lines of a program by number, read from the file where they start when asked for (only their
// offsets are kept, so a long program is not held in memory). A line past the end is empty.
class ProgramLines {
 public:
  explicit ProgramLines(const std::filesystem::path& program);
  std::string text(int line);

 private:
  std::ifstream in_;
  std::vector<std::streamoff> starts_;
};

// A program's run: the interpreter's commands, read again from its spool, go through the machine
// state and the translator, and each call the translator makes goes to the run at once, answered
// before the next; so does the start (StartAcad, the colours, the stock directive) and group
// "ROTARYA". Between the calls this run does the host's own work in the drawing (HostDrawing).
class ProgramRun {
 public:
  // `document` is the drawing the component works in.
  ProgramRun(const ToolTable& tools, const Stock& stock, const cad::Document& document,
             const ProgramSettings& settings, cli::SteppedRun& run);
  ~ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  // Makes the calls of the interpretation's commands in order, until the last or until the run
  // stops. A spool that cannot be read is a failure of the run's input (SteppedRun::fail); host
  // work the CAD refuses a failed step of the program line it serves (SteppedRun::stepFailed).
  void run(const Interpretation& interpretation);

  // After the run: the warnings (unsupported commands named once, with their count).
  const std::vector<Warning>& warnings() const { return translator_.warnings(); }
  // The stock could not be made: the run stopped there, with or without --keep-going.
  bool stockFailed() const { return stockFailed_; }
  long long moves() const { return translator_.moves(); }
  long long toolChanges() const { return translator_.toolChanges(); }
  const RotaryStepping& rotaryStepping() const { return translator_.rotaryStepping(); }
  // The machine's time for the program, in all and by tool: the whole program's, also when the
  // run stopped before its end.
  const CycleClock& cycleClock() const { return clock_; }
  // The wall time of the host's own work in the drawing, by what it did ("subtracting the end cap",
  // "deleting the move's construction entities", "checking a rapid against the stock", ...).
  const std::map<std::string, double>& hostSeconds() const;

 private:
  class Target;
  bool start();
  bool take(const CanonLine& line);
  // The clock's part of a command: its pace, and the tool in the spindle. A move of `event` is
  // timed here only when `timeMove` (once the run stopped); otherwise as the translator takes it.
  void time(const CanonLine& line, const std::optional<MachineEvent>& event, bool timeMove);

  ProgramSettings settings_;
  Stock stock_;
  cli::SteppedRun& run_;
  const ToolTable& tools_;
  MachineTracker tracker_;
  std::unique_ptr<Target> target_;
  Translator translator_;
  CycleClock clock_;
  int tool_ = 0;  // the tool the clock counts the time of
  bool stockFailed_ = false;
};

}  // namespace gcode
