#pragma once

// The command's component: libzelmo.so, found beside the command, loaded and created through the
// automation layer's loader under the component's programmatic identifier.

#include <filesystem>

#include "automation/component_library.h"
#include "automation/object.h"

namespace cli {

using automation::ComponentLibrary;
using automation::LoadError;

// lib/libzelmo.so beside the bin/ folder of the running executable (found through /proc/self/exe,
// never through the environment). Raises LoadError when the executable's own path cannot be read.
std::filesystem::path componentLibraryPath();

// Loads `file` and registers the component's class (automation::loadComponentLibrary). Raises
// LoadError.
ComponentLibrary loadComponentLibrary(const std::filesystem::path& file);

// A new instance of the registered component, made through the registry. Raises LoadError.
automation::ObjectPtr createComponent();

}  // namespace cli
