#pragma once

#include "cli/options.h"
#include "cli/run_hooks.h"

namespace cli {

// `zelmo gcode PROGRAM ...`: the program through the interpreter, its moves cut by the component,
// the outputs and report of `zelmo run`. Returns the exit code: 0 done; 1 a call failed, the
// component could not be loaded, or the interpreter hung or died; 2 the program, tool table or
// stock cannot be used (the interpreter's rejection as PROGRAM:LINE: message); 3 an output could
// not be written; kExitInterrupted stopped by an interrupt under interrupt::Response::Stop or by
// the hooks. `hooks` are those of a host that runs the command inside itself (run_hooks.h).
int gcodeCommand(const Options& options, const RunHooks& hooks = {});

}  // namespace cli
