// Adaptive clearing as a CAM system posts it (adaptive_program.h: a 6 mm flat end mill in small
// loops of short G1 segments, a lifted rapid after every loop, a retract between passes) cut by
// `zelmo gcode`, on a ladder of program sizes. Beside it, as the plain reference in the same run,
// a straight zigzag of as many moves of the same length: its cuts meet only their neighbours, so
// the gap between the two is what the loops' overlapping cuts and their rapids cost.
//
// Counters per run: the wall time of the command and per move; the time inside the component's
// calls and outside them (the host's rapid checks, clean-up, the interpreter, start and report);
// the median time of a cut call over the first and the last 1,000 moves, and their ratio, which
// shows whether a cut grows dearer as the workpiece gathers edges; the removed volume.
//
//   make bench                                        (sizes up to ADAPTIVE_MAX_MOVES, 10,000)
//   bin/zelmo_bench_adaptive --max-moves=20000        (the whole ladder)

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/adaptive_program.h"
#include "bench/stats.h"
#include "cli/json.h"
#include "gcode/child_process.h"

namespace {

constexpr int kWindow = 1000;
const std::vector<int> kLadder = {1000, 4000, 10000, 20000};

// The calls that cut; the rest place the tool or keep the drawing.
const std::set<std::string> kCutCalls = {"ToolExtrudeLine", "drill_path", "ToolExtrudePath",
                                         "SubtractArcToolFromGroup", "ToolRevolveArc"};

// A fresh folder for the program, the tool table and the report, removed with them afterwards.
class Scratch {
 public:
  explicit Scratch(const std::string& name)
      : path_(std::filesystem::temp_directory_path() /
              ("zelmo-adaptive-bench-" + std::to_string(::getpid()) + "-" + name)) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~Scratch() {
    std::error_code ignored;  // a leftover folder must not fail the run
    std::filesystem::remove_all(path_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::filesystem::path operator/(const std::string& file) const { return path_ / file; }

 private:
  std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Measured {
  double wallS = 0, callsS = 0, rapidChecksS = 0, interpreterS = 0;
  double firstCutMs = 0, lastCutMs = 0, removed = 0;
  int moves = 0, warnings = 0;
};

// Runs the program through `zelmo gcode`; empty with `error` set when the command fails.
Measured cut(const bench::AdaptiveProgram& program, const bench::AdaptiveSettings& settings,
             const std::string& name, std::string& error) {
  const Scratch folder(name);
  std::ofstream(folder / "program.ngc") << program.text;
  std::ofstream(folder / "tools.tbl") << bench::adaptiveToolTable(settings);
  std::string stock;
  for (double v : settings.stock) stock += (stock.empty() ? "" : ",") + std::to_string(v);
  gcode::ChildCommand command;
  command.executable = ZELMO_EXE;
  command.arguments = {"gcode",
                       (folder / "program.ngc").string(),
                       "--tools",
                       (folder / "tools.tbl").string(),
                       "--stock",
                       "box",
                       stock,
                       "--report",
                       (folder / "r.json").string(),
                       "--quiet"};
  command.timeLimit = std::chrono::hours(4);
  const auto start = std::chrono::steady_clock::now();
  const gcode::ChildResult result = gcode::runChild(command, [](std::string_view) { return true; });
  Measured m;
  m.wallS = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (result.end != gcode::ChildResult::End::Exited || result.exitCode != 0) {
    error = "zelmo gcode failed: " + result.standardError;
    return m;
  }
  const cli::Json report = cli::parseJson(readFile(folder / "r.json"));
  // The program line of the window's first and last moves bound the calls that fall in each.
  const std::vector<int>& lines = program.moveLines;
  const std::size_t window = std::min<std::size_t>(kWindow, lines.size());
  const int firstEnd = lines[window - 1], lastBegin = lines[lines.size() - window];
  std::vector<double> first, last;
  for (const cli::Json& call : report.find("calls")->items()) {
    const double ms = call.find("ms")->asNumber();
    m.callsS += ms / 1000;
    if (!kCutCalls.count(call.find("op")->asString())) continue;
    const int line = static_cast<int>(call.find("line")->asNumber());
    if (line <= firstEnd) first.push_back(ms);
    if (line >= lastBegin) last.push_back(ms);
  }
  m.firstCutMs = bench::median(first);
  m.lastCutMs = bench::median(last);
  const cli::Json& summary = *report.find("summary");
  m.removed = summary.find("removed_volume")->asNumber();
  const cli::Json& facts = *summary.find("program");
  m.moves = static_cast<int>(facts.find("moves")->asNumber());
  m.interpreterS = facts.find("interpreter_seconds")->asNumber();
  if (const cli::Json* checks =
          facts.find("host_seconds")->find("checking a rapid against the stock"))
    m.rapidChecksS = checks->asNumber();
  if (const cli::Json* warnings = report.find("warnings"))
    m.warnings = static_cast<int>(warnings->items().size());
  return m;
}

// The runs of this process by program and size, for the table at the end.
std::map<std::string, std::map<int, Measured>>& results() {
  static std::map<std::string, std::map<int, Measured>> all;
  return all;
}

void run(benchmark::State& state, const std::string& name,
         bench::AdaptiveProgram (*generate)(const bench::AdaptiveSettings&)) {
  bench::AdaptiveSettings settings;
  settings.moves = static_cast<int>(state.range(0));
  const bench::AdaptiveProgram program = generate(settings);
  Measured m;
  for (auto _ : state) {
    std::string error;
    m = cut(program, settings, name + "-" + std::to_string(settings.moves), error);
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.SetIterationTime(m.wallS);
  }
  const double outside = m.wallS - m.callsS;
  state.counters["moves"] = m.moves;
  state.counters["rapids"] = program.rapids;
  state.counters["wall_s"] = m.wallS;
  state.counters["ms_per_move"] = m.moves ? 1000 * m.wallS / m.moves : 0;
  state.counters["calls_s"] = m.callsS;
  state.counters["outside_calls_s"] = outside;
  state.counters["host_share"] = outside / m.wallS;
  state.counters["rapid_checks_s"] = m.rapidChecksS;
  state.counters["interpreter_s"] = m.interpreterS;
  state.counters["cut_ms_first_1000"] = m.firstCutMs;
  state.counters["cut_ms_last_1000"] = m.lastCutMs;
  state.counters["last_over_first"] = m.firstCutMs > 0 ? m.lastCutMs / m.firstCutMs : 0;
  state.counters["removed_mm3"] = m.removed;
  state.counters["warnings"] = m.warnings;
  results()[name][settings.moves] = m;
}

void printTable() {
  std::printf("\n%-16s %7s %9s %11s %10s %10s %10s %14s\n", "program", "moves", "ms/move",
              "host share", "cut first", "cut last", "last/first", "ms/move vs ref");
  const auto& reference = results()["zigzag"];
  for (const auto& [name, runs] : results())
    for (const auto& [size, m] : runs) {
      const auto ref = reference.find(size);
      const double perMove = 1000 * m.wallS / std::max(1, m.moves);
      const double refPerMove =
          ref == reference.end() ? 0 : 1000 * ref->second.wallS / std::max(1, ref->second.moves);
      std::printf("%-16s %7d %9.2f %10.0f%% %10.3f %10.3f %10.2f %14.2f\n", name.c_str(), m.moves,
                  perMove, 100 * (m.wallS - m.callsS) / m.wallS, m.firstCutMs, m.lastCutMs,
                  m.firstCutMs > 0 ? m.lastCutMs / m.firstCutMs : 0,
                  refPerMove > 0 ? perMove / refPerMove : 0);
    }
}

}  // namespace

int main(int argc, char** argv) {
  // --max-moves=N keeps the ladder to sizes of N moves or fewer: the large ones take long today.
  int maxMoves = 10000;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--max-moves=", 12) == 0)
      maxMoves = std::atoi(argv[i] + 12);
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  auto add = [](const char* title, const char* name, auto generate, int size) {
    benchmark::RegisterBenchmark(title, [=](benchmark::State& s) { run(s, name, generate); })
        ->Arg(size)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
  };
  for (int size : kLadder) {
    if (size > maxMoves) continue;
    add("Adaptive", "adaptive", bench::adaptiveClearing, size);
    add("StraightZigzagReference", "zigzag", bench::straightZigzag, size);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printTable();
  return 0;
}
