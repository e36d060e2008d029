#pragma once

// What the automation layer asks of the platform it runs on: the objects it cannot find in its own
// tables and the message box. One back end per platform implements these three functions; the rest
// of the layer, and everything above it, is the same everywhere.

#include <string>
#include <string_view>

#include "automation/object.h"

namespace automation::platform {

// A new instance of a class the process registry does not hold; raises CannotCreateObject.
ObjectPtr createObject(std::string_view progId);
// The running instance of a class the running-object table does not hold; raises
// OperationUnavailable.
ObjectPtr activeObject(std::string_view progId);
// Shows a message box nobody has hooked.
void showMessageBox(const std::string& text, const std::string& title);

}  // namespace automation::platform
