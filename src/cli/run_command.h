#pragma once

#include "cli/options.h"
#include "cli/run_hooks.h"

namespace cli {

// `zelmo run SCRIPT ...`: the whole script checked, then run against the component and the embedded
// CAD, the outputs and the report written. Returns the exit code (exit_codes.h): 2 for a script
// that cannot be read or has a syntax error (said on standard error as SCRIPT:LINE:COLUMN:
// message), 1 a call or directive failed or the component could not be loaded, 3 an output could
// not be written, kExitInterrupted stopped by an interrupt under interrupt::Response::Stop or by the
// hooks. `hooks` are those of a host that runs the command inside itself (run_hooks.h).
int runCommand(const Options& options, const RunHooks& hooks = {});

}  // namespace cli
