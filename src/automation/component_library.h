#pragma once

// Loads an in-process server the way an automation host does: by file, at run time, through its four
// entry points, then makes instances of its class by programmatic identifier through the registry.

#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "automation/class_factory.h"
#include "automation/object.h"

namespace automation {

// The library could not be loaded, registered or its class created; what() says which step failed.
class LoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A loaded library's entry points. The library stays loaded until the process ends: objects it made
// may outlive any point where unloading would be safe.
struct ComponentLibrary {
  std::filesystem::path file;
  DllGetClassObjectFn getClassObject = nullptr;
  DllCanUnloadNowFn canUnloadNow = nullptr;
  DllRegisterServerFn registerServer = nullptr;
  DllUnregisterServerFn unregisterServer = nullptr;
};

// Loads `file`, looks up the four entry points and calls DllRegisterServer, then checks that a class
// is registered under `progId` and that DllGetClassObject hands out its class factory. Loading the
// same file again registers it again. Raises LoadError.
ComponentLibrary loadComponentLibrary(const std::filesystem::path& file, std::string_view progId);

// A new instance of the class registered under `progId`, made through the registry. Raises LoadError.
ObjectPtr createComponent(std::string_view progId);

}  // namespace automation
