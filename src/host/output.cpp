#include "host/output.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <system_error>

#include "automation/error.h"

namespace cli {

namespace {

// Makes a new empty file beside `target`, hidden, with the target's extension, and returns its
// path. The name is random and made exclusively: a predictable name in a shared folder such as /tmp
// lets anyone plant a link there and have the writer overwrite the file it points to.
std::filesystem::path temporaryBeside(const std::filesystem::path& target) {
  const std::string suffix = ".tmp" + target.extension().string();
  std::string name = (target.parent_path() / ("." + target.stem().string() + ".XXXXXX" + suffix)).string();
  const int fd = ::mkstemps(name.data(), static_cast<int>(suffix.size()));
  if (fd < 0) {
    throw OutputError("cannot write " + target.string() + ": " +
                      std::error_code(errno, std::generic_category()).message());
  }
  // mkstemps makes the file private; the output gets the mode any new file would get.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  ::close(fd);
  return name;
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
  // The file exists from the start, so a writer that did nothing shows as one that left it empty.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(temporary, ec) || std::filesystem::file_size(temporary, ec) == 0 || ec) {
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
