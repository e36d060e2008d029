#pragma once

// What the Python module sets up in the interpreter's process, once: the component's library
// loaded and registered, the embedded CAD's class registered and its kernel initialised, with the
// interpreter's own handling of signals kept.

#include <csignal>
#include <filesystem>
#include <string>

#include "automation/object.h"

namespace zelmo_python {

// libzelmo.so: beside the automation library this module is linked to, in the build tree's lib/
// and in an installed PREFIX/lib alike.
std::filesystem::path componentLibraryFile();

// Loads and registers the component, registers the CAD's class and initialises the kernel, the
// first time. Raises automation::LoadError.
void prepareHost();

// A new instance of the class registered as `progId`, through the registry and its factory.
// Raises automation::Error (CannotCreateObject when nothing is registered so).
automation::ObjectPtr createObject(const std::string& progId);
// The running CAD application, or a new one (with one drawing open) when none runs.
automation::ObjectPtr cadApplication();

// The handlers of the signals a run takes over (SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGPIPE), as they
// were when made, put back when it goes.
class SavedSignals {
 public:
  SavedSignals();
  ~SavedSignals();
  SavedSignals(const SavedSignals&) = delete;
  SavedSignals& operator=(const SavedSignals&) = delete;

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGPIPE};
  struct sigaction saved_[std::size(kSignals)];
};

}  // namespace zelmo_python
