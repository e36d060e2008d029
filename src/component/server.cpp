// The four entry points of the in-process server. They register the class, its interface and type
// library, hand out the class factory and report whether the library may be unloaded; nothing of
// the component's own happens here.

#include <atomic>

#include "automation/class_factory.h"
#include "automation/registry.h"
#include "component/prog_id.h"
#include "component/zelmo3.h"

namespace zelmo {
namespace {

// Parsed once, when the library is loaded, so the entry points below work with ready values
// instead of parsing text on every call.
const automation::Guid kLibraryId = automation::Guid::parse(kLibraryIdText);
const automation::Guid kClassId = automation::Guid::parse(kClassIdText);
const automation::Guid kInterfaceId = automation::Guid::parse(kInterfaceIdText);

class Zelmo3Factory : public automation::ClassFactory {
 public:
  automation::ObjectPtr createInstance() override { return std::make_shared<Zelmo3>(); }
  // Hosts pair lock and unlock: two locks and one unlock leave the count at 1, and DllCanUnloadNow
  // still refuses.
  void lockServer(bool lock) override { locks_ += lock ? 1 : -1; }
  int locks() const { return locks_.load(); }

 private:
  std::atomic<int> locks_{0};
};

// Built on first use and shared by all callers, so the locks taken through DllGetClassObject are
// the ones DllCanUnloadNow reads; a second factory would split the count.
Zelmo3Factory& factory() {
  static Zelmo3Factory instance;
  return instance;
}

}  // namespace
}  // namespace zelmo

extern "C" {

AUTOMATION_ENTRY_POINT int32_t DllGetClassObject(const automation::Guid* clsid, const automation::Guid* iid,
                                                 void** out) {
  // Checked before the other pointers so that *out can be cleared next: the failures below then
  // hand back null, not whatever the caller had there.
  if (!out) return automation::status::kPointer;
  *out = nullptr;
  if (!clsid || !iid) return automation::status::kPointer;
  if (!(*clsid == zelmo::kClassId)) return automation::status::kClassNotAvailable;
  if (!(*iid == automation::kClassFactoryIid)) return automation::status::kNoInterface;
  *out = static_cast<automation::ClassFactory*>(&zelmo::factory());
  return automation::status::kOk;
}

AUTOMATION_ENTRY_POINT int32_t DllCanUnloadNow() {
  // Either count alone keeps the library loaded: a live object still needs its code, and a lock
  // holds it even with no object.
  const bool inUse = zelmo::Zelmo3::liveInstances() > 0 || zelmo::factory().locks() > 0;
  return inUse ? automation::status::kFalse : automation::status::kOk;
}

AUTOMATION_ENTRY_POINT int32_t DllRegisterServer() {
  // An exception must not cross a C entry point, so an automation::Error from any of the three
  // registrations becomes one status.
  try {
    automation::registry::registerTypeLibrary({zelmo::kLibraryId, "Zelmo", 1, 0, 0x409});
    automation::registry::registerInterface(zelmo::kInterfaceId, std::string(zelmo::Zelmo3::kInterfaceName));
    automation::registry::registerClass({.progId = std::string(zelmo::kProgId),
                                         .clsid = zelmo::kClassId,
                                         .factory = [] { return zelmo::factory().createInstance(); },
                                         .typeInfo = &zelmo::Zelmo3::members().typeInfo(),
                                         .iid = zelmo::kInterfaceId,
                                         .libid = zelmo::kLibraryId});
  } catch (const automation::Error&) {
    return automation::status::kRegistrationFailed;
  }
  return automation::status::kOk;
}

// Takes the entries out in the reverse order of DllRegisterServer.
AUTOMATION_ENTRY_POINT int32_t DllUnregisterServer() {
  automation::registry::unregisterClass(zelmo::kProgId);
  automation::registry::unregisterInterface(zelmo::kInterfaceId);
  automation::registry::unregisterTypeLibrary(zelmo::kLibraryId);
  return automation::status::kOk;
}

}  // extern "C"
