/*
 * Carries one run from its request to an exit code. The constructor sets up the report, message
 * boxes, CAD session, component and viewer page; begin() then builds a StatementRunner whose
 * callbacks feed them. run() and the stepwise call() and directive() go through beforeStep() and
 * that same runner. The callbacks leave the stock's volume and box, the tool's handle and the
 * warnings in members, which finish() reads when it compares with the design and writes the
 * outputs. begin() must come before the first step, and end() before finish(), which takes its
 * outcome.
 */
#include "cli/session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <system_error>

#include "automation/message_box.h"
#include "automation/type_info.h"
#include "cli/component_loader.h"
#include "cli/design_check.h"
#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/messages.h"
#include "cli/output.h"
#include "cli/script_text.h"
#include "cli/viewer/html_output.h"

namespace cli {

RunRequest runRequestOf(const Options& options) {
  RunRequest request;
  request.cad = options.cad;
  request.keepGoing = options.keepGoing;
  request.quiet = options.quiet;
  // These go by position, in the order OutputRequest declares its members, so a member added there
  // in the middle must be added here too. The turning flag and the caption come last and keep
  // their defaults, as do the request's design and hooks.
  request.outputs = {options.step,   options.stepPart, options.stl,  options.png,        options.width,
                     options.height, options.report,   options.html, options.htmlFrames, options.htmlFramesGiven, options.section};
  return request;
}

RunSession::RunSession(const RunRequest& request) : request_(request) {
  terminal_ = !request.quiet && isTerminal(stderr);
  try {
    if (request.outputs.report) report_ = std::make_unique<Report>();
  } catch (const std::system_error& error) {
    throw LoadError(std::string("cannot start the report: ") + error.what());
  }
  // The handler looks at html_ when a box appears, not now: until the page is made at the end of
  // this constructor, a box reaches just the report and the terminal.
  automation::setMessageBoxHandler([this](const std::string& text, const std::string& title) {
    if (report_) report_->addMessageBox(text);
    if (html_) html_->addMessage(text);
    if (!request_.quiet) say("zelmo: message box \"" + printable(title) + "\": " + printable(text));
  });
  const std::filesystem::path& library = request.hooks.componentLibrary;
  loadComponentLibrary(library.empty() ? componentLibraryPath() : library);
  // The CAD session initialises the kernel, whose signal handling takes SIGINT and SIGQUIT; ours
  // goes in after it.
  cad_ = std::make_unique<CadSession>(request.cad);
  if (request.design) cad_->recordCuts(request.design->box);
  interrupt::install();
  component_ = automation::Variant(createComponent());
  // The page comes after the CAD session whose application it watches. A frame count of 0 or less
  // is raised to 1.
  if (request.outputs.html)
    html_ = std::make_unique<viewer::HtmlOutput>(viewer::HtmlRequest{*request.outputs.html, std::max(1, request.outputs.htmlFrames), !request.outputs.htmlFramesGiven});
}

RunSession::~RunSession() {
  // The component lets go of its CAD objects before the session that holds the application ends.
  component_ = automation::Variant();
  // The page watches the application of cad_, so it goes while cad_ still lives; cad_ itself ends
  // with the members, after this body.
  html_.reset();
  // The handler holds `this` and is registered outside the session, so it must not outlast it.
  automation::setMessageBoxHandler({});
}

void RunSession::begin(const std::string& sourceName, const std::filesystem::path& folder, int expectedCalls) {
  sourceName_ = sourceName;
  expectedCalls_ = expectedCalls;
  if (html_) html_->start(sourceName);
  progress_ = std::make_unique<ProgressBar>(expectedCalls, terminal_);
  RunSettings settings;
  settings.keepGoing = request_.keepGoing;
  // Nothing made after a stock that failed would stand for the script or program.
  settings.stockFailureStops = true;
  settings.handleOf = &CadSession::handleOf;
  // Tells the runner whether PART has any volume yet. The box is measured just for a design, and
  // stockBox_ stays empty as long as no stock is found, which is how compareWithDesign() knows
  // there is nothing to compare.
  settings.beforeCall = [this] {
    stockVolume_ = cad_->partVolume();
    if (stockVolume_ > 0 && request_.design) stockBox_ = cad_->partBox();
    return stockVolume_ > 0;
  };
  settings.onCall = [this](const CallRecord& call, int done) {
    notePerturbations(call.line, call.op);
    if (report_) report_->addCall(call);
    if (html_) html_->afterCall(call);
    const bool makesTool =
        automation::equalsIgnoreCase(call.op, "MakeToolMill") || automation::equalsIgnoreCase(call.op, "MakeToolLathe");
    // A failed call, or a result without a text "handle", leaves the earlier handle in place, so
    // toolHandle_ names the last tool that was really made.
    if (call.ok && makesTool && call.result.isObject())
      if (const Json* handle = call.result.find("handle"); handle && handle->isString()) toolHandle_ = handle->asString();
    progress_->update(done);
    // The host's refusal only sets a flag, which the runner sees through stopAsked. Nothing clears
    // it again, so writeAll() also ends with kExitInterrupted.
    if (request_.hooks.onCall && !request_.hooks.onCall(call, done, expectedCalls_)) hostStopped_ = true;
  };
  settings.stopAsked = [this] { return stopAsked(); };
  settings.onDirective = [this](const Statement& s, const std::string* error) {
    notePerturbations(s.at.line, directiveName(s.kind));
    if (html_) html_->afterDirective(s, error);
  };
  // The bar is cleared first so that the message does not land on the same terminal line.
  settings.onFailure = [this](const std::string& message) {
    progress_->clear();
    say(message);
  };
  runner_ = std::make_unique<StatementRunner>(sourceName, folder, component_, *cad_, std::move(settings));
}

bool RunSession::stopAsked() const { return hostStopped_ || interrupt::stopRequested() != 0; }

void RunSession::notePerturbations(int line, const std::string& step) {
  for (const std::string& message : CadSession::takePerturbations())
    perturbed_.push_back({line, "perturbed", step + ": " + message});
}

// Must run before the statement does: an interrupt during it is then reported with a stage such as
// "at part.txt:12 (MoveTool)", and the CAD session has the line number before a cut is made.
void RunSession::beforeStep(int line, const std::string& what, const std::function<std::string()>& text) {
  interrupt::setStage("at " + printable(sourceName_) + ":" + std::to_string(line) + " (" + what + ")");
  cad_->setCutLine(line);
  if (html_) html_->beforeStatement(text());
}

// Both lambdas refer to the local `args`, so they are good only until this method returns; the
// runner receives a copy whenever it asks for the arguments.
CallOutcome RunSession::call(int line, const std::string& op, std::vector<automation::Variant> args) {
  beforeStep(line, op, [&] { return callText(op, args); });
  return runner_->call(line, op, [&] { return args; });
}

bool RunSession::directive(const Statement& directive) {
  beforeStep(directive.at.line, directiveName(directive.kind), [&] { return directive.source; });
  return runner_->directive(directive);
}

void RunSession::fail(const std::string& message) { runner_->readFailed(message); }

// The step never ran, so no callback of the runner's settings tells the page about it in the way
// onCall and onDirective do; it is told here, before the runner records the failure.
void RunSession::stepFailed(int line, const std::string& what, const std::string& error) {
  if (html_) html_->afterFailedStep(line, what, error);
  runner_->stepFailed(line, what, error);
}

bool RunSession::stopped() const { return runner_->stopped(); }

void RunSession::setCycleTime(double seconds) { runner_->setCycleTime(seconds); }

int RunSession::nextStep() const { return html_ ? html_->nextStep() : -1; }

// The outcome is taken before the runner goes, and the runner goes before the progress bar its
// callbacks use. Afterwards the step methods have no runner to work with until begin() is called
// again.
RunOutcome RunSession::end() {
  RunOutcome outcome = runner_->outcome();
  runner_.reset();
  progress_.reset();  // the line goes with it
  return outcome;
}

RunOutcome RunSession::run(StatementSource& source, int expectedCalls) {
  begin(source.name(), source.folder(), expectedCalls);
  runStatements(source, *runner_, [&](const Statement& s) {
    beforeStep(s.at.line, callsComponent(s) ? s.op : directiveName(s.kind), [&] { return s.source; });
  });
  return end();
}

namespace {

// Writes one output by `write`; false (after saying why) when it could not be written.
bool attempt(const std::string& stage, const std::function<void()>& write) {
  if (interrupt::stopRequested()) return false;  // a run stopped now leaves out what is not written
  interrupt::setStage(stage);
  // Only an OutputError becomes a message and false; any other exception passes on to the caller
  // of finish().
  try {
    write();
    return true;
  } catch (const OutputError& error) {
    say(std::string("zelmo: ") + error.what());
    return false;
  }
}

// `write` gets its path from writeAtomically() and must write to that one, not to `target`.
bool writeFile(const std::string& what, const std::filesystem::path& target,
               const std::function<void(const std::filesystem::path&)>& write) {
  return attempt("while writing " + what + " " + printable(target.string()), [&] { writeAtomically(target, write); });
}

}  // namespace

// The solid the latest tool-making call returned, so a STEP file calls it "tool".
std::map<std::string, std::string> RunSession::solidLabels() const {
  // The tool is entered last, so its label wins if a handle has both. The deviation labels are
  // empty unless compareWithDesign() added solids.
  std::map<std::string, std::string> labels = deviationLabels_;
  if (!toolHandle_.empty()) labels[toolHandle_] = "tool";
  return labels;
}

void RunSession::warnSection(const std::string& message) {
  say("zelmo: the section: " + printable(message));
  sectionFailures_.push_back({0, "section_failed", message});
  if (html_) html_->addWarning(sectionFailures_.back());
}

// Worked out once, for the picture and the page together. A failure costs the section but not the
// output, and does not change the exit code.
std::optional<embedded_cad::host::SectionPlane> RunSession::sectionPlane() {
  const OutputRequest& out = request_.outputs;
  if (!out.png && !html_) return std::nullopt;
  interrupt::setStage("while working out the section plane");
  try {
    return cad_->sectionPlane(out.section, out.turning, toolHandle_);
  } catch (const std::exception& error) {
    warnSection(std::string("the whole part is shown: ") + error.what());
    return std::nullopt;
  }
}

bool RunSession::writeOutputs() {
  const OutputRequest& out = request_.outputs;
  // Gathered with &= so that one output that fails does not keep the later ones from being tried.
  bool ok = true;
  const std::optional<embedded_cad::host::SectionPlane> section = sectionPlane();
  const auto labels = solidLabels();
  if (out.step) ok &= writeFile("the STEP file", *out.step, [&](const auto& file) { cad_->exportStep(file, labels); });
  if (out.stepPart)
    ok &= writeFile("the STEP file of PART", *out.stepPart,
                    [&](const auto& file) { cad_->exportStepPart(file, labels); });
  if (out.stl) ok &= writeFile("the STL file", *out.stl, [&](const auto& file) { cad_->exportStl(file); });
  if (out.png)
    ok &= writeFile("the picture", *out.png, [&](const auto& file) {
      // A picture of the comparison takes precedence over both the section and the caption.
      if (comparison_) return cad_->renderDeviationPng(file, out.width, out.height, request_.design->design, *comparison_);
      // A caption says there is nothing to cut: no section either.
      if (!section || !out.caption.empty()) return cad_->renderPng(file, out.width, out.height, out.caption);
      for (const std::string& failure : cad_->renderSectionPng(file, out.width, out.height, *section, toolHandle_))
        warnSection("the picture shows it whole: " + failure);
    });
  if (html_) html_->setSection(section);
  // The page is written last, so it also holds the section warnings that drawing the picture gave
  // rise to.
  if (html_) ok &= attempt("while writing the viewer page " + printable(html_->file().string()), [&] { html_->write(); });
  return ok;
}

bool RunSession::writeReport(const RunOutcome& outcome, const DrawingSummary& drawing, const ReportExtras& extras) {
  if (!report_) return true;
  const RunFacts facts{outcome.seconds, stockVolume_, outcome.failedDirective};
  const auto write = [&](std::ostream& out) { report_->write(out, drawing, facts, extras); };
  const std::string& target = *request_.outputs.report;
  // The target can be dereferenced because report_ exists only when a report was asked for.
  if (target == "-")
    return attempt("while writing the report to standard output", [&] { writeToStandardOutput("the report", write); });
  return attempt("while writing the report " + printable(target), [&] { writeStreamAtomically(target, write); });
}

namespace {

// The pieces for the viewer page, each with the handle of its solid (`labels`: "gouge 1" by handle).
viewer::DeviationView deviationView(const embedded_cad::host::DesignComparison& comparison,
                                    const std::map<std::string, std::string>& labels) {
  viewer::DeviationView view{comparison.gouged() ? "gouge" : "ok", {}};
  const auto add = [&](const std::vector<embedded_cad::host::DeviationPiece>& pieces, const std::string& kind) {
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      // Pieces are numbered from 1 within their kind, so the second gouge looks for "gouge 2". The
      // map runs from handle to label, hence the search by value; a piece without a matching label
      // keeps an empty handle.
      const std::string label = kind + " " + std::to_string(i + 1);
      std::string handle;
      for (const auto& [h, l] : labels)
        if (l == label) handle = h;
      view.pieces.push_back({kind, static_cast<int>(i + 1), pieces[i].volume, pieces[i].depth,
                             pieces[i].withinTolerance, pieces[i].lines, handle, nullptr});
    }
  };
  add(comparison.gouges, "gouge");
  add(comparison.excesses, "excess");
  return view;
}

}  // namespace

int RunSession::compareWithDesign(ReportExtras& extras) {
  const DesignCheck& check = *request_.design;
  if (!stockBox_) {
    // No call found stock (the run failed before, or made none): nothing to compare.
    const std::string why = "no call found stock in PART to compare with the design";
    say("zelmo: " + why);
    extras.sections.emplace_back("design", Json::object().set("file", check.file.string()).set("error", why));
    // Not a failure of its own: the exit code is left to how the run went.
    return kExitDone;
  }
  // Tested before the comparison is made; kExitUsage makes writeAll() return before it writes
  // anything.
  if (const std::optional<std::string> apart = designApartFromStock(check, *stockBox_)) {
    say("zelmo: " + *apart);
    return kExitUsage;
  }
  // A warning only, and the comparison still goes ahead.
  if (const std::optional<std::string> larger = designFarLarger(check, *stockBox_)) {
    say("zelmo: " + *larger);
    if (!extras.warnings) extras.warnings.emplace();
    extras.warnings->push_back({0, "design_larger_than_stock", *larger});
  }
  interrupt::setStage("while comparing the part with the design");
  const auto start = std::chrono::steady_clock::now();
  embedded_cad::host::DesignComparison comparison;
  try {
    comparison = cad_->compareWithDesign(check.design, check.tolerances);
  } catch (const std::exception& error) {
    say("zelmo: the comparison with the design failed: " + printable(error.what()));
    extras.sections.emplace_back("design", Json::object().set("file", check.file.string()).set("error", error.what()));
    // Unlike kExitUsage, this lets writeAll() go on, so the outputs and the report, with the error
    // in its design section, are still written.
    return kExitFailed;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  extras.sections.emplace_back("design", designJson(check, comparison, seconds));
  if (!request_.quiet) say("zelmo: " + designSummary(comparison));
  // Kept before the solids are added, so the picture can show the deviations even if adding them
  // fails.
  comparison_ = comparison;
  if (request_.outputs.step || html_) {
    // The page's snapshots end with the part as the run left it; the pieces are shown over it.
    if (html_) html_->endRun();
    try {
      deviationLabels_ = cad_->addDeviationSolids(comparison);
    } catch (const std::exception& error) {
      say("zelmo: the pieces of the comparison cannot be shown: " + printable(error.what()));
      return kExitFailed;
    }
    if (html_) html_->setDesign(deviationView(comparison, deviationLabels_));
  }
  // Excess material shows in the report and the page but does not change the exit code.
  return comparison.gouged() ? kExitGouged : kExitDone;
}

int RunSession::finish(const RunOutcome& outcome, const ReportExtras& extras) {
  const int code = writeAll(outcome, extras);
  // The hook runs after everything is written and is given the code; it cannot change it.
  if (request_.hooks.afterRun) request_.hooks.afterRun(*this, code);
  return code;
}

int RunSession::writeAll(const RunOutcome& outcome, const ReportExtras& given) {
  // A script that could not be read whole ran only in part: nothing it made stands for it; nor
  // does a run stopped part-way.
  if (outcome.readError) return kExitUsage;
  if (outcome.interrupted || stopAsked()) return kExitInterrupted;
  // A copy, since the comparison adds its section and perhaps a warning to what the caller gave.
  ReportExtras extras = given;
  const int designCode = request_.design ? compareWithDesign(extras) : kExitDone;
  if (designCode == kExitUsage) return designCode;
  interrupt::setStage("while measuring the drawing");
  const DrawingSummary drawing = cad_->summary();
  // Must come before writeOutputs(), which writes the page.
  if (html_ && extras.warnings)
    for (const Warning& warning : *extras.warnings) html_->addWarning(warning);
  bool outputsOk = writeOutputs();
  // Copied after writeOutputs(), because section failures can still turn up while the picture is
  // drawn.
  ReportExtras withRescues = extras;
  for (const std::vector<Warning>* noticed : {&perturbed_, &sectionFailures_}) {
    if (noticed->empty()) continue;
    if (!withRescues.warnings) withRescues.warnings.emplace();
    withRescues.warnings->insert(withRescues.warnings->end(), noticed->begin(), noticed->end());
  }
  Json rescues = Json::object();
  for (const auto& [way, count] : CadSession::rescues()) rescues.set(way, count);
  withRescues.summary.emplace_back("rescues", std::move(rescues));
  outputsOk &= writeReport(outcome, drawing, withRescues);
  if (terminal_) {
    std::fprintf(stderr, "%d calls, %d failed%s; part volume %.2f; %.2f s%s\n", outcome.calls, outcome.failedCalls,
                 outcome.stopped ? " (stopped)" : "", drawing.partVolume, outcome.seconds, extras.summaryLine.c_str());
  }
  // The order sets which code wins: a stop, then an output that could not be written, then a
  // failed run, then the design. A run with a failed call and a gouge thus ends with kExitFailed,
  // not kExitGouged.
  if (stopAsked()) return kExitInterrupted;
  if (!outputsOk) return kExitOutputFailed;
  if (!outcome.ok()) return kExitFailed;
  return designCode;
}

}  // namespace cli
