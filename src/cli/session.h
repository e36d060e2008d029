#pragma once

// One run of statements against the component and the embedded CAD, the same for every host: set
// the session up, run the statements, write the outputs, report. `zelmo run` feeds it a call
// script; a host that translates a machining program makes the calls of each move one at a time,
// each answered before the next (and may add to the report through ReportExtras).
//
//   RunSession session(request);                 // component, CAD, message boxes, signals
//   const RunOutcome outcome = session.run(source, expectedCalls);
//   return session.finish(outcome);              // outputs and report; the exit code
//
//   session.begin(name, folder, expectedCalls);  // or call by call
//   if (!session.call(line, "MoveTool", {x, y, z}).ok()) ...
//   return session.finish(session.end(), extras);

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "automation/variant.h"
#include "cli/cad_session.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "cli/warning.h"
#include "cli/report.h"
#include "cli/run_hooks.h"
#include "cli/runner.h"

namespace cli {

namespace viewer {
class HtmlOutput;
}

// What a run writes; each output is left out when not asked for.
struct OutputRequest {
  std::optional<std::filesystem::path> step;      // every visible solid, in its colour
  std::optional<std::filesystem::path> stepPart;  // the solids of "PART" alone
  std::optional<std::filesystem::path> stl;       // the solids of "PART"
  std::optional<std::filesystem::path> png;       // a picture of every visible solid
  int width = 1024, height = 768;                 // of the picture
  std::optional<std::string> report;              // a file, or "-" for standard output
  std::optional<std::filesystem::path> html;      // the viewer page that replays the run
  int htmlFrames = 100;                           // about this many snapshots in it
  bool htmlFramesGiven = false;                   // asked for: no time budget thins them
  SectionOption section;                          // of the picture and the viewer page
  bool turning = false;                           // a lathe run: the section through the spindle by default
  std::string caption{};                          // words in the picture's corner: what it cannot show
};

struct DesignCheck;

struct RunRequest {
  CadSituation cad = CadSituation::Running;
  // --design: PART is compared with it after the run (report "design", exit kExitGouged); the
  // caller keeps it alive through the session.
  const DesignCheck* design = nullptr;
  bool keepGoing = false;
  bool quiet = false;  // no progress bar, no summary line, no message boxes on the terminal
  OutputRequest outputs;
  RunHooks hooks;
};

// The request `zelmo run` makes of its options.
RunRequest runRequestOf(const Options& options);

class RunSession : public SteppedRun {
 public:
  // Loads the component, arranges the CAD situation, captures message boxes, and installs the
  // handling of signals (after the CAD kernel's). Raises LoadError (component_loader.h).
  explicit RunSession(const RunRequest& request);
  ~RunSession() override;
  RunSession(const RunSession&) = delete;
  RunSession& operator=(const RunSession&) = delete;

  // Runs every statement of `source` (`expectedCalls` calls, for the progress bar; 0 when not
  // known), reporting each failure on standard error.
  RunOutcome run(StatementSource& source, int expectedCalls);

  // A run made one step at a time, each recorded (report, progress bar, viewer, failures on
  // standard error) exactly as run() records a script's statements. begin() starts it: `sourceName`
  // is what messages name, relative stock files are read from `folder`.
  void begin(const std::string& sourceName, const std::filesystem::path& folder, int expectedCalls);
  // The steps (runner.h). After fail(), finish() writes nothing and exits kExitUsage; after
  // stepFailed(), as after a failed directive, it writes everything and exits kExitFailed.
  CallOutcome call(int line, const std::string& op, std::vector<automation::Variant> args) override;
  bool directive(const Statement& directive) override;
  void fail(const std::string& message) override;
  void stepFailed(int line, const std::string& what, const std::string& error) override;
  bool stopped() const override;
  void setCycleTime(double seconds) override;
  int nextStep() const override;
  // Ends the run begun; its outcome.
  RunOutcome end();

  // Writes the outputs asked for and the report, and says on a terminal how the run went. Returns
  // the exit code: a source that failed part-way, or a design apart from the stock, is kExitUsage
  // with nothing written, an interrupted run kExitInterrupted with nothing written; an output that
  // could not be written kExitOutputFailed; a failed call or directive kExitFailed; a gouge beyond
  // the tolerance kExitGouged. Then calls the hooks' afterRun.
  int finish(const RunOutcome& outcome, const ReportExtras& extras = {});

  CadSession& cad() { return *cad_; }
  // The viewer page being recorded (--html); nullptr when none is asked for. A host
  // may give it the program's lines (setSourceLines) before the run. The warnings of finish()'s
  // extras are marked in it.
  viewer::HtmlOutput* html() { return html_.get(); }
  const automation::Variant& component() const { return component_; }

 private:
  // Warns "perturbed" of each Boolean the kernel made with the tool moved by a hair during `step`.
  void notePerturbations(int line, const std::string& step);
  // Before each step: where the run is, for a message if it is interrupted, and the statement's
  // text for the viewer (`text` is asked for only when a page is recorded).
  void beforeStep(int line, const std::string& what, const std::function<std::string()>& text);
  bool writeOutputs();
  // The plane the picture and the viewer cut the part by (cad_session.h: sectionPlane); none when
  // there is none or it cannot be found (then with a warning).
  std::optional<embedded_cad::host::SectionPlane> sectionPlane();
  void warnSection(const std::string& message);
  std::map<std::string, std::string> solidLabels() const;
  // --design, after the run: the comparison into `extras` (section "design"; a warning for a
  // design far larger than the stock), the pieces into the drawing for --step.
  // kExitUsage when the design is apart from the stock, kExitFailed when the comparison fails,
  // kExitGouged for a gouge beyond the tolerance, else kExitDone.
  int compareWithDesign(ReportExtras& extras);
  bool writeReport(const RunOutcome& outcome, const DrawingSummary& drawing, const ReportExtras& extras);
  // finish() but its hooks: the outputs and the report, and the exit code.
  int writeAll(const RunOutcome& outcome, const ReportExtras& extras);
  // An interrupt under interrupt::Response::Stop, or the host's onCall said to stop.
  bool stopAsked() const;

  RunRequest request_;
  // Of the run begun.
  std::string sourceName_;
  std::unique_ptr<ProgressBar> progress_;
  std::unique_ptr<StatementRunner> runner_;
  std::unique_ptr<Report> report_;  // when a report is asked for
  std::unique_ptr<CadSession> cad_;
  std::unique_ptr<viewer::HtmlOutput> html_;  // watches the CAD session's application
  automation::Variant component_;   // released before the CAD session ends
  double stockVolume_ = 0;
  std::optional<embedded_cad::host::Box> stockBox_;  // --design: PART's box before the first cut
  std::map<std::string, std::string> deviationLabels_;  // --design: "gouge 1", ... by handle
  std::optional<embedded_cad::host::DesignComparison> comparison_;  // --design, once made
  std::string toolHandle_;          // of the solid the latest MakeToolMill or MakeToolLathe made
  std::vector<Warning> perturbed_;  // "perturbed": steps whose Boolean came through with the tool moved
  std::vector<Warning> sectionFailures_;  // "section_failed": the picture shows a solid whole
  bool terminal_ = false;           // progress and summary go to a terminal
  bool hostStopped_ = false;        // the hooks' onCall asked to stop
  int expectedCalls_ = 0;
};

}  // namespace cli
