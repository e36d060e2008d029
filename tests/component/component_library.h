#pragma once

// Loads libzelmo.so the way an in-process server is loaded (dlopen, entry points by name), once per
// test program, and makes Zelmo3 instances through the class registry.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "automation/class_factory.h"
#include "automation/object.h"
#include "automation/registry.h"

namespace zelmo::testing {

struct ComponentLibrary {
  void* handle = nullptr;
  automation::DllGetClassObjectFn getClassObject = nullptr;
  automation::DllCanUnloadNowFn canUnloadNow = nullptr;
  automation::DllRegisterServerFn registerServer = nullptr;
  automation::DllUnregisterServerFn unregisterServer = nullptr;

  // The library, loaded and registered; fails the test program when it cannot be.
  static ComponentLibrary& instance() {
    static ComponentLibrary library = [] {
      ComponentLibrary l;
      l.handle = dlopen(ZELMO_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
      if (!l.handle) throw std::runtime_error(std::string("dlopen: ") + dlerror());
      l.getClassObject = reinterpret_cast<automation::DllGetClassObjectFn>(dlsym(l.handle, "DllGetClassObject"));
      l.canUnloadNow = reinterpret_cast<automation::DllCanUnloadNowFn>(dlsym(l.handle, "DllCanUnloadNow"));
      l.registerServer = reinterpret_cast<automation::DllRegisterServerFn>(dlsym(l.handle, "DllRegisterServer"));
      l.unregisterServer =
          reinterpret_cast<automation::DllUnregisterServerFn>(dlsym(l.handle, "DllUnregisterServer"));
      if (!l.getClassObject || !l.canUnloadNow || !l.registerServer || !l.unregisterServer)
        throw std::runtime_error("libzelmo.so lacks an entry point");
      if (l.registerServer() != automation::status::kOk) throw std::runtime_error("DllRegisterServer failed");
      return l;
    }();
    return library;
  }
};

// A new Zelmo3 instance, created by its programmatic identifier.
inline automation::Variant newZelmo() {
  ComponentLibrary::instance();
  return automation::Variant(automation::registry::createObject("Zelmo.Zelmo3"));
}

// The automation error `action` raised; a test failure when it raised none.
inline automation::ErrorInfo errorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const automation::Error& error) {
    return error.info();
  }
  ADD_FAILURE() << "expected an automation error";
  return {};
}

}  // namespace zelmo::testing
