/*
 * Feeds a ViewerRecorder while a script runs and writes its page at the end. After each statement
 * the recorder is told what happened, and between statements an observer on the running
 * application passes on the handles of updated entities. The first recording error is kept in
 * failure_, which turns later statements into no-ops and makes write throw. Exceptions derived
 * from std::exception therefore do not travel from afterStatement into the runner.
 */
#include "host/viewer/html_output.h"

#include <fstream>
#include <sstream>
#include <utility>

#include "automation/error.h"
#include "embedded_cad/host.h"
#include "host/output.h"
#include "host/runner.h"

namespace cli::viewer {

namespace cad = embedded_cad::host;

namespace {

// Looked up afresh at each call, so it follows a change of active document; null when no
// application runs or none is open.
std::shared_ptr<embedded_cad::Document> activeDrawing() {
  const auto application = cad::runningApplication();
  return application ? cad::activeDocument(*application) : nullptr;
}

}  // namespace

// recorder_ reads request_.frames, not the moved-from parameter, which relies on request_ being
// declared before recorder_.
HtmlOutput::HtmlOutput(HtmlRequest request, const std::string& sourceName,
                       std::string_view sourceText, int expectedCalls)
    : request_(std::move(request)),
      recorder_(&activeDrawing,
                RecorderSettings{
                    .frames = request_.frames, .expectedCalls = expectedCalls, .deflection = 0}) {
  recorder_.setSource(sourceName, sourceName, sourceText);
  watchApplication();
}

// The observer captures `this`, so it must be taken off before the object dies; if the application
// is already gone, lock() gives null and nothing is left to undo.
HtmlOutput::~HtmlOutput() {
  if (const auto application = watched_.lock()) cad::setUpdateObserver(*application, {});
}

void HtmlOutput::watchApplication() {
  // An application started by the script (StartAcad) is watched from its first call on: the tool
  // is made after it.
  const auto application = cad::runningApplication();
  if (!application || application == watched_.lock()) return;
  // Detaches the previous application first, so that only one at a time reports to the recorder.
  if (const auto old = watched_.lock()) cad::setUpdateObserver(*old, {});
  cad::setUpdateObserver(*application, [this](embedded_cad::Document&, const std::string& handle) {
    recorder_.noteUpdate(handle);
  });
  watched_ = application;
}

void HtmlOutput::afterStatement(const Statement& statement, const CallRecord* call,
                                const std::string* directiveError) {
  if (!failure_.empty()) return;
  try {
    if (call)
      recorder_.afterCall(*call);
    else if (directiveError)
      recorder_.afterFailedDirective(statement.at.line, directiveName(statement.kind),
                                     *directiveError);
    else
      recorder_.afterDirective();
    // Comes after the statement is recorded, because that statement may have started the
    // application to watch.
    watchApplication();
  } catch (const automation::Error& error) {
    failure_ = error.info().description;
  } catch (const std::exception& error) {
    failure_ = error.what();
  }
}

void HtmlOutput::addWarning(Warning warning) { recorder_.addWarning(std::move(warning)); }

void HtmlOutput::write(const std::vector<std::string>& messageBoxes) {
  // A recording that already failed is not finished; its first error is the one reported.
  if (failure_.empty()) {
    try {
      recorder_.finish();
    } catch (const automation::Error& error) {
      failure_ = error.info().description;
    } catch (const std::exception& error) {
      failure_ = error.what();
    }
  }
  if (!failure_.empty()) {
    // Thrown before writeAtomically is reached, so the target file is not touched.
    throw OutputError("cannot write " + request_.file.string() +
                      ": recording the run for the viewer failed: " + failure_);
  }
  // Messages are appended at each call, so a second write would list them twice.
  for (const std::string& text : messageBoxes) recorder_.addMessage(text);
  writeAtomically(request_.file, [&](const std::filesystem::path& temporary) {
    writePage(temporary, recorder_.run());
  });
}

std::string readSourceText(const std::filesystem::path& file) {
  // Binary mode keeps the bytes as they are, with no line-end translation.
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace cli::viewer
