#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "automation/object.h"

namespace automation {

// A 128-bit class, interface or library identifier.
struct Guid {
  std::array<uint8_t, 16> bytes{};

  // "{1EFD8E85-7F3B-48E6-9341-3C8B2F60136B}" (braces optional); malformed text: InvalidArgument.
  static Guid parse(std::string_view text);
  std::string toString() const;  // upper case, with braces
  bool operator==(const Guid&) const = default;
};

using Factory = std::function<ObjectPtr()>;

struct ClassRegistration {
  std::string progId{};  // "Zelmo.Zelmo3"
  Guid clsid{};
  Factory factory{};
  const TypeInfo* typeInfo = nullptr;  // of the default interface
  Guid iid{};                          // of the default interface
  Guid libid{};                        // of its type library
};

struct TypeLibraryRegistration {
  Guid libid;
  std::string name;
  uint16_t major = 1, minor = 0;
  uint32_t lcid = 0x409;
};

// The process registry of classes, interfaces and type libraries, and the running-object table.
// One per process (the automation layer is a shared library so that every module sees the same).
// Thread-safe.
namespace registry {

// Adds or replaces the class of that programmatic identifier.
void registerClass(ClassRegistration entry);
// Removes it; false when it was not registered.
bool unregisterClass(std::string_view progId);
std::optional<ClassRegistration> findClass(std::string_view progId);
std::optional<ClassRegistration> findClass(const Guid& clsid);

void registerInterface(const Guid& iid, std::string name);
bool unregisterInterface(const Guid& iid);
std::optional<std::string> findInterface(const Guid& iid);

void registerTypeLibrary(TypeLibraryRegistration entry);
bool unregisterTypeLibrary(const Guid& libid);
std::optional<TypeLibraryRegistration> findTypeLibrary(const Guid& libid);

// A new instance of the class registered under `progId`. Raises CannotCreateObject when no such
// class is registered or its factory gives no object; an automation::Error from the factory passes
// through unchanged.
ObjectPtr createObject(std::string_view progId);

// Registers `object` as the running instance for `progId` and returns a cookie for revoking it.
// The table holds no reference: an object that dies leaves it by itself.
uint32_t registerActiveObject(std::string_view progId, const ObjectPtr& object);
void revokeActiveObject(uint32_t cookie);
// The most recently registered running instance for `progId` that is still alive. Raises
// OperationUnavailable when there is none.
ObjectPtr getActiveObject(std::string_view progId);

}  // namespace registry
}  // namespace automation
