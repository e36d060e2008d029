#pragma once

// The commands `zelmo gcode` and `zelmo run` made inside the interpreter's process: the same code
// as the command line, from the same arguments, with the module's hooks (progress, a stop asked
// for, the part read from the drawing before it goes).

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

namespace zelmo_python {

namespace py = pybind11;

// Runs the command the arguments name ("gcode PROGRAM ..." or "run SCRIPT ..."), as the command
// line parses them. `onCall(index, total, op, ms)` is called after each call (may be None);
// `part` adds the mesh and STEP bytes of group PART. Returns a dict: exit (the command's exit
// code), messages (what the command says on standard error, line by line), and with `part` for a
// run that wrote its outputs mesh ((vertices n x 3 float64, triangles m x 3 int32), no copy) and
// step (bytes). Raises zelmo.UsageError for arguments the command refuses; KeyboardInterrupt (or
// what the signal's handler raises) when a signal stopped the run; an exception of onCall, which
// stops the run too; nothing of its own else. One run at a time in a process.
py::dict runCommand(const std::vector<std::string>& arguments, py::object onCall, bool part);

// Adds UsageError and the command's help texts to `module`.
void addCommandTypes(py::module_& module);

}  // namespace zelmo_python
