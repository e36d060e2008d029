#pragma once

#include <cstdint>

#include "automation/object.h"
#include "automation/registry.h"

namespace automation {

// Status codes of the library entry points of an in-process server.
namespace status {
inline constexpr int32_t kOk = 0;
inline constexpr int32_t kFalse = 1;
inline constexpr int32_t kNoInterface = static_cast<int32_t>(0x80004002);
inline constexpr int32_t kPointer = static_cast<int32_t>(0x80004003);
inline constexpr int32_t kClassNotAvailable = static_cast<int32_t>(0x80040111);
inline constexpr int32_t kRegistrationFailed = static_cast<int32_t>(0x80040201);
}  // namespace status

// The class factory an in-process server hands out from DllGetClassObject. It belongs to the
// library: the caller does not delete it.
class ClassFactory {
 public:
  virtual ~ClassFactory() = default;
  // A new instance; raises CannotCreateObject when it cannot make one.
  virtual ObjectPtr createInstance() = 0;
  // Keeps the library loaded while locked, whether or not instances are alive.
  virtual void lockServer(bool lock) = 0;
};

// The identifier callers pass as the interface of DllGetClassObject to ask for a ClassFactory.
inline const Guid kClassFactoryIid = Guid::parse("{00000001-0000-0000-C000-000000000046}");

// Marks a definition as one of the library entry points below: exported from the server library, which
// hides every other symbol. The platform's attribute lives here, so a server's own source names none.
#if defined(_WIN32)
#define AUTOMATION_ENTRY_POINT __declspec(dllexport)
#else
#define AUTOMATION_ENTRY_POINT __attribute__((visibility("default")))
#endif

// Signatures of the four entry points, as a host looks them up with dlsym.
extern "C" {
using DllGetClassObjectFn = int32_t (*)(const Guid* clsid, const Guid* iid, void** factory);
using DllCanUnloadNowFn = int32_t (*)();
using DllRegisterServerFn = int32_t (*)();
using DllUnregisterServerFn = int32_t (*)();
}

}  // namespace automation
