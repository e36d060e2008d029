// The parts of the zelmo command that need neither the CAD nor the component: options, JSON,
// the report's shape, atomic outputs, the progress line and the member listing of describe.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "automation/dispatch.h"
#include "cli/describe.h"
#include "cli/json.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "cli/report.h"
#include "component/prog_id.h"

namespace {

using cli::Json;

// --- options ---------------------------------------------------------------------------------------

struct OptionsCase {
  // GoogleTest appends this name to the test's name, as in
  // CommandLine/OptionsParse.GiveTheSettings/RunWithDefaults, so it must be unique in the suite
  // and hold only letters, digits and underscores.
  const char* name;
  std::vector<std::string> args;
  // Each case brings its own assertions instead of a whole expected Options, so a new setting with
  // a default does not force an edit of the other rows.
  std::function<void(const cli::Options&)> check;
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter. Without
// it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const OptionsCase& c, std::ostream* os) { *os << c.name; }

class OptionsParse : public testing::TestWithParam<OptionsCase> {};

// No try block is needed: if a row's arguments are refused, the exception leaves the body and
// GoogleTest reports that row as failed.
TEST_P(OptionsParse, GiveTheSettings) { GetParam().check(cli::parseOptions(GetParam().args)); }

// The function passed last turns each row's name into the test's suffix; by default the rows would
// be numbered, and inserting one would rename those after it.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, OptionsParse,
    testing::Values(
        OptionsCase{"RunWithDefaults", {"run", "a.zelmo"},
                    [](const cli::Options& o) {
                      EXPECT_EQ(o.command, cli::Command::Run);
                      EXPECT_EQ(o.script, "a.zelmo");
                      // The file options are optional values, so this asks that they are unset,
                      // which differs from being set to an empty path.
                      EXPECT_FALSE(o.step || o.stl || o.png || o.report);
                      EXPECT_FALSE(o.keepGoing || o.quiet);
                      EXPECT_EQ(o.cad, cli::CadSituation::Running);
                      EXPECT_EQ(o.width, 1024);
                      EXPECT_EQ(o.height, 768);
                      EXPECT_EQ(o.section.mode, cli::SectionOption::Mode::Default);
                    }},
        OptionsCase{"RunWithEveryOption",
                    {"run", "--step", "a.step", "--stl", "a.stl", "--png", "a.png", "--report", "-", "--keep-going",
                     "--quiet", "--cad", "startable", "--size", "640x480", "a.zelmo"},
                    [](const cli::Options& o) {
                      EXPECT_EQ(o.script, "a.zelmo");
                      EXPECT_EQ(o.step, std::filesystem::path("a.step"));
                      EXPECT_EQ(o.stl, std::filesystem::path("a.stl"));
                      EXPECT_EQ(o.png, std::filesystem::path("a.png"));
                      // The dash is kept as plain text here, so telling it from a file name is
                      // left to whoever uses the setting.
                      EXPECT_EQ(o.report, std::string("-"));
                      EXPECT_TRUE(o.keepGoing && o.quiet);
                      EXPECT_EQ(o.cad, cli::CadSituation::Startable);
                      EXPECT_EQ(o.width, 640);
                      EXPECT_EQ(o.height, 480);
                    }},
        // A command's own help, whatever else is given; it names that command's options only.
        OptionsCase{"GcodeHelp", {"gcode", "p.ngc", "--tools", "--help"},
                    [](const cli::Options& o) {
                      // The --tools before --help has no table name after it, and the parse must
                      // still end in Help rather than in the usage error for a missing value.
                      EXPECT_EQ(o.command, cli::Command::Help);
                      EXPECT_EQ(o.helpFor, cli::Command::Gcode);
                      const std::string help = cli::commandHelp(o.helpFor);
                      EXPECT_NE(help.find("--tools TABLE"), std::string::npos);
                      EXPECT_NE(help.find("--png FILE.png"), std::string::npos);
                      // Finding nothing is the point of this check: the text of another command
                      // must not leak into the help of gcode. RunHelp checks the same thing the
                      // other way round with --tools.
                      EXPECT_EQ(help.find("zelmo describe"), std::string::npos);
                      EXPECT_NE(help.find("exit: 0 done"), std::string::npos);
                    }},
        OptionsCase{"RunHelp", {"run", "-h"},
                    [](const cli::Options& o) {
                      EXPECT_EQ(o.helpFor, cli::Command::Run);
                      const std::string help = cli::commandHelp(o.helpFor);
                      EXPECT_NE(help.find("@stock box"), std::string::npos);
                      EXPECT_EQ(help.find("--tools TABLE"), std::string::npos);
                    }},
        OptionsCase{"Html", {"run", "a.zelmo", "--html", "a.html", "--html-frames", "250"},
                    [](const cli::Options& o) {
                      EXPECT_EQ(o.html, std::filesystem::path("a.html"));
                      EXPECT_EQ(o.htmlFrames, 250);
                    }},
        OptionsCase{"HtmlFramesDefault", {"run", "a.zelmo", "--html", "a.html"},
                    [](const cli::Options& o) { EXPECT_EQ(o.htmlFrames, 100); }},
        OptionsCase{"SectionThroughTheBoxCentre", {"run", "a.zelmo", "--section", "y"},
                    [](const cli::Options& o) {
                      EXPECT_EQ(o.section.mode, cli::SectionOption::Mode::Plane);
                      // Axes are counted from 0, so x is 0 and y is 1. The coordinate stays unset
                      // when only the axis is given, which keeps plain "y" distinct from "y=0".
                      EXPECT_EQ(o.section.axis, 1);
                      EXPECT_FALSE(o.section.at);
                    }},
        OptionsCase{"SectionAtACoordinate", {"gcode", "a.ngc", "--section", "x=-2.5"},
                    [](const cli::Options& o) {
                      EXPECT_EQ(o.section.mode, cli::SectionOption::Mode::Plane);
                      EXPECT_EQ(o.section.axis, 0);
                      // The comparison holds only if the optional has a value. Exact equality is
                      // fine because -2.5 has an exact binary form.
                      EXPECT_EQ(o.section.at, -2.5);
                    }},
        OptionsCase{"RapidRate", {"gcode", "a.ngc", "--rapid-rate", "25000"},
                    [](const cli::Options& o) { EXPECT_EQ(o.rapidRate, 25000); }},
        OptionsCase{"SectionOff", {"gcode", "a.ngc", "--section", "off"},
                    [](const cli::Options& o) { EXPECT_EQ(o.section.mode, cli::SectionOption::Mode::Off); }},
        OptionsCase{"Design",
                    {"run", "a.zelmo", "--design", "d.step", "--design-at", "1,-2,3.5", "--gouge-tol", "0", "--excess-tol", "1"},
                    [](const cli::Options& o) {
                      EXPECT_EQ(o.design, std::filesystem::path("d.step"));
                      EXPECT_EQ(o.designAt, (std::array<double, 3>{1, -2, 3.5}));
                      // Zero is the lowest tolerance allowed and must be accepted; the
                      // NegativeTolerance row of the refusals covers the other side of that limit.
                      EXPECT_EQ(o.gougeTolerance, 0);
                      EXPECT_EQ(o.excessTolerance, 1);
                    }},
        OptionsCase{"DesignTolerancesByDefault", {"gcode", "a.ngc", "--design", "d.step"},
                    [](const cli::Options& o) {
                      // Both sides come from decimal values without arithmetic between them, so
                      // the defaults can be compared exactly.
                      EXPECT_EQ(o.gougeTolerance, 0.01);
                      EXPECT_EQ(o.excessTolerance, 0.5);
                      EXPECT_FALSE(o.designAt);
                    }},
        OptionsCase{"StockAroundTheDesign", {"gcode", "a.ngc", "--stock", "part+2.5", "d.step"},
                    [](const cli::Options& o) {
                      // The stock option takes two arguments here. The first is split at the plus
                      // sign, "part+2.5" giving the kind "part" and the margin 2.5, and the second
                      // is the file.
                      EXPECT_EQ(o.stockKind, "part");
                      EXPECT_EQ(o.stockMargin, 2.5);
                      EXPECT_EQ(o.stockFile, std::filesystem::path("d.step"));
                      EXPECT_EQ(o.design, std::filesystem::path("d.step"));  // it is the design too
                    }},
        OptionsCase{"StockAroundOneDesignComparedWithAnother",
                    {"gcode", "a.ngc", "--stock", "part+0", "blank.step", "--design", "d.step"},
                    [](const cli::Options& o) {
                      // An explicit --design wins over the file named by --stock, so the two paths
                      // must stay separate. The row also shows that a margin of 0 is accepted.
                      EXPECT_EQ(o.stockFile, std::filesystem::path("blank.step"));
                      EXPECT_EQ(o.design, std::filesystem::path("d.step"));
                    }},
        OptionsCase{"CadNone", {"run", "a.zelmo", "--cad", "none"},
                    [](const cli::Options& o) { EXPECT_EQ(o.cad, cli::CadSituation::None); }},
        OptionsCase{"Describe", {"describe"},
                    [](const cli::Options& o) {
                      EXPECT_EQ(o.command, cli::Command::Describe);
                      EXPECT_EQ(o.member, "");
                    }},
        OptionsCase{"DescribeOneMember", {"describe", "MakeToolMill"},
                    [](const cli::Options& o) { EXPECT_EQ(o.member, "MakeToolMill"); }},
        OptionsCase{"ScriptFromStandardInput", {"run", "-"},
                    [](const cli::Options& o) { EXPECT_EQ(o.script, "-"); }},
        OptionsCase{"Help", {"--help"}, [](const cli::Options& o) { EXPECT_EQ(o.command, cli::Command::Help); }},
        OptionsCase{"Version", {"--version"},
                    [](const cli::Options& o) { EXPECT_EQ(o.command, cli::Command::Version); }}),
    [](const testing::TestParamInfo<OptionsCase>& info) { return std::string(info.param.name); });

// A row of arguments that must be refused, with the words the user has to see. Its name follows
// the same rules as that of OptionsCase, since it also becomes a test suffix.
struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  // Matched as a substring, so the wording around it may change without breaking the row.
  const char* message;  // part of the message
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class OptionsRefuse : public testing::TestWithParam<UsageCase> {};

// Only UsageError is caught. Any other exception escapes and fails the test, so a refusal must
// have the right type as well as the right message.
TEST_P(OptionsRefuse, WithAUsageError) {
  try {
    cli::parseOptions(GetParam().args);
    // Reached only when the parse accepts the arguments. By default FAIL records the failure and
    // returns from the function without throwing, so the handler below does not swallow it.
    FAIL() << "accepted";
  } catch (const cli::UsageError& error) {
    EXPECT_NE(std::string(error.what()).find(GetParam().message), std::string::npos) << error.what();
  }
}

// Several rows come in pairs that fix a border. A missing value ("--section" at the end) and an
// empty one ("--section" followed by "") give different messages. "part+-1" is read as the number
// -1 and fails on its range, while "part+x" fails as a number. "5x" shows that the whole text must
// be a number, not just its start. --rapid-rate is unknown to run although gcode accepts it.
// Options that refine another, such as --html-frames or --design-at, are refused without it.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, OptionsRefuse,
    testing::Values(UsageCase{"NoCommand", {}, "a command is missing"},
                    UsageCase{"UnknownCommand", {"walk"}, "unknown command 'walk'"},
                    UsageCase{"RunWithoutScript", {"run", "--quiet"}, "needs a SCRIPT"},
                    UsageCase{"TwoScripts", {"run", "a", "b"}, "one script at a time"},
                    UsageCase{"UnknownOption", {"run", "a", "--fast"}, "unknown option '--fast'"},
                    UsageCase{"MissingValue", {"run", "a", "--step"}, "--step needs a value"},
                    UsageCase{"RepeatedOption", {"run", "a", "--png", "x.png", "--png", "y.png"}, "--png is given twice"},
                    UsageCase{"PictureNotPng", {"run", "a", "--png", "slot.jpg"}, "--png takes a file name ending in .png"},
                    UsageCase{"ScriptAsCommand", {"slot.zelmo"}, "to run the script: zelmo run slot.zelmo"},
                    UsageCase{"BadCad", {"run", "a", "--cad", "maybe"}, "--cad takes running, startable or none"},
                    UsageCase{"SizeWithoutX", {"run", "a", "--size", "640"}, "--size takes WIDTHxHEIGHT"},
                    UsageCase{"SizeZero", {"run", "a", "--size", "0x480"}, "each 1 to 16384"},
                    UsageCase{"SizeTooLarge", {"run", "a", "--size", "640x20000"}, "each 1 to 16384"},
                    UsageCase{"SizeNotNumbers", {"run", "a", "--size", "wide x tall"}, "each 1 to 16384"},
                    UsageCase{"HtmlFramesZero", {"run", "a", "--html", "a.html", "--html-frames", "0"}, "from 1 to 100000"},
                    UsageCase{"HtmlFramesNotANumber", {"run", "a", "--html", "a.html", "--html-frames", "5x"}, "not '5x'"},
                    UsageCase{"HtmlFramesAlone", {"run", "a", "--html-frames", "5"}, "--html-frames needs --html"},
                    UsageCase{"HtmlWithoutFile", {"run", "a", "--html", ""}, "--html needs a file name"},
                    UsageCase{"SectionNoAxis", {"run", "a", "--section", "w"}, "--section takes x, y, z, AXIS=COORDINATE (as y=0) or off, not 'w'"},
                    UsageCase{"SectionAxisWithoutEquals", {"run", "a", "--section", "z0"}, "not 'z0'"},
                    UsageCase{"SectionEmpty", {"run", "a", "--section", ""}, "not ''"},
                    UsageCase{"SectionUpperCaseOff", {"run", "a", "--section", "OFF"}, "not 'OFF'"},
                    UsageCase{"SectionCoordinateNotANumber", {"run", "a", "--section", "y=one"}, "--section y=: 'one' is not a number"},
                    UsageCase{"SectionCoordinateMissing", {"run", "a", "--section", "y="}, "--section y=: '' is not a number"},
                    UsageCase{"SectionCoordinateNotFinite", {"gcode", "a", "--section", "z=inf"}, "'inf' is not a number"},
                    UsageCase{"RapidRateZero", {"gcode", "a", "--rapid-rate", "0"}, "--rapid-rate must be more than 0"},
                    UsageCase{"RapidRateOfARun", {"run", "a", "--rapid-rate", "5000"}, "unknown option '--rapid-rate'"},
                    UsageCase{"SectionTwice", {"run", "a", "--section", "x", "--section", "off"}, "--section is given twice"},
                    UsageCase{"SectionWithoutPlane", {"run", "a", "--section"}, "--section needs a value"},
                    UsageCase{"DesignAtWithoutDesign", {"run", "a", "--design-at", "0,0,1"}, "--design-at needs --design"},
                    UsageCase{"GougeTolWithoutDesign", {"gcode", "a", "--gouge-tol", "0.1"}, "--gouge-tol needs --design"},
                    UsageCase{"ExcessTolWithoutDesign", {"run", "a", "--excess-tol", "0.1"}, "--excess-tol needs --design"},
                    UsageCase{"NegativeTolerance", {"run", "a", "--design", "d.step", "--gouge-tol", "-0.1"}, "--gouge-tol must be 0 or more"},
                    UsageCase{"DesignAtTwoNumbers", {"run", "a", "--design", "d.step", "--design-at", "1,2"}, "--design-at takes 3 numbers"},
                    UsageCase{"DesignWithoutFile", {"run", "a", "--design", ""}, "--design needs a file name"},
                    UsageCase{"StockPartNegativeMargin", {"gcode", "a", "--stock", "part+-1", "d.step"}, "takes M of 0 or more"},
                    UsageCase{"StockPartMarginNotANumber", {"gcode", "a", "--stock", "part+x", "d.step"}, "'x' is not a number"},
                    UsageCase{"StockPartWithoutFile", {"gcode", "a", "--stock", "part+1"}, "needs the design's STEP file"},
                    UsageCase{"DescribeWithTwoMembers", {"describe", "x", "y"}, "'describe' takes one MEMBER at most"},
                    UsageCase{"HelpWithArguments", {"--help", "x"}, "'--help' takes no arguments"}),
    [](const testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

// --- JSON ------------------------------------------------------------------------------------------

TEST(Json, KeepsKeyOrderAndEscapes) {
  Json object = Json::object();
  // Setting "z" a second time replaces its value but keeps its first position, so it is still
  // written before "a". The chain works because set returns the object.
  object.set("z", 1).set("a", "quote \" back \\ newline \n tab \t bell \x07").set("z", 2.5);
  EXPECT_EQ(object.dump(false), R"({"z":2.5,"a":"quote \" back \\ newline \n tab \t bell \u0007"})");
}

TEST(Json, WritesNumbersInTheShortestExactForm) {
  Json items = Json::array();
  // 0.1 must not grow a tail of digits, while 117458.62833058846 needs all 17 of its digits to
  // read back as the same double. The last two items check that a bool and a null pointer are not
  // taken for numbers.
  items.push(3).push(0.1).push(-2.5e-7).push(117458.62833058846).push(true).push(nullptr);
  EXPECT_EQ(items.dump(false), "[3,0.1,-2.5e-07,117458.62833058846,true,null]");
}

TEST(Json, ReadsBackWhatItWrites) {
  Json object = Json::object();
  Json inner = Json::array();
  inner.push(1.5).push("\xC3\xA9 \"x\"").push(Json::object());
  object.set("list", inner).set("flag", false).set("none", Json());
  // Indentation is only layout, so both forms must parse to the same value. Comparing compact
  // dumps checks the order of keys too, which a comparison by key would miss.
  for (bool indent : {true, false}) {
    const Json back = cli::parseJson(object.dump(indent));
    EXPECT_EQ(back.dump(false), object.dump(false));
  }
}

TEST(Json, KeepsUtf8AndReplacesBytesThatAreNotUtf8) {
  // The expected text includes the surrounding quotes. Valid sequences of two, three and four
  // bytes pass through unescaped; in the bad rows each offending byte becomes its own U+FFFD (EF
  // BF BD), so the four bytes F4 90 80 80 give four of them. The literals with "b" are split
  // because a hex escape runs on through every hex digit, and "\xFFb" would be read as one escape.
  const struct {
    const char* text;
    const char* quoted;
  } cases[] = {
      {"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {"a\xFF" "b", "\"a\xEF\xBF\xBD" "b\""},           // a byte that starts nothing
      {"a\xC3", "\"a\xEF\xBF\xBD\""},                   // cut at the end
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},      // overlong '/'
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // an encoded surrogate
      {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // above U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(cli::jsonQuote(c.text), c.quoted) << c.text;
}

TEST(Json, RefusesMalformedText) {
  // In order: no value at all, an object left open, a comma with no item after it, a missing
  // colon, a string left open, a second value after the first, and a literal cut short.
  for (const char* text : {"", "{", "[1,]", "{\"a\" 1}", "\"open", "1 2", "tru"})
    EXPECT_THROW(cli::parseJson(text), cli::JsonError) << text;
}

// --- report ----------------------------------------------------------------------------------------

class Thing : public automation::Dispatchable<Thing> {
 public:
  // The table is a function-local static, built on the first call and then shared by reference. It
  // has no members because these tests need only an object with an identity.
  static const automation::Members<Thing>& members() {
    static const auto table = automation::Members<Thing>("Thing");
    return table;
  }
};

TEST(ReportResult, ShowsEachKindOfValue) {
  // Two objects of the same type, so that only their identity can decide which of them has a
  // handle.
  const auto entity = std::make_shared<Thing>();
  const auto other = std::make_shared<Thing>();
  // Stands in for the drawing's lookup: it knows one object and answers nullopt for the rest. An
  // object without a handle must then appear as {"handle":null}, which keeps it distinct from a
  // plain null result.
  const cli::HandleOf handleOf = [&](const automation::ObjectPtr& object) -> std::optional<std::string> {
    if (object == entity) return "1F";
    return std::nullopt;
  };
  // The three empty kinds of variant all become null, since JSON has one such value. The array row
  // checks that the conversion goes down into nested arrays and carries the handle lookup with it.
  const struct {
    automation::Variant value;
    const char* json;
  } cases[] = {
      {automation::Variant(), "null"},
      {automation::Variant::null(), "null"},
      {automation::Variant::nothing(), "null"},
      {automation::Variant(true), "true"},
      {automation::Variant(int16_t{1}), "1"},
      {automation::Variant(int32_t{70000}), "70000"},
      {automation::Variant(2.5), "2.5"},
      {automation::Variant("text"), "\"text\""},
      {automation::Variant(automation::ObjectPtr(entity)), R"({"handle":"1F"})"},
      {automation::Variant(automation::ObjectPtr(other)), R"({"handle":null})"},
      {automation::Variant(automation::Array(
           0, {automation::Variant(1.0), automation::Variant(automation::Array::ofDoubles({2, 3})),
               automation::Variant(automation::ObjectPtr(entity))})),
       R"([1,[2,3],{"handle":"1F"}])"},
  };
  for (const auto& c : cases) EXPECT_EQ(cli::resultJson(c.value, handleOf).dump(false), c.json) << c.value.debugText();
}

TEST(Report, HasTheShapeAndSummaryOfTheDesign) {
  // The time has a fourth decimal on purpose: 12.5004 must be written as 12.5, rounded to three
  // places.
  cli::CallRecord ok{3, "MakeToolMill", true, 12.5004, Json::object().set("handle", "25"), std::nullopt};
  // A failed call has no result. The report leaves that key out and writes "error" instead, with
  // the code as hexadecimal text, because JSON has no hexadecimal numbers.
  cli::CallRecord failed{4, "ToolExtrudeLine", false, 0.1, Json(),
                         automation::ErrorInfo{0x800A0009, "Subscript out of range"}};
  cli::DrawingSummary drawing;
  // The three entities cover the optional fields. An absent box is written as "bbox":null, while
  // an absent volume, area or length leaves its key out.
  drawing.entities.push_back({"20", "3dSolid", true, "1", std::array<double, 6>{0, 0, -20, 100, 60, 0}, 117458.6,
                              std::nullopt, std::nullopt});
  drawing.entities.push_back({"21", "Polyline", false, "BYLAYER", std::nullopt, std::nullopt, std::nullopt, 4.0});
  drawing.entities.push_back({"22", "Region", false, "BYLAYER", std::array<double, 6>{0, 0, 0, 1, 1, 0},
                              std::nullopt, 1.0, std::nullopt});
  // The group without entities must still be listed, as an empty array, so that a reader can tell
  // an empty group from one that does not exist.
  drawing.groups = {{"PART", {"20"}}, {"ROTARYA", {}}};
  // Differs from the solid's own 117458.6 so that the expected text shows which one is used:
  // 120000 - 117458.5 = 2541.5 removed, where the entity's volume would give 2541.4.
  drawing.partVolume = 117458.5;

  cli::Report report;
  report.addCall(ok);
  report.addCall(failed);
  report.addMessageBox("hello");
  std::ostringstream text;
  // The run's facts are the seconds, the stock volume and the directive that failed. 1.23456
  // seconds is expected as 1.235, rounded to three places like the call times.
  report.write(text, drawing, cli::RunFacts{1.23456, 120000, cli::FailedDirective{7, "@group R, NOPE", "no group"}});
  // Parsing and dumping again removes the layout, so the check covers content and key order but
  // not indentation. In the summary, "hidden" is 2 for the polyline and the region, and
  // "part_solids" is null because the drawing above never sets it.
  EXPECT_EQ(cli::parseJson(text.str()).dump(false),
            R"({"calls":[)"
            R"({"line":3,"op":"MakeToolMill","ok":true,"ms":12.5,"result":{"handle":"25"}},)"
            R"({"line":4,"op":"ToolExtrudeLine","ok":false,"ms":0.1,)"
            R"("error":{"hresult":"0x800A0009","description":"Subscript out of range"}}],)"
            R"("message_boxes":["hello"],)"
            R"("entities":[)"
            R"({"handle":"20","type":"3dSolid","visible":true,"color":"1","bbox":[0,0,-20,100,60,0],"volume":117458.6},)"
            R"({"handle":"21","type":"Polyline","visible":false,"color":"BYLAYER","bbox":null,"length":4},)"
            R"({"handle":"22","type":"Region","visible":false,"color":"BYLAYER","bbox":[0,0,0,1,1,0],"area":1}],)"
            R"("groups":{"PART":["20"],"ROTARYA":[]},)"
            R"("failed_directive":{"line":7,"text":"@group R, NOPE","message":"no group"},)"
            R"("summary":{"calls":2,"failed":1,"entities_by_type":{"3dSolid":1,"Polyline":1,"Region":1},)"
            R"("hidden":2,"part_volume":117458.5,"part_solids":null,"stock_volume":120000,"removed_volume":2541.5,"seconds":1.235}})");
}

// --- outputs ---------------------------------------------------------------------------------------

class Outputs : public testing::Test {
 protected:
  // The process id keeps test processes that run at the same time apart. The folder is removed
  // first because a crashed run with the same id may have left files, which would upset the exact
  // listings below; removing a missing folder is not an error.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("zelmo-output-test-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Lists everything in the folder, hidden names included, so a forgotten temporary file shows up.
  // The names are sorted because directory iteration has no defined order.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::filesystem::path dir_;
};

TEST_F(Outputs, AppearUnderTheirNameOnlyWhenComplete) {
  const auto target = dir_ / "report.json";
  // The writer gets a temporary path, not the target. It lies in the same folder, as an atomic
  // rename needs both names on one file system, and keeps the extension for writers that choose
  // their format by it.
  cli::writeAtomically(target, [&](const std::filesystem::path& temporary) {
    EXPECT_EQ(temporary.parent_path(), dir_);
    EXPECT_EQ(temporary.extension(), ".json");
    EXPECT_FALSE(std::filesystem::exists(target)) << "the target appeared before the write finished";
    // The unnamed stream is destroyed at the end of this statement, so the text is flushed and the
    // file closed before the writer returns.
    std::ofstream(temporary) << "{}";
  });
  EXPECT_EQ(files(), std::vector<std::string>{"report.json"});
}

TEST_F(Outputs, AFailingWriterLeavesNothingAndTheOldFileStands) {
  const auto target = dir_ / "pocket.stl";
  std::ofstream(target) << "old";
  try {
    // The writer fails after it has put something in the temporary file, the case where both
    // cleaning up and keeping the old target matter. Its runtime_error must come out as an
    // OutputError that still carries the original message.
    cli::writeAtomically(target, [](const std::filesystem::path& temporary) {
      std::ofstream(temporary) << "half";
      throw std::runtime_error("Key not found");
    });
    FAIL() << "no OutputError";
  } catch (const cli::OutputError& error) {
    EXPECT_NE(std::string(error.what()).find("Key not found"), std::string::npos) << error.what();
  }
  // The listing shows that the half-written temporary is gone; the text read below shows that the
  // old file was neither truncated nor replaced.
  EXPECT_EQ(files(), std::vector<std::string>{"pocket.stl"});
  std::ifstream in(target);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "old");
}

TEST_F(Outputs, AWriterThatWritesNothingFails) {
  // Returning without an exception is not enough: a writer that produced no file must count as
  // failed, or the caller would report an output that does not exist.
  EXPECT_THROW(cli::writeAtomically(dir_ / "a.png", [](const std::filesystem::path&) {}), cli::OutputError);
  EXPECT_TRUE(files().empty());
}

TEST_F(Outputs, DoNotFollowALinkPlantedAtAGuessableName) {
  // A name made of the target and the process id is one anybody can guess in a shared folder.
  const auto victim = dir_ / "victim";
  std::ofstream(victim) << "precious";
  // The link is in place before the write starts. Opening that name for writing would go through
  // the link and overwrite the victim, which the first comparison below would reveal.
  std::filesystem::create_symlink(victim, dir_ / (".report." + std::to_string(::getpid()) + ".tmp.json"));
  cli::writeTextAtomically(dir_ / "report.json", "{}");
  std::ifstream in(victim);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "precious");
  std::ifstream report(dir_ / "report.json");
  std::string written;
  report >> written;
  EXPECT_EQ(written, "{}");
  EXPECT_EQ(files().size(), 3u) << "the link and the victim stay, and the report is the only new file";
}

TEST_F(Outputs, GetTheModeOfANewFile) {
  // The umask belongs to the whole process, so it is fixed here for a known result and put back
  // straight after the write, before any assertion.
  const mode_t previous = ::umask(022);
  cli::writeTextAtomically(dir_ / "report.json", "{}");
  ::umask(previous);
  using std::filesystem::perms;
  // 0666 with the bits of 022 cleared is 0644, what an ordinary new file would get. A temporary
  // created for its owner alone, as mkstemp does, and then just renamed would fail here.
  EXPECT_EQ(std::filesystem::status(dir_ / "report.json").permissions() & perms::all,
            perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
}

TEST_F(Outputs, AMissingFolderFails) {
  // The parent folder is not created on demand. The empty listing afterwards shows that neither
  // "missing" nor a stray temporary was made.
  EXPECT_THROW(cli::writeTextAtomically(dir_ / "missing" / "a.json", "{}"), cli::OutputError);
  EXPECT_TRUE(files().empty());
}

// --- progress line -----------------------------------------------------------------------------------

TEST(ProgressLine, ShowsCountsRateAndTimes) {
  // 25 of 100 calls in 5 seconds on a terminal 100 columns wide. That is 5 calls per second, so
  // the other 75 need 15 seconds, and a quarter of the 40 cells, 10, is filled.
  const std::string line = cli::ProgressBar::line(25, 100, 5.0, 100);
  EXPECT_NE(line.find("25/100 calls"), std::string::npos) << line;
  EXPECT_NE(line.find("5.0 calls/s"), std::string::npos) << line;
  EXPECT_NE(line.find("elapsed 0:05"), std::string::npos) << line;
  EXPECT_NE(line.find("remaining 0:15"), std::string::npos) << line;
  // Searching backwards from position 0 can match only at the start, so this asks that the line
  // begins with the bar.
  EXPECT_EQ(line.rfind("[##########..............................]", 0), 0u) << line;
  EXPECT_LE(line.size(), 100u);
}

TEST(ProgressLine, FitsANarrowTerminalAndStartsWithoutARate) {
  const std::string line = cli::ProgressBar::line(0, 10, 0.0, 40);
  // One column less than the width of 40, because filling the last column can make a terminal
  // wrap. At this width the bar itself is dropped and the text stays.
  EXPECT_LE(line.size(), 39u) << line;
  EXPECT_EQ(line.find('['), std::string::npos) << line;
  // With no call done there is no rate to divide by, so the remaining time is a question mark. The
  // wide line makes sure that this part is not cut off.
  EXPECT_NE(cli::ProgressBar::line(0, 10, 0.0, 120).find("remaining ?"), std::string::npos);
}

// --- describe --------------------------------------------------------------------------------------

TEST(Describe, ListsMembersInInterfaceOrderWithTypes) {
  automation::TypeInfo info;
  info.name = "_Zelmo3";
  using automation::InvokeKind;
  // The order is neither alphabetical nor to be changed by the listing. "Name" appears twice under
  // one id, once per access, and each gives its own line. An empty return type makes a method a
  // Sub, any other a Function.
  info.members = {
      {1, "Name", InvokeKind::PropertyGet, {}, "String"},
      {1, "Name", InvokeKind::PropertyPut, {{"value", "String"}}, ""},
      {3, "StartAcad", InvokeKind::Method, {}, "Integer"},
      {6, "ToolPolyCreate", InvokeKind::Method, {}, ""},
      {14, "subtract", InvokeKind::Method, {{"tool", "Cad3dSolid"}}, ""},
      {16, "distance", InvokeKind::Method, {{"x1", "Double"}, {"y1", "Double"}}, "Variant"},
  };
  // The program id comes from the component's constant, while the expected text spells it out, so
  // a change of the constant fails here too.
  EXPECT_EQ(cli::describeType(info, std::string(zelmo::kProgId)),
            "_Zelmo3 (Zelmo.Zelmo3)\n"
            "  Property Get Name() As String\n"
            "  Property Let Name(value As String)\n"
            "  Function StartAcad() As Integer\n"
            "  Sub ToolPolyCreate()\n"
            "  Sub subtract(tool As Cad3dSolid)\n"
            "  Function distance(x1 As Double, y1 As Double) As Variant\n");
}

TEST(Describe, OneMemberEndsWithItsExampleIndentedLineByLine) {
  automation::TypeInfo info;
  info.name = "_Zelmo3";
  using automation::InvokeKind;
  // The first member fills in the help and example texts and the second leaves the example out, so
  // the two together show which parts of the output are optional.
  info.members = {
      {16, "distance", InvokeKind::Method, {{"x1", "Double", "first point x"}}, "Variant", "The distance",
       "let d = distance 0.0\nlet e = d"},
      {6, "ToolPolyCreate", InvokeKind::Method, {}, "", "Draws the work polyline"},
  };
  // The parts come in a fixed order: signature, help, one line for each parameter, example. The
  // example's line break must give two lines, each indented by four spaces, since indenting only
  // the first would spoil the block.
  EXPECT_EQ(cli::describeMember(info, "distance"),
            "Function distance(x1 As Double) As Variant\n"
            "  The distance\n"
            "  x1 As Double  first point x\n"
            "  Example:\n"
            "    let d = distance 0.0\n"
            "    let e = d\n");
  // Without parameters or an example, no line and no "Example:" heading may be left behind.
  EXPECT_EQ(cli::describeMember(info, "ToolPolyCreate"), "Sub ToolPolyCreate()\n  Draws the work polyline\n");
}

}  // namespace
