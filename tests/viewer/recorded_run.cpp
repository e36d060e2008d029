/*
 * Runs a call script in this process against a CAD session and returns the recorder's run with the
 * part volume measured at the end. Statements are executed one by one, so the recorder can be told
 * after each what happened.
 */
#include "recorded_run.h"

#include <stdexcept>

#include "embedded_cad/host.h"
#include "host/cad_session.h"
#include "host/component_loader.h"
#include "host/runner.h"
#include "host/script.h"

namespace viewer_test {

namespace cad = embedded_cad::host;

RecordedRun recordScript(std::string_view source, const std::filesystem::path& name,
                         cli::viewer::RecorderSettings settings, bool keepGoing) {
  const cli::Script script = cli::parseScript(source, name);
  // Each statement runs below as a script of its own, so a bound name would not reach the next
  // one.
  for (const cli::Statement& s : script.statements)
    if (!s.let.empty())
      throw std::runtime_error("recordScript cannot carry `let` names between statements");

  cli::loadComponentLibrary(cli::componentLibraryPath());
  RecordedRun recorded;
  cli::CadSession session(cli::CadSituation::Running);
  // Looked up at each use, giving null while no application runs.
  const auto drawing = [] {
    const auto application = cad::runningApplication();
    return application ? cad::activeDocument(*application) : nullptr;
  };
  // Counted over the whole script, because the runner below sees single statements.
  settings.expectedCalls = script.callCount();
  cli::viewer::ViewerRecorder recorder(drawing, settings);
  recorder.setSource(name.filename().string(), name.filename().string(), source);
  cad::setUpdateObserver(
      *cad::runningApplication(),
      [&](embedded_cad::Document&, const std::string& handle) { recorder.noteUpdate(handle); });
  {
    // Released before the session ends, as zelmo releases it: the component lets go of its CAD
    // objects first.
    const automation::Variant component(cli::createComponent());
    cli::RunSettings run;
    run.keepGoing = keepGoing;
    run.handleOf = &cli::CadSession::handleOf;
    for (const cli::Statement& statement : script.statements) {
      const cli::Script one{script.path, {statement}};
      const cli::RunOutcome outcome = cli::runScript(one, component, session, run);
      // No recorded call means the statement was a directive.
      if (outcome.calls.empty())
        recorder.afterDirective();
      else
        recorder.afterCall(outcome.calls.front());
      recorded.failedCalls += outcome.failedCalls;
      // Breaking only after recording keeps the failing call as a step.
      if (outcome.stopped && !keepGoing) break;
    }
  }
  recorder.finish();
  // The observer holds a reference to the local recorder, so it is detached before that is
  // destroyed.
  if (const auto application = cad::runningApplication()) cad::setUpdateObserver(*application, {});
  recorded.run = recorder.run();
  recorded.partVolume = cad::groupVolume(*drawing(), "PART");
  return recorded;
}

}  // namespace viewer_test
