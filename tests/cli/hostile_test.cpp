// The zelmo command against hostile input: geometry past the modelling range, malformed STEP files,
// names that would fool the system or the terminal, outputs that are devices, FIFOs and symlinks,
// scripts that never end or cannot be read whole, and signals in the middle of a run. Each case
// says what a user met before and checks what the run does now.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cli_test_util.h"

namespace {

using cli_test::hostileDir;
using cli_test::readFile;
using cli_test::runZelmo;
using cli_test::ScratchDir;

// Every entity is listed, with measures that are finite numbers, or with the reason it has none.
void expectEveryEntityMeasuredOrExplained(const cli::Json& report) {
  for (const cli::Json& entity : report.find("entities")->items()) {
    if (entity.find("error")) {
      EXPECT_TRUE(entity.find("error")->isString());
      continue;
    }
    for (const char* key : {"volume", "area", "length"}) {
      const cli::Json* measure = entity.find(key);
      if (!measure) continue;
      ASSERT_TRUE(measure->isNumber()) << key << " of " << entity.dump(false);
      EXPECT_TRUE(std::isfinite(measure->asNumber()));
      if (std::string(key) == "volume") {
        EXPECT_GT(measure->asNumber(), 0) << entity.dump(false);
      }
    }
  }
}

struct HostileCase {
  const char* name;
  const char* script;  // in hostile/
  int exitCode;
  const char* stderrHas;  // the message a user reads
  double partVolume;      // what PART holds afterwards
  int entities;           // listed in the report
  bool failedDirective;   // the report names the directive that failed
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileInput : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileInput, FailCleanlyAndReportWhatIsThere) {
  const HostileCase& c = GetParam();
  ScratchDir dir;
  const cli_test::RunResult run = runZelmo({"run", (hostileDir() / c.script).string(), "--report",
                                            (dir.path() / "report.json").string()},
                                           dir.path());
  EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
  EXPECT_NE(run.err.find(c.stderrHas), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << "no raw escape reaches the terminal";
  if (c.exitCode == 2) {
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "report.json"))
        << "a script that does not parse runs nothing";
    return;
  }
  const cli::Json report = cli::parseJson(readFile(dir.path() / "report.json"));
  EXPECT_NEAR(report.find("summary")->find("part_volume")->asNumber(), c.partVolume,
              1e-6 * (1 + c.partVolume));
  EXPECT_EQ(report.find("entities")->items().size(), static_cast<size_t>(c.entities))
      << report.dump();
  EXPECT_EQ(report.find("failed_directive") != nullptr, c.failedDirective) << report.dump();
  // The report keeps the message as it is; the terminal shows control characters as escapes.
  if (c.failedDirective && std::string(c.stderrHas).find("\\u") == std::string::npos) {
    EXPECT_NE(report.find("failed_directive")->find("message")->asString().find(c.stderrHas),
              std::string::npos);
  }
  expectEveryEntityMeasuredOrExplained(report);
}

INSTANTIATE_TEST_SUITE_P(
    Zelmo, HostileInput,
    testing::Values(
        // Past the modelling range, refused before Open CASCADE spins or measures garbage.
        HostileCase{"HugeMillIsRefusedInsteadOfHanging", "huge_mill.zelmo", 1,
                    "MakeToolMill failed: Invalid input", 0, 2, false},
        HostileCase{"HugeMillLengthIsRefusedInsteadOfMeasuredAsNull", "huge_mill_huge_length.zelmo",
                    1, "MakeToolMill failed: Invalid input", 0, 2, false},
        HostileCase{"FarOutlineIsRefusedInsteadOfHanging", "far_outline.zelmo", 1,
                    "ToolExtrudeLine failed: Invalid input", 120000, 3, false},
        HostileCase{"UnmeasurableOutlineLeavesTheReportWhole", "unmeasurable_outline.zelmo", 1,
                    "ToolExtrudeLine failed: Invalid input", 120000, 3, false},
        // StartAcad's tool and its outline stay where they were, the tool with its true volume.
        HostileCase{"FarMoveIsRefusedAndTheToolKeepsItsVolume", "far_move.zelmo", 1,
                    "MoveTool failed: Invalid input", 0, 2, false},
        HostileCase{"CylinderLongerThanTheRangeIsRefused", "long_cylinder.zelmo", 1,
                    "@stock cylinder failed: Invalid input", 0, 0, true},
        HostileCase{"CylinderThinnerThanTheToleranceIsRefused", "thin_cylinder.zelmo", 1,
                    "@stock cylinder failed: Invalid input", 0, 0, true},
        HostileCase{"CylinderOfNoRadiusIsRefused", "vanishing_cylinder.zelmo", 1,
                    "@stock cylinder failed: Invalid input", 0, 0, true},
        // Malformed STEP files: the reader's crash or hang stays in its own process.
        HostileCase{"StepReaderCrashFailsTheDirectiveAndKeepsTheBlock", "step_reader_crash.zelmo",
                    1, "reader-crash.step': the reader crashed", 120000, 1, true},
        HostileCase{"StepSolidThatFailsTheCheckerIsRefused", "step_invalid_solid.zelmo", 1,
                    "invalid-solid.step': solid 2 is not a valid solid", 0, 0, true},
        HostileCase{"StepSolidTurnedInsideOutIsRefused", "step_inside_out.zelmo", 1,
                    "inside-out.step': solid 2 has a volume of -", 0, 0, true},
        HostileCase{"StepReaderHangIsCutShort", "step_reader_hang.zelmo", 1,
                    "reader-hang.step': reading it took longer than ", 0, 0, true},
        // Names: a NUL would make the system read another file; escapes would drive the terminal.
        HostileCase{"NulInAStepNameIsASyntaxError", "nul_in_step_name.zelmo", 2,
                    "a file name cannot hold a NUL character", 0, 0, false},
        HostileCase{"EscapesInANameAreShownNotSent", "escapes_in_step_name.zelmo", 1,
                    "/\\u001b[31mred\\u001b]0;pwned\\u0007.step': no such file", 0, 0, true}),
    [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

// --- outputs that are no regular files
// --------------------------------------------------------------

std::filesystem::path slotScript() { return cli_test::examplesDir() / "slot.zelmo"; }

TEST(HostileOutputs, DevicesAndFifosAreWrittenIntoAndSymlinksFollowed) {
  ScratchDir dir;
  const auto at = [&](const char* name) { return dir.path() / name; };
  // A FIFO with a reader, as `--report >(jq ...)` makes one.
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0644), 0);
  std::string fromFifo;
  std::thread reader([&] { fromFifo = readFile(at("fifo")); });
  cli_test::writeFile(at("target.stl"), "old");
  std::filesystem::create_symlink("target.stl", at("link.stl"));
  // A device node of its own where the system lets us make one (as root), so /dev is never at
  // stake.
  const bool device = ::mknod(at("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  std::vector<std::string> args{"run",   slotScript().string(),  "--report", at("fifo").string(),
                                "--stl", at("link.stl").string()};
  if (device) args.insert(args.end(), {"--step", at("null").string()});

  const cli_test::RunResult run = runZelmo(args, dir.path());
  reader.join();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NO_THROW(cli::parseJson(fromFifo)) << "the report went through the FIFO";
  struct stat info {};
  ASSERT_EQ(::lstat(at("fifo").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the FIFO is still a FIFO";
  ASSERT_EQ(::lstat(at("link.stl").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the symlink is still a symlink";
  EXPECT_GT(std::filesystem::file_size(at("target.stl")), 84u) << "its target got the STL";
  if (device) {
    ASSERT_EQ(::lstat(at("null").c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode)) << "the device is still a device";
  }
}

// A STEP file is read back before it counts as written. This cut used to leave an edge of about the
// coincidence tolerance that came back from STEP failing the checker, so the export refused it; cut
// through the stock as a slab, it leaves none, and the file goes out and reads back valid.
TEST(HostileOutputs, CutThatLeftATinyEdgeExportsAStepFileThatReadsBackValid) {
  ScratchDir dir;
  const cli_test::RunResult run =
      runZelmo({"run", (hostileDir() / "step_export_tiny_edge.zelmo").string(), "--step", "model.step", "--report",
                "report.json"},
               dir.path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(dir.fileNames(), (std::vector<std::string>{"model.step", "report.json"}));
}

// A tool moved far from the origin used to come back from STEP invalid: its placement is now
// written into its geometry, and the file reads back as the tool.
TEST(HostileOutputs, PartOfManySlotsIsExportedWhereItsTilesWillNotFuse) {
  // 34 slots in one block left tiles that no fusion joins into a valid solid; the part still goes
  // out, as its tiles.
  ScratchDir dir;
  const cli_test::RunResult run = runZelmo(
      {"run", (hostileDir() / "many_slots_export.zelmo").string(), "--stl", "part.stl", "--report", "-"}, dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(dir.fileNames(), std::vector<std::string>{"part.stl"});
  EXPECT_LT(cli::parseJson(run.out).find("summary")->find("part_volume")->asNumber(), 100.0 * 80 * 20);
}

TEST(HostileOutputs, FarToolReadsBackFromStepAsItWas) {
  ScratchDir dir;
  const cli_test::RunResult run = runZelmo(
      {"run", (hostileDir() / "step_export_far_tool.zelmo").string(), "--step", "tool.step", "--report", "-"},
      dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  double toolVolume = 0;
  const cli::Json report = cli::parseJson(run.out);
  for (const cli::Json& entity : report.find("entities")->items())
    if (entity.find("type")->asString() == "3dSolid") toolVolume = entity.find("volume")->asNumber();
  cli_test::writeFile(dir.path() / "again.zelmo", "@stock step \"tool.step\"\n");
  const cli_test::RunResult again = runZelmo({"run", "again.zelmo", "--report", "-"}, dir.path());
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_NEAR(cli::parseJson(again.out).find("summary")->find("part_volume")->asNumber(), toolVolume,
              1e-6 * toolVolume);
}

// --- scripts that never end or cannot be read whole
// --------------------------------------------------

TEST(HostileScriptStreams, AnEndlessStreamIsRefusedWithAClearMessage) {
  ScratchDir dir;
  const cli_test::RunResult run =
      runZelmo({"run", "/dev/zero", "--report", "report.json"}, dir.path());
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find("/dev/zero:1"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "report.json"));
}

TEST(HostileScriptStreams, StandardInputIsAScriptToo) {
  ScratchDir dir;
  const cli_test::RunResult run =
      runZelmo({"run", "-", "--report", "-"}, dir.path(), {}, slotScript());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NEAR(cli::parseJson(run.out).find("summary")->find("part_volume")->asNumber(),
              117458.62833058846, 1e-6);
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELMO_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZELMO_UNDER_ASAN 1
#endif

// A script far bigger than its statements, under an address-space limit: read as a stream, with the
// call records kept on disk, it runs to its last line, which fails. Read whole, it used to run its
// first part and exit 0 (and a big script took some 160 times its size in memory).
TEST(HostileScriptStreams, AScriptBiggerThanMemoryRunsToItsLastLine) {
#ifdef ZELMO_UNDER_ASAN
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit leaves";
#else
  ScratchDir dir;
  {
    std::ofstream script(dir.path() / "big.zelmo");
    script << "Name = \"first\"\n";
    // 40 MB: a hundred thousand calls, each with a long comment after it.
    const std::string comment = "# " + std::string(97, 'c') + "\n";
    for (int i = 0; i < 100'000; ++i) script << "distance 0.0, 0.0, 3.0, 4.0\n" << comment << comment << comment;
    script << "distance \"not a number\", 0.0, 0.0, 0.0\n";
  }
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // 300 MB of address space: the program and its libraries fit, a copy of the script does not
    // leave room for the rest.
    const rlimit limit{300u << 20, 300u << 20};
    ::setrlimit(RLIMIT_AS, &limit);
    ::chdir(dir.path().c_str());
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, 1), ::dup2(quiet, 2);
    ::execl(ZELMO_EXE, ZELMO_EXE, "run", "big.zelmo", "--report", "report.json",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "the last line fails";
  const cli::Json report = cli::parseJson(readFile(dir.path() / "report.json"));
  EXPECT_EQ(report.find("summary")->find("calls")->asNumber(), 100'002);
  EXPECT_EQ(report.find("calls")->items().back().find("line")->asNumber(), 400'002);
#endif
}

// --- signals
// ---------------------------------------------------------------------------------------

// SIGTERM and SIGINT while the picture is written: the run stops at once with 128 + the signal,
// says where it was, and leaves no temporary file and no partial output.
TEST(HostileSignals, StopTheRunAndLeaveNoTemporaryFile) {
  for (const int signal : {SIGTERM, SIGINT}) {
    ScratchDir dir;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::chdir(dir.path().c_str());
      const int err = ::open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(err, 2);
      ::execl(ZELMO_EXE, ZELMO_EXE, "run", slotScript().c_str(), "--quiet", "--png", "big.png",
              "--size", "16000x16000", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Wait for the temporary file of the picture to appear, then stop the run.
    bool writing = false;
    for (int i = 0; i < 600 && !writing; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      for (const std::string& name : dir.fileNames())
        writing = writing || name.starts_with(".big.");
    }
    EXPECT_TRUE(writing) << "the picture's temporary file never appeared";
    ::kill(pid, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
    const std::string err = readFile(dir.path() / "err.txt");
    EXPECT_NE(
        err.find(signal == SIGTERM ? "interrupted by SIGTERM while writing the picture big.png"
                                   : "interrupted by SIGINT while writing the picture big.png"),
        std::string::npos)
        << err;
    EXPECT_EQ(dir.fileNames(), std::vector<std::string>{"err.txt"});
  }
}

}  // namespace
