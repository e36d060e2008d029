#include "cli/output.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <system_error>

#include "cli/interrupt.h"
#include "cli/messages.h"
#include "cli/temporary.h"

namespace cli {

namespace {

std::string errnoText() { return std::error_code(errno, std::generic_category()).message(); }

[[noreturn]] void refuse(const std::filesystem::path& target, const std::string& why) {
  throw OutputError("cannot write " + target.string() + ": " + why);
}

// Where an output goes once the links on the way are followed.
struct Destination {
  std::filesystem::path file;  // the name written (the target, or the file its links lead to)
  bool direct = false;         // a device or FIFO: written into, never replaced
};

Destination destinationOf(const std::filesystem::path& target) {
  std::filesystem::path file = target;
  // Forty links, as the system allows, before a chain counts as a loop.
  for (int links = 0;; ++links) {
    struct stat info{};
    if (::lstat(file.c_str(), &info) != 0) {
      if (errno == ENOENT) return {file, false};  // a new file (a dangling link makes its target)
      refuse(target, errnoText());
    }
    if (S_ISLNK(info.st_mode)) {
      if (links == 40) refuse(target, "too many levels of symbolic links");
      std::error_code ec;
      const std::filesystem::path next = std::filesystem::read_symlink(file, ec);
      if (ec) refuse(target, ec.message());
      file = next.is_absolute() ? next : file.parent_path() / next;
      continue;
    }
    if (S_ISREG(info.st_mode)) return {file, false};
    if (S_ISDIR(info.st_mode)) refuse(target, "it is a folder");
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) || S_ISFIFO(info.st_mode)) return {file, true};
    refuse(target, "it is neither a file nor a device");
  }
}

// A new empty file, hidden, beside `beside` (or in the temporary folder), with its extension; the
// name is random and made exclusively: a predictable name in a shared folder such as /tmp lets
// anyone plant a link there and have the writer overwrite the file it points to.
class TemporaryOutput {
 public:
  TemporaryOutput(const std::filesystem::path& target, const std::filesystem::path& folder) {
    const std::string suffix = ".tmp" + target.extension().string();
    std::string name = (folder / ("." + target.stem().string() + ".XXXXXX" + suffix)).string();
    const int fd = ::mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd < 0) refuse(target, errnoText());
    path_ = name;
    watch_.emplace(path_);
    // mkostemps makes the file private; the output gets the mode any new file would get.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
  }
  ~TemporaryOutput() {
    if (!path_.empty()) ::unlink(path_.c_str());  // gone already when it was renamed
  }
  TemporaryOutput(const TemporaryOutput&) = delete;
  TemporaryOutput& operator=(const TemporaryOutput&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // After the rename: there is nothing left to remove.
  void renamed() { path_.clear(); }

 private:
  std::filesystem::path path_;
  std::optional<interrupt::WatchedTemporary> watch_;
};

// Copies the file `from` into the open descriptor `out`; `target` names the output in messages.
void copyInto(const std::filesystem::path& from, int out, const std::string& target) {
  FileDescriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) refuse(target, errnoText());
  char buffer[64 * 1024];
  while (true) {
    const ssize_t got = ::read(in.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      refuse(target, errnoText());
    }
    if (got == 0) break;
    try {
      writeAll(out, buffer, static_cast<size_t>(got));
    } catch (const std::system_error& error) {
      refuse(target, error.code().message());
    }
  }
}

void copyIntoDevice(const std::filesystem::path& from, const std::filesystem::path& device,
                    const std::filesystem::path& target) {
  // No O_CREAT: the device or FIFO is there; opening a FIFO waits for its reader, as a shell's
  // redirection does.
  FileDescriptor out(::open(device.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
  if (out.get() < 0) refuse(target, errnoText());
  copyInto(from, out.get(), target.string());
}

std::filesystem::path temporaryFolder() {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path("/tmp") : folder;
}

void writeStream(const std::filesystem::path& file, const std::function<void(std::ostream&)>& write) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error(errnoText());
  write(out);
  out.close();
  if (!out) throw std::runtime_error("write failed: " + errnoText());
}

}  // namespace

void writeAtomically(const std::filesystem::path& target,
                     const std::function<void(const std::filesystem::path&)>& write) {
  const Destination destination = destinationOf(target);
  const std::filesystem::path folder = destination.direct ? temporaryFolder() : destination.file.parent_path();
  TemporaryOutput temporary(destination.file, folder.empty() ? std::filesystem::path(".") : folder);
  try {
    write(temporary.path());
  } catch (const std::exception& error) {
    refuse(target, error.what());
  }
  // The file exists from the start, so a writer that did nothing shows as one that left it empty.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(temporary.path(), ec) || std::filesystem::file_size(temporary.path(), ec) == 0 ||
      ec)
    refuse(target, "no file was written");
  if (destination.direct) {
    copyIntoDevice(temporary.path(), destination.file, target);
    return;
  }
  if (::rename(temporary.path().c_str(), destination.file.c_str()) != 0) refuse(target, errnoText());
  temporary.renamed();
}

void writeStreamAtomically(const std::filesystem::path& target, const std::function<void(std::ostream&)>& write) {
  writeAtomically(target, [&](const std::filesystem::path& temporary) { writeStream(temporary, write); });
}

void writeTextAtomically(const std::filesystem::path& target, std::string_view text) {
  writeStreamAtomically(target, [&](std::ostream& out) { out.write(text.data(), static_cast<std::streamsize>(text.size())); });
}

void writeToStandardOutput(const std::string& what, const std::function<void(std::ostream&)>& write) {
  const std::string target = what + " to standard output";
  try {
    TemporaryOutput temporary(what, temporaryFolder());
    writeStream(temporary.path(), write);
    copyInto(temporary.path(), STDOUT_FILENO, target);
  } catch (const OutputError&) {
    throw;
  } catch (const std::exception& error) {
    refuse(target, error.what());
  }
}

namespace {

// The file a name stands for, as far as it can be told without its existing.
std::filesystem::path resolved(const std::filesystem::path& name) {
  // Absolute first: of a relative name none of whose parts exist, weakly_canonical() keeps it as
  // it is; and the part that does not exist keeps its "." and ".." without lexically_normal().
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(name, ec);
  std::filesystem::path file = std::filesystem::weakly_canonical(absolute, ec);
  if (ec) file = absolute;
  return file.lexically_normal();
}

}  // namespace

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (resolved(a) == resolved(b)) return true;
  std::error_code ec;  // two names of one existing file (a hard link)
  return std::filesystem::equivalent(a, b, ec);
}

std::optional<std::string> overlappingFiles(const Options& options, const std::vector<NamedFile>& inputs) {
  std::vector<NamedFile> outputs;
  const auto output = [&](const char* option, const auto& file) {
    if (file) outputs.emplace_back(option, *file);
  };
  output("--step", options.step);
  output("--step-part", options.stepPart);
  output("--stl", options.stl);
  output("--png", options.png);
  output("--html", options.html);
  output("--script", options.scriptOut);
  if (options.report && *options.report != "-") outputs.emplace_back("--report", *options.report);
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const auto& [option, file] = outputs[i];
    const std::string named = option + " " + printable(file.string());
    for (const auto& [what, input] : inputs)
      if (sameFile(file, input)) return named + " would overwrite " + what;
    for (std::size_t j = 0; j < i; ++j)
      if (sameFile(file, outputs[j].second)) return named + " is also given to " + outputs[j].first;
  }
  return std::nullopt;
}

}  // namespace cli
