// Every member's documented example (the type information's `example`, printed by `zelmo describe
// MEMBER`), run through the component and the embedded CAD as `zelmo run` runs a script, and checked
// against what the member's help says: by volumes, boxes and results worked out by hand.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "cli/cad_session.h"
#include "cli/runner.h"
#include "cli/script_file.h"
#include "component/degree_factors.h"
#include "component_library.h"
#include "embedded_cad/host.h"

namespace zelmo {
namespace {

namespace host = embedded_cad::host;
using std::numbers::pi;

// Absolute, not relative: on a block of 120000 it is less than one part in ten million, so a cut
// wrong by as little as 0.1 still shows.
constexpr double kVolumeTolerance = 0.01;
constexpr double kBoxTolerance = 1e-3;

// What an example did: its calls in order and the drawing afterwards.
struct ExampleRun {
  // Shared ownership keeps the drawing alive for the checks, which run after runExample has
  // returned and its CadSession is gone.
  std::shared_ptr<embedded_cad::Document> drawing;
  // Indexed from 0 in script order, failed calls included, so resultOf(1) is what the second call
  // returned.
  std::vector<cli::CallRecord> calls;

  // Needs at least one call; runExample throws when there is none.
  const cli::CallRecord& lastCall() const { return calls.back(); }

  // Throws for a handle no longer in the drawing, so a check that asks for a deleted entity fails
  // the test instead of reading stale data.
  host::EntityInfo entity(const std::string& handle) const {
    for (const host::EntityInfo& info : host::listEntities(*drawing))
      if (info.handle == handle) return info;
    throw std::runtime_error("no entity " + handle);
  }
  // The entity the call of that index returned.
  host::EntityInfo resultOf(size_t call) const { return entity(calls.at(call).result.find("handle")->asString()); }
  // Keeps the order of listEntities; ToolPolyCreate's check takes the last polyline as the new
  // one.
  std::vector<host::EntityInfo> ofType(const std::string& type) const {
    std::vector<host::EntityInfo> out;
    for (const host::EntityInfo& info : host::listEntities(*drawing))
      if (info.type == type) out.push_back(info);
    return out;
  }
  double partVolume() const { return host::groupVolume(*drawing, "PART"); }
  // One volume per member, in the group's own order, which the checks rely on when they index it.
  // Without a PART the list is empty, so the checks assert its size first.
  std::vector<double> partMemberVolumes() const {
    std::vector<double> out;
    for (const host::GroupInfo& group : host::listGroups(*drawing))
      if (group.name == "PART")
        for (const std::string& handle : group.handles) out.push_back(entity(handle).volume.value());
    return out;
  }
  // The box of the first member only, not of the whole group; enough where the stock is a single
  // solid.
  std::array<double, 6> partBox() const {
    for (const host::GroupInfo& group : host::listGroups(*drawing))
      if (group.name == "PART") return entity(group.handles.at(0)).bbox.value();
    throw std::runtime_error("no PART");
  }
};

// Both arrays hold the smallest X, Y, Z and then the largest: {7, 17, -5, 13, 23, 7} runs from (7,
// 17, -5) to (13, 23, 7).
void expectBox(const std::array<double, 6>& actual, const std::array<double, 6>& expected) {
  for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(actual[i], expected[i], kBoxTolerance) << "bbox coordinate " << i;
}

// Every call of an example succeeds, except where its check says otherwise.
void expectAllCallsOk(const ExampleRun& run) {
  for (const cli::CallRecord& call : run.calls)
    EXPECT_TRUE(call.ok) << call.op << " failed: " << (call.error ? call.error->description : "");
}

// 120000. The top face is at Z 0, so cuts into the block go to negative Z.
constexpr double kBlock = 100.0 * 60 * 20;  // @stock box 0, 0, -20, 100, 60, 0
constexpr double kBar = pi * 20 * 20 * 100;  // @stock cylinder 0, 100, 20

// What each member's help promises, for its example. A member missing here fails the coverage test.
const std::map<std::string, std::function<void(const ExampleRun&)>>& checks() {
  // Built once and keyed by the member's exact spelling, case included. The map's sorted order is
  // also the order in which checkedMembers lists the names.
  static const std::map<std::string, std::function<void(const ExampleRun&)>> table = {
      {"Name",
       [](const ExampleRun& run) {
         expectAllCallsOk(run);
         EXPECT_EQ(run.lastCall().result.asString(), "job 7");
       }},
      {"StartAcad",
       [](const ExampleRun& run) {
         expectAllCallsOk(run);
         EXPECT_EQ(run.lastCall().result.asNumber(), 1);
         // The placeholder tool, a cylinder of radius 1 and height 2, and the work polyline.
         const std::vector<host::EntityInfo> solids = run.ofType("3dSolid");
         ASSERT_EQ(solids.size(), 1u);
         EXPECT_NEAR(solids[0].volume.value(), 2 * pi, 1e-6);
         // Index 0 is the smallest X and index 4 the largest Y: with radius 1, -101 and -99 put
         // the centre at X -100 and Y -100.
         EXPECT_NEAR(solids[0].bbox.value()[0], -101, kBoxTolerance);
         EXPECT_NEAR(solids[0].bbox.value()[4], -99, kBoxTolerance);
         EXPECT_EQ(run.ofType("Polyline").size(), 1u);
       }},
      {"MakeRegion",
       [](const ExampleRun& run) {
         // This example is meant to fail. The assertion stops here if it succeeds, because the
         // next line dereferences the error.
         ASSERT_FALSE(run.lastCall().ok);
         // rfind from position 0 can match only at the very start, so this tests the prefix and
         // leaves the rest of the message free.
         EXPECT_EQ(run.lastCall().error->description.rfind("Invalid input", 0), 0u) << run.lastCall().error->description;
         EXPECT_TRUE(run.ofType("Region").empty());
       }},
      {"ToolExtrudeLine",
       [](const ExampleRun& run) {
         expectAllCallsOk(run);
         EXPECT_EQ(run.lastCall().result.asNumber(), 1);
         // A slot 80 long, 6 wide and 5 deep with a half disc of radius 3 at each end: (480 +
         // 28.27) · 5 ≈ 2541.4.
         EXPECT_NEAR(kBlock - run.partVolume(), (80 * 6 + pi * 9) * 5, kVolumeTolerance);
       }},
      {"ToolPolyCreate",
       [](const ExampleRun& run) {
         expectAllCallsOk(run);
         const std::vector<host::EntityInfo> polylines = run.ofType("Polyline");
         ASSERT_EQ(polylines.size(), 2u);  // StartAcad's stays
         expectBox(polylines.back().bbox.value(), {-101, 0, 0, -100, 1, 0});
       }},
      {"MoveTool",
       [](const ExampleRun& run) {
         expectAllCallsOk(run);
         EXPECT_TRUE(run.lastCall().result.isNull());
         // A tool of radius 3 centred on (20, 30) and reaching 5 to either side of Z 0.
         expectBox(run.resultOf(1).bbox.value(), {17, 27, -5, 23, 33, 5});
       }},
      {"MakeToolMill",
       [](const ExampleRun& run) {
         expectAllCallsOk(run);
         const host::EntityInfo tool = run.resultOf(1);
         // Radius 3 and height 12, about 339.3; the box below agrees, 6 wide around (10, 20) and
         // from Z -5 to 7.
         EXPECT_NEAR(tool.volume.value(), pi * 9 * 12, kVolumeTolerance);
         expectBox(tool.bbox.value(), {7, 17, -5, 13, 23, 7});
       }},
      {"MakeToolLathe",
       [](const ExampleRun& run) {
         expectAllCallsOk(run);
         const host::EntityInfo insert = run.resultOf(1);
         // A disc of radius 0.8, 0.1 thick, is only about 0.2 in volume, so kVolumeTolerance would
         // let an error of 5 % pass; hence 1e-6.
         EXPECT_NEAR(insert.volume.value(), pi * 0.64 * 0.1, 1e-6);
         expectBox(insert.bbox.value(), {4.2, 3.2, 0, 5.8, 4.8, 0.1});
         EXPECT_EQ(run.ofType("3dSolid").size(), 1u);  // in place of the placeholder tool
       }},
      {"SubtractToolFromGroup",
       [](const ExampleRun& run) {
         expectAllCallsOk(run);
         const std::vector<double> volumes = run.partMemberVolumes();
         ASSERT_EQ(volumes.size(), 2u);
         // The first member loses a 6 × 3 × 20 piece, 360, and keeps 59640.
         EXPECT_NEAR(volumes[0], 60000 - 6 * 3 * 20, kVolumeTolerance);
         EXPECT_NEAR(volumes[1], 60000, kVolumeTolerance);  // the first member only
       }},
      {"SubtractArcToolFromGroup",
       [](const ExampleRun& run) {
         expectAllCallsOk(run);
         const std::vector<double> volumes = run.partMemberVolumes();
         ASSERT_EQ(volumes.size(), 2u);
         // Unlike SubtractToolFromGroup, both members lose their 360.
         EXPECT_NEAR(volumes[0], 60000 - 6 * 3 * 20, kVolumeTolerance);
         EXPECT_NEAR(volumes[1], 60000 - 6 * 3 * 20, kVolumeTolerance);
         // A surviving sweep would show as a solid of 6 · 20 · 40 = 4800; the cut members, at
         // 59640, are far from that.
         for (const host::EntityInfo& solid : run.ofType("3dSolid"))
           EXPECT_GT(std::abs(solid.volume.value() - 6 * 20 * 40), 1.0) << "the sweep is deleted";
       }},
      {"ToolRevolveArc",
       [](const ExampleRun& run) {
         expectAllCallsOk(run);
         // The sweep of 90 is 90 x 0.01745 radians, not a quarter turn: that would remove 0.1 more.
         EXPECT_NEAR(kBlock - run.partVolume(), (21 * 21 - 15 * 15) / 2.0 * (90 * kRevolveArcDegreeFactor) * 3,
                     kVolumeTolerance);
         expectBox(run.resultOf(1).bbox.value(), {47, 45, -3, 53, 51, 17});  // the tool at EndPoint
       }},
      {"ToolExtrudePath",
       [](const ExampleRun& run) {
         expectAllCallsOk(run);
         // The part stays whole: the sweep is made beside it and not subtracted.
         EXPECT_NEAR(run.partVolume(), kBlock, kVolumeTolerance);
         int sweeps = 0;
         for (const host::EntityInfo& solid : run.ofType("3dSolid"))
           if (std::abs(solid.volume.value() - 6 * 20 * 40) < 0.05) {
             ++sweeps;
             expectBox(solid.bbox.value(), {30, 27, -3, 70, 33, 17});
           }
         // Without this count a missing sweep would pass unnoticed, since the box check above runs
         // only when a solid of volume 4800 is found.
         EXPECT_EQ(sweeps, 1);
       }},
      {"subtract",
       [](const ExampleRun& run) {
         expectAllCallsOk(run);
         EXPECT_NEAR(run.partVolume(), kBlock, kVolumeTolerance);
         EXPECT_GT(run.resultOf(1).volume.value(), 0);  // the tool is still there
       }},
      {"drill_path",
       [](const ExampleRun& run) {
         expectAllCallsOk(run);
         // A hole of radius 2, 6 deep: about 75.4.
         EXPECT_NEAR(kBlock - run.partVolume(), pi * 4 * 6, kVolumeTolerance);
       }},
      {"distance",
       [](const ExampleRun& run) {
         expectAllCallsOk(run);
         EXPECT_DOUBLE_EQ(run.lastCall().result.asNumber(), 5.0);
       }},
      {"setcolor",
       [](const ExampleRun& run) {
         expectAllCallsOk(run);
         EXPECT_EQ(run.resultOf(2).color, "3");
       }},
      {"RotateAxis",
       [](const ExampleRun& run) {
         expectAllCallsOk(run);
         EXPECT_NEAR(run.partVolume(), kBlock, kVolumeTolerance);
         // A quarter turn about X takes (x, y, z) to (x, -z, y): the block's Z -20..0 becomes Y
         // 0..20 and its Y 0..60 becomes Z 0..60.
         expectBox(run.partBox(), {0, 0, 0, 100, 20, 60});
       }},
      {"ToolMillArc",
       [](const ExampleRun& run) {
         expectAllCallsOk(run);
         // A quarter disc of radius 8, 2 deep, about 100.5. The angle is converted with
         // kDegreeFactor, not with the factor ToolRevolveArc's check uses.
         EXPECT_NEAR(kBlock - run.partVolume(), 8 * 8 / 2.0 * (90 * kDegreeFactor) * 2, kVolumeTolerance);
       }},
      {"LatheInsert",
       [](const ExampleRun& run) {
         expectAllCallsOk(run);
         // A disc of radius 2 centred at radius 15 revolves into a torus: 2π · 15 · 4π ≈ 1184.4.
         EXPECT_NEAR(kBar - run.partVolume(), 2 * pi * pi * 15 * 4, kVolumeTolerance);
       }},
      {"LatheLine",
       [](const ExampleRun& run) {
         expectAllCallsOk(run);
         // The pass clears the ring between radii 16 and 20 over a length of 60, about 27143. The
         // round insert of radius 2, centred at radius 18, adds half a torus at the end: 2π · 18 ·
         // 2π ≈ 710.6.
         EXPECT_NEAR(kBar - run.partVolume(), 60 * pi * (400 - 256) + pi * pi * 18 * 4, kVolumeTolerance);
       }},
      {"LatheArc",
       [](const ExampleRun& run) {
         expectAllCallsOk(run);
         // A spherical shell between radii 6 and 10, about 3284.
         EXPECT_NEAR(kBar - run.partVolume(), 4.0 / 3 * pi * (1000 - 216), kVolumeTolerance);
       }},
  };
  return table;
}

const automation::TypeInfo& zelmoTypeInfo() {
  // Static, so the object outlives the reference returned here and the member pointers exampleOf
  // gets from it.
  static const automation::Variant zelmo = testing::newZelmo();
  return zelmo.toObject()->typeInfo();
}

// The example of `member`; "" when it has none.
std::string exampleOf(const std::string& member) {
  // A name may have several entries; the first one's example stands for them.
  const std::vector<const automation::MemberInfo*> entries = zelmoTypeInfo().entriesOf(member);
  return entries.empty() ? std::string() : entries.front()->example;
}

// Runs the script in a fresh drawing of a running CAD, as `zelmo run` does with `--cad running`.
ExampleRun runExample(const std::string& name, const std::string& script) {
  // Declared before the component, so it is destroyed after it: the component is released while
  // the session still exists.
  cli::CadSession cad(cli::CadSituation::Running);
  ExampleRun run;
  run.drawing = cad.activeDrawing();
  cli::ScriptFile source(name, "", cli::textBytes(script + "\n"));
  const automation::Variant zelmo = testing::newZelmo();
  cli::RunSettings settings;
  // A failed call does not end the run, so the calls after it are recorded too and the member's
  // check decides whether the failure was expected.
  settings.keepGoing = true;
  settings.handleOf = &cli::CadSession::handleOf;
  // Captures run by reference, which holds because runStatements is called before this function
  // returns.
  settings.onCall = [&](const cli::CallRecord& call, int) { run.calls.push_back(call); };
  const cli::RunOutcome outcome = cli::runStatements(source, zelmo, cad, settings);
  // Only failed directives or a script without calls count as not having run. A failed call does
  // not throw here; MakeRegion's check depends on that.
  if (outcome.failedDirectives > 0 || run.calls.empty()) throw std::runtime_error(name + ": the example did not run");
  return run;
}

// Compares the type information and the table both ways. It uses EXPECT throughout, so one run
// reports all the gaps.
TEST(MemberExamples, EveryMemberHasAnExampleAndACheck) {
  for (const automation::MemberInfo& member : zelmoTypeInfo().members) {
    if (member.id == automation::kEnumeratorId) continue;
    EXPECT_FALSE(member.example.empty()) << member.name << " has no example";
    EXPECT_TRUE(checks().contains(member.name)) << member.name << "'s example is not checked here";
  }
  // The reverse direction: a check whose member was renamed or removed is reported by its name.
  for (const auto& [name, check] : checks()) EXPECT_FALSE(zelmoTypeInfo().entriesOf(name).empty()) << name;
}

class MemberExample : public ::testing::TestWithParam<std::string> {};

TEST_P(MemberExample, DoesWhatItsHelpSays) {
  const std::string script = exampleOf(GetParam());
  ASSERT_FALSE(script.empty()) << GetParam() << " has no example";
  // The example calls the member it documents.
  EXPECT_NE(script.find(GetParam()), std::string::npos) << script;
  const ExampleRun run = runExample(GetParam(), script);
  // at() finds the name because the parameters are the table's own keys.
  checks().at(GetParam())(run);
}

// A member without a check gets no MemberExample test at all; only the coverage test above reports
// it.
std::vector<std::string> checkedMembers() {
  std::vector<std::string> names;
  for (const auto& [name, check] : checks()) names.push_back(name);
  return names;
}

// The member's name becomes the test's suffix, as in
// Zelmo3/MemberExample.DoesWhatItsHelpSays/MoveTool. GoogleTest needs these to be unique and made
// of letters, digits and underscores; map keys are unique.
INSTANTIATE_TEST_SUITE_P(Zelmo3, MemberExample, ::testing::ValuesIn(checkedMembers()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace zelmo
