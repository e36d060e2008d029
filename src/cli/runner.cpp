/*
 * Carries out statements one at a time, calls through late-bound automation and directives through
 * the Drawing, and gathers counts and failures in one RunOutcome. runStatements pulls a statement,
 * hands it to the runner and keeps a `let` result for later arguments. Failures do not leave as
 * exceptions here: they are recorded, reported through a hook and turned into the stopped flag,
 * which the loop looks at before it reads the next statement.
 */
#include "cli/runner.h"

#include <chrono>
#include <map>

#include "automation/object.h"
#include "cli/messages.h"

namespace cli {

namespace {

// "SOURCE:LINE: ", or "SOURCE: " for a step of no line (a host's start, its stock).
std::string where(const std::string& source, int line) {
  return printable(source) + (line > 0 ? ":" + std::to_string(line) : "") + ": ";
}

}  // namespace

std::string callFailureText(const std::string& op, const automation::ErrorInfo& error) {
  return op + " failed: " + printable(error.description) + " (" + error.hresultText() + ")";
}

std::string failureMessage(const std::string& source, const CallRecord& call) {
  return where(source, call.line) + callFailureText(call.op, call.error.value_or(automation::ErrorInfo{}));
}

const char* directiveName(StatementKind kind) {
  switch (kind) {
    case StatementKind::StockBox: return "@stock box";
    case StatementKind::StockCylinder: return "@stock cylinder";
    case StatementKind::StockStep: return "@stock step";
    case StatementKind::Group: return "@group";
    case StatementKind::CutLine: return "@cut line";
    case StatementKind::CutArc: return "@cut arc";
    case StatementKind::CutTurn: return "@cut turn";
    default: return "";
  }
}

namespace {

using Clock = std::chrono::steady_clock;

// The numbers are indexed without a look at their count: a statement must bring six for a box and
// three for a cylinder, as the parser ensures. Errors from the drawing pass through to
// directive(), which catches them.
void runDirective(const std::filesystem::path& folder, const Statement& s, Drawing& drawing) {
  switch (s.kind) {
    case StatementKind::StockBox:
      drawing.stockBox({s.numbers[0], s.numbers[1], s.numbers[2], s.numbers[3], s.numbers[4], s.numbers[5]});
      break;
    case StatementKind::StockCylinder: drawing.stockCylinder(s.numbers[0], s.numbers[1], s.numbers[2]); break;
    case StatementKind::StockStep: {
      // A relative file is next to the script, so a script and its stock travel together.
      std::filesystem::path file = s.text;
      if (file.is_relative()) file = folder / file;
      drawing.stockStep(file);
      break;
    }
    case StatementKind::Group: drawing.group(s.text, s.from); break;
    case StatementKind::CutLine:
    case StatementKind::CutArc:
    case StatementKind::CutTurn: drawing.cut(s); break;
    default: break;
  }
}

// The names `let`s keep: the parser has checked that an earlier `let` keeps each name used; a
// failed one left it Empty.
class Names {
 public:
  automation::Variant operator()(const std::string& name) const {
    const auto found = values_.find(nameKey(name));
    // Hands out a copy, so a kept value can be used by many later statements.
    return found == values_.end() ? automation::Variant() : found->second;
  }
  // A second `let` of the same name, in whatever letter case, replaces the first value.
  void keep(const std::string& name, automation::Variant value) { values_[nameKey(name)] = std::move(value); }

 private:
  std::map<std::string, automation::Variant> values_;
};

std::vector<automation::Variant> evaluateArguments(const Statement& s, const Names& names) {
  std::vector<automation::Variant> args;
  args.reserve(s.args.size());
  for (const Value& value : s.args) args.push_back(evaluate(value, names));
  return args;
}

}  // namespace

// The drawing is held by reference and must outlive the runner.
StatementRunner::StatementRunner(std::string sourceName, std::filesystem::path folder, automation::Variant component,
                                 Drawing& drawing, RunSettings settings)
    : sourceName_(std::move(sourceName)),
      folder_(std::move(folder)),
      component_(std::move(component)),
      drawing_(drawing),
      settings_(std::move(settings)),
      start_(Clock::now()) {}

void StatementRunner::report(const std::string& message) const {
  if (settings_.onFailure) settings_.onFailure(message);
}

CallOutcome StatementRunner::call(int line, const std::string& op, const Arguments& arguments, bool put) {
  // The hook is asked again before each call until it returns true; from then on the flag keeps it
  // from being asked.
  if (!stockMeasured_ && settings_.beforeCall) stockMeasured_ = settings_.beforeCall();
  // Whether a name is a method or a property is the component's business: ask for either, as
  // automation hosts do.
  const automation::InvokeKind kind =
      put ? automation::InvokeKind::PropertyPut : automation::InvokeKind::Method | automation::InvokeKind::PropertyGet;
  CallRecord record;
  record.line = line;
  record.op = op;
  record.cycleTime = cycleTime_;
  CallOutcome outcome;
  // The clock starts before the arguments are built, so ms includes their evaluation.
  const auto callStart = Clock::now();
  try {
    // Evaluated inside the try, so an automation::Error raised by an argument is recorded as a
    // failure of this call.
    std::vector<automation::Variant> args = arguments();
    if (put) automation::put(component_, op, std::move(args.at(0)));
    else outcome.result = automation::invoke(component_, op, kind, std::move(args));
  } catch (const automation::Error& error) {
    record.ok = false;
    record.error = outcome.error = error.info();
  }
  record.ms = std::chrono::duration<double, std::milli>(Clock::now() - callStart).count();
  ++outcome_.calls;
  if (record.ok) {
    record.result = resultJson(outcome.result, settings_.handleOf);
  } else {
    ++outcome_.failedCalls;
    // The first evaluation was moved into the call, so the arguments are evaluated once more for
    // the advice. Names are kept only after call() returns, so a script's names still hold the
    // same values.
    report(failureMessage(sourceName_, record) + callAdvice(component_, op, kind, arguments(), *record.error));
  }
  if (settings_.onCall) settings_.onCall(record, outcome_.calls);
  // Set only after the hook has had the record, so the failing call is seen by onCall too.
  if (!record.ok && !settings_.keepGoing) outcome_.stopped = true;
  return outcome;
}

// Gets its result from whether the drawing raised: any std::exception becomes the failure text,
// and the run goes on or stops as failed() decides.
bool StatementRunner::directive(const Statement& s) {
  // A cut changes the part as a call does: the stock is what was there before it.
  const bool cuts =
      s.kind == StatementKind::CutLine || s.kind == StatementKind::CutArc || s.kind == StatementKind::CutTurn;
  if (cuts && !stockMeasured_ && settings_.beforeCall) stockMeasured_ = settings_.beforeCall();
  std::optional<std::string> failure;
  try {
    runDirective(folder_, s, drawing_);
  } catch (const std::exception& error) {
    failure = error.what();
  }
  // The pointer is to a local string, so the hook must copy the text if it needs it later.
  if (settings_.onDirective) settings_.onDirective(s, failure ? &*failure : nullptr);
  if (!failure) return true;
  const bool stock =
      s.kind == StatementKind::StockBox || s.kind == StatementKind::StockCylinder || s.kind == StatementKind::StockStep;
  failed({s.at.line, s.source, std::string(directiveName(s.kind)) + " failed: " + *failure},
         stock && settings_.stockFailureStops);
  return false;
}

void StatementRunner::stepFailed(int line, const std::string& what, const std::string& error) {
  failed({line, what, what + " failed: " + error}, true);
}

void StatementRunner::failed(const FailedDirective& failure, bool stop) {
  ++outcome_.failedDirectives;
  // Only the first failure is kept for the report; with keepGoing later ones just add to the
  // count.
  if (!outcome_.failedDirective) outcome_.failedDirective = failure;
  report(where(sourceName_, failure.line) + printable(failure.message));
  if (stop || !settings_.keepGoing) outcome_.stopped = true;
}

// No failure counter changes here; readError alone makes RunOutcome::ok() false.
void StatementRunner::readFailed(const std::string& message) {
  outcome_.readError = message;
  outcome_.stopped = true;
  report(printable(message));
}

bool StatementRunner::stopped() const {
  // Once a failure has stopped the run, stopAsked is not consulted any more.
  return outcome_.stopped || (settings_.stopAsked && settings_.stopAsked());
}

RunOutcome StatementRunner::outcome() const {
  RunOutcome outcome = outcome_;
  // Works on a copy. A run that a failure already ended is not marked interrupted, even if a stop
  // is asked for as well.
  if (!outcome.stopped && settings_.stopAsked && settings_.stopAsked()) outcome.stopped = outcome.interrupted = true;
  outcome.seconds = std::chrono::duration<double>(Clock::now() - start_).count();
  return outcome;
}

void runStatements(StatementSource& source, StatementRunner& runner,
                   const std::function<void(const Statement&)>& onStatement) {
  Names names;
  while (!runner.stopped()) {
    std::optional<Statement> next;
    try {
      next = source.next();
    } catch (const std::exception& error) {  // ScriptReadError, or a SyntaxError of a source that checks as it goes
      runner.readFailed(error.what());
      break;
    }
    if (!next) break;
    const Statement& s = *next;
    if (onStatement) onStatement(s);
    // A failed directive needs no check here: the loop condition sees the stop, or the run goes on
    // under keepGoing.
    if (!callsComponent(s)) {
      runner.directive(s);
      continue;
    }
    CallOutcome call = runner.call(
        s.at.line, s.op, [&] { return evaluateArguments(s, names); }, s.kind == StatementKind::Put);
    // A failed call stores Empty, so a later use of the name does not pick up the value of an
    // earlier `let`.
    if (!s.let.empty()) names.keep(s.let, std::move(call.result));
  }
}

RunOutcome runStatements(StatementSource& source, const automation::Variant& component, Drawing& drawing,
                         const RunSettings& settings) {
  StatementRunner runner(source.name(), source.folder(), component, drawing, settings);
  runStatements(source, runner, settings.onStatement);
  return runner.outcome();
}

}  // namespace cli
