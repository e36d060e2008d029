// Running a script against a component: calls by name, let names, puts, failures, --keep-going
// and directives, with a small stand-in component and drawing.

#include <gtest/gtest.h>

#include "automation/dispatch.h"
#include "cli/runner.h"
#include "cli/script_file.h"

namespace {

using automation::Variant;

// Answers a few members the way the component's do, and records what it was asked.
class Calculator : public automation::Dispatchable<Calculator> {
 public:
  // The table is built on the first call and shared by every instance. Each entry ties a number
  // and a name to a C++ member, with the parameter names in braces.
  static const automation::Members<Calculator>& members() {
    static const auto table = automation::Members<Calculator>("_Calculator")
                                  .property(1, "Name", &Calculator::name, &Calculator::setName)
                                  .method(2, "Add", &Calculator::add, {"a", "b"})
                                  .method(3, "Fail", &Calculator::fail)
                                  .method(4, "Halve", &Calculator::halve, {"x"});
    return table;
  }
  std::string name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  // Adds as variants, so the operands' types decide the result: 1 and 2 give 3, Empty and 1 give
  // 1, and two strings fail with a type mismatch.
  Variant add(Variant a, Variant b) { return a + b; }
  void fail() { throw automation::Error(automation::ErrorCode::SubscriptOutOfRange); }
  // The double parameter forces a conversion before the body runs, which is how an array argument
  // comes to fail with 0x800A000D.
  double halve(double x) { return x / 2; }

 private:
  std::string name_;
};

class RecordingDrawing : public cli::Drawing {
 public:
  void stockBox(const std::array<double, 6>& c) override {
    // Keeps only the first and last coordinates, enough to show the order was kept. std::to_string
    // writes six decimals, so 1 becomes "1.000000".
    record("box " + std::to_string(c[0]) + " " + std::to_string(c[5]));
  }
  void stockCylinder(double x0, double x1, double radius) override {
    record("cylinder " + std::to_string(x0) + " " + std::to_string(x1) + " " + std::to_string(radius));
  }
  void stockStep(const std::filesystem::path& file) override { record("step " + file.string()); }
  // Without a source group the text ends in a space: "group R ".
  void group(const std::string& name, const std::string& from) override { record("group " + name + " " + from); }
  void cut(const cli::Statement& s) override {
    record(std::string(s.kind == cli::StatementKind::CutLine ? "cut line " : "cut arc ") +
           std::to_string(s.numbers[0]) + (s.afterCut ? " after-cut" : "") + (s.topClear ? " top-clear" : ""));
  }

  std::vector<std::string> done;
  std::string failOn;  // a directive whose text starts with this fails

 private:
  void record(const std::string& text) {
    // An empty failOn must be ruled out first, since every text starts with the empty string.
    // Throwing before the push keeps a failed directive out of `done`.
    if (!failOn.empty() && text.rfind(failOn, 0) == 0) throw automation::cadFailure("Invalid input");
    done.push_back(text);
  }
};

class Runner : public testing::Test {
 protected:
  // Runs the source as the script jobs/t.zelmo against component_ and drawing_, turning the
  // runner's callbacks into lists the tests compare.
  cli::RunOutcome run(const std::string& source, bool keepGoing = false) {
    cli::ScriptFile script("jobs/t.zelmo", "jobs", cli::textBytes(source));
    cli::RunSettings settings;
    settings.keepGoing = keepGoing;
    settings.onFailure = [&](const std::string& message) { failures_.push_back(message); };
    // Notes how many directives had been carried out when the hook ran, so a test can tell both
    // how often it ran and at what point.
    settings.beforeCall = [&] {
      stockMeasuredAfter_.push_back(drawing_.done.size());
      return true;
    };
    // Only the calls start afresh. Failures, progress, measurements and the drawing's record add
    // up when a test runs twice.
    calls_.clear();
    settings.onCall = [&](const cli::CallRecord& call, int done) {
      // A failed call has an error in place of a result, so `error` is read only when `ok` is
      // false.
      calls_.push_back(std::to_string(call.line) + " " + call.op + " " +
                       (call.ok ? call.result.dump(false) : call.error->hresultText()));
      progress_.push_back(done);
    };
    return cli::runStatements(script, Variant(automation::ObjectPtr(component_)), drawing_, settings);
  }
  // The calls of the last run: "LINE OP RESULT" or "LINE OP HRESULT".
  std::vector<std::string> results(const cli::RunOutcome&) const { return calls_; }

  // Shared with the variant handed to the runner, so a test can look at the component's state
  // after the run.
  std::shared_ptr<Calculator> component_ = std::make_shared<Calculator>();
  RecordingDrawing drawing_;
  std::vector<std::string> calls_;
  std::vector<std::string> failures_;
  std::vector<int> progress_;
  std::vector<std::size_t> stockMeasuredAfter_;  // how many directives were done each time
};

TEST_F(Runner, MeasuresTheStockOnceBeforeTheFirstCallOrCut) {
  // The hook runs before the cut, when the box and the group are done, hence the single 2. The
  // later Add does not run it again.
  run("@stock box 0, 0, 0, 1, 1, 1\n@group G\n@cut line 6, 3, 20, 0, 0, 0, 1, 0, 0\nAdd 1, 1");
  EXPECT_EQ(stockMeasuredAfter_, std::vector<std::size_t>{2});
}

TEST_F(Runner, PassesKeptResultsToLaterCalls) {
  // 1 + 2 is kept as a, 3 + 0.5 as b, and half of 3.5 is 1.75. Names match in any case, and [b] is
  // an array, which does not convert to a double.
  const auto outcome = run("let a = Add 1, 2\nlet b = add A, 0.5\nHalve b\nHalve [b]");
  EXPECT_EQ(results(outcome), (std::vector<std::string>{"1 Add 3", "2 add 3.5", "3 Halve 1.75", "4 Halve 0x800A000D"}));
  EXPECT_EQ(outcome.failedCalls, 1);
  EXPECT_TRUE(outcome.stopped);
  // The failing fourth call counts as progress too.
  EXPECT_EQ(progress_, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(Runner, PutsAndGetsProperties) {
  const auto outcome = run("Name = \"slot\"\nlet n = Name\nAdd n, \"!\"");
  EXPECT_EQ(component_->name(), "slot");
  // A put is reported like a call, with a null result.
  EXPECT_EQ(results(outcome), (std::vector<std::string>{"1 Name null", "2 Name \"slot\"", "3 Add 0x800A000D"}));
}

TEST_F(Runner, StopsAtTheFirstFailingCall) {
  const auto outcome = run("Add 1, 1\nFail\nAdd 2, 2");
  EXPECT_EQ(results(outcome), (std::vector<std::string>{"1 Add 2", "2 Fail 0x800A0009"}));
  EXPECT_TRUE(outcome.stopped);
  EXPECT_FALSE(outcome.ok());
  EXPECT_EQ(failures_, std::vector<std::string>{"jobs/t.zelmo:2: Fail failed: Subscript out of range (0x800A0009)"});
}

TEST_F(Runner, KeepGoingRunsEveryCallAndAFailedLetIsEmpty) {
  // The failed let leaves x Empty, which adds as 0, so the second call gives 1 instead of failing
  // on an unknown name.
  const auto outcome = run("let x = Fail\nAdd x, 1\nNoSuchOp\nAdd 1, 1", /*keepGoing=*/true);
  EXPECT_EQ(results(outcome),
            (std::vector<std::string>{"1 Fail 0x800A0009", "2 Add 1", "3 NoSuchOp 0x800A01B6", "4 Add 2"}));
  EXPECT_EQ(outcome.failedCalls, 2);
  // A run that went on to its end is not `stopped`, yet its failures still keep ok() false.
  EXPECT_FALSE(outcome.stopped);
  EXPECT_FALSE(outcome.ok());
  EXPECT_EQ(failures_.size(), 2u);
}

TEST_F(Runner, WrongArgumentCountIsTheComponentsError) {
  // 0x800A01C2 is the automation error for a wrong number of arguments; the script itself parses.
  const auto outcome = run("Add 1");
  EXPECT_EQ(results(outcome), std::vector<std::string>{"1 Add 0x800A01C2"});
}

TEST_F(Runner, DirectivesGoToTheDrawingInOrderWithStockFilesNextToTheScript) {
  const auto outcome = run("@stock box 1, 2, 3, 4, 5, 6\nAdd 1, 1\n@stock cylinder -5, 5, 2\n"
                           "@stock step \"stock/part.step\"\n@stock step \"/abs/part.step\"\n@group R\n@group R, PART");
  EXPECT_TRUE(outcome.ok());
  // The relative step file is joined to the script's folder, jobs, while the absolute path stays
  // as written.
  EXPECT_EQ(drawing_.done, (std::vector<std::string>{"box 1.000000 6.000000", "cylinder -5.000000 5.000000 2.000000",
                                                     "step jobs/stock/part.step", "step /abs/part.step", "group R ",
                                                     "group R PART"}));
  EXPECT_EQ(outcome.calls, 1);
}

TEST_F(Runner, AFailingDirectiveStopsTheRunUnlessKeepGoing) {
  drawing_.failOn = "box";
  const auto stopped = run("@stock box 0, 0, 0, 1, 1, 1\nAdd 1, 1");
  EXPECT_TRUE(stopped.stopped);
  EXPECT_EQ(stopped.failedDirectives, 1);
  EXPECT_EQ(stopped.calls, 0);
  // Checked before the second run, which adds its own message to the same list.
  EXPECT_EQ(failures_, std::vector<std::string>{"jobs/t.zelmo:1: @stock box failed: Invalid input"});

  const auto going = run("@stock box 0, 0, 0, 1, 1, 1\nAdd 1, 1", /*keepGoing=*/true);
  EXPECT_FALSE(going.ok());
  // The call is known by its source line, 2, though it is the first call made.
  EXPECT_EQ(results(going), std::vector<std::string>{"2 Add 2"});
}

}  // namespace
