#pragma once

// The --html output of a run: records the run as it goes (viewer/recorder.h) and writes the viewer
// page at the end, whole or not at all. A host makes one before the run when --html is asked for,
// hands `afterStatement` to the runner (RunSettings::onStatementDone), and calls `write` with the
// other outputs. Recording never changes the run: a failure to measure or mesh the drawing stops
// the recording, and `write` then says why and writes nothing.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/report.h"
#include "host/script.h"
#include "host/viewer/recorder.h"

namespace embedded_cad {
class Application;
}

namespace cli::viewer {

struct HtmlRequest {
  std::filesystem::path file;
  int frames = 100;  // snapshots of the workpiece over the run, about
};

class HtmlOutput {
 public:
  // `sourceName` and `sourceText`: the script or program the steps' lines refer to. `expectedCalls`
  // spreads the snapshots (0: unknown, a snapshot after every call). Raises automation::Error
  // "Invalid input" for frames < 1.
  HtmlOutput(HtmlRequest request, const std::string& sourceName, std::string_view sourceText,
             int expectedCalls);
  ~HtmlOutput();
  HtmlOutput(const HtmlOutput&) = delete;
  HtmlOutput& operator=(const HtmlOutput&) = delete;

  // After each statement, as RunSettings::onStatementDone.
  void afterStatement(const Statement& statement, const CallRecord* call,
                      const std::string* directiveError);

  void addWarning(Warning warning);

  // Writes the page (message boxes shown during the run listed in it). Raises OutputError
  // (output.h) when the recording failed or the file cannot be written; `file` is then left as it
  // was.
  void write(const std::vector<std::string>& messageBoxes);

  const std::filesystem::path& file() const { return request_.file; }

 private:
  void watchApplication();

  HtmlRequest request_;
  ViewerRecorder recorder_;
  std::weak_ptr<embedded_cad::Application> watched_;  // whose Update calls the recorder sees
  std::string failure_;                               // why recording stopped; "" while it goes on
};

// The source text of a script file for the page; "" when it cannot be read (the page then shows
// no lines, the run is not affected).
std::string readSourceText(const std::filesystem::path& file);

}  // namespace cli::viewer
