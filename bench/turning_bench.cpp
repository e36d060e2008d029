// Turning against the physical check it must agree with: `zelmo gcode` on the interpreter's turned
// pawn (lathe_pawn.ngc) with a round insert and with a 55-degree rhombic one, and in the same run
// the independent profile simulator of the tests (every cell of the profile plane the insert
// sweeps, revolved) on the same moves and bar. Counters: both wall times and their ratio, both
// volumes and their relative difference, and the component's turning calls (LatheLine, LatheArc,
// LatheInsert) from the report: their count, mean and greatest time, and the solids PART holds.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cli/json.h"
#include "gcode/child_process.h"
#include "height_map.h"

namespace {

const std::filesystem::path kPawn = "/usr/share/linuxcnc/ncfiles/lathe_pawn.ngc";
constexpr double kCell = 0.01;

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Arg 0: a round insert of 1.6 mm nose diameter; 1: DNMG150608 as a right hand turning tool.
void BM_Pawn(benchmark::State& state) {
  const bool rhombic = state.range(0) == 1;
  const std::string table = rhombic ? "T1 P1 D1.6 Q2 ;insert=DNMG150608\n" : "T1 P1 D1.6 ;round insert\n";
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("zelmo-turning-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "tools.tbl") << table;
  double zelmoSeconds = 0, simulatorSeconds = 0, removed = 0, simulated = 0;
  double turningCalls = 0, meanMs = 0, worstMs = 0, partSolids = 0;
  for (auto _ : state) {
    // The simulator: the interpreter's moves, then the swept cells, on the bar round the feeds.
    const auto simulatorStart = std::chrono::steady_clock::now();
    const gcode::ToolTable tools = gcode::parseToolTable(table, "tools.tbl");
    const auto pieces = gcode_test::feedPieces(kPawn, tools);
    double x0 = 1e300, x1 = -1e300, radius = 0;
    for (const auto& [a, b] : pieces)
      for (const gcode::Vec3& p : {a, b})
        x0 = std::min(x0, p.z), x1 = std::max(x1, p.z), radius = std::max(radius, std::abs(p.x));
    simulated = rhombic ? gcode_test::revolvedRemoved(pieces, gcode_test::insertCorners(*tools.tools.front().insert),
                                                      x0, x1, radius, kCell)
                        : gcode_test::revolvedRemoved(pieces, 0.8, x0, x1, radius, kCell);
    simulatorSeconds = secondsSince(simulatorStart);

    gcode::ChildCommand command;
    command.executable = ZELMO_EXE;
    std::ostringstream bar;
    bar.precision(17);
    bar << x0 << "," << x1 << "," << radius;
    command.arguments = {"gcode", kPawn.string(), "--tools", (folder / "tools.tbl").string(), "--stock", "cylinder",
                         bar.str(), "--report", (folder / "r.json").string(), "--quiet"};
    const auto start = std::chrono::steady_clock::now();
    const gcode::ChildResult result = gcode::runChild(command, [](std::string_view) { return true; });
    zelmoSeconds = secondsSince(start);
    if (result.end != gcode::ChildResult::End::Exited || result.exitCode != 0) {
      state.SkipWithError(("zelmo gcode failed: " + result.standardError).c_str());
      break;
    }
    const cli::Json report = cli::parseJson(readFile(folder / "r.json"));
    removed = report.find("summary")->find("removed_volume")->asNumber();
    if (const cli::Json* solids = report.find("summary")->find("part_solids")) partSolids = solids->asNumber();
    turningCalls = meanMs = worstMs = 0;
    for (const cli::Json& call : report.find("calls")->items()) {
      const std::string op = call.find("op")->asString();
      if (op != "LatheLine" && op != "LatheArc" && op != "LatheInsert") continue;
      const double ms = call.find("ms")->asNumber();
      ++turningCalls;
      meanMs += ms;
      worstMs = std::max(worstMs, ms);
    }
    if (turningCalls > 0) meanMs /= turningCalls;
  }
  state.counters["zelmo_s"] = zelmoSeconds;
  state.counters["simulator_s"] = simulatorSeconds;
  state.counters["zelmo_over_simulator"] = simulatorSeconds > 0 ? zelmoSeconds / simulatorSeconds : 0;
  state.counters["removed_mm3"] = removed;
  state.counters["simulated_mm3"] = simulated;
  state.counters["relative"] = simulated > 0 ? (removed - simulated) / simulated : 0;
  state.counters["turning_calls"] = turningCalls;
  state.counters["mean_call_ms"] = meanMs;
  state.counters["worst_call_ms"] = worstMs;
  state.counters["part_solids"] = partSolids;
  std::filesystem::remove_all(folder);
}

BENCHMARK(BM_Pawn)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
