// Long milling programs through the whole stack: generated call scripts (jobs.h) run through the
// Zelmo3 component and the embedded CAD as the zelmo command runs them, with solids tiled and
// untiled in the same process. Per run: the cut time (ToolExtrudeLine) by window of 500 cuts, the
// total, the peak resident memory of the run, the final volume, and the time of the first seamless
// export (the tiles fused into one solid). After the runs, the ratios the tiling is there for are
// checked.
//
//   make bench                                   (every job, tiled and untiled)
//   bin/zelmo_bench_pocket --benchmark_filter=Published

#include <benchmark/benchmark.h>

#include <BRepCheck_Analyzer.hxx>
#include <TopExp_Explorer.hxx>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "automation/component_library.h"
#include "bench/jobs.h"
#include "bench/stats.h"
#include "embedded_cad/host.h"
#include "cli/runner.h"
#include "cli/script.h"
#include "cli/script_file.h"
#include "component/prog_id.h"

namespace {

namespace host = embedded_cad::host;
using Clock = std::chrono::steady_clock;
// The report prints one row per window of this many cuts, and the first and last medians use the
// same size, so 4,000 cuts give eight rows.
constexpr int kWindow = 500;

// Loads libzelmo.so as hosts load it and registers its class, once.
void loadComponent() {
  // A function-local static is initialised on the first call and kept until the process exits, so
  // later runs reuse the loaded library. The cast below only quiets the unused-variable warning.
  static const automation::ComponentLibrary library =
      automation::loadComponentLibrary(ZELMO_LIBRARY_PATH, zelmo::kProgId);
  (void)library;
}

// The stock directive in the drawing; the jobs use no other.
class BenchDrawing : public cli::Drawing {
 public:
  // Only a reference is kept, so the document must outlive the drawing; run() declares the
  // document first, which destroys it last.
  explicit BenchDrawing(embedded_cad::Document& document) : document_(document) {}
  void stockBox(const std::array<double, 6>& corners) override {
    host::addStockBox(document_, corners);
  }
  void stockCylinder(double, double, double) override {
    throw std::runtime_error("not in the jobs");
  }
  void stockStep(const std::filesystem::path&) override {
    throw std::runtime_error("not in the jobs");
  }
  void group(const std::string&, const std::string&) override {
    throw std::runtime_error("not in the jobs");
  }
  void cut(const cli::Statement&) override { throw std::runtime_error("not in the jobs"); }

 private:
  embedded_cad::Document& document_;
};

// Peak resident memory since the last reset, in MB; the reset makes each run's peak its own.
void resetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }
// The kernel gives VmHWM in kB after a six-character label; stod skips the blanks and stops at the
// unit, so "VmHWM: 524288 kB" gives 512. Returns -1 when the line is not found.
double peakRssMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return -1.0;
}

using bench::median;

struct Result {
  // Kept in call order, because the windows are cut out by position.
  std::vector<double> cutMs;
  double totalS = 0, peakMb = 0, volume = 0, exportS = 0;
  int solids = 0, shells = 0, faces = 0;
  bool valid = false;
  // The size is capped at the number of cuts, so a short run stays in range. Below 1,000 cuts the
  // first and last windows overlap: with 700 cuts they are cuts 1-500 and 201-700.
  double firstMedian() const {
    return median({cutMs.begin(), cutMs.begin() + std::min<std::size_t>(kWindow, cutMs.size())});
  }
  double lastMedian() const {
    return median({cutMs.end() - std::min<std::size_t>(kWindow, cutMs.size()), cutMs.end()});
  }
};

// Filled by runJob and read by checkTargets, which must build the same key: the job's name plus ",
// tiled" or ", untiled". A repeated run replaces the earlier entry.
std::map<std::string, Result>& results() {
  static std::map<std::string, Result> all;
  return all;
}

// The explorer visits a shared sub-shape once for each parent it is reached through, so a face
// common to two solids counts twice.
int count(const TopoDS_Shape& shape, TopAbs_ShapeEnum type) {
  int n = 0;
  for (TopExp_Explorer it(shape, type); it.More(); it.Next()) ++n;
  return n;
}

Result run(const bench::Job& job, bool tiled) {
  loadComponent();
  // The script text is generated before the peak is reset and the clock started, so its cost is
  // not in totalS.
  cli::ScriptFile script(job.name, "", cli::textBytes(bench::script(job)));
  Result result;
  resetPeakRss();
  const auto start = Clock::now();
  {
    host::registerApplicationClass();
    auto application = host::makeApplication();
    // Set before the document and its stock exist, so the whole run goes under one setting.
    host::setSolidTiles(*application, tiled);
    auto document = host::addDocument(*application);
    BenchDrawing drawing(*document);
    const automation::Variant zelmo(automation::createComponent(zelmo::kProgId));
    cli::RunSettings settings;
    // Only the cutting calls are collected. MakeToolMill and MoveTool still count in totalS, so
    // the sum of cutMs is less than the total.
    settings.onCall = [&](const cli::CallRecord& call, int) {
      if (call.op == "ToolExtrudeLine") result.cutMs.push_back(call.ms);
    };
    const cli::RunOutcome outcome = cli::runStatements(script, zelmo, drawing, settings);
    if (!outcome.ok()) throw std::runtime_error(job.name + ": a call failed");
    // Read before the volume and the export, which are therefore outside the total.
    result.totalS = std::chrono::duration<double>(Clock::now() - start).count();
    result.volume = host::groupVolume(*document, "PART");
    const auto exportStart = Clock::now();
    // Takes the first handle of the first group as the part, so the drawing must list at least one
    // group that is not empty.
    const std::string part = host::listGroups(*document).front().handles.front();
    const TopoDS_Shape shape = host::entityShape(*document, part);
    result.exportS = std::chrono::duration<double>(Clock::now() - exportStart).count();
    result.solids = count(shape, TopAbs_SOLID);
    result.shells = count(shape, TopAbs_SHELL);
    result.faces = count(shape, TopAbs_FACE);
    result.valid = BRepCheck_Analyzer(shape).IsValid();
    host::unregisterApplicationClass();
  }
  // The high-water mark does not fall when memory is freed, so reading it after the block still
  // gives the peak, with the export and the validity check included.
  result.peakMb = peakRssMb();
  return result;
}

void report(const std::string& name, const bench::Job& job, const Result& r) {
  std::printf("\n%s: %zu cuts, total %.1f s, peak RSS %.0f MB, volume %.6f, first export %.2f s\n",
              name.c_str(), r.cutMs.size(), r.totalS, r.peakMb, r.volume, r.exportS);
  std::printf("  exported: %d solid(s), %d shell(s), %d faces, %s\n", r.solids, r.shells, r.faces,
              r.valid ? "valid" : "NOT VALID");
  // Jobs without a hand figure carry a negative value and skip this comparison.
  if (job.removed > 0) {
    const auto& s = job.stock;
    const double removed = (s[3] - s[0]) * (s[4] - s[1]) * (s[5] - s[2]) - r.volume;
    std::printf("  removed %.6f mm3, worked out by hand %.6f mm3 (relative difference %.2e)\n",
                removed, job.removed, std::abs(removed - job.removed) / job.removed);
  }
  std::printf("  cuts       median ms   mean ms    max ms\n");
  // The last window may be short; its mean divides by its own size, not by kWindow.
  for (std::size_t from = 0; from < r.cutMs.size(); from += kWindow) {
    const std::size_t to = std::min(from + kWindow, r.cutMs.size());
    const std::vector<double> window(r.cutMs.begin() + from, r.cutMs.begin() + to);
    double sum = 0;
    for (double ms : window) sum += ms;
    std::printf("  %5zu-%-5zu %9.2f %9.2f %9.2f\n", from + 1, to, median(window),
                sum / window.size(), *std::max_element(window.begin(), window.end()));
  }
  std::fflush(stdout);
}

void runJob(benchmark::State& state, const bench::Job& job, bool tiled) {
  const std::string name = job.name + (tiled ? ", tiled" : ", untiled");
  for (auto _ : state) {
    const Result r = run(job, tiled);
    // The benchmarks are registered with manual time, so the time they show is totalS, without the
    // export or the checks on the shape.
    state.SetIterationTime(r.totalS);
    state.counters["first500_med_ms"] = r.firstMedian();
    state.counters["last500_med_ms"] = r.lastMedian();
    state.counters["peak_rss_MB"] = r.peakMb;
    state.counters["volume"] = r.volume;
    state.counters["export_s"] = r.exportS;
    report(name, job, r);
    results()[name] = r;
  }
}

// The ratios the tiling is for, from the runs of this process.
int checkTargets(const std::vector<bench::Job>& jobs) {
  int failed = 0;
  auto check = [&](bool ok, const std::string& what) {
    std::printf("%s  %s\n", ok ? "PASS" : "FAIL", what.c_str());
    if (!ok) ++failed;
  };
  std::printf("\nTargets\n");
  char text[512];
  for (const bench::Job& job : jobs) {
    const auto tiled = results().find(job.name + ", tiled");
    const auto untiled = results().find(job.name + ", untiled");
    // A filter on the command line may have left this job out; without its tiled run there is
    // nothing to check.
    if (tiled == results().end()) continue;
    const Result& t = tiled->second;
    // A solid with an enclosed void has a second shell, so equal counts rule out cavities left
    // inside the part.
    check(t.solids >= 1 && t.shells == t.solids && t.valid,
          job.name + ": the exported part is valid, one shell per solid");
    if (job.removed > 0) {
      const double removed = (job.stock[3] - job.stock[0]) * (job.stock[4] - job.stock[1]) *
                                 (job.stock[5] - job.stock[2]) -
                             t.volume;
      std::snprintf(text, sizeof text, "%s: removed volume %.6f against %.6f worked out by hand",
                    job.name.c_str(), removed, job.removed);
      // The published job removes about 82,660.5 mm3, so the tolerance is about 0.08 mm3.
      check(std::abs(removed - job.removed) <= 1e-6 * job.removed, text);
    }
    // Needing a hand figure as well as the length limits this to the published job; the
    // 10,000-move pocket has none.
    if (job.moves.size() >= 4000 && job.removed > 0) {
      std::snprintf(text, sizeof text, "%s: last-500 median / first-500 median %.2f (at most 1.5)",
                    job.name.c_str(), t.lastMedian() / t.firstMedian());
      check(t.lastMedian() <= 1.5 * t.firstMedian(), text);
    }
    if (job.moves.size() >= 10000) {
      std::snprintf(text, sizeof text, "%s: tiled peak RSS %.0f MB (under 1024)", job.name.c_str(),
                    t.peakMb);
      check(t.peakMb < 1024.0, text);
    }
    // The checks above need the tiled run alone; those below compare the two.
    if (untiled == results().end()) continue;
    const Result& u = untiled->second;
    std::snprintf(text, sizeof text,
                  "%s: volumes tiled %.9f untiled %.9f, relative difference %.2e (1e-9)",
                  job.name.c_str(), t.volume, u.volume, std::abs(t.volume - u.volume) / u.volume);
    check(std::abs(t.volume - u.volume) <= 1e-9 * u.volume, text);
    if (job.moves.size() >= 4000 && job.removed > 0) {
      std::snprintf(text, sizeof text, "%s: untiled %.1f s / tiled %.1f s = %.2f (at least 4)",
                    job.name.c_str(), u.totalS, t.totalS, u.totalS / t.totalS);
      // Compares whole runs, set-up included: 40 s untiled needs 10 s or less tiled.
      check(u.totalS >= 4.0 * t.totalS, text);
    }
  }
  // The number of failed checks, also zero when a filter left no tiled run to check.
  return failed;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<bench::Job> jobs = {bench::publishedJob(), bench::zigzagPocket(1000),
                                        bench::zigzagPocket(10000)};
  // Matched to jobs by index, so both lists must keep the same order and length.
  const std::vector<std::string> tags = {"Published4000", "Pocket1000", "Pocket10000"};
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    for (bool tiled : {true, false}) {
      const bench::Job& job = jobs[i];
      // The job is captured by reference, so jobs must stay alive and unchanged until the
      // benchmarks have run; tiled is copied because the loop variable is gone by then.
      benchmark::RegisterBenchmark((tags[i] + (tiled ? "/tiled" : "/untiled")).c_str(),
                                   [&job, tiled](benchmark::State& s) { runJob(s, job, tiled); })
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kSecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // A missed target makes the process exit with 1, so a calling script or make sees the failure.
  return checkTargets(jobs) == 0 ? 0 : 1;
}
