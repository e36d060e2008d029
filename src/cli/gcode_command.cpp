#include "cli/gcode_command.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cad/cad.h"
#include "cli/component_loader.h"
#include "cli/design_check.h"
#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/messages.h"
#include "cli/output.h"
#include "cli/session.h"
#include "cli/viewer/html_output.h"
#include "gcode/interpreter.h"
#include "gcode/machine_kind.h"
#include "gcode/program_run.h"

namespace cli {
namespace {

// A program without a table gets this many tools, each 6 mm, so the interpreter takes any of them.
constexpr int kDefaultToolCount = 1000;
constexpr double kDefaultToolDiameter = 6;

void printError(const std::string& message) { say("zelmo: " + message); }

// Below a micrometre a stock is no solid the CAD makes; refused before the run instead.
constexpr double kSmallestStock = 1e-6;

// Raises std::invalid_argument for a stock given on the command line that no run could make.
void requireMakeable(const gcode::Stock& stock) {
  const auto& b = stock.box;
  switch (stock.kind) {
    case gcode::Stock::Kind::Box:
      for (int k = 0; k < 3; ++k)
        if (!(b[k + 3] - b[k] >= kSmallestStock))
          throw std::invalid_argument(std::string("the stock box has no size along ") + "XYZ"[k]);
      break;
    case gcode::Stock::Kind::Cylinder:
      if (!(stock.radius >= kSmallestStock) || !(stock.x1 - stock.x0 >= kSmallestStock))
        throw std::invalid_argument("the stock cylinder has no radius or no length");
      break;
    case gcode::Stock::Kind::Step: {
      std::error_code ec;
      if (!std::filesystem::is_regular_file(stock.file, ec))
        throw std::invalid_argument("the stock " + printable(stock.file) + " is not a file");
      break;
    }
    case gcode::Stock::Kind::None:
      break;
  }
}

gcode::Stock chosenStock(const Options& options, const gcode::ExtentFinder& extent, bool lathe,
                         const std::optional<DesignCheck>& design) {
  gcode::Stock stock;
  const std::vector<double>& n = options.stockNumbers;
  if (options.stockKind == "part") {
    // The box of the design it names (as --design-at places it when it is the design compared with).
    embedded_cad::host::Box box{};
    if (design && sameFile(design->file, options.stockFile)) {
      box = design->box;
    } else {
      Options own = options;
      own.design = options.stockFile;
      own.designAt.reset();
      try {
        box = loadDesign(own)->box;
      } catch (const DesignError& error) {
        throw std::invalid_argument(std::string("--stock part: ") + error.what());
      }
    }
    stock.kind = gcode::Stock::Kind::Box;
    const double m = options.stockMargin;
    stock.box = {box[0] - m, box[1] - m, box[2] - m, box[3] + m, box[4] + m, box[5] + m};
  } else if (options.stockKind == "box") {
    stock.kind = gcode::Stock::Kind::Box;
    stock.box = {std::min(n[0], n[3]), std::min(n[1], n[4]), std::min(n[2], n[5]),
                 std::max(n[0], n[3]), std::max(n[1], n[4]), std::max(n[2], n[5])};
  } else if (options.stockKind == "cylinder") {
    stock.kind = gcode::Stock::Kind::Cylinder;
    stock.x0 = std::min(n[0], n[1]);
    stock.x1 = std::max(n[0], n[1]);
    stock.radius = n[2];
    stock.box = {stock.x0, -n[2], -n[2], stock.x1, n[2], n[2]};
  } else if (options.stockKind == "step") {
    stock.kind = gcode::Stock::Kind::Step;
    // Relative to where the command runs, as every other file on its command line.
    stock.file = std::filesystem::absolute(options.stockFile).string();
    stock.box = {-1e6, -1e6, -1e6, 1e6, 1e6, 1e6};  // until the solids are read
  } else {
    return extent.autoStock(lathe, options.stockTop);
  }
  requireMakeable(stock);
  return stock;
}

constexpr const char* kNoFeed = "the program makes no feed move";

// The stock as the report's summary names it: its kind, and where it came from.
Json stockJson(const Options& options, const gcode::Stock& stock) {
  std::string kind;
  switch (stock.kind) {
    case gcode::Stock::Kind::Box: kind = "box"; break;
    case gcode::Stock::Kind::Cylinder: kind = "cylinder"; break;
    case gcode::Stock::Kind::Step: kind = "step"; break;
    case gcode::Stock::Kind::None: kind = "none"; break;
  }
  std::string reason = "--stock " + options.stockKind;
  if (options.stockKind == "auto")
    reason += stock.kind == gcode::Stock::Kind::None ? std::string(": ") + kNoFeed : ": what the feeds reach";
  return Json::object().set("kind", kind).set("reason", reason);
}

// The machine the command line names, or the one the program and its tools tell of.
gcode::MachineChoice machineOf(const Options& options, const gcode::ToolTable& tools) {
  std::optional<gcode::MachineKind> asked;
  if (options.machine == MachineOption::Mill) asked = gcode::MachineKind::Mill;
  if (options.machine == MachineOption::Lathe) asked = gcode::MachineKind::Lathe;
  bool latheMode = false;
  if (!asked) {
    // The interpreter has read the program whole by now, so it is there to read.
    std::ifstream in(options.script, std::ios::binary);
    latheMode = gcode::selectsLatheMode(in);
  }
  return gcode::chooseMachine(asked, latheMode, tools);
}

// What the moves that turn A as they go came to, and how far their steps may stray.
Json rotaryJson(const gcode::RotaryStepping& stepping) {
  return Json::object()
      .set("moves", static_cast<double>(stepping.moves))
      .set("steps", static_cast<double>(stepping.steps))
      .set("largest_step_degrees", stepping.largestStep)
      .set("largest_radius_mm", stepping.largestRadius)
      .set("bound_mm", stepping.deviation);
}

Json cycleTimeJson(const gcode::CycleTime& time) {
  return Json::object().set("seconds", time.total()).set("feed", time.feed).set("rapid", time.rapid).set("dwell", time.dwell);
}

// The machine's time for the program: in all, of feeds, rapids and dwells, and each tool's share.
Json cycleTimeJson(const gcode::CycleClock& clock) {
  Json tools = Json::array();
  for (const gcode::ToolCycleTime& t : clock.byTool()) tools.push(cycleTimeJson(t.time).set("tool", t.tool));
  Json json = cycleTimeJson(clock.total()).set("tools", tools).set("untimed_moves", static_cast<double>(clock.untimedMoves()));
  if (clock.untimedMoves() > 0) json.set("first_untimed_line", clock.firstUntimedLine());
  return json;
}

// "; cycle time 2 min 20.0 s (T1 2 min 03.6 s, T2 16.39 s)" for the summary line.
std::string cycleTimeLine(const gcode::CycleClock& clock) {
  std::string text = "; cycle time " + gcode::cycleTimeText(clock.elapsed());
  std::string parts;
  if (clock.byTool().size() > 1)
    for (const gcode::ToolCycleTime& t : clock.byTool())
      parts += (parts.empty() ? "" : ", ") + ("T" + std::to_string(t.tool) + " ") + gcode::cycleTimeText(t.time.total());
  if (clock.untimedMoves() > 0)
    parts += (parts.empty() ? "" : ", ") + std::to_string(clock.untimedMoves()) + " feeds without a pace, from line " +
             std::to_string(clock.firstUntimedLine());
  return parts.empty() ? text : text + " (" + parts + ")";
}

Json hostSecondsJson(const std::map<std::string, double>& seconds) {
  Json object = Json::object();
  for (const auto& [what, value] : seconds) object.set(what, value);
  return object;
}

// One line on standard error: how many warnings of each kind, and the first.
void sayWarnings(const std::string& program, const std::vector<gcode::Warning>& warnings) {
  if (warnings.empty()) return;
  std::map<std::string, int> counts;
  for (const gcode::Warning& w : warnings) ++counts[w.kind];
  std::string text;
  for (const auto& [kind, count] : counts)
    text += (text.empty() ? "" : ", ") + std::to_string(count) + " " + kind;
  say(printable(program) + ": warnings: " + text + " (first at line " +
      std::to_string(warnings.front().line) + ": " + printable(warnings.front().message) + ")");
}

// What the run reads, which no output may overwrite.
std::vector<NamedFile> inputFiles(const Options& options) {
  std::vector<NamedFile> inputs{{"the program", options.script}};
  if (options.tools) inputs.emplace_back("the tool table", *options.tools);
  if (options.stockKind == "step" || options.stockKind == "part") inputs.emplace_back("the stock", options.stockFile);
  if (options.design) inputs.emplace_back("the design", *options.design);
  return inputs;
}

}  // namespace

int gcodeCommand(const Options& options, const RunHooks& hooks) {
  // From the start: a signal during the interpretation kills the interpreter and removes its
  // private folder too. (The run session installs the handlers again over the CAD kernel's.)
  interrupt::install();
  const std::filesystem::path& program = options.script;
  if (const std::optional<std::string> overlap = overlappingFiles(options, inputFiles(options))) {
    printError(*overlap);
    return kExitUsage;
  }
  gcode::ToolTable tools;
  try {
    tools = options.tools ? gcode::loadToolTable(*options.tools)
                          : gcode::uniformToolTable(kDefaultToolCount, kDefaultToolDiameter);
  } catch (const gcode::ToolTableError& error) {
    printError(error.what());
    return kExitUsage;
  }
  if (options.tools && tools.tools.empty()) {
    printError(options.tools->string() + ": the tool table holds no tool");
    return kExitUsage;
  }

  // The whole program goes through the interpreter before anything is cut; meanwhile the moves'
  // extent is gathered for the stock.
  gcode::ExtentFinder extent(tools, options.tolerance);
  std::optional<gcode::Interpretation> interpretation;
  try {
    interpretation.emplace(gcode::Interpretation::run(
        program, tools, {}, [&](const gcode::CanonLine& line) { return extent.take(line); }));
  } catch (const gcode::ProgramFileError& error) {
    printError(error.what());
    return kExitUsage;
  } catch (const gcode::InterpreterError& error) {
    // An interpreter killed by the interrupt says nothing about the program.
    if (interrupt::stopRequested()) return kExitInterrupted;
    say(error.what());
    return kExitUsage;
  } catch (const gcode::MoveRefused& error) {
    printError(printable(program.string()) + ":" + std::to_string(error.line()) + ": " +
               error.what());
    return kExitUsage;
  } catch (const std::exception& error) {
    if (interrupt::stopRequested()) return kExitInterrupted;
    printError(error.what());
    return kExitFailed;
  }
  if (interrupt::stopRequested()) return kExitInterrupted;
  if (!options.tools)
    say("zelmo: " + printable(program.string()) + ": no tool table: every tool is a 6 mm end mill");

  const gcode::MachineChoice machine = machineOf(options, tools);
  const bool lathe = machine.kind == gcode::MachineKind::Lathe;
  try {
    if (lathe) gcode::requireLatheKeys(tools);
  } catch (const gcode::ToolTableError& error) {
    // A lathe nobody asked for: say why it is one, and how to mill instead.
    printError(std::string(error.what()) +
               (options.machine == MachineOption::Auto
                    ? " (a lathe run, as " + machine.reason + "; --machine mill mills it)"
                    : ""));
    return kExitUsage;
  }
  std::optional<DesignCheck> design;
  if (!loadDesignSaying(options, design)) return kExitUsage;
  gcode::Stock stock;
  try {
    stock = chosenStock(options, extent, lathe, design);
  } catch (const std::invalid_argument& error) {
    printError(program.string() + ": " + error.what());
    return kExitUsage;
  }
  const bool noStock = stock.kind == gcode::Stock::Kind::None;
  if (design && noStock) {
    printError(printable(program.string()) + ": no stock to compare with the design: name one with --stock");
    return kExitUsage;
  }
  // A stock known before the run is checked before anything is cut (a STEP stock after its reading).
  if (design && stock.kind != gcode::Stock::Kind::Step) {
    if (const std::optional<std::string> apart = designApartFromStock(*design, stock.box)) {
      printError(*apart);
      return kExitUsage;
    }
  }

  RunRequest request = runRequestOf(options);
  request.design = design ? &*design : nullptr;
  request.cad = CadSituation::Running;
  request.outputs.turning = lathe;
  if (noStock) request.outputs.caption = "no stock  nothing cut";
  request.hooks = hooks;
  try {
    RunSession session(request);
    CadSession& cad = session.cad();
    // The drawing the component will work in, as it reaches it: the running application's.
    const cad::Document document = cad::Application::attachRunning().activeDocument();

    gcode::ProgramSettings settings;
    settings.program = program;
    settings.translator.lathe = lathe;
    settings.translator.tolerance = options.tolerance;
    settings.translator.rampStep = options.rampStep;
    settings.translator.rotaryStep = options.rotaryStep;
    settings.translator.keepConstruction = options.keepConstruction;
    settings.rapidRate = options.rapidRate;
    settings.partExtent = [&]() -> std::optional<std::array<double, 6>> { return cad.partBox(); };

    // Two calls a move is the usual count; the bar only needs a fair guess.
    const int expectedCalls =
        static_cast<int>(std::min<long long>(2 * extent.moves() + 4, 1 << 30));
    // The page shows each step's program line, not the calls made of it.
    std::optional<gcode::ProgramLines> programLines;
    if (viewer::HtmlOutput* page = session.html()) {
      programLines.emplace(program);
      page->setSourceLines([&](int line) { return programLines->text(line); });
    }
    RunOutcome outcome;
    std::optional<gcode::ProgramRun> programRun;
    const auto runProgram = [&] {
      session.begin(program.string(), std::filesystem::absolute(program).parent_path(), expectedCalls);
      programRun.emplace(tools, stock, document, settings, session);
      programRun->run(*interpretation);
      outcome = session.end();
    };
    bool scriptWritten = true;
    if (options.scriptOut) {
      // Written as the calls are made, under a temporary name; it appears whole or not at all.
      try {
        writeAtomically(*options.scriptOut, [&](const std::filesystem::path& file) {
          std::ofstream out(file, std::ios::binary | std::ios::trunc);
          settings.script = &out;
          runProgram();
          out.close();
          if (!out) throw std::runtime_error("cannot write " + file.string());
        });
      } catch (const OutputError& error) {
        printError(error.what());
        scriptWritten = false;
      }
    } else {
      runProgram();
    }
    if (!programRun) return kExitOutputFailed;  // the script file could not even be started
    if (outcome.interrupted) return kExitInterrupted;
    // Its failure is said; nothing made after it, nor any output, would stand for the program.
    if (programRun->stockFailed()) return kExitFailed;

    ReportExtras extras;
    extras.warnings = programRun->warnings();
    if (noStock)
      extras.warnings->insert(extras.warnings->begin(),
                              {0, "no_stock", printable(program.string()) + " makes no feed move, so no stock was made and nothing was cut"});
    sayWarnings(program.string(), *extras.warnings);
    extras.summary.emplace_back("program",
                                Json::object()
                                    .set("file", program.string())
                                    .set("moves", static_cast<double>(programRun->moves()))
                                    .set("tool_changes", static_cast<double>(programRun->toolChanges()))
                                    .set("interpreter_seconds", interpretation->seconds())
                                    .set("host_seconds", hostSecondsJson(programRun->hostSeconds()))
                                    .set("cycle_time", cycleTimeJson(programRun->cycleClock())));
    extras.summary.emplace_back("cycle_time", programRun->cycleClock().elapsed());
    extras.summaryLine = (noStock ? std::string("; no stock: ") + kNoFeed : std::string()) + cycleTimeLine(programRun->cycleClock());
    extras.summary.emplace_back(
        "machine", Json::object().set("kind", std::string(gcode::machineName(machine.kind))).set("reason", machine.reason));
    extras.summary.emplace_back("stock", stockJson(options, stock));
    if (programRun->rotaryStepping().moves > 0)
      extras.summary.emplace_back("rotary_steps", rotaryJson(programRun->rotaryStepping()));
    const int code = session.finish(outcome, extras);
    return code == kExitDone && !scriptWritten ? kExitOutputFailed : code;
  } catch (const LoadError& error) {
    printError(error.what());
    return kExitFailed;
  }
}

}  // namespace cli
