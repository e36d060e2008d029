#pragma once

// Running a helper program as a child process: an argument vector handed to execve (never a
// shell, so spaces and shell characters in arguments and folders are plain text), standard input
// from /dev/null, standard output read as a stream of lines while the child runs, standard error
// kept for messages, and a time limit. The child runs in a process group of its own; on a timeout,
// when the reader stops early, or when the line handler raises, the whole group is killed and the
// child reaped before runChild returns or rethrows, so no process outlives the call. Nor does it
// outlive the host: a signal that ends the host kills the group (cli/interrupt.h), and the child
// is killed when the host dies of SIGKILL (PR_SET_PDEATHSIG).

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gcode {

struct ChildCommand {
  std::filesystem::path executable;        // absolute path; PATH is not searched
  std::vector<std::string> arguments;      // argv[1], argv[2], ... (argv[0] is the executable)
  std::filesystem::path workingDirectory;  // empty: the caller's
  // Variables set (or replaced) in the child's environment; the rest is inherited.
  std::vector<std::pair<std::string, std::string>> environment;
  std::chrono::milliseconds timeLimit{0};  // wall time from the start; 0: no limit
  std::size_t stderrKeep = 64 * 1024;      // the last this many bytes of standard error are kept
  std::size_t maxLineBytes = 1 << 20;      // a longer line of standard output stops the child
};

struct ChildResult {
  enum class End {
    Exited,       // ended by itself; exitCode holds its status
    Signalled,    // ended by a signal it did not ask for (a crash); signal holds it
    TimedOut,     // killed at the time limit
    Stopped,      // killed because the line handler returned false
    LineTooLong,  // killed because a line of its output exceeded maxLineBytes
  };
  End end = End::Exited;
  int exitCode = -1;              // Exited only
  int signal = 0;                 // Signalled only
  std::string standardError;      // its last stderrKeep bytes
  bool standardErrorCut = false;  // more was written than was kept
  long long lines = 0;            // lines of standard output handed to the handler
  double seconds = 0;             // wall time
};

// The child could not be started (no such executable, no such working folder, no processes left).
class ChildStartError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Called with each line of the child's standard output, without its line feed (a carriage return
// before it is kept), in order, on the calling thread. Returns false to stop the child.
using LineHandler = std::function<bool(std::string_view line)>;

// Runs the child to its end, handing each line of its standard output to `onLine`; a last line
// without a line feed is handed over too. Raises ChildStartError when it cannot be started, and
// rethrows whatever `onLine` raises after the child is killed and reaped.
ChildResult runChild(const ChildCommand& command, const LineHandler& onLine);

}  // namespace gcode
