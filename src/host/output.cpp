#include "host/output.h"

#include <unistd.h>

#include <fstream>
#include <system_error>

#include "automation/error.h"

namespace cli {

namespace {

std::filesystem::path temporaryBeside(const std::filesystem::path& target) {
  // Hidden, marked with the process id so two runs into one folder do not collide.
  std::filesystem::path name = "." + target.stem().string() + "." + std::to_string(::getpid()) + ".tmp" +
                               target.extension().string();
  return target.parent_path() / name;
}

void removeQuietly(const std::filesystem::path& path) {
  std::error_code ignored;  // nothing more to do if it is already gone
  std::filesystem::remove(path, ignored);
}

}  // namespace

void writeAtomically(const std::filesystem::path& target,
                     const std::function<void(const std::filesystem::path&)>& write) {
  const std::filesystem::path temporary = temporaryBeside(target);
  try {
    write(temporary);
  } catch (const std::exception& error) {
    removeQuietly(temporary);
    throw OutputError("cannot write " + target.string() + ": " + error.what());
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(temporary, ec)) {
    removeQuietly(temporary);
    throw OutputError("cannot write " + target.string() + ": no file was written");
  }
  std::filesystem::rename(temporary, target, ec);
  if (ec) {
    removeQuietly(temporary);
    throw OutputError("cannot write " + target.string() + ": " + ec.message());
  }
}

void writeTextAtomically(const std::filesystem::path& target, std::string_view text) {
  writeAtomically(target, [&](const std::filesystem::path& temporary) {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error(std::error_code(errno, std::generic_category()).message());
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) throw std::runtime_error("write failed");
  });
}

}  // namespace cli
