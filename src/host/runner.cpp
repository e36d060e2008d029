/*
 * Executes a parsed script statement by statement, sending directives to the Drawing and calls or
 * puts to the component by name. Results kept by `let` live in a map local to runScript, from
 * which later arguments are evaluated. Each call leaves a CallRecord in the outcome, while a
 * directive leaves only a count when it fails. Callbacks in the settings are optional and run
 * synchronously, so their time is part of the run's total.
 */
#include "host/runner.h"

#include <chrono>
#include <map>
#include <optional>

#include "automation/object.h"

namespace cli {

std::string failureMessage(const Script& script, const CallRecord& call) {
  const automation::ErrorInfo error = call.error.value_or(automation::ErrorInfo{});
  return script.path.string() + ":" + std::to_string(call.line) + ": " + call.op +
         " failed: " + error.description + " (" + error.hresultText() + ")";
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

// Expects s.numbers to hold six values for a box and three (x0, x1, radius) for a cylinder; the
// count is not checked here.
void runDirective(const Script& script, const Statement& s, Drawing& drawing) {
  switch (s.kind) {
    case StatementKind::StockBox:
      drawing.stockBox({s.numbers[0], s.numbers[1], s.numbers[2], s.numbers[3], s.numbers[4], s.numbers[5]});
      break;
    case StatementKind::StockCylinder: drawing.stockCylinder(s.numbers[0], s.numbers[1], s.numbers[2]); break;
    case StatementKind::StockStep: {
      // A relative file is next to the script, so a script and its stock travel together.
      std::filesystem::path file = s.text;
      // With the script at jobs/part.txt, "bar.step" becomes jobs/bar.step, whatever the working
      // directory is.
      if (file.is_relative()) file = script.path.parent_path() / file;
      drawing.stockStep(file);
      break;
    }
    case StatementKind::Group: drawing.group(s.text, s.from); break;
    default: break;
  }
}

}  // namespace

RunOutcome runScript(const Script& script, const automation::Variant& component, Drawing& drawing,
                     const RunSettings& settings) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  RunOutcome outcome;
  // Keyed by nameKey of the name; storing and looking up must both go through it, or a kept result
  // would not be found.
  std::map<std::string, automation::Variant> names;
  auto lookup = [&](const std::string& name) {
    // The parser has checked that an earlier `let` keeps the name; a failed one left it Empty.
    auto found = names.find(nameKey(name));
    return found == names.end() ? automation::Variant() : found->second;
  };
  auto report = [&](const std::string& message) {
    if (settings.onFailure) settings.onFailure(message);
  };

  for (const Statement& s : script.statements) {
    if (s.kind != StatementKind::Call && s.kind != StatementKind::Put) {
      // An optional rather than a plain string, so that an exception with an empty message still
      // counts as a failure.
      std::optional<std::string> failure;
      try {
        runDirective(script, s, drawing);
      } catch (const std::exception& error) {
        failure = error.what();
      }
      // The error pointer refers to a local of this iteration, so a callback must copy the text to
      // keep it. For a directive this callback comes before onFailure; for a call it comes after.
      if (settings.onStatementDone) settings.onStatementDone(s, nullptr, failure ? &*failure : nullptr);
      if (failure) {
        ++outcome.failedDirectives;
        report(script.path.string() + ":" + std::to_string(s.at.line) + ": " + directiveName(s.kind) +
               " failed: " + *failure);
        if (!settings.keepGoing) {
          outcome.stopped = true;
          break;
        }
      }
      continue;
    }

    CallRecord call;
    call.line = s.at.line;
    call.op = s.op;
    std::vector<automation::Variant> args;
    args.reserve(s.args.size());
    // Evaluated before callStart is taken, so `ms` covers the dispatch alone.
    for (const Value& value : s.args) args.push_back(evaluate(value, lookup));

    const auto callStart = Clock::now();
    automation::Variant result;
    try {
      if (s.kind == StatementKind::Put) {
        // A put uses just the first argument, the value to assign, and leaves `result` Empty,
        // which is reported as null.
        automation::put(component, s.op, std::move(args[0]));
      } else {
        // Whether a name is a method or a property is the component's business: ask for either,
        // as automation hosts do.
        result = automation::invoke(component, s.op,
                                    automation::InvokeKind::Method | automation::InvokeKind::PropertyGet,
                                    std::move(args));
      }
    } catch (const automation::Error& error) {
      call.ok = false;
      call.error = error.info();
    }
    // Taken before the result is converted, and for failed calls as well.
    call.ms = std::chrono::duration<double, std::milli>(Clock::now() - callStart).count();
    if (call.ok) {
      // The conversion has to come before the move below, which gives `result` away to the `let`
      // map.
      call.result = resultJson(result, settings.handleOf);
      if (!s.let.empty()) names[nameKey(s.let)] = std::move(result);
    } else {
      ++outcome.failedCalls;
      // Overwrites any value kept earlier under the same name, so later statements see Empty and
      // not a stale result.
      if (!s.let.empty()) names[nameKey(s.let)] = automation::Variant();
      report(failureMessage(script, call));
    }
    // `call` is moved from here on; the code below reads the record through calls.back(). The
    // pointer given to onStatementDone is good only during the callback, as a later push_back can
    // reallocate the vector.
    outcome.calls.push_back(std::move(call));
    if (settings.onStatementDone) settings.onStatementDone(s, &outcome.calls.back(), nullptr);
    if (settings.onCallDone) settings.onCallDone(static_cast<int>(outcome.calls.size()));
    // Tested last, so the failing call is already recorded and both callbacks have run before the
    // loop ends.
    if (!outcome.calls.back().ok && !settings.keepGoing) {
      outcome.stopped = true;
      break;
    }
  }
  outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return outcome;
}

}  // namespace cli
