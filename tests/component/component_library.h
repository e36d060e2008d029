#pragma once

// Loads libzelmo.so the way an in-process server is loaded (the automation layer's loader), once per
// test program, and makes Zelmo3 instances through the class registry.

#include <gtest/gtest.h>

#include <functional>

#include "automation/component_library.h"
#include "automation/registry.h"
#include "component/prog_id.h"

namespace zelmo::testing {

// The library, loaded and registered; fails the test program when it cannot be.
inline automation::ComponentLibrary& componentLibrary() {
  static automation::ComponentLibrary library = automation::loadComponentLibrary(ZELMO_LIBRARY_PATH, kProgId);
  return library;
}

// A new Zelmo3 instance, created by its programmatic identifier.
inline automation::Variant newZelmo() {
  componentLibrary();
  return automation::Variant(automation::registry::createObject(kProgId));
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
