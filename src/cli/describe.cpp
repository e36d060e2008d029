/*
 * Turns type information into the text of the describe command. Both the listing of a whole type
 * and the details of one member build their signature lines with memberSignature(), so they read
 * alike. Both also hide the enumerator entry.
 */
#include "cli/describe.h"

#include <algorithm>

namespace cli {

std::string memberSignature(const automation::MemberInfo& member) {
  std::string keyword;
  switch (member.kind) {
    case automation::InvokeKind::PropertyGet: keyword = "Property Get"; break;
    case automation::InvokeKind::PropertyPut: keyword = "Property Let"; break;
    default: keyword = member.resultType.empty() ? "Sub" : "Function"; break;
  }
  std::string out = keyword + " " + member.name + "(";
  for (size_t i = 0; i < member.params.size(); ++i) {
    if (i > 0) out += ", ";
    out += member.params[i].name + " As " + member.params[i].type;
  }
  out += ")";
  // A put shows no result type, even if its entry carries one.
  if (member.kind != automation::InvokeKind::PropertyPut && !member.resultType.empty())
    out += " As " + member.resultType;
  return out;
}

std::string describeType(const automation::TypeInfo& info, const std::string& progId) {
  std::string out = info.name + " (" + progId + ")\n";
  for (const automation::MemberInfo& member : info.members) {
    if (member.id == automation::kEnumeratorId) continue;  // enumeration is not called by name
    out += "  " + memberSignature(member) + "\n";
  }
  return out;
}

// One name can have several entries, such as a property's get and put. All their signatures are
// printed, but help and example come from the first.
std::optional<std::string> describeMember(const automation::TypeInfo& info, std::string_view name) {
  const std::vector<const automation::MemberInfo*> entries = info.entriesOf(name);
  if (entries.empty() || entries.front()->id == automation::kEnumeratorId) return std::nullopt;
  std::string out;
  for (const automation::MemberInfo* entry : entries) out += memberSignature(*entry) + "\n";
  const std::string& help = entries.front()->help;
  out += "  " + (help.empty() ? std::string("(no help given)") : help) + "\n";
  // Parameters by name: a property's put lists its value after the index parameters of its get.
  std::vector<const automation::ParamInfo*> params;
  // The first parameter of a given name wins: a get with Index and a put with Index and Value list
  // Index, then Value.
  for (const automation::MemberInfo* entry : entries)
    for (const automation::ParamInfo& param : entry->params)
      if (std::none_of(params.begin(), params.end(), [&](const auto* p) { return p->name == param.name; }))
        params.push_back(&param);
  size_t width = 0;
  // The 4 is the length of " As ", so "x As Double" counts 1 + 4 + 6 = 11. The widest entry sets
  // the column where the help begins.
  for (const automation::ParamInfo* param : params) width = std::max(width, param->name.size() + 4 + param->type.size());
  for (const automation::ParamInfo* param : params) {
    std::string head = param->name + " As " + param->type;
    head.resize(width, ' ');
    out += "  " + head + "  " + (param->help.empty() ? std::string("-") : param->help) + "\n";
  }
  const std::string& example = entries.front()->example;
  if (!example.empty()) {
    out += "  Example:\n";
    for (size_t at = 0; at < example.size();) {
      // Without a further newline, find() gives npos and min() turns it into the end of the text;
      // `at` then passes the size and the loop stops. A trailing newline adds no blank line.
      const size_t end = std::min(example.find('\n', at), example.size());
      out += "    " + example.substr(at, end - at) + "\n";
      at = end + 1;
    }
  }
  return out;
}

}  // namespace cli
