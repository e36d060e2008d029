/*
 * Cuts a G-code program into the embedded CAD's drawing and writes the results. The interpreter
 * reads the program to its end first, because the turning mode and an automatic stock both depend
 * on the moves found. Only then are the component and the CAD session made, and the stored
 * commands are replayed, once to count moves for the progress bar and again inside cutProgram to
 * cut. The settings carry callbacks that refer to this function's locals, so cutting happens while
 * those are alive. Bad input ends the run before the CAD is touched.
 */
#include "host/gcode_command.h"

#include <cstdio>
#include <fstream>
#include <map>

#include "automation/message_box.h"
#include "embedded_cad/host.h"
#include "host/cad_session.h"
#include "host/component_loader.h"
#include "host/gcode/interpreter.h"
#include "host/gcode/program_run.h"
#include "host/output.h"
#include "host/progress.h"
#include "host/run_outputs.h"

namespace cli {
namespace {

constexpr int kDone = 0, kFailed = 1, kUsage = 2, kOutputFailed = 3;
// A program without a table gets this many tools, each 6 mm, so the interpreter takes any of them.
constexpr int kDefaultToolCount = 1000;
constexpr double kDefaultToolDiameter = 6;

// Expects six numbers for a box and three for a cylinder (two ends, then the radius); they are
// indexed without a check. Any other kind falls through to autoStock, which raises
// std::invalid_argument when the program has no feed; the caller turns that into a usage error.
gcode::Stock chosenStock(const Options& options, const gcode::ExtentFinder& extent, bool lathe) {
  gcode::Stock stock;
  const std::vector<double>& n = options.stockNumbers;
  if (options.stockKind == "box") {
    stock.kind = gcode::Stock::Kind::Box;
    // Opposite corners may come in any order: 10 0 0 -5 20 -8 becomes {-5, 0, -8, 10, 20, 0}, lows
    // first.
    stock.box = {std::min(n[0], n[3]), std::min(n[1], n[4]), std::min(n[2], n[5]),
                 std::max(n[0], n[3]), std::max(n[1], n[4]), std::max(n[2], n[5])};
  } else if (options.stockKind == "cylinder") {
    stock.kind = gcode::Stock::Kind::Cylinder;
    stock.x0 = std::min(n[0], n[1]);
    stock.x1 = std::max(n[0], n[1]);
    stock.radius = n[2];
    // The cylinder lies along X, so ends 0 and 50 with radius 10 give the box {0, -10, -10, 50,
    // 10, 10}.
    stock.box = {stock.x0, -n[2], -n[2], stock.x1, n[2], n[2]};
  } else if (options.stockKind == "step") {
    stock.kind = gcode::Stock::Kind::Step;
    stock.file = options.stockFile.string();
    // The solid's size is not known here, so the box is a wide placeholder; settings.partExtent
    // measures the solids in the drawing later.
    stock.box = {-1e6, -1e6, -1e6, 1e6, 1e6, 1e6};
  } else {
    stock = extent.autoStock(lathe);
  }
  return stock;
}

Json warningsJson(const std::vector<gcode::Warning>& warnings) {
  Json list = Json::array();
  for (const gcode::Warning& w : warnings)
    list.push(Json::object().set("line", w.line).set("kind", w.kind).set("message", w.message));
  return list;
}

}  // namespace

int gcodeCommand(const Options& options) {
  const std::filesystem::path& program = options.script;
  gcode::ToolTable tools;
  try {
    tools = options.tools ? gcode::loadToolTable(*options.tools)
                          : gcode::uniformToolTable(kDefaultToolCount, kDefaultToolDiameter);
  } catch (const gcode::ToolTableError& error) {
    printError(error.what());
    return kUsage;
  }
  if (options.tools && tools.tools.empty()) {
    printError(options.tools->string() + ": the tool table holds no tool");
    return kUsage;
  }

  // The whole program goes through the interpreter before anything is cut; meanwhile the moves'
  // extent is gathered for the stock.
  gcode::ExtentFinder extent(tools, options.tolerance);
  std::optional<gcode::Interpretation> interpretation;
  try {
    // One pass does both jobs: each command reaches the extent finder as it is interpreted.
    interpretation.emplace(gcode::Interpretation::run(
        program, tools, {}, [&](const gcode::CanonLine& line) { return extent.take(line); }));
  } catch (const gcode::ProgramFileError& error) {
    printError(error.what());
    return kUsage;
  } catch (const gcode::InterpreterError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return kUsage;
  } catch (const std::exception& error) {
    // Must stay the last handler: errors in the program exit with 2, anything else with 1.
    printError(error.what());
    return kFailed;
  }

  // Settled once, since the stock and the translator must agree on turning or milling.
  const bool lathe = options.lathe || extent.selectedXZ();
  gcode::Stock stock;
  try {
    stock = chosenStock(options, extent, lathe);
  } catch (const std::invalid_argument& error) {
    printError(program.string() + ": " + error.what());
    return kUsage;
  }

  std::vector<std::string> messageBoxes;
  // Set before the library is loaded, so boxes shown during loading are collected too. Quiet stops
  // only the printing; the list still goes to the outputs.
  automation::setMessageBoxHandler([&](const std::string& text, const std::string& title) {
    messageBoxes.push_back(text);
    if (!options.quiet)
      std::fprintf(stderr, "zelmo: message box \"%s\": %s\n", title.c_str(), text.c_str());
  });
  try {
    loadComponentLibrary(componentLibraryPath());
  } catch (const LoadError& error) {
    printError(error.what());
    return kFailed;
  }
  // The session outlives the component, so the component lets go of its CAD objects first.
  CadSession cad(CadSituation::Running);
  automation::Variant component;
  try {
    component = automation::Variant(createComponent());
  } catch (const LoadError& error) {
    printError(error.what());
    return kFailed;
  }
  const auto application = embedded_cad::host::runningApplication();
  const automation::Variant document(
      embedded_cad::host::documentObject(embedded_cad::host::activeDocument(*application)));

  long long totalMoves = 0;
  interpretation->replay([&](const gcode::CanonLine& line) {
    // Each test adds 0 or 1, so only these four motion commands count.
    totalMoves += std::holds_alternative<gcode::StraightTraverse>(line.command) ||
                  std::holds_alternative<gcode::StraightFeed>(line.command) ||
                  std::holds_alternative<gcode::StraightProbe>(line.command) ||
                  std::holds_alternative<gcode::ArcFeed>(line.command);
    return true;
  });
  const bool terminal = !options.quiet && isTerminal(stderr);
  // The bar takes an int, so the total is capped at 1073741824 before the cast.
  ProgressBar progress(static_cast<int>(std::min<long long>(totalMoves, 1 << 30)), terminal);

  gcode::ProgramSettings settings;
  settings.program = program;
  settings.translator.lathe = lathe;
  settings.translator.tolerance = options.tolerance;
  settings.translator.rampStep = options.rampStep;
  settings.translator.keepConstruction = options.keepConstruction;
  settings.keepGoing = options.keepGoing;
  settings.handleOf = &CadSession::handleOf;
  settings.onFailure = [&](const std::string& message) {
    progress.clear();
    std::fprintf(stderr, "%s\n", message.c_str());
  };
  settings.onMoveDone = [&](long long done) { progress.update(static_cast<int>(done)); };
  settings.partExtent = [&]() -> std::optional<std::array<double, 6>> {
    std::optional<std::array<double, 6>> box;
    for (const auto& row : cad.summary().entities) {
      if (row.type != "3dSolid" || !row.bbox) continue;
      // The first solid seeds the box and later ones widen it: {0,0,0,10,10,5} with
      // {-2,4,1,6,12,9} gives {-2,0,0,10,12,9}. Without a measured solid the result is empty.
      if (!box) box = row.bbox;
      for (int k = 0; k < 3; ++k) {
        (*box)[k] = std::min((*box)[k], (*row.bbox)[k]);
        (*box)[k + 3] = std::max((*box)[k + 3], (*row.bbox)[k + 3]);
      }
    }
    return box;
  };

  gcode::ProgramOutcome outcome;
  bool outputsOk = true;
  // Reads `settings` by reference, so the script stream set just before the call takes effect.
  auto cut = [&] {
    outcome = gcode::cutProgram(*interpretation, tools, stock, component, document, cad, settings);
  };
  if (options.scriptOut) {
    // The script is written as the calls are made, under a temporary name, and appears whole.
    bool cutDone = false;
    try {
      writeAtomically(*options.scriptOut, [&](const std::filesystem::path& file) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        settings.script = &out;
        cut();
        cutDone = true;
        // Closing flushes, so a full disk shows in the stream state only after this. The exception
        // reaches the handler below as an OutputError.
        out.close();
        if (!out) throw std::runtime_error("cannot write " + file.string());
      });
    } catch (const OutputError& error) {
      printError(error.what());
      outputsOk = false;
      // When the temporary file cannot be made, the program is still cut, without a script, so the
      // other outputs exist. A finished cut is not repeated, as the drawing already holds it.
      if (!cutDone) {
        settings.script = nullptr;
        cut();
      }
    }
    settings.script = nullptr;
  } else {
    cut();
  }
  progress.clear();

  if (!outcome.warnings.empty()) {
    std::map<std::string, int> counts;
    // The map sorts by kind: warnings b, a, b print as "1 a, 2 b".
    for (const gcode::Warning& w : outcome.warnings) ++counts[w.kind];
    std::string text;
    for (const auto& [kind, count] : counts)
      text += (text.empty() ? "" : ", ") + std::to_string(count) + " " + kind;
    std::fprintf(stderr, "%s: warnings: %s (first at line %d: %s)\n", program.string().c_str(),
                 text.c_str(), outcome.warnings.front().line,
                 outcome.warnings.front().message.c_str());
  }

  DrawingSummary drawing;
  const auto addToReport = [&](Json& report) {
    report.set("warnings", warningsJson(outcome.warnings));
    if (const Json* summary = report.find("summary")) {
      // find gives a const pointer, so the summary is copied, extended and set back.
      Json extended = *summary;
      extended.set("program", Json::object()
                                  .set("file", program.string())
                                  .set("moves", static_cast<double>(outcome.moves))
                                  .set("tool_changes", static_cast<double>(outcome.toolChanges)));
      report.set("summary", extended);
    }
  };
  // &= keeps an earlier script failure while the remaining outputs are still written.
  outputsOk &= writeRunOutputs(options, cad, outcome.calls, messageBoxes, outcome.seconds,
                               addToReport, drawing);

  if (terminal) {
    std::fprintf(stderr, "%lld moves, %zu calls, %d failed%s; part volume %.2f; %.2f s\n",
                 outcome.moves, outcome.calls.size(),
                 outcome.failedCalls + outcome.failedDirectives,
                 outcome.stopped ? " (stopped)" : "", drawing.partVolume, outcome.seconds);
  }
  // Tested first, so a run with both failed calls and an unwritten output exits with 3.
  if (!outputsOk) return kOutputFailed;
  return outcome.ok() ? kDone : kFailed;
}

}  // namespace cli
