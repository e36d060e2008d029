// `zelmo gcode` end to end, through the real interpreter: small programs whose removed volume is
// worked out by hand, bad input, and the call script that `zelmo run` replays. Every solid of the
// part is read back from the STEP file and must pass BRepCheck_Analyzer.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <BRepCheck_Analyzer.hxx>
#include <BRepGProp.hxx>
#include <GProp_GProps.hxx>
#include <STEPControl_Reader.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <png.h>

#include <array>
#include <chrono>
#include <cmath>
#include <numbers>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gcode_test_util.h"
#include "height_map.h"
#include "cli/json.h"
#include "gcode/child_process.h"
#include "gcode_test_util.h"

namespace {

using gcode_test::ScratchDir;
constexpr double kPi = std::numbers::pi;

struct Outcome {
  int exitCode = -1;
  std::string out, err;
  cli::Json report;
};

Outcome zelmo(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
  gcode::ChildCommand command;
  command.executable = ZELMO_EXE;
  command.arguments = args;
  command.workingDirectory = cwd;
  command.timeLimit = std::chrono::minutes(5) * ZELMO_TIME_LIMIT_SCALE;
  Outcome run;
  const gcode::ChildResult result = gcode::runChild(command, [&](std::string_view line) {
    run.out.append(line).append("\n");
    return true;
  });
  run.exitCode = result.end == gcode::ChildResult::End::Exited ? result.exitCode : -1;
  run.err = result.standardError;
  return run;
}

// Runs the program with the table and stock; the report and the part's STEP file in `dir`.
Outcome cut(const ScratchDir& dir, const std::string& program, const std::string& table,
            const std::vector<std::string>& more = {}) {
  dir.write("p.ngc", program);
  dir.write("t.tbl", table);
  std::vector<std::string> args = {"gcode",  "p.ngc",       "--tools",   "t.tbl",  "--report",
                                   "r.json", "--step-part", "part.step", "--quiet"};
  args.insert(args.end(), more.begin(), more.end());
  Outcome run = zelmo(args, dir.path());
  if (std::filesystem::exists(dir.path() / "r.json"))
    run.report = cli::parseJson(gcode_test::readFile(dir.path() / "r.json"));
  return run;
}

double summaryNumber(const Outcome& run, const char* key) {
  return run.report.find("summary")->find(key)->asNumber();
}

// The pixels of a PNG file as RGB rows, with its width; none when it cannot be read.
std::pair<std::vector<unsigned char>, int> pngPixels(const std::filesystem::path& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  const bool read = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
  png_image_free(&image);
  if (!read) return {};
  return {pixels, static_cast<int>(image.width)};
}

// The report's warnings, each as its line and kind, in order.
std::vector<std::pair<int, std::string>> warningLinesAndKinds(const Outcome& run) {
  std::vector<std::pair<int, std::string>> seen;
  for (const cli::Json& w : run.report.find("warnings")->items())
    seen.emplace_back(static_cast<int>(w.find("line")->asNumber()), w.find("kind")->asString());
  return seen;
}

// The volumes of the STEP file's solids, each checked valid.
std::vector<double> stepSolidVolumes(const std::filesystem::path& step) {
  STEPControl_Reader reader;
  EXPECT_EQ(reader.ReadFile(step.c_str()), IFSelect_RetDone);
  reader.TransferRoots();
  std::vector<double> volumes;
  for (TopExp_Explorer e(reader.OneShape(), TopAbs_SOLID); e.More(); e.Next()) {
    EXPECT_TRUE(BRepCheck_Analyzer(e.Current()).IsValid()) << "solid " << volumes.size() + 1 << " of " << step;
    GProp_GProps props;
    BRepGProp::VolumeProperties(e.Current(), props);
    volumes.push_back(props.Mass());
  }
  return volumes;
}

// Every solid of the STEP file is valid; returns their total volume.
double checkedPartVolume(const std::filesystem::path& step) {
  const std::vector<double> volumes = stepSolidVolumes(step);
  EXPECT_GT(volumes.size(), 0u);
  double volume = 0;
  for (double v : volumes) volume += v;
  return volume;
}

// The removed volume of a run that went well, checked against the STEP file's solids, whose volume
// agrees with the report's to `agreement` (relative).
double removed(const ScratchDir& dir, const Outcome& run, double agreement = 1e-6) {
  EXPECT_EQ(run.exitCode, 0) << run.err;
  if (run.exitCode != 0 || run.report.isNull()) return -1;
  const double part = checkedPartVolume(dir.path() / "part.step");
  EXPECT_NEAR(part, summaryNumber(run, "part_volume"), agreement * part);
  return summaryNumber(run, "removed_volume");
}

// zelmo started in the background in `cwd` with TMPDIR set to `tmp`; output to files there.
pid_t startZelmo(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                 const std::filesystem::path& tmp) {
  std::vector<std::string> argv{ZELMO_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (std::string& a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("TMPDIR", tmp.c_str(), 1);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    const int out = ::open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::execv(ZELMO_EXE, pointers.data());
    ::_exit(127);
  }
  return pid;
}

int waitFor(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The processes whose command line holds `text`.
int processesNaming(const std::string& text) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string cmdline = gcode_test::readFile(entry.path() / "cmdline");
    if (cmdline.find(text) != std::string::npos) ++count;
  }
  return count;
}

// Waits up to `seconds` for `condition`.
template <class Condition>
bool eventually(double seconds, const Condition& condition) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

const char* kFlat6 = "T1 P1 D6 ;flat end mill\n";
// A turning pass, for tables of lathe tools.
const char* kTurn = "G18 G21\nT1 M6\nG0 X22 Z55\nG1 Z30 F0.2\nG0 X25\nM2\n";
// A slot of a 6 mm tool over 20 mm: 20 x 6 + 9 pi per mm of depth.
const double kSlotArea = 120 + 9 * kPi;

struct VolumeCase {
  const char* name;
  std::string program;
  std::string table;
  std::vector<std::string> options;
  double volume;     // worked out by hand
  double tolerance;  // relative
};

TEST(GcodeCases, RemoveTheVolumesWorkedOutByHand) {
  // The pocket of the two unit systems: 1 x 0.45 in between (0.5, 0.5) and (1.5, 0.95), a 1/4 in
  // tool around it and once along its middle, two passes of 0.05 in. The swept area is the outer
  // outline of the path (31.75 x 17.78, corners rounded by 3.175), 2.54 mm deep.
  const double toolR = 3.175;
  const double pocketArea = (25.4 + 2 * toolR) * (11.43 + 2 * toolR) - (4 - kPi) * toolR * toolR;
  const std::string inchPocket =
      "G20 G90 G17\nT1 M6\nG0 X0.5 Y0.5 Z0.2\n"
      "#1 = 0\no100 repeat [2]\n#1 = [#1 - 0.05]\n"
      "G1 Z#1 F10\nX1.5\nY0.95\nX0.5\nY0.5\nX0.7 Y0.725\nX1.3\nG0 X0.5 Y0.5\n"
      "o100 endrepeat\nG0 Z0.2\nM2\n";
  const std::string mmPocket =
      "G21 G90 G17\nT1 M6\nG0 X12.7 Y12.7 Z5\n"
      "G1 Z-1.27 F100\nX38.1\nY24.13\nX12.7\nY12.7\nX17.78 Y18.415\nX33.02\nG0 X12.7 Y12.7\n"
      "G1 Z-2.54\nX38.1\nY24.13\nX12.7\nY12.7\nX17.78 Y18.415\nX33.02\nG0 Z5\nM2\n";
  const std::string pocketTable = "T1 P1 D6.35\n";
  const std::vector<std::string> pocketStock = {"--stock", "box", "0,0,-10,60,40,0"};

  const std::vector<VolumeCase> cases = {
      {"slot",
       "G21\nT1 M6\nG0 X10 Y15 Z5\nG1 Z-2 F100\nX30\nG0 Z5\nM2\n",
       kFlat6,
       {"--stock", "box", "0,0,-10,40,30,0"},
       2 * kSlotArea,
       1e-9},
      {"pocket in mm", mmPocket, pocketTable, pocketStock, pocketArea * 2.54, 1e-9},
      {"pocket in inches", inchPocket, pocketTable, pocketStock, pocketArea * 2.54, 1e-9},
      // Four holes 3 deep with a 4 mm drill, the cycle starting 1 above the top.
      {"G81 pattern",
       "G21\nT1 M6\nG0 X0 Y0 Z5\nG81 X10 Y10 Z-3 R1 F50\nX20\nY20\nX10\nG80\nG0 Z5\nM2\n",
       "T1 P1 D4\n",
       {"--stock", "box", "0,0,-10,30,30,0"},
       4 * kPi * 4 * 3,
       1e-9},
      // A 4 mm tool 2 deep once round a circle of radius 5: the ring from 3 to 7.
      {"G2 full circle",
       "G21\nT1 M6\nG0 X20 Y10 Z5\nG1 Z-2 F100\nG2 X20 Y10 I0 J5\nG0 Z5\nM2\n",
       "T1 P1 D4\n",
       {"--stock", "box", "0,0,-10,40,40,0"},
       kPi * (49 - 9) * 2,
       1e-9},
      // A quarter of radius 10, 1 deep: the quarter ring from 8 to 12 and the tool's disc at each
      // end less the halves inside the ring. (The revolution starts 1e-4 rad early, inside the
      // plunge's disc but for its corners: 1e-6 relative.)
      {"G3 quarter arc",
       "G21\nT1 M6\nG0 X40 Y30 Z5\nG1 Z-1 F100\nG3 X30 Y40 I-10 J0\nG0 Z5\nM2\n",
       "T1 P1 D4\n",
       {"--stock", "box", "0,0,-10,60,60,0"},
       kPi * (144 - 64) / 4 + kPi * 4,
       1e-6},
      // Half a turn of radius 0.57 with a 6 mm tool, 2 deep: the revolution sweeps the half disc of
      // radius 3.57 from the axis out; beyond it lie the halves of the plunge's and the end's discs,
      // 1.14 apart, which share half their lens.
      {"G3 half turn of a radius under the tool's",
       "G21\nT1 M6\nG0 X20.57 Y20 Z5\nG1 Z-2 F100\nG3 X19.43 Y20 I-0.57 J0\nG0 Z5\nM2\n",
       kFlat6,
       {"--stock", "box", "0,0,-10,40,40,0"},
       2 * (kPi * 3.57 * 3.57 / 2 + 9 * kPi - (9 * std::acos(0.57 / 3) - 0.57 * std::sqrt(9 - 0.57 * 0.57))),
       1e-6},
      // A ramp from the top 2 deep into a quarter turn of radius 10 (the ramp 0.1 off the arc's
      // tangent, as cutter compensation leaves it), 6 mm tool: the arc's quarter ring from 7 to 13
      // and the halves of its end discs outside it, and the ramp's band behind its end disc,
      // 2 x 6 per mm of its length sqrt(101). The band's flank crosses the ring's rim by the start,
      // where 6.5e-4 mm3 is counted twice (2e-6).
      {"ramp into a quarter arc",
       "G21\nT1 M6\nG0 X15.4 Y27.2 Z5\nG0 Z0\nG1 X24 Y22 Z-2 F100\nG3 X38 Y24 I6 J8\nG0 Z5\nM2\n",
       kFlat6,
       {"--stock", "box", "0,0,-10,60,60,0"},
       2 * (30 * kPi + 9 * kPi + 3 * std::sqrt(101.0)),
       1e-5},
      // Facing 3 off the end of a bar of radius 20 with a round insert of radius 2 (its centre at
      // Z49 through the axis), then turning to radius 18 from the end to Z30: the ring over 30..47
      // and the quarter of the insert's disc it leaves at Z30, revolved (centroid 8 / (3 pi)
      // inside).
      {"lathe facing and turning",
       "G18 G21 G90\nT1 M6\nG0 X22 Z49\nG1 X-1 F0.2\nG0 Z53\nG0 X20\nG1 Z30\nG0 X25\nM2\n",
       "T1 P1 D4 ;round insert\n",
       {"--stock", "cylinder", "0,50,20", "--machine", "lathe"},
       // The host narrows turning cuts by 1e-5 of the nose (see the README).
       kPi * 400 * 3 + kPi * (400 - 324) * 17 + 2 * kPi * (20 - 8 / (3 * kPi)) * kPi,
       1e-5},
      // The same facing (at Z49) and turning (X18 to Z30) with a square insert of inscribed circle
      // 12.7 and nose 0.8 whose sides run along the axes above and beyond the nose (Q2 neutral):
      // facing leaves the bar 48.2 long; turning takes radius 18..20 from Z29.2 and 17.2..18
      // from Z30, to 48.2, and the quarter of the nose's disc at Z30 below radius 18 (centroid
      // 3.2 / (3 pi) below it).
      {"lathe facing and turning, square insert",
       "G18 G21 G90\nT1 M6\nG0 X22 Z49\nG1 X-1 F0.2\nG0 Z55\nG0 X18\nG1 Z30\nG0 X25\nM2\n",
       "T1 P1 D1.6 Q2 ;shape=S ic=12.7 nose=0.8 side=neutral\n",
       {"--stock", "cylinder", "0,50,20"},
       kPi * 400 * 1.8 + kPi * (400 - 324) * (48.2 - 29.2) + kPi * (324 - 17.2 * 17.2) * 18.2 +
           2 * kPi * (18 - 3.2 / (3 * kPi)) * kPi * 0.64 / 4,
       1e-5},
      // Feeds that start above the stock's top. A 6 mm ball nose straight down to Z-5: the
      // cylinder of radius 3 from its centre at Z-2 up to the top, and the hemisphere below.
      {"ball nose plunged from above the top",
       "G21\nT1 M6\nG0 X10 Y10 Z5\nG1 Z-5 F100\nG0 Z5\nM2\n",
       "T1 P1 D6 ;corner=3\n",
       {"--stock", "box", "0,0,-10,20,20,0"},
       9 * kPi * 2 + 2 * kPi * 27 / 3,
       1e-6},
      // A 6 mm flat end mill from Z5 to Z-3 drifting 0.5 along X (1/16 mm per mm down): at height
      // z the tool has covered the stadium of its disc over (z + 3) / 16, 9 pi + 6 (z + 3) / 16,
      // which over the 3 mm below the top adds up to 27 pi + 6 * 4.5 / 16.
      {"flat end mill entering at a slant",
       "G21\nT1 M6\nG0 X10 Y10 Z5\nG1 X10.5 Z-3 F100\nG0 Z5\nM2\n",
       kFlat6,
       {"--stock", "box", "0,0,-10,20,20,0"},
       27 * kPi + 6 * 4.5 / 16,
       1e-6},
      // A slot 2 deep in the top of a bar on the X axis, a quarter turn of A, and the same slot in
      // what was a side.
      {"A axis between two slots",
       "G21\nT1 M6\nG0 X10 Y0 Z20\nG1 Z8 F100\nX30\nG0 Z20\nG0 A90\nG0 X10\nG1 Z8\nX30\nG0 "
       "Z20\nM2\n",
       kFlat6,
       {"--stock", "box", "0,-10,-10,40,10,10"},
       2 * 2 * kSlotArea,
       1e-6},
  };
  for (const VolumeCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const Outcome run = cut(dir, c.program, c.table, c.options);
    EXPECT_NEAR(removed(dir, run), c.volume, c.tolerance * c.volume) << run.err;
  }
}

TEST(GcodeCases, TheCycleTimeIsTheOneWorkedOutByHand) {
  // Feeds at their rate, an inverse-time block (G93: F moves a minute), an arc, a dwell, rapids at
  // the rapid rate as straight moves, and a second tool's share.
  const std::string mill =
      "G21 G17 G90\nT1 M6\nG0 X10 Y10 Z2\nG1 Z-2 F200\nX80\nG4 P1.5\n"
      "G93 G1 X90 F2\nG2 X100 Y20 I10 J0 F0.5\nG94\nT2 M6\nG1 X10 F300\nG0 Z5\nM2\n";
  const char* twoTools = "T1 P1 D6\nT2 P2 D4\n";
  // Rapids: T1's from the origin to (10, 10, 2), T2's 7 up.
  // T1: 4 down and 70 along at 200 mm/min, the dwell, 30 s and 120 s of inverse time; T2: 90 at 300.
  const double millT1Feeds = (4 + 70) * 60 / 200.0 + 30 + 120;
  const double millT2Feeds = 90 * 60 / 300.0;
  // Turning: 25 along at 0.2 mm a turn of 500 rpm; facing from radius 22 to 10 at 0.1 mm a turn
  // and 200 m/min, the speed 200000 / (2 pi r) rpm held at 2000 inside r0 = 50 / pi; 10 along at
  // 0.25 mm a turn of 800 rpm. Out of r0 a turn takes 2 pi r / 200000 min: pi (22^2 - r0^2) /
  // 20000 min to r0.
  const double r0 = 50 / kPi;
  const double turnFeeds = 25 / (0.2 * 500) * 60 + kPi * (22 * 22 - r0 * r0) / 20000 * 60 +
                           (r0 - 10) / (0.1 * 2000) * 60 + 10 / (0.25 * 800) * 60;
  struct Case {
    const char* name;
    std::string program, table;
    std::vector<std::string> options;
    std::vector<std::pair<int, double>> tools;  // each tool's seconds
    int exitCode = 0;
  };
  const std::vector<Case> cases = {
      {"milling", mill, twoTools, {"--stock", "box", "0,0,-10,110,30,0"},
       {{1, millT1Feeds + 1.5 + std::sqrt(204.0) * 60 / 10000}, {2, millT2Feeds + 7 * 60 / 10000.0}}},
      {"milling, rapids at 2000 mm/min", mill, twoTools,
       {"--stock", "box", "0,0,-10,110,30,0", "--rapid-rate", "2000"},
       {{1, millT1Feeds + 1.5 + std::sqrt(204.0) * 60 / 2000}, {2, millT2Feeds + 7 * 60 / 2000.0}}},
      // Inches: 0.2 in down and 2 in along at 10 in/min; rapids of sqrt(1.01) and 0.6 in.
      {"inches", "G20 G17 G90\nT1 M6\nG0 X1 Y0 Z0.1\nG1 Z-0.1 F10\nX3\nG0 Z0.5\nM2\n", kFlat6,
       {"--stock", "box", "0,-10,-10,100,10,0"},
       {{1, 2.2 / 10 * 60 + (std::sqrt(1.01) + 0.6) * 25.4 * 60 / 10000}}},
      {"feed a turn, constant surface speed",
       "G18 G21 G90\nT1 M6\nS500 M3\nG0 X22 Z55\nG95 G1 Z30 F0.2\nG96 S200 D2000\nG1 X10 F0.1\n"
       "G97 S800\nG1 Z20 F0.25\nM5\nM2\n",
       "T1 P1 D4 ;round insert\n", {"--stock", "cylinder", "0,60,20"},
       {{1, turnFeeds + std::hypot(22.0, 55.0) * 60 / 10000}}},
      // The feed of line 5 leaves the drawing's range and the run stops there; the rest of the
      // program is still timed: 1999990 at 6000 mm/min, then rapids 7 up and back to X0 Y0.
      {"a run that stops", "G21 G90\nT1 M6\nG0 X10 Y10 Z2\nG1 Z-2 F100\nG1 X2000000 F6000\nG0 Z5\nG0 X0 Y0\nM2\n",
       kFlat6, {"--stock", "box", "0,0,-10,40,30,0"},
       {{1, 4 * 60 / 100.0 + 1999990 * 60 / 6000.0 +
                (std::sqrt(204.0) + 7 + std::hypot(2000000.0, 10.0)) * 60 / 10000}},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const Outcome run = cut(dir, c.program, c.table, c.options);
    ASSERT_EQ(run.exitCode, c.exitCode) << run.err;
    double total = 0;
    std::vector<std::pair<int, double>> tools;
    const cli::Json& clock = *run.report.find("summary")->find("program")->find("cycle_time");
    for (const cli::Json& t : clock.find("tools")->items())
      tools.emplace_back(static_cast<int>(t.find("tool")->asNumber()), t.find("seconds")->asNumber());
    ASSERT_EQ(tools.size(), c.tools.size());
    for (std::size_t i = 0; i < tools.size(); ++i) {
      EXPECT_EQ(tools[i].first, c.tools[i].first);
      // The interpreter prints an inverse-time feed with four decimals: 7.854 for pi 5 / 2.
      EXPECT_NEAR(tools[i].second, c.tools[i].second, 1e-4 * c.tools[i].second);
      total += c.tools[i].second;
    }
    EXPECT_NEAR(summaryNumber(run, "cycle_time"), total, 1e-4 * total);
    EXPECT_EQ(clock.find("untimed_moves")->asNumber(), 0);
    // Each call carries the time its move ends at, which only grows, up to the whole.
    if (c.exitCode != 0) continue;
    double last = 0;
    for (const cli::Json& call : run.report.find("calls")->items()) {
      const cli::Json* at = call.find("cycle_time");
      if (!at) continue;
      EXPECT_GE(at->asNumber(), last);
      last = at->asNumber();
    }
    EXPECT_NEAR(last, total, 1e-3 + 1e-4 * total);
  }
}

TEST(GcodeCases, ARampByStepsRemovesAtLeastTheSweptVolumeAndAtMostAStepMore) {
  // A 6 mm flat tool from (10, 15, 0) down to (30, 15, -2): a point of the slot is cut as deep as
  // the tool's last position over it, which gives 120 + 18 pi exactly.
  const double exact = 120 + 18 * kPi;
  for (const double step : {0.05, 0.5}) {
    SCOPED_TRACE(step);
    ScratchDir dir;
    const Outcome run =
        cut(dir, "G21\nT1 M6\nG0 X10 Y15 Z0\nG1 X30 Z-2 F100\nG0 Z5\nM2\n", kFlat6,
            {"--stock", "box", "0,0,-10,40,30,0", "--ramp-step", std::to_string(step)});
    const double volume = removed(dir, run);
    EXPECT_GE(volume, exact - 1e-6);
    EXPECT_LE(volume, exact + step * kSlotArea);
  }
}

TEST(GcodeCases, ACornerToolCutsLessThanAFlatOneAndMoreThanItsFlatCore) {
  // A bull nose (corner 1) round the pocket's path: its swept volume lies between the flat tool's
  // and that of a flat tool narrower by the corner.
  const std::string program =
      "G21\nT1 M6\nG0 X10 Y10 Z5\nG1 Z-2 F100\nX30\nY20\nX10\nY10\nG0 Z5\nM2\n";
  auto outline = [](double r) {
    return (20 + 2 * r) * (10 + 2 * r) - (4 - kPi) * r * r - (20 - 2 * r) * (10 - 2 * r);
  };
  ScratchDir dir;
  const double volume = removed(
      dir, cut(dir, program, "T1 P1 D6 ;corner=1\n", {"--stock", "box", "0,0,-10,40,30,0"}));
  EXPECT_LT(volume, outline(3) * 2);
  EXPECT_GT(volume, outline(2) * 2);
}

TEST(GcodeCases, ATrueBallEndMillsSlotIsItsBallsGrooveWithACapAtEachEnd) {
  // Plunged 2 deep and fed 50 along X: the groove's section is the circle's segment of height 2,
  // and the two half caps at its ends make one cap of height 2.
  for (const double r : {5.0, 3.0}) {
    SCOPED_TRACE(r);
    ScratchDir dir;
    const std::string table =
        "T1 P1 D" + std::to_string(2 * r) + " ;corner=" + std::to_string(r) + "\n";
    const double segment = r * r * std::acos((r - 2) / r) - (r - 2) * std::sqrt(2 * r * 2 - 4);
    const double cap = kPi * 4 * (3 * r - 2) / 3;
    const double volume =
        removed(dir, cut(dir, "G21\nT1 M6\nG0 X0 Y0 Z5\nG1 Z-2 F100\nG1 X50\nG0 Z5\nM2\n", table,
                         {"--stock", "box", "-10,-10,-20,60,10,0"}));
    EXPECT_NEAR(volume, segment * 50 + cap, 1e-6 * volume);
  }
}

TEST(GcodeCases, TheCallScriptReplaysToTheSameCallsAndPart) {
  struct ReplayCase {
    const char* table;
    const char* arcCall;  // what the arc of line 5 becomes
  };
  for (const ReplayCase& c : {ReplayCase{"T1 P1 D4\n", "ToolRevolveArc"},
                              ReplayCase{"T1 P1 D6 ;corner=3\n", "@cut arc"}}) {
    SCOPED_TRACE(c.table);
    ScratchDir dir;
    const Outcome run =
        cut(dir,
            "G21\nT1 M6\nG0 X20 Y10 Z5\nG1 Z-2 F100\nG2 X20 Y10 I0 J5\nG1 X30 Y20 Z-3\nG0 Z5\nM2\n",
            c.table, {"--stock", "box", "0,0,-10,40,40,0", "--script", "calls.zelmo"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string script = gcode_test::readFile(dir.path() / "calls.zelmo");
    EXPECT_NE(script.find(std::string("# p.ngc:5: G2 X20 Y10 I0 J5\n") + c.arcCall),
              std::string::npos)
        << script;
    const Outcome replay =
        zelmo({"run", "calls.zelmo", "--report", "replay.json", "--quiet"}, dir.path());
    ASSERT_EQ(replay.exitCode, 0) << replay.err;
    const cli::Json again = cli::parseJson(gcode_test::readFile(dir.path() / "replay.json"));
    const auto& calls = run.report.find("calls")->items();
    const auto& replayed = again.find("calls")->items();
    ASSERT_EQ(calls.size(), replayed.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].find("op")->asString(), replayed[i].find("op")->asString());
      EXPECT_TRUE(replayed[i].find("ok")->asBool());
    }
    EXPECT_NEAR(again.find("summary")->find("part_volume")->asNumber(),
                summaryNumber(run, "part_volume"), 1e-6);
  }
}

TEST(GcodeCases, TheCallScriptOfAProgramWithALineBreakInItsNameReplays) {
  // A 6 mm slot 70 long and 2 deep: (70 x 6 + 9 pi) x 2.
  ScratchDir dir;
  dir.write("new\nline.ngc", "G21 G17 G90\nT1 M6\nG0 X10 Y10 Z2\nG1 Z-2 F200\nX80\nG0 Z5\nM2\n");
  dir.write("t.tbl", kFlat6);
  const Outcome run = zelmo({"gcode", "new\nline.ngc", "--tools", "t.tbl", "--stock", "box",
                             "0,0,-20,100,60,0", "--script", "calls.zelmo", "--quiet"},
                            dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Outcome replay = zelmo({"run", "calls.zelmo", "--report", "r.json", "--quiet"}, dir.path());
  ASSERT_EQ(replay.exitCode, 0) << replay.err;
  const cli::Json report = cli::parseJson(gcode_test::readFile(dir.path() / "r.json"));
  EXPECT_NEAR(report.find("summary")->find("removed_volume")->asNumber(), (420 + 9 * kPi) * 2,
              1e-6);
}

TEST(GcodeCases, ReportsWarningsForRapidsIntoTheStockShortToolsAndSplines) {
  ScratchDir dir;
  const Outcome run = cut(dir,
                          "G21\nT1 M6\nG0 X10 Y15 Z-1\nG1 Z-8 F100\nX30\nG0 Z5\n"
                          "G5.2 X40 Y20 P1 L3\nX45 Y25 P1\nX50 Y15 P1\nG5.3\nG0 Z5\nM2\n",
                          "T1 P1 D6 ;length=5\n", {"--stock", "box", "0,0,-10,60,30,0"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::pair<int, std::string>> seen = warningLinesAndKinds(run);
  EXPECT_EQ(seen, (std::vector<std::pair<int, std::string>>{
                      {3, "rapid_into_stock"},
                      {4, "tool_shorter_than_cut"},
                      {5, "tool_shorter_than_cut"},
                      // The short tool left the slot's top 3 mm standing: the retract runs into it.
                      {6, "rapid_into_stock"},
                      {10, "unsupported"}}));
  EXPECT_NE(run.err.find("warnings:"), std::string::npos);
}

TEST(GcodeCases, AUvwPlaneIsNamedUnsupportedAndItsStraightMovesAreCut) {
  // G17.1, then a 6 mm slot 10 long and 1 deep: (10 x 6 + 9 pi) x 1.
  ScratchDir dir;
  const Outcome run = cut(dir, "G21 G90\nG17.1\nT1 M6\nG0 X0 Y0 Z1\nG1 Z-1 F100\nG1 X10\nM2\n",
                          kFlat6, {"--stock", "box", "-10,-10,-5,20,10,0"});
  EXPECT_NEAR(removed(dir, run), 60 + 9 * kPi, 1e-6);
  ASSERT_FALSE(run.report.isNull());
  const auto& warnings = run.report.find("warnings")->items();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].find("line")->asNumber(), 2);
  EXPECT_EQ(warnings[0].find("kind")->asString(), "unsupported");
}

TEST(GcodeCases, ArcsInTheXzAndYzPlanesOfAMillProgramAreCutInTheirPlanes) {
  // A 6 mm flat end mill (r 3) goes once down through a half circle of radius R 10 below the top
  // in XZ, and once in YZ. Across the tool at a distance y from its axis its flat reaches
  // w = sqrt(9 - y^2) to either side, so the section of the groove is the half disc pulled apart by
  // 2w: pi R^2 / 2 + 2 w R, and over y from -3 to 3 the groove is pi R r (R + r) = 390 pi. The
  // chords lie inside the circle, within the tolerance t of it: they cut less, by no more than
  // the half disc's ring of width t and the strip 2w t, pi r t (2R + r) in all.
  const std::string program =
      "G21 G90 G17\nT1 M6\nG0 X10 Y0 Z5\nG1 Z0 F100\nG18 G3 X-10 Z0 I-10 K0\nG0 Z5\n"
      "G17 G0 X40 Y10\nG1 Z0\nG19 G2 Y-10 Z0 J-10 K0\nG0 Z5\nM2\n";
  const double groove = 390 * kPi, shortfall = kPi * 3 * 0.05 * 23;
  ScratchDir dir;
  const Outcome run =
      cut(dir, program, kFlat6, {"--stock", "box", "-20,-20,-15,50,20,0", "--tolerance", "0.05"});
  const double volume = removed(dir, run);
  EXPECT_LE(volume, 2 * groove + 1e-6 * groove);
  EXPECT_GE(volume, 2 * (groove - shortfall));
  ASSERT_FALSE(run.report.isNull());
  EXPECT_EQ(run.report.find("summary")->find("machine")->find("kind")->asString(), "mill");
  EXPECT_TRUE(run.report.find("warnings")->items().empty());
}

TEST(GcodeCases, TheMachineIsALatheForG7OrG8OrALatheToolUnlessTheCommandLineSaysOtherwise) {
  const std::string plain = "G18 G21\nT1 M6\nG0 X22 Z55\nG1 Z30 F0.2\nG0 X25\nM2\n";
  struct Case {
    const char* name;
    std::string program, table;
    std::vector<std::string> options;
    const char* kind;
  };
  const std::vector<Case> cases = {
      {"radius mode, G8", "G18 G8 G21\nT1 M6\nG0 X22 Z55\nG1 Z30 F0.2\nG0 X25\nM2\n", kFlat6, {}, "lathe"},
      {"diameter mode, G7", "G7 G18 G21\nT1 M6\nG0 X44 Z55\nG1 Z30 F0.2\nG0 X50\nM2\n", kFlat6, {}, "lathe"},
      {"an insert in the table", plain, "T1 P1 D1.6 Q2 ;insert=DNMG150608\n", {}, "lathe"},
      {"an orientation in the table", plain, "T1 P1 D4 Q3\n", {}, "lathe"},
      {"G18 alone, milling tools", plain, kFlat6, {}, "mill"},
      {"--machine mill over G7", "G7 G18 G21\nT1 M6\nG0 X44 Z55\nG1 Z30 F0.2\nG0 X50\nM2\n", kFlat6,
       {"--machine", "mill"}, "mill"},
      {"--machine mill over an insert", plain, "T1 P1 D1.6 Q2 ;insert=DNMG150608\n", {"--machine", "mill"},
       "mill"},
      {"--lathe", plain, kFlat6, {"--lathe"}, "lathe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const Outcome run = cut(dir, c.program, c.table, c.options);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.report.find("summary")->find("machine")->find("kind")->asString(), c.kind);
  }
}

TEST(GcodeCases, AMoveTurningAIsCutInStepsWithinTheBoundItReports) {
  // A bar of radius 10 on the X axis, a 6 mm tool with its tip at Z8, 2 below the top, and A
  // turning a quarter turn in steps of 3 degrees. Standing still, the tool cuts the arc of every
  // radius rho from 8 to 10 a quarter turn longer than its own cap, which is what it plunged:
  // 6 x (100 - 64) / 2 x pi / 2 = 54 pi more, the cap being the integral over the tool's width of
  // 2 sqrt(9 - y^2) (sqrt(100 - y^2) - 8). Going 20 along X as it turns, against the bar's own
  // frame worked out by the test. Stepped, the bar stands up to a step off where it truly is, so
  // the removed arc at every X and rho is within a step of the true one: within 3 pi / 180 x 18
  // per mm of X the tool passes over. A point of the tool at the bar's radius strays at most
  // 2 x 10 x sin(1.5 degrees) from its true path.
  double cap = 0;
  for (int i = 0; i < 100000; ++i) {
    const double y = -3 + 6 * (i + 0.5) / 100000;
    cap += 2 * std::sqrt(9 - y * y) * (std::sqrt(100 - y * y) - 8) * 6 / 100000;
  }
  struct Case {
    const char* name;
    double endX;
    double volume;
  };
  const std::vector<Case> cases = {
      {"turning under the tool standing in the bar", 10, 54 * kPi + cap},
      {"turning while the tool goes 20 along X", 30,
       gcode_test::turnedGrooveRemoved(3, 8, 10, 30, kPi / 2, 10, 0.02)},
  };
  const double step = 3 * kPi / 180;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const Outcome run = cut(dir,
                            "G21 G90\nT1 M6\nG0 Z12\nG0 X10 Y0\nG1 Z8 F100\nG1 X" +
                                std::to_string(c.endX) + " A90\nG0 Z12\nM2\n",
                            kFlat6, {"--stock", "cylinder", "5,45,10", "--rotary-step", "3"});
    // Curved faces turned about X measure a few parts in a million apart once written to STEP.
    EXPECT_NEAR(removed(dir, run, 1e-5), c.volume, step * 18 * (c.endX - 10 + 6));
    ASSERT_FALSE(run.report.isNull());
    const cli::Json& stepping = *run.report.find("summary")->find("rotary_steps");
    EXPECT_EQ(stepping.find("moves")->asNumber(), 1);
    EXPECT_EQ(stepping.find("steps")->asNumber(), 30);
    EXPECT_NEAR(stepping.find("bound_mm")->asNumber(), 20 * std::sin(step / 2), 1e-9);
  }
}

TEST(GcodeCases, BAndCMovesAreNamedUnsupportedAndTheirLinearPartIsCut) {
  // A 6 mm slot 20 long and 1 deep, its two halves turning B and C, then a rapid turning B back:
  // (20 x 6 + 9 pi) x 1.
  ScratchDir dir;
  const Outcome run = cut(dir,
                          "G21 G90\nT1 M6\nG0 X0 Y0 Z5\nG1 Z-1 F100\nG1 X10 B45\nG1 X20 C30\n"
                          "G0 Z5 B0\nM2\n",
                          kFlat6, {"--stock", "box", "-10,-10,-5,30,10,0"});
  EXPECT_NEAR(removed(dir, run), 120 + 9 * kPi, 1e-6);
  ASSERT_FALSE(run.report.isNull());
  std::vector<std::pair<int, std::string>> seen;
  for (const cli::Json& w : run.report.find("warnings")->items()) {
    EXPECT_EQ(w.find("kind")->asString(), "unsupported");
    const std::string message = w.find("message")->asString();
    seen.emplace_back(static_cast<int>(w.find("line")->asNumber()), message.substr(0, message.find(" axis")));
  }
  EXPECT_EQ(seen, (std::vector<std::pair<int, std::string>>{{5, "the B"}, {6, "the C"}, {7, "the B"}}));
}

TEST(GcodeCases, ARhombicInsertCutsWhatTheProfileSimulatorFinds) {
  // DNMG150608 as a right hand turning tool: a facing pass past the axis, a pass along the bar
  // and a 45-degree shoulder, against every cell of the profile plane within the nose radius of
  // the corner centres' hull at the ends of each move.
  const std::string program =
      "G18 G21 G90\nT1 M6\nG0 X22 Z49\nG1 X-1 F0.2\nG0 Z52\nG0 X16\nG1 Z30\nX18 Z28\n"
      "G0 X30\nM2\n";
  const std::string table = "T1 P1 D1.6 Q2 ;insert=DNMG150608 side=right\n";
  ScratchDir dir;
  const Outcome run = cut(dir, program, table, {"--stock", "cylinder", "0,50,20"});
  dir.write("p.ngc", program);
  const gcode::ToolTable tools = gcode::parseToolTable(table, "t");
  const double expected = gcode_test::revolvedRemoved(
      gcode_test::feedPieces(dir.path() / "p.ngc", tools),
      gcode_test::insertCorners(*tools.tools.front().insert), 0, 50, 20, 0.005);
  EXPECT_NEAR(removed(dir, run), expected, 2e-3 * expected);
}

TEST(GcodeCases, ThreadingMovesAreLeftOutWithAWarningEach) {
  // G33 between two turning passes, and G76's passes: each synchronised feed is named and not
  // cut; the passes around them are.
  ScratchDir dir;
  const Outcome run = cut(dir,
                          "G18 G21 G90\nT1 M6\nG0 X22 Z55\nG1 Z30 F0.2\nG0 X25\nZ55\nX19\n"
                          "S500 M3\nG33 Z30 K1.5\nG0 X25\nZ55\n"
                          "G76 P1.5 Z35 I-1 J0.2 K0.9 Q29.5 H1\nG0 X25\nM2\n",
                          "T1 P1 D4 ;round insert\n", {"--stock", "cylinder", "0,50,20", "--machine", "lathe"});
  EXPECT_NEAR(removed(dir, run), 0, 1e-9);  // the nose at radius 22 stays clear of the bar
  std::set<int> lines;
  for (const cli::Json& w : run.report.find("warnings")->items()) {
    EXPECT_EQ(w.find("kind")->asString(), "unsupported");
    lines.insert(static_cast<int>(w.find("line")->asNumber()));
  }
  EXPECT_EQ(lines, (std::set<int>{9, 12}));
}

TEST(GcodeCases, LatheStockAutoIsTheBarTheNoseReachesOnFeeds) {
  // Feeds take the nose centre out to radius 22 (the facing pass starts there) and from Z30 to
  // Z55; a nose of radius 2 reaches 24. The clearance rapids at X25 add nothing.
  for (const auto& [table, reach] : std::vector<std::pair<std::string, double>>{
           {"T1 P1 D4 ;round insert\n", 2}, {"T1 P1 D1.6 Q2 ;insert=DNMG150608\n", 0.8}}) {
    SCOPED_TRACE(table);
    ScratchDir dir;
    const Outcome run = cut(dir,
                            "G18 G21 G90\nT1 M6\nG0 X25 Z55\nG0 X22\nG1 X-1 F0.2\nG0 X25\n"
                            "G0 X18\nG1 Z30\nG0 X25\nM2\n",
                            table, {"--stock", "auto", "--machine", "lathe"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NEAR(summaryNumber(run, "stock_volume"), kPi * (22 + reach) * (22 + reach) * 25,
                1e-6 * kPi * 24 * 24 * 25);
  }
}

TEST(GcodeCases, MillingStockAutoIsTheFeedsBoxGrownByAMillimetre) {
  // A 6 mm tool plunges at (0,0) and slots to (20,10): its tips reach X -3..23 and Y -3..13, grown
  // by 1 mm to a box 28 x 18. Its bottom is 1 mm below the deepest tip, its top Z0 when the cuts
  // go below it, else the highest feed's start. The later rapids stay above that top; the first
  // lifts the tool from Z0, where the machine starts, through any stock above Z0.
  const std::string cutBelowZero = "G21 G90\nT1 M6\nG0 X0 Y0 Z5\nG0 Z2\nG1 Z-2 F100\nG1 X20 Y10\nG0 Z5\nM2\n";
  const std::string cutAboveZero = "G21 G90\nT1 M6\nG0 X0 Y0 Z12\nG0 Z10\nG1 Z8 F100\nG1 X20 Y10\nG0 Z12\nM2\n";
  struct Case {
    const char* name;
    const std::string& program;
    std::vector<std::string> args;
    double height;  // of the box, from its bottom to its top
    double depth;   // of the cut, below the box's top
    std::vector<int> rapidsIntoStock;  // their lines
  };
  const std::vector<Case> cases = {
      {"cuts below Z0: top at Z0", cutBelowZero, {}, 3, 2, {}},
      {"--stock-top", cutBelowZero, {"--stock-top", "1"}, 4, 3, {3}},
      {"cuts above Z0: top at the highest feed's start", cutAboveZero, {}, 3, 2, {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::vector<std::string> args = {"--stock", "auto"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome run = cut(dir, c.program, kFlat6, args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NEAR(summaryNumber(run, "stock_volume"), 28 * 18 * c.height, 1e-6);
    // The plunge's circle and the slot: 9 pi + 6 x the slot's length.
    EXPECT_NEAR(removed(dir, run), c.depth * (9 * kPi + 6 * std::hypot(20.0, 10.0)), 1e-6);
    std::vector<int> lines;
    for (const cli::Json& w : run.report.find("warnings")->items()) {
      EXPECT_EQ(w.find("kind")->asString(), "rapid_into_stock");
      lines.push_back(static_cast<int>(w.find("line")->asNumber()));
    }
    EXPECT_EQ(lines, c.rapidsIntoStock);
  }
}

// A run of a program without a feed: it went well, on no stock, and one warning, naming the
// program, says so; no rapid was checked against a stock.
void expectRunWithoutStock(const Outcome& run, const std::string& program) {
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ASSERT_FALSE(run.report.isNull());
  const cli::Json& summary = *run.report.find("summary");
  EXPECT_EQ(summary.find("stock")->find("kind")->asString(), "none");
  for (const char* key : {"stock_volume", "part_volume", "removed_volume", "failed"})
    EXPECT_EQ(summary.find(key)->asNumber(), 0) << key;
  EXPECT_EQ(summary.find("program")->find("host_seconds")->find("checking a rapid against the stock"), nullptr);
  int noStock = 0;
  for (const cli::Json& w : run.report.find("warnings")->items()) {
    EXPECT_NE(w.find("kind")->asString(), "rapid_into_stock");
    if (w.find("kind")->asString() != "no_stock") continue;
    ++noStock;
    EXPECT_NE(w.find("message")->asString().find(program + " makes no feed move"), std::string::npos);
  }
  EXPECT_EQ(noStock, 1);
  EXPECT_NE(run.err.find("no_stock"), std::string::npos) << run.err;
}

TEST(GcodeCases, AProgramWithoutAFeedRunsOnNoStockAndSaysSo) {
  struct Case {
    const char* name;
    std::string program, table;
  };
  const std::vector<Case> cases = {
      {"rapids, one below Z0", "G21 G90\nG0 X10 Y10 Z5\nG0 Z-5\nG0 X30\nM2\n", kFlat6},
      {"a rapid turning A", "G21 G90\nT1 M6\nG0 X10 Z5 A90\nG0 Z-5\nM2\n", kFlat6},
      {"tool changes", "G21\nT1 M6\nT2 M6\nM2\n", "T1 P1 D6\nT2 P2 D3\n"},
      {"arithmetic and messages", "#1 = 4\n#2 = [#1 * 2]\n(MSG, eight)\n(DEBUG, #2)\nM2\n", kFlat6},
      {"a lathe's rapids", "G18 G7\nT1 M6\nG0 X20 Z5\nG0 X10 Z-5\nM2\n", "T1 P1 D4 ;round insert\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    expectRunWithoutStock(cut(dir, c.program, c.table), "p.ngc");
  }
  // The interpreter's own samples of the kinds: a subroutine's arithmetic, offsets and tool changes.
  for (const char* sample : {"factorial.ngc", "offsets.ngc", "m61demo.ngc"}) {
    SCOPED_TRACE(sample);
    ScratchDir dir;
    const std::string program = std::string("/usr/share/linuxcnc/ncfiles/") + sample;
    Outcome run = zelmo({"gcode", program, "--report", "r.json"}, dir.path());
    if (std::filesystem::exists(dir.path() / "r.json"))
      run.report = cli::parseJson(gcode_test::readFile(dir.path() / "r.json"));
    expectRunWithoutStock(run, program);
  }
}

TEST(GcodeCases, AProgramWithoutAFeedWritesEachOutputAsTheEmptyPart) {
  // A tool change and rapids: PART stays empty; the drawing holds the tool alone, 6 across and,
  // with no stock to reach above, 10 long.
  ScratchDir dir;
  const Outcome run = cut(dir, "G21 G90\nT1 M6\nG0 X10 Y10 Z5\nG0 Z-5\nM2\n", kFlat6,
                          {"--step", "all.step", "--stl", "part.stl", "--png", "p.png", "--size", "320x200",
                           "--html", "p.html", "--script", "calls.zelmo"});
  expectRunWithoutStock(run, "p.ngc");
  EXPECT_TRUE(stepSolidVolumes(dir.path() / "part.step").empty());
  const std::vector<double> all = stepSolidVolumes(dir.path() / "all.step");
  ASSERT_EQ(all.size(), 1u);
  EXPECT_NEAR(all[0], kPi * 9 * 10, 1e-5 * kPi * 9 * 10);  // the component's tool, to micrometres
  // Binary STL: an 80-byte header and a count of no triangles.
  EXPECT_EQ(gcode_test::readFile(dir.path() / "part.stl"), std::string(84, '\0'));
  // The picture, 320 x 200, has its caption in the corner: the frame of its swatch, 12 in less one,
  // and the top left of its first letter, N, after the 14-pixel swatch and 6 pixels of space.
  const auto picture = pngPixels(dir.path() / "p.png");
  const auto& pixels = picture.first;
  const int width = picture.second;
  ASSERT_EQ(width, 320);
  ASSERT_EQ(pixels.size(), 320u * 200u * 3u);
  const auto pixel = [&](int x, int y) {
    const unsigned char* p = &pixels[3 * static_cast<std::size_t>(y * width + x)];
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  for (const auto& [x, y] : {std::pair{11, 11}, {32, 12}}) EXPECT_EQ(pixel(x, y), (std::array<int, 3>{32, 32, 32}));
  EXPECT_NE(gcode_test::readFile(dir.path() / "p.html").find("no_stock"), std::string::npos);
  // The call script makes no stock and replays to the same calls.
  const std::string script = gcode_test::readFile(dir.path() / "calls.zelmo");
  EXPECT_EQ(script.find("@stock"), std::string::npos) << script;
  const Outcome replay = zelmo({"run", "calls.zelmo", "--report", "replay.json", "--quiet"}, dir.path());
  ASSERT_EQ(replay.exitCode, 0) << replay.err;
  const cli::Json again = cli::parseJson(gcode_test::readFile(dir.path() / "replay.json"));
  std::vector<std::string> ops, replayed;
  for (const cli::Json& call : run.report.find("calls")->items()) ops.push_back(call.find("op")->asString());
  for (const cli::Json& call : again.find("calls")->items()) replayed.push_back(call.find("op")->asString());
  EXPECT_EQ(replayed, ops);
}

TEST(GcodeCases, AnExplicitStockWithoutAFeedIsMadeAndLeftWhole) {
  // The block 30 x 30 x 10 is made; the rapids below its top are checked against it and warn.
  ScratchDir dir;
  const Outcome run = cut(dir, "G21 G90\nG0 X10 Y10 Z5\nG0 Z-5\nM2\n", kFlat6, {"--stock", "box", "0,0,-10,30,30,0"});
  EXPECT_NEAR(removed(dir, run), 0, 1e-9);
  EXPECT_NEAR(summaryNumber(run, "stock_volume"), 9000, 1e-6);
  EXPECT_EQ(run.report.find("summary")->find("stock")->find("kind")->asString(), "box");
  std::vector<std::string> kinds;
  for (const cli::Json& w : run.report.find("warnings")->items()) kinds.push_back(w.find("kind")->asString());
  EXPECT_EQ(kinds, std::vector<std::string>{"rapid_into_stock"});
}

TEST(GcodeCases, AStockWhoseSidesTouchTheToolIsCutAndItsRapidsWarnOnlyWhereTheyRemove) {
  // The stock's sides touch the tool's circles: X -3 and Y -3 at the plunge, X 3.25 and Y 4 at the
  // slot's end. The cut leaves the plunge's circle and the slot, 1 deep: 9 pi + 6 x |(0.25, 1)|.
  // The first rapid lifts the tool out of the stock it starts in; the last lifts it out of its own
  // hole, removing nothing.
  ScratchDir dir;
  const Outcome run = cut(dir, "g0 z1\ng1 f10 z0\ng1 f10 x0.250000 y1.000000\ng0 z1\nM2\n", kFlat6,
                          {"--stock", "box", "-3,-3,-1,3.25,4,1"});
  EXPECT_NEAR(removed(dir, run), 9 * kPi + 6 * std::hypot(0.25, 1.0), 1e-6);
  ASSERT_FALSE(run.report.isNull());
  const std::vector<std::pair<int, std::string>> seen = warningLinesAndKinds(run);
  EXPECT_EQ(seen, (std::vector<std::pair<int, std::string>>{{1, "rapid_into_stock"}}));
}

TEST(GcodeCases, ARapidWarnsWhereItRunsIntoTheTurnedPart) {
  // The box lies below the A axis, Z -6 to -1; half a turn stands it at Z 1 to 6, where the rapid of
  // line 5 crosses it. Its first rapids pass over the box as it was and beside it as it is.
  ScratchDir dir;
  const Outcome run = cut(dir, "G0 Z20\nG0 A180\nG0 X-20\nG0 Z3\nG0 X20\nG0 Z20\nM2\n", kFlat6,
                          {"--stock", "box", "-10,-5,-6,10,5,-1"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::pair<int, std::string>> seen = warningLinesAndKinds(run);
  EXPECT_EQ(seen, (std::vector<std::pair<int, std::string>>{{5, "rapid_into_stock"}}));
}

TEST(GcodeCases, RefusesBadInputWithAClearMessageAndNoOutput) {
  struct Case {
    const char* name;
    std::string program, table;
    std::vector<std::string> args;  // replaces the usual ones when not empty
    int exitCode;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"rejected program", "G21\nG1 X20 Q\nM2\n", kFlat6, {}, 2, "p.ngc:2: "},
      {"tool not in the table", "G21\nT7 M6\nM2\n", kFlat6, {}, 2, "p.ngc:2: "},
      {"missing program",
       "",
       kFlat6,
       {"gcode", "nothing.ngc", "--report", "r.json"},
       2,
       "nothing.ngc"},
      {"unreadable table", "G21\nM2\n", "T1 P1 D0\n", {}, 2, "t.tbl:1: "},
      // Inserts that cannot be drawn, in a turning program: the table's line and the reason.
      {"unknown insert shape", kTurn, "T1 P1 D1 Q2 ;insert=WNMG080408\n", {}, 2,
       "t.tbl:1: unknown insert shape letter 'W'"},
      {"no nose radius", kTurn, "T1 P1 D1 Q2 ;shape=D ic=12.7 nose=0\n", {}, 2,
       "t.tbl:1: tool T1: the nose radius must be more than 0"},
      {"nose too large", kTurn, "\nT1 P1 D1 Q2 ;insert=DNMG110480\n", {}, 2,
       "t.tbl:2: tool T1: a nose radius of 8 mm is too large"},
      {"orientation outside 1 to 9", kTurn, "T1 P1 D1 ;insert=DNMG150608\n", {}, 2,
       "t.tbl:1: tool T1: an insert's orientation (Q) must be from 1 to 9"},
      {"unknown machine", "G21\nM2\n", kFlat6, {"gcode", "p.ngc", "--machine", "drill", "--report", "r.json"}, 2,
       "--machine takes mill or lathe, not 'drill'"},
      {"milling keys in a program that selects G8", "G18 G8 G21\nM2\n", "T1 P1 D6 ;corner=1\n", {}, 2,
       "(a lathe run, as the program selects a lathe's diameter or radius mode (G7, G8); --machine mill "
       "mills it)"},
      {"machine chosen twice", "G21\nM2\n", kFlat6,
       {"gcode", "p.ngc", "--lathe", "--machine", "mill", "--report", "r.json"}, 2, "the machine is chosen twice"},
      {"unknown key of a lathe tool", kTurn, "T1 P1 D1 ;round insert finish=fine\n",
       {"gcode", "p.ngc", "--tools", "t.tbl", "--machine", "lathe", "--report", "r.json"}, 2,
       "t.tbl:1: unknown key \"finish\" in a lathe tool's comment"},
      {"missing table",
       "G21\nM2\n",
       kFlat6,
       {"gcode", "p.ngc", "--tools", "none.tbl", "--report", "r.json"},
       2,
       "none.tbl"},
      {"--stock-top below the auto box's bottom",
       "G21\nT1 M6\nG0 X10 Y10 Z2\nG1 Z-2 F200\nM2\n",
       kFlat6,
       {"gcode", "p.ngc", "--tools", "t.tbl", "--stock-top", "-4", "--report", "r.json"},
       2,
       "the stock's top is not above its bottom at Z-3"},
      {"--stock-top with a given box",
       "G21\nM2\n",
       kFlat6,
       {"gcode", "p.ngc", "--tools", "t.tbl", "--stock", "box", "0,0,-1,1,1,0", "--stock-top", "1"},
       2,
       "--stock-top sets the top of --stock auto"},
      {"stock not a number",
       "G21\nM2\n",
       kFlat6,
       {"gcode", "p.ngc", "--tools", "t.tbl", "--stock", "box", "0,0,x,1,1,1", "--report",
        "r.json"},
       2,
       "'x'"},
      {"output over the program",
       "G21\nM2\n",
       kFlat6,
       {"gcode", "p.ngc", "--tools", "t.tbl", "--step", "./p.ngc", "--report", "r.json"},
       2,
       "--step ./p.ngc would overwrite the program"},
      {"output over the tool table",
       "G21\nM2\n",
       kFlat6,
       {"gcode", "p.ngc", "--tools", "t.tbl", "--script", "t.tbl", "--report", "r.json"},
       2,
       "--script t.tbl would overwrite the tool table"},
      {"two outputs to one file",
       "G21\nM2\n",
       kFlat6,
       {"gcode", "p.ngc", "--tools", "t.tbl", "--report", "r.json", "--html", "./r.json"},
       2,
       "is also given to --"},
      {"stock of no size, going on after failures",
       "G21\nT1 M6\nG0 X10 Y10 Z2\nG1 Z-2 F200\nX80\nM2\n",
       kFlat6,
       {"gcode", "p.ngc", "--tools", "t.tbl", "--stock", "box", "0,0,0,0,0,0", "--keep-going",
        "--report", "r.json"},
       2,
       "p.ngc: the stock box has no size along X"},
      // A tool table is no STEP file: the stock fails, and nothing after it runs or is written
      // (here the STL, asked for as r.json).
      {"stock that cannot be read, going on after failures",
       "G21\nT1 M6\nG0 X10 Y10 Z2\nG1 Z-2 F200\nX80\nM2\n",
       kFlat6,
       {"gcode", "p.ngc", "--tools", "t.tbl", "--stock", "step", "t.tbl", "--keep-going", "--stl",
        "r.json", "--quiet"},
       1,
       "@stock step failed: Cannot read STEP file"},
      // Counts that once overflowed an int: about 5e10 chords, and 4e12 ramp steps.
      {"helix of a billion turns",
       "G21 G17 G90\nT1 M6\nG0 X10 Y10 Z1\nG1 Z-1 F100\nG2 X10 Y10 Z-2 I5 J0 P1000000000\nM2\n",
       kFlat6,
       {"gcode", "p.ngc", "--tools", "t.tbl", "--stock", "box", "0,0,-20,100,60,0", "--report",
        "r.json"},
       2,
       "p.ngc:5: the move would take more than 1000000 chords"},
      {"ramp in steps of 1e-12",
       "G21 G17 G90\nT1 M6\nG0 X10 Y10 Z1\nG1 Z-1 F100\nG1 X20 Y10 Z-5\nM2\n",
       "T1 P1 D6 ;bull nose corner=1\n",
       {"gcode", "p.ngc", "--tools", "t.tbl", "--stock", "box", "0,0,-20,100,60,0", "--ramp-step",
        "1e-12", "--report", "r.json"},
       2,
       "p.ngc:5: the move would take more than 1000000 ramp steps"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    dir.write("p.ngc", c.program);
    dir.write("t.tbl", c.table);
    const std::vector<std::string> args =
        c.args.empty()
            ? std::vector<std::string>{"gcode", "p.ngc", "--tools", "t.tbl", "--report", "r.json"}
            : c.args;
    const Outcome run = zelmo(args, dir.path());
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "r.json"));
  }
}

TEST(GcodeCases, TakesPathsWithBlanksAndShellCharacters) {
  ScratchDir dir;
  const std::string folder = "a b; $(touch x) 'q'";
  dir.write(folder + "/my prog.ngc", "G21\nT1 M6\nG0 X10 Y15 Z5\nG1 Z-2 F100\nX30\nG0 Z5\nM2\n");
  dir.write(folder + "/my tools.tbl", kFlat6);
  const Outcome run =
      zelmo({"gcode", folder + "/my prog.ngc", "--tools", folder + "/my tools.tbl", "--stock",
             "box", "0,0,-10,40,30,0", "--report", folder + "/r j.json", "--quiet"},
            dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const cli::Json report = cli::parseJson(gcode_test::readFile(dir.path() / folder / "r j.json"));
  EXPECT_NEAR(report.find("summary")->find("removed_volume")->asNumber(), 2 * kSlotArea, 1e-6);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "x"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / folder / "x"));
}

}  // namespace

namespace {

TEST(GcodeCases, TheExamplesRemoveTheVolumesTheirCommentsWorkOut) {
  const std::filesystem::path examples = ZELMO_EXAMPLES_DIR;
  struct Example {
    const char* program;
    const char* table;
    std::vector<std::string> stock;
    double volume;
  };
  const std::vector<Example> cases = {
      {"pocket.ngc",
       "pocket.tbl",
       {"box", "0,0,-20,100,60,0"},
       (34 * 14 + 6 * 48 + 9 * kPi) * 3 + 80 * kPi + 96 * kPi},
      {"turned.ngc", "turned.tbl", {"cylinder", "0,60,20"}, 8432 * kPi + 128 * kPi * kPi},
  };
  for (const Example& c : cases) {
    SCOPED_TRACE(c.program);
    ScratchDir dir;
    std::vector<std::string> args = {"gcode",       (examples / c.program).string(),
                                     "--tools",     (examples / c.table).string(),
                                     "--report",    "r.json",
                                     "--step-part", "part.step",
                                     "--quiet",     "--stock"};
    args.insert(args.end(), c.stock.begin(), c.stock.end());
    Outcome run = zelmo(args, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    run.report = cli::parseJson(gcode_test::readFile(dir.path() / "r.json"));
    EXPECT_NEAR(removed(dir, run), c.volume, 1e-5 * c.volume);
    // One part: no skin or ring of the stock left beside it.
    EXPECT_EQ(summaryNumber(run, "part_solids"), 1);
  }
}

TEST(GcodeCases, ASignalKillsTheInterpreterAndRemovesThePrivateFolder) {
  // The interpreter counts for ever, printing nothing, so it is running when the signal comes.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
    SCOPED_TRACE(signal);
    ScratchDir dir;
    dir.write("p.ngc", "G21\n#1=0\no1 while [1]\n#1=[#1+1]\no1 endwhile\nM2\n");
    const std::filesystem::path tmp = dir.path() / "tmp";
    std::filesystem::create_directories(tmp);
    const pid_t zelmo =
        startZelmo({"gcode", "p.ngc", "--quiet", "--report", "r.json"}, dir.path(), tmp);
    ASSERT_TRUE(
        eventually(20, [&] { return processesNaming(tmp.string() + "/zelmo-gcode-") > 0; }));
    ::kill(zelmo, signal);
    EXPECT_EQ(waitFor(zelmo), 128 + signal);
    EXPECT_TRUE(eventually(5, [&] { return processesNaming(tmp.string()) == 0; }))
        << "the interpreter outlived zelmo";
    // SIGKILL leaves no time to remove anything.
    if (signal != SIGKILL) {
      EXPECT_TRUE(std::filesystem::is_empty(tmp));
    }
  }
}

TEST(GcodeCases, TwoRunsAtOnceEachHaveTheirOwnTools) {
  // The interpreter keeps tool data in $HOME/.tool.mmap: shared, the second table would replace the
  // first. Each run counts a while, then cuts a slot 20 long, 1 deep with its only tool: 20 d +
  // pi d^2 / 4.
  struct Run {
    int tool;
    double diameter;
    ScratchDir dir;
    pid_t pid = 0;
  };
  Run runs[] = {{3, 4, {}}, {7, 10, {}}};
  for (Run& run : runs) {
    const std::string t = std::to_string(run.tool);
    run.dir.write("p.ngc", "G21\n#1=0\no1 while [#1 LT 300000]\n#1=[#1+1]\no1 endwhile\nT" + t +
                               " M6\nG0 X10 Y10 Z2\nG1 Z-1 F100\nX30\nG0 Z5\nM2\n");
    run.dir.write("t.tbl", "T" + t + " P1 D" + std::to_string(run.diameter) + "\n");
    run.pid = startZelmo({"gcode", "p.ngc", "--tools", "t.tbl", "--stock", "box", "0,0,-5,40,20,0",
                          "--quiet", "--report", "r.json"},
                         run.dir.path(), std::filesystem::temp_directory_path());
  }
  for (Run& run : runs) {
    SCOPED_TRACE(run.tool);
    ASSERT_EQ(waitFor(run.pid), 0) << gcode_test::readFile(run.dir.path() / "out.txt");
    const cli::Json report = cli::parseJson(gcode_test::readFile(run.dir.path() / "r.json"));
    const double d = run.diameter;
    EXPECT_NEAR(report.find("summary")->find("removed_volume")->asNumber(),
                20 * d + kPi * d * d / 4, 1e-6);
  }
}

}  // namespace
