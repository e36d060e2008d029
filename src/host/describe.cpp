/*
 * Renders an object's type information as a text listing: a header line, then one declaration line
 * for each member except the enumerator, worded by how that member is invoked.
 */
#include "host/describe.h"

namespace cli {

std::string describeType(const automation::TypeInfo& info, const std::string& progId) {
  std::string out = info.name + " (" + progId + ")\n";
  for (const automation::MemberInfo& member : info.members) {
    if (member.id == automation::kEnumeratorId) continue;  // enumeration is not called by name
    std::string keyword;
    switch (member.kind) {
      case automation::InvokeKind::PropertyGet: keyword = "Property Get"; break;
      case automation::InvokeKind::PropertyPut: keyword = "Property Let"; break;
      default: keyword = member.resultType.empty() ? "Sub" : "Function"; break;
    }
    out += "  " + keyword + " " + member.name + "(";
    for (size_t i = 0; i < member.params.size(); ++i) {
      if (i > 0) out += ", ";
      out += member.params[i].name + " As " + member.params[i].type;
    }
    out += ")";
    // A property put gets no type here even when its type information carries one; a Sub has none
    // to show.
    if (member.kind != automation::InvokeKind::PropertyPut && !member.resultType.empty())
      out += " As " + member.resultType;
    out += "\n";
  }
  return out;
}

}  // namespace cli
