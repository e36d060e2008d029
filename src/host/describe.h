#pragma once

// `zelmo describe`: the members of a class as its type information lists them.

#include <string>

#include "automation/type_info.h"

namespace cli {

// One line per member, in interface order, in the notation automation languages declare them:
//   Property Get Name() As String
//   Property Let Name(value As String)
//   Function StartAcad() As Integer
//   Sub ToolPolyCreate()
// headed by "INTERFACE (PROGID)".
std::string describeType(const automation::TypeInfo& info, const std::string& progId);

}  // namespace cli
