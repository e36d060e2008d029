#include "gcode/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#include "cli/interrupt.h"

extern char** environ;

namespace gcode {
namespace {

using Clock = std::chrono::steady_clock;
constexpr long long kPollSliceMs = 100;

std::string systemError(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

// A file descriptor closed when the object goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    reset();
    fd_ = std::exchange(other.fd_, -1);
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read, write;
};

Pipe makePipe() {
  int fds[2];
  // Close-on-exec, so the child keeps only the ends that are duplicated onto its 1 and 2.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw ChildStartError(systemError("cannot make a pipe", errno));
  return {Fd(fds[0]), Fd(fds[1])};
}

// The caller's environment with the given variables replaced or added.
std::vector<std::string> childEnvironment(
    const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& [key, value] : overrides) replaced = replaced || name == key;
    if (!replaced) entries.emplace_back(text);
  }
  for (const auto& [key, value] : overrides) entries.push_back(key + "=" + value);
  return entries;
}

std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The child could not become its program: its errno to the host, and the child ends.
[[noreturn]] void failStart(int report) {
  const int error = errno;
  [[maybe_unused]] const ssize_t ignored = ::write(report, &error, sizeof error);
  ::_exit(127);
}

// In the new child, before its program runs: only calls that are safe after a fork of a threaded
// process (no allocation, no lock). On failure the errno goes to `report` and the child ends.
[[noreturn]] void becomeChild(const ChildCommand& command, pid_t parent, int outFd, int errFd,
                              int report, char* const* argv, char* const* envp) {
  // A process group of its own (so a kill reaches anything it starts), killed with the host too
  // when the host dies without a word (SIGKILL), and every signal at its default action and none
  // blocked: the host's own handling of SIGINT, SIGPIPE, ... is not inherited.
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);  // the host went before the line above
  for (int signal = 1; signal < NSIG; ++signal) ::signal(signal, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  const int in = ::open("/dev/null", O_RDONLY);
  if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(outFd, 1) < 0 || ::dup2(errFd, 2) < 0)
    failStart(report);
  // Descriptors the host opened without close-on-exec stay out of the child too; `report` is
  // close-on-exec, so it closes on success.
  if (report > 3) ::close_range(3, static_cast<unsigned>(report) - 1, 0);
  ::close_range(static_cast<unsigned>(report) + 1, ~0U, 0);
  if (!command.workingDirectory.empty() && ::chdir(command.workingDirectory.c_str()) != 0)
    failStart(report);
  ::execve(command.executable.c_str(), argv, envp);
  failStart(report);
}

pid_t spawn(const ChildCommand& command, int outFd, int errFd) {
  // Everything the child needs is made here: after the fork it may not allocate.
  std::vector<std::string> argv{command.executable.string()};
  argv.insert(argv.end(), command.arguments.begin(), command.arguments.end());
  std::vector<std::string> envp = childEnvironment(command.environment);
  std::vector<char*> argvPointers = pointersTo(argv);
  std::vector<char*> envPointers = pointersTo(envp);
  Pipe report = makePipe();

  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0)
    throw ChildStartError(systemError("cannot start " + command.executable.string(), errno));
  if (pid == 0)
    becomeChild(command, parent, outFd, errFd, report.write.get(), argvPointers.data(),
                envPointers.data());
  ::setpgid(pid, pid);  // also here, so the group exists before anyone signals it
  report.write.reset();
  int error = 0;
  ssize_t got;
  do {
    got = ::read(report.read.get(), &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof error)) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    std::string where =
        command.workingDirectory.empty() ? "" : " in " + command.workingDirectory.string();
    throw ChildStartError(
        systemError("cannot start " + command.executable.string() + where, error));
  }
  return pid;
}

// Owns the running child: unless it has been reaped, the destructor kills its process group and
// reaps it, so an exception from the line handler leaves no process behind.
class RunningChild {
 public:
  explicit RunningChild(pid_t pid) : pid_(pid), watch_(std::in_place, pid) {}
  RunningChild(const RunningChild&) = delete;
  RunningChild& operator=(const RunningChild&) = delete;
  ~RunningChild() {
    if (!status_) killAndReap();
  }

  void killAndReap() {
    ::kill(-pid_, SIGKILL);
    wait(0);
  }

  // Waits for the child's end; with `options` WNOHANG returns false while it still runs. The group
  // is killed while the ended child is still a zombie, so its process id cannot have been reused.
  bool wait(int options) {
    if (status_) return true;
    siginfo_t info{};
    int got;
    do {
      got = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT | options);
    } while (got < 0 && errno == EINTR);
    if (got == 0 && info.si_pid == 0) return false;  // WNOHANG: still running
    ::kill(-pid_, SIGKILL);  // whatever the child left running in its group goes with it
    watch_.reset();          // before the id is free to be reused
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = status;
    return true;
  }

  // True once the child has ended (not yet reaped); then kills what it left in its group, which
  // may hold its pipes open.
  bool endedLeavingGroup() {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT | WNOHANG) != 0 ||
        info.si_pid == 0)
      return false;
    ::kill(-pid_, SIGKILL);
    return true;
  }

  int status() const { return *status_; }

 private:
  pid_t pid_;
  std::optional<cli::interrupt::WatchedProcessGroup>
      watch_;  // killed by a signal that ends the host
  std::optional<int> status_;
};

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Splits a byte stream into lines for the handler; remembers a partial last line.
class LineSplitter {
 public:
  LineSplitter(const LineHandler& onLine, std::size_t maxLineBytes)
      : onLine_(onLine), max_(maxLineBytes) {}

  enum class Status { Going, Stopped, TooLong };

  Status feed(const char* data, std::size_t size) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < size; ++i) {
      if (data[i] != '\n') continue;
      std::string_view line(data + start, i - start);
      if (pending_.size() + line.size() > max_) return Status::TooLong;
      bool going;
      if (pending_.empty()) {
        going = deliver(line);
      } else {
        pending_.append(line);
        going = deliver(pending_);
        pending_.clear();
      }
      start = i + 1;
      if (!going) return Status::Stopped;
    }
    pending_.append(data + start, size - start);
    return pending_.size() > max_ ? Status::TooLong : Status::Going;
  }

  Status finish() {
    if (pending_.empty()) return Status::Going;
    const bool going = deliver(pending_);
    pending_.clear();
    return going ? Status::Going : Status::Stopped;
  }

  long long lines() const { return lines_; }

 private:
  bool deliver(std::string_view line) {
    ++lines_;
    return onLine_(line);
  }

  const LineHandler& onLine_;
  std::size_t max_;
  std::string pending_;
  long long lines_ = 0;
};

// Keeps the last `keep` bytes written to it.
class TailBuffer {
 public:
  explicit TailBuffer(std::size_t keep) : keep_(keep) {}
  void append(const char* data, std::size_t size) {
    text_.append(data, size);
    if (text_.size() > 2 * keep_ + 4096) trim();
  }
  std::string take(bool& cut) {
    trim();
    cut = cut_;
    return std::move(text_);
  }

 private:
  void trim() {
    if (text_.size() <= keep_) return;
    text_.erase(0, text_.size() - keep_);
    cut_ = true;
  }
  std::size_t keep_;
  std::string text_;
  bool cut_ = false;
};

}  // namespace

ChildResult runChild(const ChildCommand& command, const LineHandler& onLine) {
  const Clock::time_point started = Clock::now();
  const bool limited = command.timeLimit.count() > 0;
  const Clock::time_point deadline = started + command.timeLimit;

  Pipe out = makePipe();
  Pipe err = makePipe();
  RunningChild child(spawn(command, out.write.get(), err.write.get()));
  out.write.reset();
  err.write.reset();
  setNonBlocking(out.read.get());
  setNonBlocking(err.read.get());

  ChildResult result;
  LineSplitter splitter(onLine, command.maxLineBytes);
  TailBuffer errors(command.stderrKeep);
  std::optional<ChildResult::End> killedFor;
  std::array<char, 64 * 1024> buffer;

  while (!killedFor && (out.read.open() || err.read.open())) {
    // Waits in short slices, so that a child that has ended while something it started still
    // holds its pipes is noticed.
    long long waitMs = kPollSliceMs;
    if (limited) {
      const long long left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        killedFor = ChildResult::End::TimedOut;
        break;
      }
      waitMs = std::min(left, waitMs);
    }
    std::array<pollfd, 2> fds{pollfd{out.read.get(), POLLIN, 0}, pollfd{err.read.get(), POLLIN, 0}};
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(waitMs));
    if (ready < 0 && errno != EINTR) throw std::runtime_error(systemError("poll failed", errno));
    if (ready == 0) child.endedLeavingGroup();
    if (ready <= 0) continue;

    if (fds[1].revents) {
      const ssize_t n = ::read(err.read.get(), buffer.data(), buffer.size());
      if (n > 0)
        errors.append(buffer.data(), static_cast<std::size_t>(n));
      else if (n == 0 || (errno != EAGAIN && errno != EINTR))
        err.read.reset();
    }
    if (fds[0].revents) {
      const ssize_t n = ::read(out.read.get(), buffer.data(), buffer.size());
      if (n > 0) {
        const auto status = splitter.feed(buffer.data(), static_cast<std::size_t>(n));
        if (status == LineSplitter::Status::Stopped) killedFor = ChildResult::End::Stopped;
        if (status == LineSplitter::Status::TooLong) killedFor = ChildResult::End::LineTooLong;
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        out.read.reset();
        if (splitter.finish() == LineSplitter::Status::Stopped)
          killedFor = ChildResult::End::Stopped;
      }
    }
  }

  if (killedFor) {
    child.killAndReap();
    result.end = *killedFor;
  } else {
    // Both pipes are closed: the child is ending. It may still hang after closing them, so the time
    // limit keeps counting.
    while (!child.wait(WNOHANG)) {
      if (limited && Clock::now() >= deadline) {
        child.killAndReap();
        result.end = ChildResult::End::TimedOut;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (result.end != ChildResult::End::TimedOut) {
      const int status = child.status();
      if (WIFSIGNALED(status)) {
        result.end = ChildResult::End::Signalled;
        result.signal = WTERMSIG(status);
      } else {
        result.end = ChildResult::End::Exited;
        result.exitCode = WEXITSTATUS(status);
      }
    }
  }
  // A child killed while writing may have left a message in the pipe: read what is there.
  while (err.read.open()) {
    const ssize_t n = ::read(err.read.get(), buffer.data(), buffer.size());
    if (n > 0)
      errors.append(buffer.data(), static_cast<std::size_t>(n));
    else
      err.read.reset();
  }
  result.standardError = errors.take(result.standardErrorCut);
  result.lines = splitter.lines();
  result.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  return result;
}

}  // namespace gcode
