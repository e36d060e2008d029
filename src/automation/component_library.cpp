/*
 * Brings a server library into the process and proves it usable before returning it. The entry
 * points are resolved first, then the library registers itself, and the registry entry found
 * afterwards supplies the class id for requesting the factory. A step that fails throws LoadError,
 * and the library handle is not closed even then.
 */
#include "automation/component_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "automation/error.h"
#include "automation/registry.h"

namespace automation {

namespace {

template <class Fn>
Fn entryPoint(void* library, const char* name, const std::filesystem::path& file) {
  dlerror();
  void* symbol = dlsym(library, name);
  if (!symbol) throw LoadError(file.string() + " has no entry point " + name);
  return reinterpret_cast<Fn>(symbol);
}

std::string statusText(int32_t status) {
  // Room for "0x", eight digits and the terminator. The cast makes a negative status print as its
  // bit pattern, so kClassNotAvailable reads 0x80040111.
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
  return text;
}

}  // namespace

ComponentLibrary loadComponentLibrary(const std::filesystem::path& file, std::string_view progId) {
  // RTLD_LOCAL: the library's own symbols stay its own; it shares only the automation layer, which
  // the host has loaded already.
  void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    // Read once and kept, because dlerror clears the message as it returns it and a second call
    // would give null.
    const char* reason = dlerror();
    throw LoadError("cannot load the component " + file.string() + ": " + (reason ? reason : "unknown reason"));
  }
  ComponentLibrary loaded;
  loaded.file = file;
  loaded.getClassObject = entryPoint<DllGetClassObjectFn>(library, "DllGetClassObject", file);
  loaded.canUnloadNow = entryPoint<DllCanUnloadNowFn>(library, "DllCanUnloadNow", file);
  loaded.registerServer = entryPoint<DllRegisterServerFn>(library, "DllRegisterServer", file);
  loaded.unregisterServer = entryPoint<DllUnregisterServerFn>(library, "DllUnregisterServer", file);

  const std::string name(progId);
  if (const int32_t status = loaded.registerServer(); status != status::kOk)
    throw LoadError("DllRegisterServer of " + file.string() + " failed with " + statusText(status));
  const auto entry = registry::findClass(progId);
  if (!entry) throw LoadError(file.string() + " did not register " + name);

  // Requested only as a check: the pointer is dropped afterwards, since the factory belongs to the
  // library.
  void* factory = nullptr;
  const int32_t status = loaded.getClassObject(&entry->clsid, &kClassFactoryIid, &factory);
  if (status != status::kOk || !factory)
    throw LoadError("DllGetClassObject of " + file.string() + " gave no class factory for " + name + " (" +
                    statusText(status) + ")");
  return loaded;
}

// Only Error is translated to LoadError; an exception of another type passes through unchanged.
ObjectPtr createComponent(std::string_view progId) {
  try {
    return registry::createObject(progId);
  } catch (const Error& error) {
    throw LoadError("cannot create " + std::string(progId) + ": " + error.description());
  }
}

}  // namespace automation
