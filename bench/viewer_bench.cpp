// What watching a run costs: the same `zelmo` run with and without `--html` (the default frames),
// on the interpreter's cds.ngc and arcspiral.ngc samples and on the published 4,000-segment job
// (jobs.h) as a call script. Counters: the wall time of each, their ratio (what the page adds; it
// is to stay at 1.25 or under), and the frames the page holds. One run each: the runs take seconds
// to a minute, and the two of a pair run back to back so the machine's load weighs on both alike.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gcode/child_process.h"
#include "jobs.h"

namespace {

const std::filesystem::path kSamples = "/usr/share/linuxcnc/ncfiles";

struct Case {
  const char* name;
  // The command's arguments but the outputs, in `folder`.
  std::vector<std::string> (*arguments)(const std::filesystem::path& folder);
};

std::vector<std::string> sample(const char* file) {
  return {"gcode", (kSamples / file).string(), "--quiet"};
}

const Case kCases[] = {
    {"cds.ngc", [](const std::filesystem::path&) { return sample("cds.ngc"); }},
    {"arcspiral.ngc", [](const std::filesystem::path&) { return sample("arcspiral.ngc"); }},
    {"published 4000-segment job",
     [](const std::filesystem::path& folder) {
       const std::filesystem::path script = folder / "published.zelmo";
       std::ofstream(script) << bench::script(bench::publishedJob());
       return std::vector<std::string>{"run", script.string(), "--quiet"};
     }},
};

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Wall seconds of one run, or a negative number with `error` set when it did not end as the
// run without the page did (a sample may stop on a failed call; both runs must stop alike).
double timedRun(std::vector<std::string> arguments, int& exitCode, std::string& error) {
  gcode::ChildCommand command;
  command.executable = ZELMO_EXE;
  command.arguments = std::move(arguments);
  const auto start = std::chrono::steady_clock::now();
  const gcode::ChildResult result = gcode::runChild(command, [](std::string_view) { return true; });
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (result.end != gcode::ChildResult::End::Exited || result.exitCode > 1 ||
      (exitCode >= 0 && result.exitCode != exitCode)) {
    error = "zelmo " + command.arguments.front() + " ended otherwise: " + result.standardError;
    return -1;
  }
  exitCode = result.exitCode;
  return seconds;
}

void BM_PageCost(benchmark::State& state) {
  const Case& c = kCases[state.range(0)];
  state.SetLabel(c.name);
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("zelmo-viewer-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path page = folder / "page.html";
  double plain = 0, watched = 0, frames = 0;
  for (auto _ : state) {
    int exitCode = -1;
    std::string error;
    std::vector<std::string> arguments = c.arguments(folder);
    plain = timedRun(arguments, exitCode, error);
    arguments.insert(arguments.end(), {"--html", page.string()});
    if (plain >= 0) watched = timedRun(arguments, exitCode, error);
    if (plain < 0 || watched < 0) {
      state.SkipWithError(error.c_str());
      break;
    }
    const std::string html = readFile(page);
    frames = 0;
    for (std::size_t at = html.find("{\"step\":"); at != std::string::npos; at = html.find("{\"step\":", at + 1))
      ++frames;
  }
  state.counters["plain_s"] = plain;
  state.counters["html_s"] = watched;
  state.counters["ratio"] = plain > 0 ? watched / plain : 0;
  state.counters["frames"] = frames;
  std::filesystem::remove_all(folder);
}

BENCHMARK(BM_PageCost)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
