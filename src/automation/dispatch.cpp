/*
 * Calls members by name on objects held in variants. A name is resolved to an id, the object's own
 * invoke runs it, and a failure returned as data in the result is thrown here as Error. The type
 * information lookups scan the member table in order, ignoring case in names. The functions in
 * detail serve the table builder while it fills that table.
 */
#include "automation/dispatch.h"

#include <cctype>
#include <stdexcept>

namespace automation {

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The casts matter: std::tolower is undefined for negative values other than EOF, which a plain
  // char may hold.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The first match is enough for a property, whose get and put entries are added under the same id.
std::optional<DispId> TypeInfo::idOf(std::string_view memberName) const {
  for (const MemberInfo& member : members)
    if (equalsIgnoreCase(member.name, memberName)) return member.id;
  return std::nullopt;
}

// The id alone is ambiguous for a read-write property, so the kind picks between its get and put
// entries.
const MemberInfo* TypeInfo::find(DispId id, InvokeKind kind) const {
  for (const MemberInfo& member : members)
    if (member.id == id && overlaps(member.kind, kind)) return &member;
  return nullptr;
}

std::vector<const MemberInfo*> TypeInfo::entriesOf(std::string_view memberName) const {
  std::vector<const MemberInfo*> entries;
  for (const MemberInfo& member : members)
    if (equalsIgnoreCase(member.name, memberName)) entries.push_back(&member);
  return entries;
}

namespace detail {

ParamInfo paramInfo(const std::string& declared, std::string derivedType) {
  // Only the first colon splits, so "a:b:c" gives the name "a" and the type "b:c".
  const size_t colon = declared.find(':');
  if (colon == std::string::npos) return {declared, std::move(derivedType)};
  return {declared.substr(0, colon), declared.substr(colon + 1)};
}

void attachHelp(std::span<MemberInfo> entries, const std::string& memberHelp, const ParamHelp& params) {
  for (MemberInfo& entry : entries) entry.help = memberHelp;
  for (const auto& [name, help] : params) {
    // A name need match in just one entry: "value" belongs to a property's put but not its get.
    // The entries must not be empty, as the error message reads the first.
    bool found = false;
    for (MemberInfo& entry : entries)
      for (ParamInfo& param : entry.params)
        if (equalsIgnoreCase(param.name, name)) param.help = help, found = true;
    // A table is built once at start-up; a misspelt name there is a programming error, not input.
    if (!found) throw std::logic_error("help for '" + name + "', which is no parameter of " + entries.front().name);
  }
}

}  // namespace detail

Variant invoke(const Variant& target, std::string_view name, InvokeKind kind,
               std::vector<Variant> args) {
  const ObjectPtr object = target.requireObject();
  const std::optional<DispId> id = object->idOf(name);
  if (!id) throw Error(ErrorCode::NoSuchMember);
  InvokeResult result = object->invoke(*id, kind, std::move(args));
  if (result.error) throw Error(std::move(*result.error));
  return std::move(result.value);
}

Variant call(const Variant& target, std::string_view name, std::vector<Variant> args) {
  return invoke(target, name, InvokeKind::Method, std::move(args));
}

Variant get(const Variant& target, std::string_view name, std::vector<Variant> args) {
  return invoke(target, name, InvokeKind::PropertyGet, std::move(args));
}

void put(const Variant& target, std::string_view name, Variant value, std::vector<Variant> indexes) {
  // The value goes last because a setter takes its indexes first: value v with indexes {3} is
  // passed as {3, v}.
  indexes.push_back(std::move(value));
  invoke(target, name, InvokeKind::PropertyPut, std::move(indexes));
}

std::vector<Variant> enumerate(const Variant& collection) {
  const ObjectPtr object = collection.requireObject();
  // The enumerator is reached by its fixed id, without a name lookup, and its result must hold an
  // array.
  InvokeResult result = object->invoke(kEnumeratorId, InvokeKind::Method, {});
  if (result.error) throw Error(std::move(*result.error));
  return result.value.array().elements();
}

}  // namespace automation
