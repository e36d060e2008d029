#pragma once

// Temporary files of a run.

#include <filesystem>

namespace cli {

// A new file without a name in the temporary folder ($TMPDIR, else /tmp), open for reading and
// writing: it goes when its descriptor is closed, also when the process is killed, so it can never
// be left behind. Raises std::system_error.
int anonymousTemporaryFile();

// An open descriptor, closed with the object.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Writes all of `size` bytes at `data` to `fd`, going on after interruptions and short writes.
// Raises std::system_error.
void writeAll(int fd, const char* data, size_t size);

}  // namespace cli
