#pragma once

// What a host that runs a command's session inside itself (the Python module) adds to the run. Kept
// apart from session.h so the commands' headers need none of the CAD's.

#include <filesystem>
#include <functional>

#include "cli/report.h"

namespace cli {

class RunSession;

// The hooks of such a host.
struct RunHooks {
  // The component's library; empty: beside the command (componentLibraryPath()).
  std::filesystem::path componentLibrary;
  // After each call: its record, the calls made so far and the calls expected (0 when not known).
  // False stops the run before its next step, as an interrupt does: nothing is written.
  std::function<bool(const CallRecord& call, int done, int expected)> onCall;
  // Once the outputs and the report are written, with the exit code: the drawing is still there.
  std::function<void(RunSession& session, int code)> afterRun;
};

}  // namespace cli
