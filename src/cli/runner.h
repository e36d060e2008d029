#pragma once

// Runs statements: each call goes to the component through late-bound dispatch by name, each
// directive to the drawing. Statements come one at a time from a StatementSource, so a script of
// any length runs in the memory of one statement (and the names its `let`s keep).

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "automation/variant.h"
#include "cli/report.h"
#include "cli/statement_source.h"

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
  bool keepGoing = false;  // go on after a failing statement
  HandleOf handleOf;       // for objects in results
  // Before each statement runs (where the run is, for a message if it is interrupted).
  std::function<void(const Statement&)> onStatement;
  // Just before the first call is made, and before each later one until it returns true: the
  // session measures the stock there.
  std::function<bool()> beforeCall;
  // After each call, with its record and the number of calls made so far.
  std::function<void(const CallRecord&, int done)> onCall;
  // After each directive, with its error when it failed (nullptr when it did its work).
  std::function<void(const Statement&, const std::string* error)> onDirective;
  // "SOURCE:LINE: ..." for each failure, with what the type information adds on further lines.
  std::function<void(const std::string&)> onFailure;
};

struct RunOutcome {
  int calls = 0;                  // calls made
  int failedCalls = 0;
  int failedDirectives = 0;
  std::optional<FailedDirective> failedDirective;
  bool stopped = false;           // a failure ended the run early
  std::optional<std::string> readError;  // reading the statements failed part-way (the run stopped)
  double seconds = 0;             // wall time of the whole run
  bool ok() const { return failedCalls == 0 && failedDirectives == 0 && !readError; }
};

// Runs the statements of `source` in order. A call is invoked on `component` by name, as a method
// or property get (a put for `Name = value`); its arguments are evaluated just before, `let` names
// to the results kept so far (Empty for one whose call failed). A failing call or directive is
// reported through onFailure and stops the run unless keepGoing. A source that fails part-way stops
// the run with readError set; a syntax error from the source counts as one too. Raises nothing of
// its own: failures are in the outcome.
RunOutcome runStatements(StatementSource& source, const automation::Variant& component, Drawing& drawing,
                         const RunSettings& settings);

// "@stock box", "@stock cylinder", "@stock step", "@group"; "" for a statement that calls the component.
const char* directiveName(StatementKind kind);

// The first line of the message for a failing call: "SOURCE:LINE: OP failed: DESCRIPTION (HRESULT)",
// the description made printable (messages.h).
std::string failureMessage(const std::string& source, const CallRecord& call);

}  // namespace cli
