#pragma once

// One G-code program cut into the drawing: the interpreter's commands, read again from its spool,
// go through the machine state and the translator to the component, call by call, as `zelmo run`
// makes its calls; the host's own work in the drawing (the end caps, the clean-up, the rapid
// checks) goes through the CAD's automation interface. No CAD type is used here.

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "automation/variant.h"
#include "host/gcode/interpreter.h"
#include "host/gcode/translator.h"
#include "host/report.h"
#include "host/runner.h"

namespace gcode {

struct ProgramSettings {
  std::filesystem::path program;
  TranslatorSettings translator;
  bool keepGoing = false;
  cli::HandleOf handleOf;
  std::function<void(const std::string&)> onFailure;  // "PROGRAM:LINE: OP failed: ..."
  std::function<void(long long done)> onMoveDone;     // progress
  std::ostream* script = nullptr;                     // --script: the calls as a call script
  // The box around the solids of "PART" (for a stock read from a STEP file).
  std::function<std::optional<std::array<double, 6>>()> partExtent;
};

struct ProgramOutcome {
  std::vector<cli::CallRecord> calls;
  std::vector<Warning> warnings;
  long long moves = 0, toolChanges = 0;
  int failedCalls = 0;
  int failedDirectives = 0;
  bool stopped = false;
  double seconds = 0;
  bool ok() const { return failedCalls == 0 && failedDirectives == 0; }
};

// The stock of the --stock option; Auto is worked out from the moves.
struct StockChoice {
  enum class Kind { Auto, Box, Cylinder, Step };
  Kind kind = Kind::Auto;
  std::array<double, 6> box{};
  double x0 = 0, x1 = 0, radius = 0;
  std::filesystem::path file;
};

// What the program's moves reach, found from the interpreter's commands as they come: the box
// around every feed's swept tool (milling) or the cylinder around every feed (turning).
class ExtentFinder {
 public:
  ExtentFinder(const ToolTable& tools, double tolerance)
      : tools_(tools), tracker_(tools), tolerance_(tolerance) {}
  bool take(const CanonLine& line);
  bool selectedXZ() const { return tracker_.state().selectedXZ; }
  bool anyFeed() const { return anyFeed_; }
  // The stock `auto` gives. Raises std::invalid_argument when the program has no feed.
  Stock autoStock(bool lathe) const;
  const std::vector<int>& toolsUsed() const { return toolsUsed_; }

 private:
  void reach(const Vec3& tip, double radius);
  const ToolTable& tools_;
  MachineTracker tracker_;
  double tolerance_;
  double radius_ = 3;
  bool anyFeed_ = false;
  Vec3 low_{1e300, 1e300, 1e300},
      high_{-1e300, -1e300, -1e300};  // of the tips, tool radius added in XY
  double maxTurnRadius_ = 0;
  std::vector<int> toolsUsed_;
};

// Cuts the interpreted program: StartAcad, the stock, then every move. `component` is the
// component, `document` the CAD's active drawing as an automation object, `drawing` makes the
// stock and groups. Raises nothing of its own: failures are in the outcome.
ProgramOutcome cutProgram(const Interpretation& interpretation, const ToolTable& tools,
                          const Stock& stock, const automation::Variant& component,
                          const automation::Variant& document, cli::Drawing& drawing,
                          const ProgramSettings& settings);

// A value as the call script writes it, so that `zelmo run` reads back the same variant.
std::string scriptValue(const automation::Variant& value);

}  // namespace gcode
