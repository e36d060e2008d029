#include "cli/component_loader.h"

#include <dlfcn.h>

#include <cstdio>
#include <system_error>

#include "automation/registry.h"

namespace cli {

std::filesystem::path componentLibraryPath() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw LoadError("cannot find the zelmo executable's own folder: " + ec.message());
  return self.parent_path().parent_path() / "lib" / "libzelmo.so";
}

namespace {

template <class Fn>
Fn entryPoint(void* library, const char* name, const std::filesystem::path& file) {
  dlerror();
  void* symbol = dlsym(library, name);
  if (!symbol) throw LoadError(file.string() + " has no entry point " + name);
  return reinterpret_cast<Fn>(symbol);
}

std::string statusText(int32_t status) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
  return text;
}

}  // namespace

ComponentLibrary loadComponentLibrary(const std::filesystem::path& file) {
  // RTLD_LOCAL: the component's own symbols stay its own; it shares only the automation layer,
  // which the host has loaded already.
  void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* reason = dlerror();
    throw LoadError("cannot load the component " + file.string() + ": " + (reason ? reason : "unknown reason"));
  }
  ComponentLibrary loaded;
  loaded.file = file;
  loaded.getClassObject = entryPoint<automation::DllGetClassObjectFn>(library, "DllGetClassObject", file);
  loaded.canUnloadNow = entryPoint<automation::DllCanUnloadNowFn>(library, "DllCanUnloadNow", file);
  loaded.registerServer = entryPoint<automation::DllRegisterServerFn>(library, "DllRegisterServer", file);
  loaded.unregisterServer = entryPoint<automation::DllUnregisterServerFn>(library, "DllUnregisterServer", file);

  if (const int32_t status = loaded.registerServer(); status != automation::status::kOk)
    throw LoadError("DllRegisterServer of " + file.string() + " failed with " + statusText(status));
  const auto entry = automation::registry::findClass(kComponentProgId);
  if (!entry) throw LoadError(file.string() + " did not register " + kComponentProgId);

  void* factory = nullptr;
  const int32_t status = loaded.getClassObject(&entry->clsid, &automation::kClassFactoryIid, &factory);
  if (status != automation::status::kOk || !factory)
    throw LoadError("DllGetClassObject of " + file.string() + " gave no class factory for " + kComponentProgId +
                    " (" + statusText(status) + ")");
  return loaded;
}

automation::ObjectPtr createComponent() {
  try {
    return automation::registry::createObject(kComponentProgId);
  } catch (const automation::Error& error) {
    throw LoadError(std::string("cannot create ") + kComponentProgId + ": " + error.description());
  }
}

}  // namespace cli
