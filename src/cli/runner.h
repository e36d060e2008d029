#pragma once

// Runs statements: each call goes to the component through late-bound dispatch by name, each
// directive to the drawing. Statements come one at a time from a StatementSource, so a script of
// any length runs in the memory of one statement (and the names its `let`s keep).

#include <array>
#include <chrono>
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
  // The solid an end mill sweeps along the line or arc of `cut` (a CutLine or CutArc statement),
  // or a turning insert's disc across the axis revolved (CutTurn), subtracted from the solids of
  // group "PART"; nothing else stays in the drawing.
  virtual void cut(const Statement& cut) = 0;
};

struct RunSettings {
  bool keepGoing = false;  // go on after a failing statement
  // A failed @stock ends the run even when keepGoing: every later cut works on the stock.
  bool stockFailureStops = false;
  HandleOf handleOf;       // for objects in results
  // Before each statement runs (where the run is, for a message if it is interrupted).
  std::function<void(const Statement&)> onStatement;
  // Just before the first call or cut directive is made, and before each later one until it
  // returns true: the session measures the stock there.
  std::function<bool()> beforeCall;
  // After each call, with its record and the number of calls made so far.
  std::function<void(const CallRecord&, int done)> onCall;
  // After each directive, with its error when it failed (nullptr when it did its work).
  std::function<void(const Statement&, const std::string* error)> onDirective;
  // "SOURCE:LINE: ..." for each failure, with what the type information adds on further lines.
  std::function<void(const std::string&)> onFailure;
  // Asked before each step: true stops the run there, as interrupted (a signal under
  // interrupt::Response::Stop, a host that asks to stop).
  std::function<bool()> stopAsked;
};

struct RunOutcome {
  int calls = 0;                  // calls made
  int failedCalls = 0;
  int failedDirectives = 0;
  std::optional<FailedDirective> failedDirective;
  bool stopped = false;           // a failure ended the run early
  std::optional<std::string> readError;  // reading the statements failed part-way (the run stopped)
  bool interrupted = false;       // stopped because stopAsked said so
  double seconds = 0;             // wall time of the whole run
  bool ok() const { return failedCalls == 0 && failedDirectives == 0 && !readError; }
};

// What one call gave: its result, or the error it failed with.
struct CallOutcome {
  automation::Variant result;                  // Empty for a put and for a failed call
  std::optional<automation::ErrorInfo> error;  // when the call failed
  bool ok() const { return !error; }
};

// One run's calls and directives, made one at a time in the run's order: each is recorded through
// the settings' hooks and counted in the outcome, and a failure is reported through onFailure and,
// unless keepGoing, ends the run (stopped()). Whoever feeds it stops at stopped(); nothing here
// refuses a later statement. Raises nothing of its own.
class StatementRunner {
 public:
  // `sourceName` names the source in failure messages; relative stock files are read from
  // `folder`. The run's wall time starts here.
  StatementRunner(std::string sourceName, std::filesystem::path folder, automation::Variant component,
                  Drawing& drawing, RunSettings settings);

  // The arguments of a call, asked for when the call is made and again only when it failed (for
  // what the type information says about them), so a script's arguments are never copied.
  using Arguments = std::function<std::vector<automation::Variant>()>;
  // Calls the component member `op` by name as a method or property get, or puts the property with
  // the one argument when `put`.
  CallOutcome call(int line, const std::string& op, const Arguments& arguments, bool put = false);
  // Does a directive (a statement that does not call the component) in the drawing; false when it
  // failed.
  bool directive(const Statement& directive);
  // Reading the statements failed part-way: `message` is reported and the run stops with readError.
  void readFailed(const std::string& message);
  // A step the host makes in the drawing itself for `line` (`what`: "checking a rapid against the
  // stock") failed with `error`: counted and reported as a failed directive, and the run stops,
  // --keep-going or not, since what the host knows of the drawing no longer holds.
  void stepFailed(int line, const std::string& what, const std::string& error);
  // The calls from now on serve a move that ends `seconds` into the machine's run (CallRecord).
  void setCycleTime(double seconds) { cycleTime_ = seconds; }

  // A failure ended the run, or it was asked to stop.
  bool stopped() const;
  // The outcome so far, its wall time measured now.
  RunOutcome outcome() const;

 private:
  void report(const std::string& message) const;
  // Counts and reports a failed directive or host step; `stop` ends the run whatever keepGoing says.
  void failed(const FailedDirective& failure, bool stop);

  std::string sourceName_;
  std::filesystem::path folder_;
  automation::Variant component_;
  Drawing& drawing_;
  RunSettings settings_;
  RunOutcome outcome_;
  bool stockMeasured_ = false;
  std::optional<double> cycleTime_;
  std::chrono::steady_clock::time_point start_;
};

// A run fed one step at a time by a host that makes its calls as it goes, each answered before the
// next: RunSession (session.h) in the command. Each step is recorded, and a failure reported, as a
// script's statement is.
class SteppedRun {
 public:
  virtual ~SteppedRun() = default;
  // Calls the component member `op` (a method or property get) with `args`.
  virtual CallOutcome call(int line, const std::string& op, std::vector<automation::Variant> args) = 0;
  // A directive (@stock, @group) in the drawing; false when it failed.
  virtual bool directive(const Statement& directive) = 0;
  // The host's input could not be read (a spool, a move that cannot be planned): reported, and
  // the run stops as one whose source failed part-way.
  virtual void fail(const std::string& message) = 0;
  // The host's own step in the drawing for program line `line` failed (StatementRunner::stepFailed).
  virtual void stepFailed(int line, const std::string& what, const std::string& error) = 0;
  // A failure ended the run: make no further step.
  virtual bool stopped() const = 0;
  // The calls from now on serve a move that ends `seconds` into the machine's run (a host that
  // times none needs nothing here).
  virtual void setCycleTime(double /*seconds*/) {}
  // The index the next call will have among the recorded steps (the viewer page's); -1 where
  // none are recorded.
  virtual int nextStep() const { return -1; }
};

// Runs the statements of `source` in order through `runner` until it stops. A call's arguments are
// evaluated just before it, `let` names to the results kept so far (Empty for one whose call
// failed). A source that fails part-way stops the run with readError set; a syntax error from the
// source counts as one too. `onStatement`, when given, is called before each statement.
void runStatements(StatementSource& source, StatementRunner& runner,
                   const std::function<void(const Statement&)>& onStatement = {});

// Runs the statements of `source` in order, as above, with a runner of its own. A call is invoked
// on `component` by name, as a method or property get (a put for `Name = value`). A failing call or
// directive is reported through onFailure and stops the run unless keepGoing. Raises nothing of its
// own: failures are in the outcome.
RunOutcome runStatements(StatementSource& source, const automation::Variant& component, Drawing& drawing,
                         const RunSettings& settings);

// "@stock box", "@stock cylinder", "@stock step", "@group"; "" for a statement that calls the component.
const char* directiveName(StatementKind kind);

// The first line of the message for a failing call: "SOURCE:LINE: OP failed: DESCRIPTION (HRESULT)",
// the description made printable (messages.h); "SOURCE: ..." for a call of no line (line 0: a
// host's own start).
std::string failureMessage(const std::string& source, const CallRecord& call);
// Its part after "SOURCE:LINE: ", for a host that has no line to name.
std::string callFailureText(const std::string& op, const automation::ErrorInfo& error);

}  // namespace cli
