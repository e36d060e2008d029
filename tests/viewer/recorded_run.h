#pragma once

// Runs a call script the way `zelmo run` does (the component loaded from lib/libzelmo.so, a running
// embedded CAD with one drawing) and records it for the viewer page. Until the commands record
// runs themselves, this drives the recorder from outside the runner: one statement at a time, so
// scripts with `let` are refused.

#include <filesystem>
#include <string_view>

#include "host/viewer/recorder.h"

namespace viewer_test {

struct RecordedRun {
  cli::viewer::ViewerRun run;
  double partVolume = 0;  // the solids of "PART" at the end, as the CAD measures them
  int failedCalls = 0;
};

// `name` is the script's file name as messages and the page show it. Raises std::runtime_error
// for a script that does not parse, uses `let`, or when the component cannot be loaded.
RecordedRun recordScript(std::string_view source, const std::filesystem::path& name,
                         cli::viewer::RecorderSettings settings, bool keepGoing);

}  // namespace viewer_test
