/*
 * Prepares the process for the component and the embedded CAD, and makes objects of both through
 * the registry. Both ways of getting an object call prepareHost first, since a class must be
 * registered before the registry can find it.
 */
#include "python/host.h"

#include <dlfcn.h>

#include <mutex>

#include "automation/component_library.h"
#include "automation/registry.h"
#include "component/prog_id.h"
#include "embedded_cad/host.h"
#include "embedded_cad/host_types.h"

namespace zelmo_python {

std::filesystem::path componentLibraryFile() {
  Dl_info info{};
  // Any function of the automation library names the file it came from.
  if (::dladdr(reinterpret_cast<void*>(&automation::registry::createObject), &info) == 0 || !info.dli_fname)
    throw automation::LoadError("cannot find the folder of the automation library");
  return std::filesystem::path(info.dli_fname).parent_path() / "libzelmo.so";
}

SavedSignals::SavedSignals() {
  // A null new action makes sigaction only report the current handler.
  for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], nullptr, &saved_[i]);
}

SavedSignals::~SavedSignals() {
  for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &saved_[i], nullptr);
}

void prepareHost() {
  static std::once_flag once;
  // If a step throws, call_once leaves the flag unset and the next caller tries again.
  std::call_once(once, [] {
    automation::loadComponentLibrary(componentLibraryFile(), zelmo::kProgId);
    // The kernel takes SIGINT and SIGQUIT as it starts; Ctrl-C stays the interpreter's.
    const SavedSignals interpreters;
    embedded_cad::host::initialiseKernel();
    embedded_cad::host::registerApplicationClass();
  });
}

automation::ObjectPtr createObject(const std::string& progId) {
  prepareHost();
  return automation::registry::createObject(progId);
}

automation::ObjectPtr cadApplication() {
  prepareHost();
  try {
    return automation::registry::getActiveObject(embedded_cad::host::kProgId);
  } catch (const automation::Error& error) {
    // Only the error for no running application leads on to making one; any other goes to the
    // caller.
    if (!error.is(automation::ErrorCode::OperationUnavailable)) throw;
  }
  return automation::registry::createObject(embedded_cad::host::kProgId);
}

}  // namespace zelmo_python
