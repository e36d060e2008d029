#pragma once

// Loads the component library the way an automation host loads an in-process server: by file, at
// run time, through its four entry points.

#include <filesystem>
#include <stdexcept>
#include <string>

#include "automation/class_factory.h"
#include "automation/object.h"

namespace cli {

// The component could not be loaded, registered or created; what() says which step failed.
class LoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The programmatic identifier of the component's class.
inline constexpr const char* kComponentProgId = "Zelmo.Zelmo3";

// The loaded library. It stays loaded until the process ends: objects it made may outlive any point
// where unloading would be safe.
struct ComponentLibrary {
  std::filesystem::path file;
  automation::DllGetClassObjectFn getClassObject = nullptr;
  automation::DllCanUnloadNowFn canUnloadNow = nullptr;
  automation::DllRegisterServerFn registerServer = nullptr;
  automation::DllUnregisterServerFn unregisterServer = nullptr;
};

// lib/libzelmo.so beside the bin/ folder of the running executable (found through /proc/self/exe,
// never through the environment). Raises LoadError when the executable's own path cannot be read.
std::filesystem::path componentLibraryPath();

// Loads `file`, looks up the four entry points and calls DllRegisterServer, then checks that
// DllGetClassObject hands out a class factory for the registered class. Raises LoadError.
ComponentLibrary loadComponentLibrary(const std::filesystem::path& file);

// A new instance of the registered component, made through the registry. Raises LoadError.
automation::ObjectPtr createComponent();

}  // namespace cli
