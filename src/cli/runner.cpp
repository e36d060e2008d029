#include "cli/runner.h"

#include <chrono>
#include <map>

#include "automation/object.h"
#include "cli/messages.h"

namespace cli {

std::string failureMessage(const std::string& source, const CallRecord& call) {
  const automation::ErrorInfo error = call.error.value_or(automation::ErrorInfo{});
  return printable(source) + ":" + std::to_string(call.line) + ": " + call.op + " failed: " +
         printable(error.description) + " (" + error.hresultText() + ")";
}

const char* directiveName(StatementKind kind) {
  switch (kind) {
    case StatementKind::StockBox: return "@stock box";
    case StatementKind::StockCylinder: return "@stock cylinder";
    case StatementKind::StockStep: return "@stock step";
    case StatementKind::Group: return "@group";
    default: return "";
  }
}

namespace {

using Clock = std::chrono::steady_clock;

void runDirective(const StatementSource& source, const Statement& s, Drawing& drawing) {
  switch (s.kind) {
    case StatementKind::StockBox:
      drawing.stockBox({s.numbers[0], s.numbers[1], s.numbers[2], s.numbers[3], s.numbers[4], s.numbers[5]});
      break;
    case StatementKind::StockCylinder: drawing.stockCylinder(s.numbers[0], s.numbers[1], s.numbers[2]); break;
    case StatementKind::StockStep: {
      // A relative file is next to the script, so a script and its stock travel together.
      std::filesystem::path file = s.text;
      if (file.is_relative()) file = source.folder() / file;
      drawing.stockStep(file);
      break;
    }
    case StatementKind::Group: drawing.group(s.text, s.from); break;
    default: break;
  }
}

// The names `let`s keep: the parser has checked that an earlier `let` keeps each name used; a
// failed one left it Empty.
class Names {
 public:
  automation::Variant operator()(const std::string& name) const {
    const auto found = values_.find(nameKey(name));
    return found == values_.end() ? automation::Variant() : found->second;
  }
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

automation::InvokeKind kindOf(const Statement& s) {
  // Whether a name is a method or a property is the component's business: ask for either, as
  // automation hosts do.
  return s.kind == StatementKind::Put ? automation::InvokeKind::PropertyPut
                                      : automation::InvokeKind::Method | automation::InvokeKind::PropertyGet;
}

}  // namespace

RunOutcome runStatements(StatementSource& source, const automation::Variant& component, Drawing& drawing,
                         const RunSettings& settings) {
  const auto start = Clock::now();
  RunOutcome outcome;
  Names names;
  bool stockMeasured = false;
  auto report = [&](const std::string& message) {
    if (settings.onFailure) settings.onFailure(message);
  };

  while (true) {
    std::optional<Statement> next;
    try {
      next = source.next();
    } catch (const std::exception& error) {  // ScriptReadError, or a SyntaxError of a source that checks as it goes
      outcome.readError = error.what();
      outcome.stopped = true;
      report(printable(error.what()));
      break;
    }
    if (!next) break;
    const Statement& s = *next;
    if (settings.onStatement) settings.onStatement(s);

    if (!callsComponent(s)) {
      std::optional<std::string> failure;
      try {
        runDirective(source, s, drawing);
      } catch (const std::exception& error) {
        failure = error.what();
      }
      if (settings.onDirective) settings.onDirective(s, failure ? &*failure : nullptr);
      if (failure) {
        ++outcome.failedDirectives;
        const std::string message = std::string(directiveName(s.kind)) + " failed: " + *failure;
        if (!outcome.failedDirective) outcome.failedDirective = FailedDirective{s.at.line, s.source, message};
        report(printable(source.name()) + ":" + std::to_string(s.at.line) + ": " + printable(message));
        if (!settings.keepGoing) {
          outcome.stopped = true;
          break;
        }
      }
      continue;
    }

    if (!stockMeasured && settings.beforeCall) stockMeasured = settings.beforeCall();
    CallRecord call;
    call.line = s.at.line;
    call.op = s.op;
    const auto callStart = Clock::now();
    automation::Variant result;
    try {
      std::vector<automation::Variant> args = evaluateArguments(s, names);
      if (s.kind == StatementKind::Put) automation::put(component, s.op, std::move(args.at(0)));
      else result = automation::invoke(component, s.op, kindOf(s), std::move(args));
    } catch (const automation::Error& error) {
      call.ok = false;
      call.error = error.info();
    }
    call.ms = std::chrono::duration<double, std::milli>(Clock::now() - callStart).count();
    ++outcome.calls;
    if (call.ok) {
      call.result = resultJson(result, settings.handleOf);
      if (!s.let.empty()) names.keep(s.let, std::move(result));
    } else {
      ++outcome.failedCalls;
      if (!s.let.empty()) names.keep(s.let, automation::Variant());
      // The arguments again, for what the type information can say about them: only on failure,
      // so a call's own arguments need not be copied.
      report(failureMessage(source.name(), call) +
             callAdvice(component, s.op, kindOf(s), evaluateArguments(s, names), *call.error));
    }
    if (settings.onCall) settings.onCall(call, outcome.calls);
    if (!call.ok && !settings.keepGoing) {
      outcome.stopped = true;
      break;
    }
  }
  outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return outcome;
}

}  // namespace cli
