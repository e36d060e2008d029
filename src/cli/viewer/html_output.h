#pragma once

// The --html output of a run: records the run as it goes (viewer/recorder.h) and writes the viewer
// page at the end, whole or not at all. The run session (session.h) makes one when --html is asked
// for, so every host that runs through it has the page. Recording never changes the run: a failure
// to measure or mesh the drawing stops the recording, and `write` then says why and writes nothing.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "cli/report.h"
#include "cli/script.h"
#include "cli/viewer/recorder.h"

namespace embedded_cad {
class Application;
}

namespace cli::viewer {

struct HtmlRequest {
  std::filesystem::path file;
  int frames = 100;  // snapshots of the workpiece over the run, about
  bool timeBudget = true;  // fewer where recording would slow the run down (RecorderSettings)
};

class HtmlOutput {
 public:
  // Raises automation::Error "Invalid input" for frames < 1.
  explicit HtmlOutput(HtmlRequest request);
  ~HtmlOutput();
  HtmlOutput(const HtmlOutput&) = delete;
  HtmlOutput& operator=(const HtmlOutput&) = delete;

  // The run begins: `sourceName` is the script or program the steps' lines refer to, as messages
  // name it. The snapshots follow the calls as they come (recorder.h), whatever their number.
  void start(const std::string& sourceName);

  // The text of the source's lines by number, so each step shows its line as written (a machining
  // program's line rather than the calls made of it). Without it a step shows its statement.
  void setSourceLines(std::function<std::string(int line)> lineText);

  // Around each statement, as the runner's RunSettings::onStatement (with the statement as
  // written), onCall and onDirective.
  void beforeStatement(std::string text);
  void afterCall(const CallRecord& call);
  void afterDirective(const Statement& statement, const std::string* error);
  // A step the host made in the drawing itself (`what`) for `line` failed with `error`.
  void afterFailedStep(int line, const std::string& what, const std::string& error);

  void addWarning(Warning warning);
  // The index the next call's step will have.
  int nextStep() const { return static_cast<int>(recorder_.run().steps.size()); }
  void addMessage(std::string text);
  // The plane the page cuts the workpiece by (none: whole), as the picture does.
  void setSection(std::optional<embedded_cad::host::SectionPlane> plane);

  // The end of the run is recorded now, not at write(): what the drawing gets afterwards (the
  // pieces of the comparison with the design) is no part of the workpiece's snapshots.
  void endRun();
  // The comparison with the design (viewer/recorder.h: setDesign), after endRun().
  void setDesign(DeviationView design);

  // Writes the page. Raises OutputError (output.h) when the recording failed or the file cannot be
  // written; `file` is then left as it was.
  void write();

  const std::filesystem::path& file() const { return request_.file; }

 private:
  void watchApplication();
  void record(const std::function<void()>& step);

  HtmlRequest request_;
  ViewerRecorder recorder_;
  std::weak_ptr<embedded_cad::Application> watched_;  // whose Update calls the recorder sees
  std::string failure_;                               // why recording stopped; "" while it goes on
  bool ended_ = false;                                // the end of the run is recorded
};

}  // namespace cli::viewer
