// The largest milling sample linuxcnc-uspace installs (3D_Chips.ngc, a 10 mm ball nose over a
// 100 x 100 x 50 block) cut by `zelmo gcode`, its first N program lines at a time. Counters: the
// wall time of the whole command; the time inside the component's calls (from the report); the
// host's cuts (the sweeps of corner tools it makes through the CAD); the interpreter; the host's clean-up and rapid
// checks; the rest (start, loading, translation, report); and the mean time of the calls of a
// program line over the first and the last 50 lines, to show how the cut's cost grows while the
// host's bookkeeping stays flat.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "gcode/child_process.h"
#include "cli/json.h"

namespace {

const std::filesystem::path kSample = "/usr/share/linuxcnc/ncfiles/3D_Chips.ngc";

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The program's first `lines` lines, ended with M2.
std::filesystem::path truncatedSample(const std::filesystem::path& folder, int lines) {
  std::ifstream in(kSample);
  const std::filesystem::path copy = folder / ("chips-" + std::to_string(lines) + ".ngc");
  std::ofstream out(copy);
  std::string line;
  for (int i = 0; i < lines && std::getline(in, line); ++i) out << line << "\n";
  out << "G0 Z10\nM2\n";
  return copy;
}

void BM_Chips(benchmark::State& state) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("zelmo-gcode-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path program = truncatedSample(folder, static_cast<int>(state.range(0)));
  std::ofstream(folder / "tools.tbl") << "T1 P1 D10 ;ball nose corner=5\n";
  double wall = 0, inCalls = 0, moves = 0, firstWindow = 0, lastWindow = 0;
  double interpreter = 0, hostCuts = 0, bookkeeping = 0;
  for (auto _ : state) {
    gcode::ChildCommand command;
    command.executable = ZELMO_EXE;
    command.arguments = {
        "gcode", program.string(),      "--tools",  (folder / "tools.tbl").string(), "--stock",
        "box",   "-50,-50,-50,50,50,0", "--report", (folder / "r.json").string(),    "--quiet"};
    const auto start = std::chrono::steady_clock::now();
    const gcode::ChildResult result =
        gcode::runChild(command, [](std::string_view) { return true; });
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result.end != gcode::ChildResult::End::Exited || result.exitCode != 0) {
      state.SkipWithError(("zelmo gcode failed: " + result.standardError).c_str());
      break;
    }
    const cli::Json report = cli::parseJson(readFile(folder / "r.json"));
    // Per program line: the time of its calls; a window is 50 lines that made calls.
    std::vector<double> perLine;
    int lastLine = -1;
    inCalls = 0;
    for (const cli::Json& call : report.find("calls")->items()) {
      const double ms = call.find("ms")->asNumber();
      inCalls += ms / 1000;
      const int line = static_cast<int>(call.find("line")->asNumber());
      if (line != lastLine) perLine.push_back(0);
      perLine.back() += ms;
      lastLine = line;
    }
    const cli::Json& programFacts = *report.find("summary")->find("program");
    moves = programFacts.find("moves")->asNumber();
    interpreter = programFacts.find("interpreter_seconds")->asNumber();
    hostCuts = 0;
    bookkeeping = 0;
    for (const auto& [what, seconds] : programFacts.find("host_seconds")->members())
      (what == "cutting through the CAD" ? hostCuts : bookkeeping) += seconds.asNumber();
    auto window = [&](std::size_t from) {
      double sum = 0;
      std::size_t n = 0;
      for (std::size_t i = from; i < perLine.size() && i < from + 50; ++i, ++n) sum += perLine[i];
      return n ? sum / n : 0;
    };
    firstWindow = window(0);
    lastWindow = window(perLine.size() > 50 ? perLine.size() - 50 : 0);
  }
  state.counters["moves"] = moves;
  state.counters["wall_s"] = wall;
  state.counters["calls_s"] = inCalls;
  // The sweeps are cutting the host does itself; the rest of the host's work is bookkeeping.
  state.counters["host_cuts_s"] = hostCuts;
  state.counters["interpreter_s"] = interpreter;
  state.counters["clean_up_and_checks_s"] = bookkeeping;
  state.counters["other_s"] = wall - inCalls - hostCuts - interpreter - bookkeeping;
  state.counters["bookkeeping_ms_per_move"] = moves > 0 ? 1000 * bookkeeping / moves : 0;
  state.counters["first_50_ms_per_line"] = firstWindow;
  state.counters["last_50_ms_per_line"] = lastWindow;
  std::filesystem::remove_all(folder);
}

BENCHMARK(BM_Chips)
    ->Arg(40)
    ->Arg(60)
    ->Arg(80)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// A probing grid as smartprobe.ngc runs it: a 6 mm flat end mill lowered from 28 mm above the
// stock to 2.54 into it, drifting 0.25 mm sideways on the way, at `side` x `side` points 1 mm
// apart. Beside it the same grid with each plunge started where the tip reaches the stock's top,
// which cuts the same: the ratio of the two is what the part of the move above the stock costs.
std::string probeGrid(int side, bool fromAbove) {
  std::ostringstream program;
  program << "G21 G90\nT1 M6\nG0 Z30\n";
  const double drift = 0.254, top = 27.686, depth = -2.54;
  for (int i = 0; i < side; ++i) {
    for (int j = 0; j < side; ++j) {
      const double x = j * 1.016, y = i * 1.016;
      // Where the drifting tip crosses Z0.
      const double entry = x + drift * top / (top - depth);
      if (fromAbove)
        program << "G0 X" << x << " Y" << y << " Z" << top << "\n";
      else
        program << "G0 Z30\nG0 X" << entry << " Y" << y << "\nG0 Z0\n";
      program << "G1 X" << x + drift << " Z" << depth << " F100\nG0 Z30\n";
    }
  }
  program << "M2\n";
  return program.str();
}

void BM_ProbeGrid(benchmark::State& state) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("zelmo-gcode-bench-probe-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "tools.tbl") << "T1 P1 D6 ;flat\n";
  const int side = static_cast<int>(state.range(0));
  const auto seconds = [&](bool fromAbove) {
    const std::filesystem::path program = folder / (fromAbove ? "above.ngc" : "top.ngc");
    std::ofstream(program) << probeGrid(side, fromAbove);
    gcode::ChildCommand command;
    command.executable = ZELMO_EXE;
    command.arguments = {"gcode", program.string(), "--tools", (folder / "tools.tbl").string(), "--stock",
                         "box",   "-4,-4,-5,60,60,0", "--quiet"};
    const auto start = std::chrono::steady_clock::now();
    const gcode::ChildResult result = gcode::runChild(command, [](std::string_view) { return true; });
    if (result.end != gcode::ChildResult::End::Exited || result.exitCode != 0) return -1.0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  double above = 0, fromTop = 0;
  for (auto _ : state) {
    above = seconds(true);
    fromTop = seconds(false);
    if (above < 0 || fromTop < 0) {
      state.SkipWithError("zelmo gcode failed on the probing grid");
      break;
    }
  }
  state.counters["plunges"] = side * side;
  state.counters["from_above_s"] = above;
  state.counters["from_the_top_s"] = fromTop;
  state.counters["above_over_top"] = fromTop > 0 ? above / fromTop : 0;
  std::filesystem::remove_all(folder);
}

BENCHMARK(BM_ProbeGrid)->Arg(6)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
