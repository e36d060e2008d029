#include "host/runner.h"

#include <chrono>
#include <map>

#include "automation/object.h"

namespace cli {

std::string failureMessage(const std::filesystem::path& source, const CallRecord& call) {
  const automation::ErrorInfo error = call.error.value_or(automation::ErrorInfo{});
  return source.string() + ":" + std::to_string(call.line) + ": " + call.op +
         " failed: " + error.description + " (" + error.hresultText() + ")";
}

std::string failureMessage(const Script& script, const CallRecord& call) { return failureMessage(script.path, call); }

CallRecord invokeMember(const automation::Variant& component, int line, const std::string& op, bool put,
                        std::vector<automation::Variant> args, const HandleOf& handleOf,
                        automation::Variant* result) {
  using Clock = std::chrono::steady_clock;
  CallRecord call;
  call.line = line;
  call.op = op;
  const auto callStart = Clock::now();
  automation::Variant value;
  try {
    if (put) {
      automation::put(component, op, std::move(args.at(0)));
    } else {
      // Whether a name is a method or a property is the component's business: ask for either,
      // as automation hosts do.
      value = automation::invoke(component, op, automation::InvokeKind::Method | automation::InvokeKind::PropertyGet,
                                 std::move(args));
    }
  } catch (const automation::Error& error) {
    call.ok = false;
    call.error = error.info();
  }
  call.ms = std::chrono::duration<double, std::milli>(Clock::now() - callStart).count();
  if (call.ok) call.result = resultJson(value, handleOf);
  if (result) *result = std::move(value);
  return call;
}

namespace {

const char* directiveName(StatementKind kind) {
  switch (kind) {
    case StatementKind::StockBox: return "@stock box";
    case StatementKind::StockCylinder: return "@stock cylinder";
    case StatementKind::StockStep: return "@stock step";
    case StatementKind::Group: return "@group";
    default: return "";
  }
}

void runDirective(const Script& script, const Statement& s, Drawing& drawing) {
  switch (s.kind) {
    case StatementKind::StockBox:
      drawing.stockBox({s.numbers[0], s.numbers[1], s.numbers[2], s.numbers[3], s.numbers[4], s.numbers[5]});
      break;
    case StatementKind::StockCylinder: drawing.stockCylinder(s.numbers[0], s.numbers[1], s.numbers[2]); break;
    case StatementKind::StockStep: {
      // A relative file is next to the script, so a script and its stock travel together.
      std::filesystem::path file = s.text;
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
      try {
        runDirective(script, s, drawing);
      } catch (const std::exception& error) {
        ++outcome.failedDirectives;
        report(script.path.string() + ":" + std::to_string(s.at.line) + ": " + directiveName(s.kind) +
               " failed: " + error.what());
        if (!settings.keepGoing) {
          outcome.stopped = true;
          break;
        }
      }
      continue;
    }

    std::vector<automation::Variant> args;
    args.reserve(s.args.size());
    for (const Value& value : s.args) args.push_back(evaluate(value, lookup));
    automation::Variant result;
    CallRecord call = invokeMember(component, s.at.line, s.op, s.kind == StatementKind::Put, std::move(args),
                                   settings.handleOf, &result);
    if (call.ok) {
      if (!s.let.empty()) names[nameKey(s.let)] = std::move(result);
    } else {
      ++outcome.failedCalls;
      if (!s.let.empty()) names[nameKey(s.let)] = automation::Variant();
      report(failureMessage(script, call));
    }
    outcome.calls.push_back(std::move(call));
    if (settings.onCallDone) settings.onCallDone(static_cast<int>(outcome.calls.size()));
    if (!outcome.calls.back().ok && !settings.keepGoing) {
      outcome.stopped = true;
      break;
    }
  }
  outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return outcome;
}

}  // namespace cli
