/*
 * Creates temporary files that have no name, and carries the closing, moving and writing of the
 * descriptors. A creation or write that fails is raised as std::system_error with errno's reason.
 */
#include "cli/temporary.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace cli {

namespace {

[[noreturn]] void raiseErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

int anonymousTemporaryFile() {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  if (ec) folder = "/tmp";
  // O_TMPFILE makes a file that never had a name; where the file system cannot, a named one is
  // unlinked at once.
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // mkostemp writes the chosen name over the six X's, so the string has to be writable and unlink
  // gets the real name.
  std::string name = (folder / "zelmo.XXXXXX").string();
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) raiseErrno("cannot make a temporary file in " + folder.string());
  ::unlink(name.c_str());
  return fd;
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  // Moving onto itself must not close the descriptor it keeps.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

void writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      // Nothing was written, so the same bytes are tried again.
      if (errno == EINTR) continue;
      raiseErrno("write failed");
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
}

}  // namespace cli
