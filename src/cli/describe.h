#pragma once

// `zelmo describe`: the members of a class as its type information lists them.

#include <optional>
#include <string>
#include <string_view>

#include "automation/type_info.h"

namespace cli {

// One entry in the notation automation languages declare members with:
//   Property Get Name() As String
//   Property Let Name(value As String)
//   Function StartAcad() As Integer
//   Sub ToolPolyCreate()
std::string memberSignature(const automation::MemberInfo& member);

// One line per member, in interface order, headed by "INTERFACE (PROGID)".
std::string describeType(const automation::TypeInfo& info, const std::string& progId);

// One member (`name` case-insensitive): each of its entries' signature, its help line, a line for
// each parameter with its type and help, and its example, indented, when it has one. Nothing when
// there is no such member.
std::optional<std::string> describeMember(const automation::TypeInfo& info, std::string_view name);

}  // namespace cli
