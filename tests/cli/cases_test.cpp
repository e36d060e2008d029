// The zelmo command end to end: the built program on the scripts of cases/ and examples/, its exit
// code, what it says on standard error, the files it leaves and its report against the expected
// one (cli_test_util.h: jsonDifferences for the tolerance).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <sstream>

#include "cli_test_util.h"
#include "cli/script.h"

namespace {

using cli_test::casesDir;
using cli_test::examplesDir;
using cli_test::readFile;
using cli_test::runZelmo;
using cli_test::ScratchDir;

// "{out}" in an argument stands for the scratch folder of the run.
std::vector<std::string> expand(const std::vector<std::string>& args, const ScratchDir& dir) {
  // Each argument is copied before it is changed, so the case table stays as written for later
  // runs. Only the first "{out}" of an argument is replaced, 5 being the length of that
  // placeholder; an argument without it passes through unchanged.
  std::vector<std::string> out;
  for (std::string arg : args) {
    if (const size_t at = arg.find("{out}"); at != std::string::npos) arg.replace(at, 5, dir.path().string());
    out.push_back(arg);
  }
  return out;
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// One run of a script from cases/. A new row needs a script there and, unless expectedReport is
// "", the report to compare with.
struct ScriptCase {
  // Becomes the last part of the test's name, for which the test library accepts only letters,
  // digits and underscores, and which must be unique within the table.
  const char* name;
  const char* script;                 // in cases/
  std::vector<std::string> options;
  int exitCode;
  const char* expectedReport;         // in cases/; "" when the run writes none (then no --report is added)
  const char* stderrHas;              // "" for nothing in particular
  std::vector<std::string> filesLeft; // what the scratch folder holds afterwards
};

// The test library finds this overload by argument type and prints the name where it would
// otherwise dump the bytes of the struct.
void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

class ScriptCases : public testing::TestWithParam<ScriptCase> {};

// Each row gets its own scratch folder, which is also where the program runs. The exit code, the
// messages and the list of files are checked with EXPECT, so one wrong result still lets the
// others show; the report is compared last.
TEST_P(ScriptCases, GiveTheExpectedExitReportAndFiles) {
  const ScriptCase& c = GetParam();
  ScratchDir dir;
  std::vector<std::string> args{"run", (casesDir() / c.script).string()};
  for (const std::string& option : expand(c.options, dir)) args.push_back(option);
  // An empty string, not a null pointer, marks a row without a report, since the first character
  // is read here. Rows that pass their own --report among the options use "" as well, so that the
  // option is not given twice.
  const bool hasReport = *c.expectedReport != '\0';
  if (hasReport) args.insert(args.end(), {"--report", (dir.path() / "report.json").string()});

  const cli_test::RunResult run = runZelmo(args, dir.path());
  EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
  // An empty stderrHas is found at position 0 of whatever was written, so such a row passes with
  // any messages.
  EXPECT_NE(run.err.find(c.stderrHas), std::string::npos) << "standard error:\n" << run.err;
  EXPECT_EQ(run.out, "") << "standard output is for --report - only";
  // The whole list must match, so a half-written or unexpected output fails the row just as a
  // missing one does.
  EXPECT_EQ(dir.fileNames(), c.filesLeft);
  // A report that was due but not written has already failed the file list above; the check for
  // its existence keeps readFile from being asked for a missing file.
  if (hasReport && std::filesystem::exists(dir.path() / "report.json")) {
    const cli::Json actual = cli::parseJson(readFile(dir.path() / "report.json"));
    const cli::Json expected = cli::parseJson(readFile(casesDir() / c.expectedReport));
    const auto differences = cli_test::jsonDifferences(actual, expected);
    EXPECT_TRUE(differences.empty()) << joinLines(differences) << "report:\n" << actual.dump();
  }
}

// What is left behind by a row whose only output is the report added by the test itself.
const std::vector<std::string> kReportOnly{"report.json"};

// The rows show what the exit codes mean: 0 for a run that went through, 1 for a call or directive
// that failed, 2 for a script that was refused before it ran, 3 for an output that could not be
// made. Exit 3 does not suppress the report: the row with the unwritable picture still expects
// slot.json. --keep-going changes which calls are run and reported but leaves the exit code at 1.
// With --cad none the script itself ends with 0, although the message about the component is
// printed.
INSTANTIATE_TEST_SUITE_P(
    Zelmo, ScriptCases,
    testing::Values(
        ScriptCase{"SuccessfulCut", "slot.zelmo", {}, 0, "slot.json", "", kReportOnly},
        ScriptCase{"FailingCallStopsTheRun", "failing.zelmo", {}, 1, "failing.json",
                   "failing.zelmo:7: MakeToolMill failed: Subscript out of range (0x800A0009)", kReportOnly},
        ScriptCase{"KeepGoingRunsEveryCallAndStillFails", "failing.zelmo", {"--keep-going"}, 1,
                   "failing_keep_going.json", "failing.zelmo:9: distance failed: Type mismatch (0x800A000D)",
                   kReportOnly},
        ScriptCase{"CadRunning", "start.zelmo", {"--cad", "running"}, 0, "start.json", "", kReportOnly},
        ScriptCase{"CadStartable", "start.zelmo", {"--cad", "startable"}, 0, "start.json", "", kReportOnly},
        ScriptCase{"CadNone", "start.zelmo", {"--cad", "none"}, 0, "start_none.json",
                   "ActiveX component can't create object", kReportOnly},
        ScriptCase{"DirectiveBeforeStartAcadWhenOnlyStartable", "stock_before_start.zelmo", {"--cad", "startable"}, 1,
                   "", "stock_before_start.zelmo:2: @stock box failed: no CAD application is running yet", {}},
        ScriptCase{"SyntaxErrorRunsNothingAndWritesNothing", "syntax_error.zelmo",
                   {"--report", "{out}/report.json", "--png", "{out}/a.png"}, 2, "",
                   "syntax_error.zelmo:4:21: expected ',' or the end of the line, found '-'", {}},
        ScriptCase{"UnwritableOutputExitsThreeAndLeavesNoFile", "slot.zelmo", {"--png", "{out}/missing/slot.png"}, 3,
                   "slot.json", "cannot write", kReportOnly},
        ScriptCase{"FailedExportLeavesNoPartialFile", "start.zelmo", {"--stl", "{out}/part.stl"}, 3, "start.json",
                   "Key not found", kReportOnly},
        ScriptCase{"UnwritableReportExitsThree", "slot.zelmo", {"--report", "{out}/missing/report.json"}, 3, "",
                   "cannot write", {}}),
    [](const testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.name); });

// --- messages and exit codes of both commands ------------------------------------------------------

struct ExitCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // written into the scratch folder first
  std::vector<std::string> args;
  int exitCode;
  const char* stderrHas;
  bool reports;    // writes r.json (a run that got going), or nothing at all
  int failedLine;  // the line the report names for the first failure (a failed step, else a call); 0: none
  // Rows that leave this off skip the check. FailedStockStopsEvenWhenGoingOn gives 0: after a
  // stock that failed, --keep-going must not run a single call.
  int calls = -1;  // the calls the report lists; -1: any
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class MessagesAndExits : public testing::TestWithParam<ExitCase> {};

TEST_P(MessagesAndExits, SayWhyAndWriteTheReportOnlyForARunThatRan) {
  const ExitCase& c = GetParam();
  ScratchDir dir;
  for (const auto& [name, text] : c.files) cli_test::writeFile(dir.path() / name, text);
  const cli_test::RunResult run = runZelmo(c.args, dir.path());
  EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
  EXPECT_NE(run.err.find(c.stderrHas), std::string::npos) << run.err;
  // No input is overwritten, whatever the outputs are called.
  for (const auto& [name, text] : c.files) EXPECT_EQ(readFile(dir.path() / name), text) << name;
  const std::filesystem::path report = dir.path() / "r.json";
  // This works both ways: a refused run must leave no r.json, and a run that got going must have
  // written one. It has to stop the test, because the lines below read the file.
  ASSERT_EQ(std::filesystem::exists(report), c.reports);
  if (!c.reports) return;
  const cli::Json json = cli::parseJson(readFile(report));
  int line = 0;
  // A failed directive takes precedence over failed calls. With its line already set, the loop
  // below changes nothing; otherwise the loop keeps the first call that is not ok, and 0 remains
  // when nothing failed.
  if (const cli::Json* step = json.find("failed_directive")) line = static_cast<int>(step->find("line")->asNumber());
  for (const cli::Json& call : json.find("calls")->items())
    if (line == 0 && !call.find("ok")->asBool()) line = static_cast<int>(call.find("line")->asNumber());
  EXPECT_EQ(line, c.failedLine);
  if (c.calls >= 0) {
    EXPECT_EQ(json.find("calls")->items().size(), static_cast<size_t>(c.calls));
  }
}

const char* kSlotCalls =
    "StartAcad\nMakeToolMill [10.0, 30.0, -5.0], 6.0, 20.0, 0.0\n"
    "ToolExtrudeLine [10.0, 27.0, 0.0], [90.0, 27.0, 0.0], [90.0, 33.0, 0.0], [10.0, 33.0, 0.0], [10.0, 27.0, 0.0], -5.0\n";
// A slot whose last move (line 5) runs out past the drawing's range, as a feed or as a rapid.
const std::string kFeedOutOfRange = "G21 G90\nT1 M6\nG0 X10 Y10 Z2\nG1 Z-2 F100\nG1 X2000000\nM2\n";
const std::string kRapidOutOfRange = "G21 G90\nT1 M6\nG0 X10 Y10 Z2\nG1 Z-2 F100\nG0 X2000000\nM2\n";
// The names here are tied to the rows and the test: the rows supply p.ngc and t.tbl, and the test
// looks for r.json.
const std::vector<std::string> kGcodeRun{"gcode", "p.ngc", "--tools", "t.tbl", "--stock", "box", "0,0,-10,40,30,0",
                                         "--quiet", "--report", "r.json"};

INSTANTIATE_TEST_SUITE_P(
    Zelmo, MessagesAndExits,
    testing::Values(
        ExitCase{"ScriptCutsWithoutStock", {{"x.zelmo", kSlotCalls}}, {"run", "x.zelmo", "--report", "r.json"}, 2,
                 "x.zelmo:3:1: no stock: add `@stock box x0, y0, z0, x1, y1, z1`", false, 0},
        ExitCase{"StockAfterTheCutIsTooLate",
                 {{"x.zelmo", std::string(kSlotCalls) + "@stock box 0, 0, -20, 100, 60, 0\n"}},
                 {"run", "x.zelmo", "--report", "r.json"}, 2, "x.zelmo:3:1: no stock", false, 0},
        ExitCase{"HostCutWithoutStock", {{"x.zelmo", "StartAcad\n@cut turn 4.0, 20.0, 10.0\n"}},
                 {"run", "x.zelmo", "--report", "r.json"}, 2, "x.zelmo:2:1: no stock", false, 0},
        // An empty PART made by name is a stock: the cut finds nothing to remove, and no failure.
        ExitCase{"GroupPartMadeByNameIsAStock", {{"x.zelmo", std::string("@group PART\n") + kSlotCalls}},
                 {"run", "x.zelmo", "--report", "r.json", "--quiet"}, 0, "", true, 0},
        ExitCase{"FailedStockStopsEvenWhenGoingOn", {{"x.zelmo", std::string("@stock box 0, 0, 0, 0, 0, 0\n") + kSlotCalls}},
                 {"run", "x.zelmo", "--keep-going", "--report", "r.json"}, 1, "x.zelmo:1: @stock box failed", true, 1, 0},
        ExitCase{"ScriptOutputOverTheScript", {{"x.zelmo", "StartAcad\n"}}, {"run", "x.zelmo", "--report", "./x.zelmo"}, 2,
                 "--report ./x.zelmo would overwrite the script", false, 0},
        ExitCase{"ScriptOutputOverItsStockFile", {{"x.zelmo", "@stock step \"s.step\"\n"}, {"s.step", "ISO-10303-21;\n"}},
                 {"run", "x.zelmo", "--step-part", "s.step"}, 2, "--step-part s.step would overwrite the stock", false, 0},
        ExitCase{"ScriptTwoOutputsToOneFile", {{"x.zelmo", "StartAcad\n"}},
                 {"run", "x.zelmo", "--stl", "a.stl", "--report", "./a.stl"}, 2, "--report ./a.stl is also given to --stl",
                 false, 0},
        ExitCase{"MisspeltToolKey", {{"p.ngc", kFeedOutOfRange}, {"t.tbl", "T1 P1 D6 ;lenght=20\n"}}, kGcodeRun, 2,
                 "t.tbl:1: unknown key \"lenght\" in a milling tool's comment; did you mean length?", false, 0},
        ExitCase{"CornerOverTheRadius", {{"p.ngc", kFeedOutOfRange}, {"t.tbl", "\nT1 P1 D6 ;corner=3.5\n"}}, kGcodeRun, 2,
                 "t.tbl:2: tool T1: the corner radius must be from 0 to half the diameter", false, 0},
        ExitCase{"NegativeDiameter", {{"p.ngc", kFeedOutOfRange}, {"t.tbl", "T1 P1 D-6\n"}}, kGcodeRun, 2,
                 "t.tbl:1: tool T1: the diameter must be more than 0", false, 0},
        ExitCase{"ZeroCuttingLength", {{"p.ngc", kFeedOutOfRange}, {"t.tbl", "T1 P1 D6 ;length=0\n"}}, kGcodeRun, 2,
                 "t.tbl:1: tool T1: the cutting length must be more than 0", false, 0},
        ExitCase{"ComponentCutFails", {{"p.ngc", kFeedOutOfRange}, {"t.tbl", "T1 P1 D6\n"}}, kGcodeRun, 1,
                 "p.ngc:5: ToolExtrudeLine failed: Invalid input", true, 5},
        ExitCase{"HostCutFails", {{"p.ngc", kFeedOutOfRange}, {"t.tbl", "T1 P1 D6 ;corner=1\n"}}, kGcodeRun, 1,
                 "p.ngc:5: @cut line failed: Invalid input", true, 5},
        ExitCase{"HostStepFails", {{"p.ngc", kRapidOutOfRange}, {"t.tbl", "T1 P1 D6\n"}}, kGcodeRun, 1,
                 "p.ngc:5: checking a rapid against the stock failed: Invalid input", true, 5},
        // Nothing to work a stock out of: the run goes on without one, and says so.
        ExitCase{"NoFeedNoAutoStock", {{"p.ngc", "G21 G90\nG0 X10 Y10 Z5\nM2\n"}, {"t.tbl", "T1 P1 D6\n"}},
                 {"gcode", "p.ngc", "--tools", "t.tbl", "--report", "r.json"}, 0,
                 "p.ngc: warnings: 1 no_stock (first at line 0: p.ngc makes no feed move", true, 0}),
    [](const testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

// --- the examples, measured -----------------------------------------------------------------------

constexpr double kPi = 3.14159265358979323846;
// The area between a 0.5-bulge arc and its chord, per square unit of the corner radius it rounds
// (the tool's silhouette corners): R²/2 · (θ − sin θ) with θ = 4·atan(0.5), R = √2 / 1.6.
const double kBulgeSegment = (2 / 2.56) / 2 * (4 * std::atan(0.5) - 0.96);

// An example script with the volume it should leave and the number of calls its report should
// count. The file name also serves as the test's name once its extension is removed.
struct ExampleCase {
  const char* script;       // in examples/
  double partVolume;        // worked out by hand in the script's comment
  int calls;
};

void PrintTo(const ExampleCase& c, std::ostream* os) { *os << c.script; }

class Examples : public testing::TestWithParam<ExampleCase> {};

// Builds the value from its highest byte, at offset 3, down to the lowest, so the bytes 0C 00 00
// 00 give 12. The cast to unsigned char matters for bytes from 0x80 up: where char is signed they
// would be extended with ones and spoil the higher bits. Reading past the end throws, because at()
// checks its index.
uint32_t littleEndian32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes.at(at + static_cast<size_t>(i)));
  return value;
}

// The same with the highest byte first, as PNG stores its numbers: 00 00 01 40 gives 320.
uint32_t bigEndian32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
  return value;
}

// Runs an example with the report on standard output and the three exports in the scratch folder,
// then checks the numbers of the report and enough of each file's header to know that the format
// and size are right.
TEST_P(Examples, RunAndRemoveTheVolumeWorkedOutByHand) {
  const ExampleCase& c = GetParam();
  ScratchDir dir;
  const auto out = [&](const char* name) { return (dir.path() / name).string(); };
  const cli_test::RunResult run =
      runZelmo({"run", (examplesDir() / c.script).string(), "--report", "-", "--step", out("a.step"), "--stl",
                out("a.stl"), "--png", out("a.png"), "--size", "320x200"},
               dir.path());
  // Without a successful run there may be no report to parse, so the test stops here and shows the
  // messages.
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "") << "nothing but errors on standard error when it is no terminal";

  const cli::Json report = cli::parseJson(run.out);
  const cli::Json& summary = *report.find("summary");
  EXPECT_EQ(summary.find("failed")->asNumber(), 0);
  EXPECT_EQ(summary.find("calls")->asNumber(), c.calls);
  // The tolerance is relative: for the slot's 117458.63 it allows about 0.12.
  EXPECT_NEAR(summary.find("part_volume")->asNumber(), c.partVolume, 1e-6 * c.partVolume);

  // The report went to standard output, so only the three exports may be in the folder.
  EXPECT_EQ(dir.fileNames(), (std::vector<std::string>{"a.png", "a.step", "a.stl"}));
  const std::string png = readFile(out("a.png"));
  // The height read below takes bytes 20 to 23, so the file must be at least 24 bytes long.
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(bigEndian32(png, 16), 320u) << "width in the header";
  EXPECT_EQ(bigEndian32(png, 20), 200u) << "height in the header";
  EXPECT_EQ(readFile(out("a.step")).rfind("ISO-10303-21;", 0), 0u);
  // Binary STL: an 80-byte header, a triangle count, 50 bytes a triangle.
  const std::string stl = readFile(out("a.stl"));
  // The triangle count sits in bytes 80 to 83 and can be read only if the file reaches that far.
  ASSERT_GE(stl.size(), 84u);
  EXPECT_GT(littleEndian32(stl, 80), 0u);
  // Ties the count to the length, so a file cut short fails: 12 triangles, for example, must make
  // 84 + 600 = 684 bytes.
  EXPECT_EQ(stl.size(), 84u + 50u * littleEndian32(stl, 80));
}

// Each volume is the block less what the tools remove, written as a formula so that it can be
// followed. For the slot, 80 x 6 is the straight part, 9 pi the two half discs of radius 3 at its
// ends, and 5 the depth, which leaves 117458.63. In the pocket, (4 - pi) x 9 is what the same
// radius leaves standing in the four corners. The drilling row takes away six cylinders of radius
// 2.5 and depth 10. A change to an example script needs its row changed with it.
INSTANTIATE_TEST_SUITE_P(
    Zelmo, Examples,
    testing::Values(ExampleCase{"slot.zelmo", 120000 - (80 * 6 + kPi * 9) * 5, 5},
                    ExampleCase{"pocket.zelmo", 120000 - (66 * 26 - (4 - kPi) * 9) * 5, 93},
                    ExampleCase{"operations.zelmo",
                                120000 - (60 * 10 + kPi * 25) * 4 - kPi * 4 * 6 - kPi * 100 * 2 -
                                    64 / 2.0 * (90 * 0.017453293) * 2 - (10 * 3 - 4 + 2 * kBulgeSegment * 4) * 20,
                                15},
                    ExampleCase{"drilling.zelmo", 120000 - 6 * kPi * 2.5 * 2.5 * 10, 10},
                    ExampleCase{"arcs.zelmo",
                                120000 - (18 * 18 - 12 * 12) / 2.0 * (90 * 0.01745) * 3 - kPi * (13 * 13 - 7 * 7) * 3, 6},
                    ExampleCase{"arc_milling.zelmo",
                                120000 - kPi * (13 * 13 - 7 * 7) * 4 - 10 * 10 / 2.0 * (90 * 0.017453293) * 4, 6},
                    ExampleCase{"path_sweep.zelmo", 120000 - (10 * 5 - 4 + 2 * kBulgeSegment * 4) * 80, 6},
                    ExampleCase{"turning.zelmo", 30463 * kPi + 63 * kPi * kPi, 9},
                    ExampleCase{"rotary.zelmo", 160000 - 2 * (80 * 6 + kPi * 9) * 5, 10}),
    [](const testing::TestParamInfo<ExampleCase>& info) {
      // A test name may not contain a dot, so slot.zelmo becomes slot.
      std::string name = info.param.script;
      return name.substr(0, name.find('.'));
    });

// The tour calls each member that describe lists, or its comments say why it cannot.
TEST(OperationsExample, CallsEveryMemberOrSaysWhyNot) {
  ScratchDir dir;
  const cli_test::RunResult run = runZelmo({"describe"}, dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> members;
  std::istringstream lines(run.out);
  // A member line is indented by two spaces and has a parenthesis; other lines are passed over.
  // The name is the last word before the first parenthesis, so "  Function StartAcad() As Integer"
  // gives StartAcad.
  for (std::string line; std::getline(lines, line);) {
    const size_t open = line.find('(');
    if (line.rfind("  ", 0) != 0 || open == std::string::npos) continue;
    const std::string head = line.substr(0, open);
    members.push_back(head.substr(head.rfind(' ') + 1));
  }
  // With an empty list the loop at the end would check nothing and pass, for instance after a
  // change to the layout of describe.
  ASSERT_FALSE(members.empty()) << run.out;

  const std::filesystem::path tour = examplesDir() / "operations.zelmo";
  const std::string text = readFile(tour);
  std::set<std::string> called;
  // The script is parsed, not run. Names are stored by nameKey and must be looked up by nameKey
  // below, or a different spelling of the same member would count as missing.
  for (const cli::Statement& s : cli::parseScript(text, tour).statements) called.insert(cli::nameKey(s.op));
  std::string comments;
  std::istringstream source(text);
  // Only lines that begin with # in the first column are gathered; a comment after a statement or
  // behind an indent does not count as an explanation.
  for (std::string line; std::getline(source, line);)
    if (line.rfind("#", 0) == 0) comments += line + "\n";
  for (const std::string& member : members) {
    // A call is matched by its key, but an explanation must spell the member exactly as describe
    // prints it.
    EXPECT_TRUE(called.contains(cli::nameKey(member)) || comments.find(member) != std::string::npos)
        << member << " is neither called nor explained in " << tour;
  }
}

// --- hostile scripts, made on the fly ---------------------------------------------------------------

struct HostileCase {
  // The source is a std::string and not a character pointer, because one row contains a zero byte.
  const char* name;
  std::string source;
  int exitCode;
  const char* stderrHas;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileScripts : public testing::TestWithParam<HostileCase> {};

// The input is malformed or huge, and the program must still end in an orderly way, with the
// expected exit code and a message that gives the place. The report goes to standard output, so
// the test can also see whether anything was printed before the script was refused.
TEST_P(HostileScripts, EndWithAnExitCodeAndAMessage) {
  const HostileCase& c = GetParam();
  ScratchDir dir;
  cli_test::writeFile(dir.path() / "x.zelmo", c.source);
  const cli_test::RunResult run = runZelmo({"run", "x.zelmo", "--report", "-"}, dir.path());
  EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
  EXPECT_NE(run.err.find(c.stderrHas), std::string::npos) << run.err;
  // A run that got going reports valid JSON; one stopped by a syntax error reports nothing.
  if (c.exitCode == 2) EXPECT_EQ(run.out, "");
  else EXPECT_NO_THROW(cli::parseJson(run.out)) << run.out.substr(0, 200);
}

// The first value is already in the text, so the loop starts at 1: a count of 3 gives "distance
// [1, 1, 1]".
std::string manyValues(size_t count) {
  std::string line = "distance [1";
  for (size_t i = 1; i < count; ++i) line += ", 1";
  return line + "]\n";
}

// The columns can be worked out. "distance " takes 9 characters, so the first bracket is in column
// 10 and the 65th, one more than allowed, in column 74. In the UTF-8 row the bad byte follows
// Name, the equals sign, the quote and the letter a, which makes it the tenth. The binary row
// passes its length of 13, because the string would otherwise end at the zero byte. The very long
// line parses, but its 100000 values form a single argument, so the call fails with exit 1 and not
// 2.
INSTANTIATE_TEST_SUITE_P(
    Zelmo, HostileScripts,
    testing::Values(
        HostileCase{"DeepNestingIsASyntaxErrorNotACrash",
                    "distance " + std::string(200000, '[') + std::string(200000, ']') + "\n", 2,
                    "x.zelmo:1:74: arrays nested more than 64 deep"},
        HostileCase{"BinaryBytesAreNamedByValue", std::string("StartAcad\n\0\x01\n", 13), 2,
                    "x.zelmo:2:1: expected an operation, 'let' or a directive, found byte 0x00"},
        HostileCase{"StringThatIsNotUtf8", "Name = \"a\xFF\"\nName\n", 2, "x.zelmo:1:10: invalid UTF-8 in a string"},
        HostileCase{"ByteOrderMarkIsSkipped", "\xEF\xBB\xBFlet n = distance 0.0, 0.0, 3.0, 4.0\n", 0, ""},
        HostileCase{"VeryLongLine", manyValues(100000), 1,
                    "x.zelmo:1: distance failed: Wrong number of arguments or invalid property assignment"}),
    [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

TEST(ReportToStandardOutput, ThatCannotBeWrittenExitsThree) {
  // Every write to this Linux device fails as if the disk were full, which is the simplest way to
  // make standard output fail. Systems without it skip the test.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  ScratchDir dir;
  const cli_test::RunResult run =
      runZelmo({"run", (casesDir() / "start.zelmo").string(), "--report", "-"}, dir.path(), "/dev/full");
  EXPECT_EQ(run.exitCode, 3) << run.err;
  EXPECT_NE(run.err.find("cannot write the report to standard output"), std::string::npos) << run.err;
}

// --- the command line -------------------------------------------------------------------------------

struct CommandCase {
  // A command line that needs no input files, with a piece of text expected on each output stream;
  // "" accepts whatever that stream holds.
  const char* name;
  std::vector<std::string> args;
  int exitCode;
  const char* stdoutHas;
  const char* stderrHas;
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class CommandLine : public testing::TestWithParam<CommandCase> {};

TEST_P(CommandLine, ExitsAndSays) {
  const CommandCase& c = GetParam();
  ScratchDir dir;
  const cli_test::RunResult run = runZelmo(c.args, dir.path());
  EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
  EXPECT_NE(run.out.find(c.stdoutHas), std::string::npos) << run.out;
  EXPECT_NE(run.err.find(c.stderrHas), std::string::npos) << run.err;
}

// Nothing creates a.zelmo, yet the rows that name it expect a message about the option. The
// options must therefore be checked before the script is opened, or these rows would report a
// script that cannot be read.
INSTANTIATE_TEST_SUITE_P(
    Zelmo, CommandLine,
    testing::Values(CommandCase{"Help", {"--help"}, 0, "zelmo run SCRIPT [options]", ""},
                    CommandCase{"Version", {"--version"}, 0, "zelmo ", ""},
                    CommandCase{"NoCommand", {}, 2, "", "a command is missing"},
                    CommandCase{"UnknownOption", {"run", "a.zelmo", "--fast"}, 2, "", "unknown option '--fast'"},
                    CommandCase{"BadSize", {"run", "a.zelmo", "--size", "big"}, 2, "", "--size takes WIDTHxHEIGHT"},
                    CommandCase{"MissingScript", {"run", "no-such.zelmo"}, 2, "", "cannot read the script no-such.zelmo"},
                    CommandCase{"ScriptIsAFolder", {"run", "."}, 2, "", "cannot read the script .: it is a folder"},
                    CommandCase{"ScriptAsCommand", {"slot.zelmo"}, 2, "", "to run the script: zelmo run slot.zelmo"},
                    CommandCase{"PictureNotPng", {"run", "a.zelmo", "--png", "a.jpg"}, 2, "",
                                "--png takes a file name ending in .png"},
                    CommandCase{"DescribeOneMemberWithItsHelp", {"describe", "setcolor"}, 0,
                                "color As Variant  a colour index 1 to 255 (1 red", ""},
                    CommandCase{"DescribeMisspeltMember", {"describe", "MakeToolMil"}, 2, "",
                                "has no member MakeToolMil; did you mean MakeToolMill?"}),
    [](const testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

TEST(Describe, ListsTheComponentsMembersInInterfaceOrder) {
  ScratchDir dir;
  const cli_test::RunResult run = runZelmo({"describe"}, dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Holds where the previous member was found. It starts at 0, so the first line may stand
  // anywhere.
  size_t last = 0;
  for (const char* line : {"_Zelmo3 (Zelmo.Zelmo3)", "Property Get Name() As String",
                           "Property Let Name(value As String)", "Function StartAcad() As Integer",
                           "Function MakeRegion(PolyLine As Variant) As Variant",
                           "Function ToolExtrudeLine(point1 As Variant, point2 As Variant, point3 As Variant, "
                           "point4 As Variant, point5 As Variant, z As Double) As Variant",
                           "Sub ToolPolyCreate()", "Function MoveTool(x As Variant, y As Variant, z As Double)",
                           "MakeToolMill(centerpoint As Variant, dia As Double, length As Double, CornerRad As Double)"}) {
    // The search starts from the top each time and not from the last position, so that a line
    // which is present but too early is reported as out of order and not as missing.
    const size_t at = run.out.find(line);
    ASSERT_NE(at, std::string::npos) << line << " is missing from:\n" << run.out;
    EXPECT_GE(at, last) << line << " is out of order in:\n" << run.out;
    last = at;
  }
}

// A failing call's message keeps the automation error and adds what the type information knows.
TEST(Messages, SayWhatTheTypeInformationKnows) {
  ScratchDir dir;
  // Each line tested here fails, so --keep-going is needed to get past the first one and see the
  // messages of all four.
  const cli_test::RunResult run =
      runZelmo({"run", (casesDir() / "messages.zelmo").string(), "--keep-going", "--quiet"}, dir.path());
  EXPECT_EQ(run.exitCode, 1);
  // Each text runs from the error line into the indented hint below it. The hint must therefore
  // follow its own error directly, and the automation error with its code must stay in front
  // unchanged.
  for (const char* line :
       {"messages.zelmo:3: MakeToolMill failed: Wrong number of arguments or invalid property assignment "
        "(0x800A01C2)\n  MakeToolMill takes 4 arguments, 2 given: Function MakeToolMill(centerpoint As Variant, "
        "dia As Double, length As Double, CornerRad As Double) As Cad3dSolid\n",
        "messages.zelmo:4: MakeToolMil failed: Object doesn't support this property or method (0x800A01B6)\n"
        "  did you mean MakeToolMill?",
        "messages.zelmo:5: distance failed: Type mismatch (0x800A000D)\n  argument 1, x1 As Double, cannot take "
        "String \"abc\"",
        "messages.zelmo:6: setcolor failed: Invalid input (0x80200000)\n  color: a colour index 1 to 255 (1 red"})
    EXPECT_NE(run.err.find(line), std::string::npos) << line << "\nis not in:\n" << run.err;
}

// --- STEP files a CAD program can open ----------------------------------------------------------------

size_t count(const std::string& text, const std::string& what) {
  // The search moves on by one character after a match, so overlapping matches count separately:
  // "aa" is found twice in "aaa".
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Exports the slot example twice, once with every solid and once with the part alone, and searches
// the text of both files. The second file is then used as the stock of a new script, which shows
// that it can be read back with its shape intact.
TEST(StepExport, NamesEverySolidKeepsTheToolsColourAndWritesThePartAlone) {
  ScratchDir dir;
  const cli_test::RunResult run = runZelmo(
      {"run", (examplesDir() / "slot.zelmo").string(), "--step", "all.step", "--step-part", "part.step"}, dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string all = readFile(dir.path() / "all.step");
  // The closing quote belongs to the search text, so a name that merely begins with PART 20 is not
  // counted.
  EXPECT_EQ(count(all, "PRODUCT('PART 20'"), 1u);
  EXPECT_EQ(count(all, "PRODUCT('tool 25'"), 1u) << "the moved tool is a product of its own";
  // The part in its grey (200/255), the tool in red: each solid has a style.
  EXPECT_EQ(count(all, "STYLED_ITEM('color'"), 2u);
  EXPECT_EQ(count(all, "DRAUGHTING_PRE_DEFINED_COLOUR('red')"), 1u);
  const std::string part = readFile(dir.path() / "part.step");
  // The open parenthesis keeps entities such as PRODUCT_DEFINITION out of the count, so 1 means
  // that the tool was left out.
  EXPECT_EQ(count(part, "PRODUCT("), 1u);
  EXPECT_EQ(count(part, "PRODUCT('PART 20'"), 1u);

  // Read back as stock, the part alone is the slotted block.
  cli_test::writeFile(dir.path() / "again.zelmo", "@stock step \"part.step\"\n");
  const cli_test::RunResult again = runZelmo({"run", "again.zelmo", "--report", "-"}, dir.path());
  ASSERT_EQ(again.exitCode, 0) << again.err;
  // Copied, not referenced: find returns a pointer into the parsed report, which is a temporary
  // and is gone at the end of this statement.
  const cli::Json summary = *cli::parseJson(again.out).find("summary");
  // The tolerance is absolute and tighter than the one for the examples, which would allow about
  // 0.12 at this volume.
  EXPECT_NEAR(summary.find("part_volume")->asNumber(), 120000 - (80 * 6 + 3.141592653589793 * 9) * 5, 1e-3);
}

TEST(Install, TheInstalledCommandFindsItsLibrary) {
  ScratchDir dir;
  // Installs the build into the scratch folder, so the test changes nothing on the system and the
  // copy goes when the folder does.
  const std::string install = std::string("cmake --install ") + ZELMO_BUILD_DIR + " --prefix " +
                              (dir.path() / "prefix").string() + " > /dev/null";
  ASSERT_EQ(std::system(install.c_str()), 0);
  // Started by its path under the prefix and not through runZelmo, because the installed copy has
  // to run from its new place and load its library there.
  const std::string run = (dir.path() / "prefix/bin/zelmo").string() + " run " +
                          (examplesDir() / "slot.zelmo").string() + " --report " +
                          (dir.path() / "report.json").string();
  ASSERT_EQ(std::system(run.c_str()), 0);
  // The same volume as in the slot row of the examples, 120000 - (80 x 6 + 9 pi) x 5, written out
  // as a number.
  EXPECT_NEAR(cli::parseJson(readFile(dir.path() / "report.json")).find("summary")->find("part_volume")->asNumber(),
              117458.62833058846, 1e-6);
}

}  // namespace
