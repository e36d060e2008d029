#pragma once

// Runs a parsed call script: each call goes to the component through late-bound dispatch by name,
// each directive to the drawing.

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "automation/variant.h"
#include "host/report.h"
#include "host/script.h"

namespace cli {

// What the directives do in the active drawing. Each raises a std::exception (automation::Error for
// a CAD failure) when it cannot be done.
class Drawing {
 public:
  virtual ~Drawing() = default;
  // A box solid between the corners {x0, y0, z0, x1, y1, z1}, appended to group "PART".
  virtual void stockBox(const std::array<double, 6>& corners) = 0;
  // A cylinder on the X axis from x0 to x1, appended to group "PART".
  virtual void stockCylinder(double x0, double x1, double radius) = 0;
  // Every solid of the STEP file, appended to group "PART".
  virtual void stockStep(const std::filesystem::path& file) = 0;
  // Makes group `name`; with `from` not empty, appends every member of group `from` to it.
  virtual void group(const std::string& name, const std::string& from) = 0;
};

struct RunSettings {
  bool keepGoing = false;      // go on after a failing statement
  HandleOf handleOf;           // for objects in results
  std::function<void(int done)> onCallDone;           // after each call (progress)
  std::function<void(const std::string&)> onFailure;  // "SCRIPT:LINE: ..." for each failure
  // After each statement that ran: its call record, or nullptr for a directive, then with the
  // directive's error when it failed (recording a run as it goes).
  std::function<void(const Statement&, const CallRecord* call, const std::string* directiveError)>
      onStatementDone;
};

struct RunOutcome {
  std::vector<CallRecord> calls;  // every call made, in order
  int failedCalls = 0;
  int failedDirectives = 0;
  bool stopped = false;           // a failure ended the run early
  double seconds = 0;             // wall time of the whole run
  bool ok() const { return failedCalls == 0 && failedDirectives == 0; }
};

// Runs the statements in order. A call is invoked on `component` by name, as a method or property
// get (a put for `Name = value`); its arguments are evaluated just before, `let` names to the
// results kept so far (Empty for one whose call failed). A failing call or directive is reported
// through onFailure and stops the run unless keepGoing. Raises nothing of its own: failures are in
// the outcome.
RunOutcome runScript(const Script& script, const automation::Variant& component, Drawing& drawing,
                     const RunSettings& settings);

// "@stock box", "@stock cylinder", "@stock step", "@group"; "" for a call or put.
const char* directiveName(StatementKind kind);

// The message for a failing call: "SCRIPT:LINE: OP failed: DESCRIPTION (HRESULT)".
std::string failureMessage(const Script& script, const CallRecord& call);

}  // namespace cli
