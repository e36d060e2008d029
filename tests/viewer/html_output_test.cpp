// `zelmo run --html` end to end: the page's data block read back from the file the built program
// writes, against the run's report; what a failure leaves; and that script text cannot leave the
// data block. What the page shows of it is the browser test's (viewer/test/browser.test.mjs).

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli_test_util.h"
#include "cli/json.h"
#include "embedded_cad/kernel/render.h"
#include "embedded_cad/kernel/sweeps.h"

namespace {

using cli::Json;
using cli_test::examplesDir;
using cli_test::readFile;
using cli_test::runZelmo;
using cli_test::ScratchDir;
using cli_test::writeFile;

constexpr std::string_view kDataOpen = "<script id=\"zelmo-data\" type=\"application/json\">";

// The data block of a page, parsed.
Json pageData(const std::string& html) {
  const size_t open = html.find(kDataOpen);
  if (open == std::string::npos) throw std::runtime_error("the page has no data block");
  const size_t start = open + kDataOpen.size();
  const size_t end = html.find("</script>", start);
  return cli::parseJson(std::string_view(html).substr(start, end - start));
}

int count(const std::string& text, std::string_view part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

const Json& member(const Json& object, std::string_view key) {
  const Json* value = object.find(key);
  if (!value) throw std::runtime_error("no key " + std::string(key));
  return *value;
}

double number(const Json& object, std::string_view key) { return member(object, key).asNumber(); }

// A block 100 x 60 x 20 (120000 mm3), a 6 mm tool, and `cuts` slots 10 x 6 x 5 mm side by side
// along y = 20, each followed by MoveTool; `middle` is put in after the first cut.
std::string slotScript(int cuts, const std::string& middle = "") {
  std::string text =
      "StartAcad\n@stock box 0, 0, -20, 100, 60, 0\nMakeToolMill [5.0, 20.0, -5.0], 6.0, 20.0, "
      "0.0\n";
  for (int i = 0; i < cuts; ++i) {
    const double x0 = 5.0 + 10.0 * i, x1 = x0 + 10.0;
    text += "ToolExtrudeLine [" + std::to_string(x0) + ", 17.0, 0.0], [" + std::to_string(x1) +
            ", 17.0, 0.0], [" + std::to_string(x1) + ", 23.0, 0.0], [" + std::to_string(x0) +
            ", 23.0, 0.0], [" + std::to_string(x0) + ", 17.0, 0.0], -5.0\n";
    text += "MoveTool " + std::to_string(x1) + ", 20.0, -5.0\n";
    if (i == 0) text += middle;
  }
  return text;
}

TEST(HtmlOutput, PageOfThePocketAgreesWithTheReportAndStaysSmall) {
  ScratchDir dir;
  const auto page = dir.path() / "pocket.html", report = dir.path() / "pocket.json";
  const auto run = runZelmo({"run", (examplesDir() / "pocket.zelmo").string(), "--html",
                             page.string(), "--report", report.string()},
                            dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string html = readFile(page);
  const Json data = pageData(html);
  const Json reported = cli::parseJson(readFile(report));

  const auto& calls = member(reported, "calls").items();
  const auto& steps = member(data, "steps").items();
  ASSERT_EQ(steps.size(), calls.size());
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(number(steps[i], "line"), number(calls[i], "line")) << i;
    EXPECT_EQ(member(steps[i], "op").asString(), member(calls[i], "op").asString()) << i;
  }
  // 100 x 60 x 20 stock; removed at the end is stock less the part the report measures.
  EXPECT_NEAR(number(data, "stock_volume"), 120000.0, 1e-6);
  EXPECT_NEAR(number(steps.back(), "removed"),
              120000.0 - number(member(reported, "summary"), "part_volume"), 1e-5);
  EXPECT_EQ(number(steps.front(), "removed"), 0.0);
  // The tool ends where the last MoveTool put it.
  const auto& at = member(steps.back(), "at").items();
  ASSERT_EQ(at.size(), 3u);
  EXPECT_NEAR(at[0].asNumber(), 20.0, 1e-9);
  EXPECT_NEAR(at[1].asNumber(), 36.0, 1e-9);
  EXPECT_NEAR(at[2].asNumber(), -5.0, 1e-9);
  // With more frames than calls, the workpiece is taken after every call, and a frame starts where
  // it changed: the last one at the last cut, the MoveTool after it changing nothing.
  const auto& frames = member(data, "frames").items();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(member(steps[steps.size() - 2], "op").asString(), "ToolExtrudeLine");
  EXPECT_EQ(number(frames.back(), "step"), static_cast<double>(steps.size() - 2));
  // three.js and the page are most of it; the stated bound of the README.
  EXPECT_LT(html.size(), 1'200'000u);
}

// 10,000 moves of the tool: 100 slots 3 mm long, 6 wide, 2 deep in ten rows, apart from one
// another, each cut at once and then traversed in 100 MoveTool steps, as a finishing pass would.
// The page holds every step and 100 snapshots of a workpiece that ends with 100 pockets; it must
// stay under 20 MB.
TEST(HtmlOutput, PageOfTenThousandMovesStaysUnder20MB) {
  std::string text =
      "StartAcad\n@stock box 0, 0, -20, 100, 80, 0\nMakeToolMill [3.5, 6.0, -2.0], 6.0, 30.0, "
      "0.0\n";
  int moves = 0;
  for (int slot = 0; slot < 100; ++slot) {
    const double y = 6.0 + 7.0 * (slot / 10), x0 = 3.5 + 10.0 * (slot % 10), x1 = x0 + 3.0;
    const auto at = [](double x, double y) { return std::to_string(x) + ", " + std::to_string(y); };
    text += "ToolExtrudeLine [" + at(x0, y - 3) + ", 0.0], [" + at(x1, y - 3) + ", 0.0], [" +
            at(x1, y + 3) + ", 0.0], [" + at(x0, y + 3) + ", 0.0], [" + at(x0, y - 3) +
            ", 0.0], -2.0\n";
    for (int k = 1; k <= 100; ++k, ++moves) text += "MoveTool " + at(x0 + 0.03 * k, y) + ", -2.0\n";
  }
  ASSERT_EQ(moves, 10000);
  ScratchDir dir;
  writeFile(dir.path() / "moves.zelmo", text);
  const auto page = dir.path() / "moves.html";
  const auto run = runZelmo({"run", "moves.zelmo", "--html", page.string()}, dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string html = readFile(page);
  EXPECT_LT(html.size(), 20'000'000u);
  const Json data = pageData(html);
  EXPECT_EQ(member(data, "steps").items().size(), 10102u);
  EXPECT_LE(member(data, "frames").items().size(), 103u);
  // 100 slots 3 x 6 x 2 with round ends (a circle of radius 3, 2 deep) each.
  EXPECT_NEAR(number(member(data, "steps").items().back(), "removed"), 100 * (36.0 + 18 * M_PI),
              1e-3);
}

TEST(HtmlOutput, FramesFollowHtmlFramesAndUnchangedSolidsAreShared) {
  struct Case {
    const char* frames;
    size_t minFrames, maxFrames;
    bool everyCall;  // a snapshot after every call
  };
  // 8 cuts in 19 calls. Two frames: those two, one after the stock directive, maybe the end.
  // A thousand: a snapshot after every call, but a frame only where the workpiece changed (the
  // stock, each cut, the component's placeholder going), never at a MoveTool.
  for (const Case& c : {Case{"2", 2, 4, false}, Case{"1000", 9, 12, true}}) {
    ScratchDir dir;
    writeFile(dir.path() / "slots.zelmo", slotScript(8));
    const auto page = dir.path() / "slots.html";
    const auto run = runZelmo(
        {"run", "slots.zelmo", "--html", page.string(), "--html-frames", c.frames}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Json data = pageData(readFile(page));
    const auto& frames = member(data, "frames").items();
    const auto& steps = member(data, "steps").items();
    EXPECT_GE(frames.size(), c.minFrames) << c.frames;
    EXPECT_LE(frames.size(), c.maxFrames) << c.frames;
    // Each mesh once, however many frames show it: no more than one a cut, the stock and the
    // placeholder.
    EXPECT_LE(member(data, "solids").items().size(), 10u) << c.frames;
    for (const Json& frame : frames) {
      const auto step = static_cast<size_t>(number(frame, "step"));
      ASSERT_LT(step, steps.size());
      if (c.everyCall) {
        EXPECT_NE(member(steps[step], "op").asString(), "MoveTool") << step;
      }
    }
    // The tool's mesh is stored once however often it moved; every MoveTool records its place.
    EXPECT_EQ(member(data, "tools").items().size(), 1u) << c.frames;
    for (const Json& step : steps) {
      if (member(step, "op").asString() == "MoveTool") {
        EXPECT_NE(step.find("at"), nullptr);
      }
    }
  }
}

// The page's isometric view and the picture's look from one corner: the corner the page names is
// where the picture's camera is. Seen from there, a cube put 30 mm towards the corner from another
// lands on the same pixel and hides it.
TEST(HtmlOutput, IsometricViewIsThePictures) {
  ScratchDir dir;
  writeFile(dir.path() / "slots.zelmo", slotScript(1));
  const auto page = dir.path() / "slots.html";
  ASSERT_EQ(runZelmo({"run", "slots.zelmo", "--html", page.string()}, dir.path()).exitCode, 0);
  const Json data = pageData(readFile(page));
  const auto& from = member(member(data, "view"), "iso_from").items();
  ASSERT_EQ(from.size(), 3u);
  gp_Vec towardsCamera(from[0].asNumber(), from[1].asNumber(), from[2].asNumber());
  ASSERT_GT(towardsCamera.Magnitude(), 0.0);
  towardsCamera.Normalize();

  namespace kernel = embedded_cad::kernel;
  const gp_Pnt far(0, 0, 0), near = far.Translated(30 * towardsCamera);
  const kernel::Rgb red{200, 0, 0}, blue{0, 0, 200};
  const kernel::Picture picture =
      kernel::render({{kernel::box(far, 10, 10, 10), red}, {kernel::box(near, 10, 10, 10), blue}}, {200, 200});
  const kernel::PixelPosition a = picture.project(far), b = picture.project(near);
  EXPECT_NEAR(a.x, b.x, 1e-6);
  EXPECT_NEAR(a.y, b.y, 1e-6);
  const kernel::Rgb seen = picture.at(static_cast<int>(b.x), static_cast<int>(b.y));
  EXPECT_GT(seen.b, seen.r);
}

TEST(HtmlOutput, ToolIsFollowedInACadTheScriptStarts) {
  ScratchDir dir;
  writeFile(dir.path() / "slots.zelmo", slotScript(2));
  const auto page = dir.path() / "slots.html";
  const auto run =
      runZelmo({"run", "slots.zelmo", "--html", page.string(), "--cad", "startable"}, dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Json data = pageData(readFile(page));
  EXPECT_EQ(member(data, "tools").items().size(), 1u);
  const auto& at = member(member(data, "steps").items().back(), "at").items();
  ASSERT_EQ(at.size(), 3u);
  EXPECT_NEAR(at[0].asNumber(), 25.0, 1e-9);
  EXPECT_NEAR(at[1].asNumber(), 20.0, 1e-9);
  EXPECT_NEAR(at[2].asNumber(), -5.0, 1e-9);
}

TEST(HtmlOutput, RunThatStopsHalfWayStillWritesItsPageWithTheFailedCallLast) {
  ScratchDir dir;
  // The second cut's centre lacks y and z: Subscript out of range, and the run stops there.
  writeFile(dir.path() / "stops.zelmo", slotScript(3, "MakeToolMill [1.0], 6.0, 20.0, 0.0\n"));
  const auto page = dir.path() / "stops.html", report = dir.path() / "stops.json";
  const auto run = runZelmo(
      {"run", "stops.zelmo", "--html", page.string(), "--report", report.string()}, dir.path());
  ASSERT_EQ(run.exitCode, 1) << run.err;
  const Json data = pageData(readFile(page));
  const auto& steps = member(data, "steps").items();
  ASSERT_EQ(steps.size(), member(cli::parseJson(readFile(report)), "calls").items().size());
  ASSERT_EQ(steps.size(), 5u);  // StartAcad, MakeToolMill, one cut, MoveTool, the failure
  EXPECT_FALSE(member(steps.back(), "ok").asBool());
  EXPECT_EQ(member(steps.back(), "error").asString(), "Subscript out of range (0x800A0009)");
  // The one slot cut before it: 10 x 6 x 5 and the tool's round ends, a circle of radius 3 as deep.
  EXPECT_NEAR(number(steps.back(), "removed"), 300.0 + 9 * M_PI * 5, 1e-5);
  // The workpiece as the failure left it: the frame of the cut, nothing changed since.
  EXPECT_EQ(number(member(data, "frames").items().back(), "step"), 2.0);
}

TEST(HtmlOutput, FailedDirectiveIsTheLastStepMarked) {
  ScratchDir dir;
  writeFile(
      dir.path() / "bad.zelmo",
      "StartAcad\n@stock step \"missing.step\"\nMakeToolMill [0.0, 0.0, 0.0], 6.0, 20.0, 0.0\n");
  const auto page = dir.path() / "bad.html";
  const auto run = runZelmo({"run", "bad.zelmo", "--html", page.string()}, dir.path());
  ASSERT_EQ(run.exitCode, 1) << run.err;
  const Json data = pageData(readFile(page));
  const auto& steps = member(data, "steps").items();
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(member(steps.back(), "op").asString(), "@stock step");
  EXPECT_FALSE(member(steps.back(), "ok").asBool());
  EXPECT_EQ(number(steps.back(), "line"), 2.0);
}

TEST(HtmlOutput, ScriptTextCannotCloseTheDataBlockOrAddMarkup) {
  ScratchDir dir;
  const std::string markup =
      R"(Name = "</script><script>alert(1)</script><!-- &amp; </SCRIPT >\u2028")";
  writeFile(dir.path() / "inject.zelmo", "StartAcad\n" + markup + "\n# </script> in a comment\n");
  const auto page = dir.path() / "inject.html";
  const auto run = runZelmo({"run", "inject.zelmo", "--html", page.string()}, dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string html = readFile(page);
  // The template's two script elements close, and nothing else does; no comment opens.
  std::string lower = html;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(count(lower, "</script"), 2);
  EXPECT_EQ(count(html, "<!--"),
            count(readFile(dir.path() / "inject.html").substr(0, html.find(kDataOpen)), "<!--"));
  // The text reads back as it was written.
  const Json data = pageData(html);
  EXPECT_EQ(member(member(member(data, "source"), "lines"), "2").asString(), markup);
}

TEST(HtmlOutput, GcodeStepsShowTheirProgramLines) {
  ScratchDir dir;
  const std::vector<std::string> program = {"(a slot along X at y = 10, 2 deep)",
                                            "G21 G90 G17",
                                            "T1 M6",
                                            "G0 X5 Y10 Z5",
                                            "G1 Z-2 F100",
                                            "G1 X25 (the cut)",
                                            "G0 Z5",
                                            "M2"};
  std::string text;
  for (const std::string& line : program) text += line + "\n";
  writeFile(dir.path() / "slot.ngc", text);
  const auto page = dir.path() / "slot.html";
  const auto run = runZelmo({"gcode", "slot.ngc", "--stock", "box", "0,0,-10,30,20,0", "--html",
                             page.string(), "--quiet"},
                            dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Json data = pageData(readFile(page));
  const Json& lines = member(member(data, "source"), "lines");
  // Every step's line reads as the program has it, the cut's among them.
  bool cutShown = false;
  for (const Json& step : member(data, "steps").items()) {
    const int line = static_cast<int>(number(step, "line"));
    if (line < 1) continue;
    ASSERT_LE(line, static_cast<int>(program.size()));
    EXPECT_EQ(member(lines, std::to_string(line)).asString(), program[line - 1]);
    cutShown = cutShown || line == 6;
  }
  EXPECT_TRUE(cutShown);
}

// However the program's moves turn into calls, the snapshots keep to --html-frames (the stock
// directive and the end on top), and what was cut counts as removed. A corner-radius tool's moves
// are cut by the host through the CAD between the calls, so there the calls are few and the cuts
// many; a move in the YZ plane becomes a plunge, a slot and a plunge.
TEST(HtmlOutput, SnapshotsKeepToTheFramesHoweverMovesBecomeCalls) {
  std::string rows = "G21 G90 G17\nT1 M6\nG0 X5 Y5 Z1\nG1 Z-1 F100\n";
  for (int row = 1; row <= 8; ++row)
    rows += "G1 X" + std::string(row % 2 ? "45" : "5") + " Y" + std::to_string(5 + 4 * row) + "\n";
  rows += "G0 Z5\nM2\n";
  struct Case {
    const char* name;
    std::string program, tool;
    std::vector<std::string> stock;
    const char* frames;
    std::size_t maxFrames;
    double stockVolume;  // worked out by hand; 0 when the stock is the automatic one
  };
  const Case cases[] = {
      {"corner tool in rows", rows, "T1 P1 D6.0 ;corner=1", {"--stock", "box", "0,0,-10,50,50,0"}, "3", 3 + 2,
       50 * 50 * 10},
      {"arc in the YZ plane", "G21 G90\nT1 M6\nG0 X0 Y0 Z1\nG19 G1 Z-1 F100\nG2 Y20 Z-1 K10 J10\nG17\nG0 Z5\nM2\n",
       "T1 P1 D6.0", {}, "1", 1 + 2, 0},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    writeFile(dir.path() / "cut.ngc", c.program);
    writeFile(dir.path() / "tools.tbl", c.tool + "\n");
    const auto page = dir.path() / "cut.html", report = dir.path() / "cut.json";
    std::vector<std::string> arguments = {"gcode", "cut.ngc", "--tools", "tools.tbl", "--html", page.string(),
                                          "--html-frames", c.frames, "--report", report.string(), "--quiet"};
    arguments.insert(arguments.end(), c.stock.begin(), c.stock.end());
    const auto run = runZelmo(arguments, dir.path());
    ASSERT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
    const Json data = pageData(readFile(page));
    const auto& frames = member(data, "frames").items();
    EXPECT_GE(frames.size(), 2u) << c.name;
    EXPECT_LE(frames.size(), c.maxFrames) << c.name;
    // Removed at the end is the stock less the part the report measures, and something was cut.
    const double stock = number(data, "stock_volume");
    if (c.stockVolume > 0) {
      EXPECT_NEAR(stock, c.stockVolume, 1e-6) << c.name;
    }
    const double part = number(member(cli::parseJson(readFile(report)), "summary"), "part_volume");
    EXPECT_LT(part, stock - 10.0) << c.name;
    EXPECT_NEAR(number(member(data, "steps").items().back(), "removed"), stock - part, 1e-5) << c.name;
  }
}

// A line run three times in a loop rapids into the stock only the third time (down to Z-3 beside a
// box whose top is Z0): the warning names that MoveTool, not the line's two others.
TEST(HtmlOutput, ARapidWarningMarksTheCallThatWarnedNotEveryCallOfItsLine) {
  ScratchDir dir;
  writeFile(dir.path() / "loop.ngc",
            "G21 G90 G17\n#1 = 0\no100 while [#1 LT 3]\nG0 X[10 + #1 * 10] Y15 Z[5 - #1 * 4]\n"
            "#1 = [#1 + 1]\no100 endwhile\nG0 Z10\nM2\n");
  writeFile(dir.path() / "tools.tbl", "T1 P1 D6.0\n");
  const auto page = dir.path() / "loop.html";
  const auto run = runZelmo({"gcode", "loop.ngc", "--tools", "tools.tbl", "--stock", "box", "0,0,-10,40,30,0",
                             "--html", page.string(), "--quiet"},
                            dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Json data = pageData(readFile(page));
  const auto& steps = member(data, "steps").items();
  std::vector<std::size_t> movesOfTheLine;
  for (std::size_t i = 0; i < steps.size(); ++i)
    if (number(steps[i], "line") == 4 && member(steps[i], "op").asString() == "MoveTool") movesOfTheLine.push_back(i);
  ASSERT_EQ(movesOfTheLine.size(), 3u);
  // (The climb out of the stock on line 7 warns too: the rapid down cut nothing.)
  std::vector<std::size_t> warnedSteps;
  for (const Json& warning : member(data, "warnings").items()) {
    EXPECT_EQ(member(warning, "kind").asString(), "rapid_into_stock");
    if (number(warning, "line") == 4) warnedSteps.push_back(static_cast<std::size_t>(number(warning, "step")));
  }
  EXPECT_EQ(warnedSteps, std::vector<std::size_t>{movesOfTheLine.back()});
}

TEST(HtmlOutput, UnwritablePageIsExit3AndLeavesNothingBehind) {
  struct Case {
    const char* name;
    std::string target;  // in the scratch folder
  };
  for (const Case& c :
       {Case{"missing folder", "no/such/folder/page.html"}, Case{"a folder", "taken"}}) {
    ScratchDir dir;
    std::filesystem::create_directory(dir.path() / "taken");
    writeFile(dir.path() / "slots.zelmo", slotScript(1));
    const auto run =
        runZelmo({"run", "slots.zelmo", "--html", (dir.path() / c.target).string()}, dir.path());
    EXPECT_EQ(run.exitCode, 3) << c.name << ": " << run.err;
    EXPECT_NE(run.err.find("cannot write"), std::string::npos) << c.name << ": " << run.err;
    EXPECT_EQ(dir.fileNames(), (std::vector<std::string>{"slots.zelmo", "taken"})) << c.name;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "taken")) << c.name;
  }
}

}  // namespace

// The plane the page cuts the workpiece by, as the PNG picture does: on for a turned part unless
// switched off, off for a milled one unless asked for, and where the option puts it. The report
// keeps the whole part.
TEST(HtmlOutput, SectionIsOnForATurnedPartAndWhereTheOptionPutsIt) {
  struct Plane {
    const char* axis;
    double at;
    int removedSide;
  };
  struct Case {
    const char* name;
    std::vector<std::string> args;  // before the outputs
    std::optional<Plane> section;
  };
  const std::string examples = examplesDir().string();
  const std::vector<std::string> turned = {"gcode", examples + "/turned.ngc", "--tools", examples + "/turned.tbl",
                                           "--stock", "cylinder", "0,60,20"};
  auto with = [](std::vector<std::string> args, std::vector<std::string> more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const Case cases[] = {
      // The camera looks from +X, −Y, +Z: the half of larger z is taken away, showing the profile.
      {"a turned part of a call script", {"run", examples + "/turning.zelmo"}, Plane{"z", 0, 1}},
      {"a lathe program", turned, Plane{"z", 0, 1}},
      {"a lathe program, off", with(turned, {"--section", "off"}), std::nullopt},
      {"a milled part", {"run", examples + "/pocket.zelmo"}, std::nullopt},
      // The pocket's block spans y 0..60; the tool is left out of the box.
      {"a milled part through its box centre", {"run", examples + "/pocket.zelmo", "--section", "y"},
       Plane{"y", 30, -1}},
      {"a milled part at a coordinate", {"run", examples + "/pocket.zelmo", "--section", "x=12.5"},
       Plane{"x", 12.5, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const auto page = dir.path() / "page.html", report = dir.path() / "report.json";
    const auto run = runZelmo(with(c.args, {"--html", page.string(), "--png", (dir.path() / "part.png").string(),
                                            "--report", report.string(), "--quiet"}),
                              dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Json data = pageData(readFile(page));
    const Json& section = member(data, "section");
    const Json reported = cli::parseJson(readFile(report));
    const Json* warnings = reported.find("warnings");
    EXPECT_TRUE(!warnings || warnings->items().empty()) << run.err;
    if (!c.section) {
      EXPECT_TRUE(section.isNull());
      continue;
    }
    ASSERT_TRUE(section.isObject());
    EXPECT_EQ(member(section, "axis").asString(), c.section->axis);
    EXPECT_NEAR(number(section, "at"), c.section->at, 1e-6);
    EXPECT_EQ(number(section, "removed_side"), c.section->removedSide);
    EXPECT_EQ(member(section, "color").items().size(), 3u);
  }
}

TEST(HtmlOutput, SectionThatMissesThePartShowsItWholeWithAWarning) {
  ScratchDir dir;
  const auto report = dir.path() / "report.json", picture = dir.path() / "part.png";
  const auto run = runZelmo({"run", (examplesDir() / "turning.zelmo").string(), "--section", "x=500", "--png",
                             picture.string(), "--report", report.string(), "--quiet"},
                            dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(std::filesystem::file_size(picture) > 0);
  const Json reported = cli::parseJson(readFile(report));
  const auto& warnings = member(reported, "warnings").items();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(member(warnings[0], "kind").asString(), "section_failed");
  EXPECT_NE(member(warnings[0], "message").asString().find("the plane does not meet the part"), std::string::npos);
  // The part is measured whole all the same: 30463 pi + 63 pi^2, as the script works it out.
  const double pi = 3.14159265358979323846;
  EXPECT_NEAR(number(member(reported, "summary"), "part_volume"), 30463 * pi + 63 * pi * pi, 0.01);

  const auto refused = runZelmo({"run", (examplesDir() / "turning.zelmo").string(), "--section", "w"}, dir.path());
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.err.find("--section takes x, y, z, AXIS=COORDINATE (as y=0) or off, not 'w'"), std::string::npos)
      << refused.err;
}
