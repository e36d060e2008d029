// The command's G-code run made inside a host's own process, as the Python module makes it, on the
// published 4,000-segment job (jobs.h) written as a G-code program, in one run:
// - command: the run as `zelmo gcode` makes it, writing the report, PART as STL and as STEP;
// - hosted: the same run with the module's hooks: a call observer, and PART read back from the
//   drawing as one welded mesh and as STEP bytes in place of the two files.
// Counters: the median wall time of each, of the mesh and of the STEP bytes, and hosted / command,
// the ratio zelmo.simulate pays before Python (bench/python_bench.py measures it whole).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/exit_codes.h"
#include "cli/gcode_command.h"
#include "cli/options.h"
#include "cli/session.h"
#include "jobs.h"
#include "stats.h"
#include "python/part_mesh.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

struct Files {
  std::filesystem::path folder, program, tools;
};

const Files& files() {
  static const Files made = [] {
    Files f;
    f.folder = std::filesystem::temp_directory_path() / ("zelmo-embedded-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(f.folder);
    f.program = f.folder / "published.ngc";
    f.tools = f.folder / "published.tbl";
    std::ofstream(f.tools) << "T1 P1 D6.0 ;6 mm flat end mill corner=0 length=20\n";
    const bench::Job job = bench::publishedJob();
    std::ofstream out(f.program);
    out << "G21 G17 G90\nT1 M6\nG0 X" << job.moves.front().x0 << " Y" << job.moves.front().y0 << " Z2\nG1 Z"
        << job.moves.front().z << " F300\n";
    for (const bench::Move& move : job.moves) out << "G1 X" << move.x1 << " Y" << move.y1 << "\n";
    out << "G0 Z10\nM2\n";
    return f;
  }();
  return made;
}

cli::Options options(const std::vector<std::string>& outputs) {
  const Files& f = files();
  std::vector<std::string> args{"gcode", f.program.string(), "--tools", f.tools.string(), "--stock", "box",
                                "0,0,-20,200,100,0", "--quiet", "--report", (f.folder / "r.json").string()};
  args.insert(args.end(), outputs.begin(), outputs.end());
  return cli::parseOptions(args);
}

// Each iteration runs both, one after the other, so the load of the machine falls on both alike;
// the medians are compared.
void BM_CommandAgainstHosted(benchmark::State& state) {
  const cli::Options command = options({"--stl", (files().folder / "p.stl").string(), "--step-part",
                                        (files().folder / "p.step").string()});
  const cli::Options hosted = options({});
  cli::RunHooks plain;
  plain.componentLibrary = ZELMO_LIBRARY_PATH;
  cli::RunHooks hooks = plain;
  std::vector<double> commandTimes, hostedTimes, meshTimes, stepTimes;
  double triangles = 0;
  hooks.onCall = [](const cli::CallRecord&, int, int) { return true; };
  hooks.afterRun = [&](cli::RunSession& session, int) {
    const auto meshStart = Clock::now();
    const auto mesh = zelmo_python::groupMesh(*session.cad().activeDrawing(), "PART");
    triangles = static_cast<double>(mesh.triangles.size() / 3);
    meshTimes.push_back(seconds(meshStart));
    const auto stepStart = Clock::now();
    session.cad().exportStepPart(files().folder / "bytes.step");
    std::ifstream in(files().folder / "bytes.step", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    stepTimes.push_back(seconds(stepStart));
  };
  cli::gcodeCommand(command, plain);  // the libraries loaded and the kernel started before timing
  for (auto _ : state) {
    auto start = Clock::now();
    if (cli::gcodeCommand(command, plain) != cli::kExitDone) state.SkipWithError("the command's run failed");
    commandTimes.push_back(seconds(start));
    start = Clock::now();
    if (cli::gcodeCommand(hosted, hooks) != cli::kExitDone) state.SkipWithError("the hosted run failed");
    hostedTimes.push_back(seconds(start));
  }
  state.counters["command_s"] = bench::median(commandTimes);
  state.counters["hosted_s"] = bench::median(hostedTimes);
  state.counters["mesh_s"] = bench::median(meshTimes);
  state.counters["step_s"] = bench::median(stepTimes);
  state.counters["triangles"] = triangles;
  state.counters["hosted/command"] = bench::median(hostedTimes) / bench::median(commandTimes);
  std::error_code ignored;
  std::filesystem::remove_all(files().folder, ignored);
}

BENCHMARK(BM_CommandAgainstHosted)->Unit(benchmark::kSecond)->Iterations(9)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
