/*
 * Feeds the events of a run to the recorder and turns its result into the page. Steps that measure
 * or mesh the drawing go through record(), which keeps the message of the first failure and skips
 * the steps after it; notes, warnings and messages go straight to the recorder. The order is
 * start(), the events, endRun(), setDesign() if there is a design, then write(), which raises the
 * kept failure.
 */
#include "cli/viewer/html_output.h"

#include <utility>

#include "automation/error.h"
#include "embedded_cad/host.h"
#include "cli/output.h"
#include "cli/runner.h"

namespace cli::viewer {

namespace host = embedded_cad::host;

namespace {

// Looked up afresh on each use, since the script may start the application itself midway; null
// while there is none.
std::shared_ptr<embedded_cad::Document> activeDrawing() {
  const auto application = host::runningApplication();
  return application ? host::activeDocument(*application) : nullptr;
}

}  // namespace

HtmlOutput::HtmlOutput(HtmlRequest request)
    : request_(std::move(request)),
      recorder_(&activeDrawing, RecorderSettings{.frames = request_.frames, .keepToTime = request_.timeBudget}) {}

void HtmlOutput::start(const std::string& sourceName) {
  // The page names the source by its file name ("<stdin>" as it is).
  const std::string shown = std::filesystem::path(sourceName).filename().string();
  // A name with no last part, such as one ending in a slash, is shown whole.
  recorder_.setSource(shown.empty() ? sourceName : shown, shown.empty() ? sourceName : shown);
  watchApplication();
}

// The observer holds `this`, so it has to go before the recorder does; the weak pointer gives null
// if the application went first.
HtmlOutput::~HtmlOutput() {
  if (const auto application = watched_.lock()) host::setUpdateObserver(*application, {});
}

void HtmlOutput::setSourceLines(std::function<std::string(int)> lineText) {
  recorder_.setSourceLines(std::move(lineText));
}

void HtmlOutput::watchApplication() {
  // An application started by the script (StartAcad) is watched from its first call on: the tool
  // is made after it.
  const auto application = host::runningApplication();
  if (!application || application == watched_.lock()) return;
  // One application is observed at a time, so the old one loses its observer first.
  if (const auto old = watched_.lock()) host::setUpdateObserver(*old, {});
  host::setUpdateObserver(*application, [this](embedded_cad::Document&, const std::string& handle) {
    recorder_.noteUpdate(handle);
  });
  watched_ = application;
}

void HtmlOutput::record(const std::function<void()>& step) {
  if (!failure_.empty()) return;
  try {
    step();
    watchApplication();
  } catch (const automation::Error& error) {
    failure_ = error.info().description;
  } catch (const std::exception& error) {
    failure_ = error.what();
  }
}

void HtmlOutput::beforeStatement(std::string text) { recorder_.noteStatement(std::move(text)); }

void HtmlOutput::afterCall(const CallRecord& call) {
  record([&] { recorder_.afterCall(call); });
}

void HtmlOutput::afterDirective(const Statement& statement, const std::string* error) {
  record([&] {
    // Cuts lower the volume without changing the stock, so their loss counts as removed; other
    // directives count as stock.
    const bool cut = statement.kind == StatementKind::CutLine || statement.kind == StatementKind::CutArc ||
                     statement.kind == StatementKind::CutTurn;
    if (error)
      recorder_.afterFailedDirective(statement.at.line, directiveName(statement.kind), *error);
    else if (cut)
      recorder_.afterCut();
    else
      recorder_.afterDirective();
  });
}

void HtmlOutput::afterFailedStep(int line, const std::string& what, const std::string& error) {
  record([&] { recorder_.afterFailedDirective(line, what, error); });
}

void HtmlOutput::addWarning(Warning warning) { recorder_.addWarning(std::move(warning)); }

void HtmlOutput::addMessage(std::string text) { recorder_.addMessage(std::move(text)); }

void HtmlOutput::setSection(std::optional<embedded_cad::host::SectionPlane> plane) {
  recorder_.setSection(plane);
}

void HtmlOutput::endRun() {
  if (ended_) return;
  // Set before finish(), so a finish that fails is not tried again by write().
  ended_ = true;
  record([&] { recorder_.finish(); });
}

void HtmlOutput::setDesign(DeviationView design) {
  record([&] { recorder_.setDesign(std::move(design)); });
}

void HtmlOutput::write() {
  endRun();
  if (!failure_.empty()) {
    throw OutputError("cannot write " + request_.file.string() +
                      ": recording the run for the viewer failed: " + failure_);
  }
  writeAtomically(request_.file, [&](const std::filesystem::path& temporary) {
    writePage(temporary, recorder_.run());
  });
}

}  // namespace cli::viewer
