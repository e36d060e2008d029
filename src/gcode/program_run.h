#pragma once

// A G-code program as the statements of a run: the interpreter's commands, read again from its
// spool, go through the machine state and the translator, and come out as the component calls
// (and the stock and group directives) that `zelmo run` would make of a call script. The run
// session makes them; between moves this source does the host's own work in the drawing (the end
// caps, the clean-up, the rapid checks) through the CAD's automation interface. No CAD type is
// used here.

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "automation/variant.h"
#include "gcode/interpreter.h"
#include "gcode/translator.h"
#include "cli/statement_source.h"

namespace gcode {

// What the program's moves reach, found from the interpreter's commands as they come: the box
// around every feed's swept tool (milling) or the cylinder around every feed (turning).
class ExtentFinder {
 public:
  ExtentFinder(const ToolTable& tools, double tolerance)
      : tools_(tools), tracker_(tools), tolerance_(tolerance) {}
  bool take(const CanonLine& line);
  bool selectedXZ() const { return tracker_.state().selectedXZ; }
  long long moves() const { return moves_; }
  // The stock `auto` gives. Raises std::invalid_argument when the program has no feed.
  Stock autoStock(bool lathe) const;

 private:
  void reach(const Vec3& tip, double radius);
  const ToolTable& tools_;
  MachineTracker tracker_;
  double tolerance_;
  double radius_ = 3;
  bool anyFeed_ = false;
  long long moves_ = 0;
  Vec3 low_{1e300, 1e300, 1e300},
      high_{-1e300, -1e300, -1e300};  // of the tips, tool radius added in XY
  double maxTurnRadius_ = 0;
};

struct ProgramSettings {
  std::filesystem::path program;
  TranslatorSettings translator;
  std::ostream* script = nullptr;  // --script: the calls as a call script, written as they are made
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

class ProgramSource : public cli::StatementSource {
 public:
  // `document` is the CAD's active drawing as an automation object. Raises InterpreterFailure when
  // the spool cannot be read.
  ProgramSource(const Interpretation& interpretation, const ToolTable& tools, const Stock& stock,
                const automation::Variant& document, const ProgramSettings& settings);
  ~ProgramSource() override;

  const std::string& name() const override { return name_; }
  const std::filesystem::path& folder() const override { return folder_; }
  // Raises cli::ScriptReadError when the spool cannot be read or the host's work in the drawing
  // fails.
  std::optional<cli::Statement> next() override;

  // After the last statement: the warnings (unsupported commands named once, with their count).
  const std::vector<Warning>& warnings() const { return translator_.warnings(); }
  long long moves() const { return translator_.moves(); }
  long long toolChanges() const { return translator_.toolChanges(); }
  // The wall time of the host's own work in the drawing, by what it did ("subtracting the end cap",
  // "deleting the move's construction entities", "checking a rapid against the stock", ...).
  const std::map<std::string, double>& hostSeconds() const;

 private:
  class Target;
  bool refill();

  std::string name_;
  std::filesystem::path folder_;
  ProgramSettings settings_;
  Stock stock_;
  CommandReader reader_;
  MachineTracker tracker_;
  std::unique_ptr<Target> target_;
  Translator translator_;
  std::optional<MachineEvent> held_;  // a move waiting for its tool
  bool started_ = false, ended_ = false;
};

// A value as the call script writes it, so that `zelmo run` reads back the same variant.
std::string scriptValue(const automation::Variant& value);

}  // namespace gcode
