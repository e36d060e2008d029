#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "automation/error.h"
#include "automation/type_info.h"
#include "automation/variant.h"

namespace automation {

// The result of a dispatch call: a value, or an error.
struct InvokeResult {
  Variant value;
  std::optional<ErrorInfo> error;

  bool ok() const { return !error; }
  static InvokeResult success(Variant value) { return {std::move(value), std::nullopt}; }
  static InvokeResult failure(ErrorInfo error) { return {Variant(), std::move(error)}; }
};

// A late-bound automation object: members found by name, invoked by id with variant arguments.
class Object : public std::enable_shared_from_this<Object> {
 public:
  virtual ~Object() = default;

  // Member names, parameters and types, in interface order.
  virtual const TypeInfo& typeInfo() const = 0;

  // The id of a member by name (case-insensitive), or nothing when there is no such member.
  virtual std::optional<DispId> idOf(std::string_view name) const { return typeInfo().idOf(name); }

  // Calls a member. Arguments are passed by value, in order; a property put takes the new value as
  // its last argument. Never throws: every failure is returned as the error of the result
  // (NoSuchMember for an unknown id or kind, WrongArgumentCount, conversion errors, the member's
  // own errors). kEnumeratorId with Method returns the members of a collection as an Array.
  virtual InvokeResult invoke(DispId id, InvokeKind kind, std::vector<Variant> args) noexcept = 0;

  // The object a wrapper stands for (itself for ordinary objects). Servers use it to recognise
  // their own objects when a client passes them back.
  virtual Object& identity() { return *this; }
};

// Client-side calls by name. Each raises automation::Error: ObjectNotSet when `target` holds
// Empty or Nothing, TypeMismatch when it holds no object, NoSuchMember for an unknown name, and
// whatever error the member returns.
Variant invoke(const Variant& target, std::string_view name, InvokeKind kind,
               std::vector<Variant> args);
// A method call.
Variant call(const Variant& target, std::string_view name, std::vector<Variant> args = {});
// A property get (with index arguments, e.g. Item(0)).
Variant get(const Variant& target, std::string_view name, std::vector<Variant> args = {});
// A property put; index arguments come first, the value last.
void put(const Variant& target, std::string_view name, Variant value,
         std::vector<Variant> indexes = {});
// The members of a collection, in its own order.
std::vector<Variant> enumerate(const Variant& collection);

// The C++ object behind an automation object of type T, looking through wrappers; nullptr when the
// object is of another type.
template <class T>
std::shared_ptr<T> objectAs(const ObjectPtr& object) {
  if (!object) return nullptr;
  Object& real = object->identity();
  if (auto* typed = dynamic_cast<T*>(&real))
    return std::shared_ptr<T>(real.shared_from_this(), typed);
  return nullptr;
}

}  // namespace automation
