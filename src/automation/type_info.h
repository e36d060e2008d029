#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace automation {

using DispId = int32_t;

// The member id automation uses for a collection's enumerator.
inline constexpr DispId kEnumeratorId = -4;

// How a member is invoked. Values combine as bit flags: a caller that does not know whether a
// name is a method or a property asks for Method | PropertyGet, as automation hosts do.
enum class InvokeKind : uint8_t { Method = 1, PropertyGet = 2, PropertyPut = 4 };
constexpr InvokeKind operator|(InvokeKind a, InvokeKind b) {
  return static_cast<InvokeKind>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}
constexpr bool overlaps(InvokeKind a, InvokeKind b) {
  return (static_cast<uint8_t>(a) & static_cast<uint8_t>(b)) != 0;
}

struct ParamInfo {
  std::string name;
  std::string type;  // "Double", "Integer", "Variant", "String", "Boolean", an object type name
  std::string help{};  // one line: what it means, its units, what it takes; "" when none is given
};

struct MemberInfo {
  DispId id = 0;
  std::string name;
  InvokeKind kind = InvokeKind::Method;
  std::vector<ParamInfo> params;
  std::string resultType;  // "" for none
  std::string help{};      // one line saying what the member does, as a type library's help string
  std::string example{};   // a call-script snippet that uses the member, lines separated by '\n'
};

// What an interface offers, in the order of its table.
struct TypeInfo {
  std::string name;
  std::vector<MemberInfo> members;

  // The id of a member by name, case-insensitive.
  std::optional<DispId> idOf(std::string_view memberName) const;
  // The entry of a member of this id and kind, or nullptr.
  const MemberInfo* find(DispId id, InvokeKind kind) const;
  // Every entry of a member by name, case-insensitive (a property has one for get and one for
  // put), in table order.
  std::vector<const MemberInfo*> entriesOf(std::string_view memberName) const;
};

bool equalsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace automation
