// The back end of a process that is its own platform: every class and running object is in the
// layer's own tables, and a message box is a line on standard error.

#include <iostream>

#include "automation/error.h"
#include "automation/platform.h"

namespace automation::platform {

ObjectPtr createObject(std::string_view) { throw Error(ErrorCode::CannotCreateObject); }

ObjectPtr activeObject(std::string_view) { throw Error(ErrorCode::OperationUnavailable); }

void showMessageBox(const std::string& text, const std::string& title) {
  std::cerr << title << ": " << text << std::endl;
}

}  // namespace automation::platform
