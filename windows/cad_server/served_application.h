#pragma once

// The narrow interface between the CAD server's COM side (compiled as a Winelib program, where
// wchar_t is 16 bits wide) and the embedded CAD (compiled by plain g++ with Open CASCADE): automation
// objects only, no Open CASCADE and no Windows header on either side of it.

#include <functional>
#include <string>

#include "automation/object.h"

namespace cad_server {

// Initialises the kernel and registers the application class in the process registry. Call once,
// before anything else here.
void initialise();

// A new embedded CAD application with one empty drawing open, as the desktop application starts,
// answering its object model and what a host does without one (ids from kFirstHostMember):
//   Quit                                  calls `quit`
//   AddStockBox(x0, y0, z0, x1, y1, z1)   the block between the corners into group PART, as
//                                         `@stock box` puts it
//   AddStockCylinder(x0, x1, radius)      the bar along X into group PART, as `@stock cylinder`
//   ExportStep(path, group)               the group's solids as STEP (all visible solids for ""), to
//                                         the client's path, which `hostPath` turns into the server's
//   MakeGroup(name), AppendGroup(name, from)   an empty group; every member of `from` appended to
//                                         `name`, as `@group` makes them
//   TraceTo(path)                         records every call made into the application's object
//                                         model from now on to `path` (call_trace.h); "" stops
automation::ObjectPtr newApplication(std::function<void()> quit,
                                     std::function<std::string(const std::string&)> hostPath);

}  // namespace cad_server
