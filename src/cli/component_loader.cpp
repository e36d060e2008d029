/*
 * Finds the component's library from the running executable's place and leaves loading and
 * creation to the automation layer, both under zelmo::kProgId.
 */
#include "cli/component_loader.h"

#include <system_error>

#include "component/prog_id.h"

namespace cli {

std::filesystem::path componentLibraryPath() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw LoadError("cannot find the zelmo executable's own folder: " + ec.message());
  // Two parent steps drop the file name and its folder: /opt/z/bin/zelmo gives
  // /opt/z/lib/libzelmo.so.
  return self.parent_path().parent_path() / "lib" / "libzelmo.so";
}

ComponentLibrary loadComponentLibrary(const std::filesystem::path& file) {
  return automation::loadComponentLibrary(file, zelmo::kProgId);
}

automation::ObjectPtr createComponent() { return automation::createComponent(zelmo::kProgId); }

}  // namespace cli
