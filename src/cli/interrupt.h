#pragma once

// Signals that end a run: SIGINT (Ctrl-C), SIGTERM, SIGQUIT and SIGHUP stop it at once with exit
// 128 + the signal's number (130 for SIGINT, 143 for SIGTERM), after killing the child processes,
// removing every temporary file an output was being written to and every private folder, and
// saying where the run was. A signal never reaches the running
// call, so none can pass for a modelling failure.

#include <filesystem>
#include <string_view>

namespace cli::interrupt {

// What a signal does once the handlers are installed. Exit, the command's: everything above, then
// the process ends. Stop, for a host that lives on after the run (the Python module): the watched
// child processes are killed, the signal is kept for stopRequested(), and the run stops before its
// next step and writes nothing; the host then hands the signal on. Process-wide.
enum class Response { Exit, Stop };
void setResponse(Response response);

// Under Stop: the number of the signal that asked the run to stop, 0 while none has. Safe to call
// at any time.
int stopRequested();
// Forgets a signal stopRequested() holds, before the next run.
void clearStopRequest();

// Installs the handlers, replacing whatever is there. Open CASCADE's signal handling takes SIGINT
// and SIGQUIT too, so call this after the CAD kernel has installed its own (initialiseKernel()).
// SIGPIPE is ignored, so a closed pipe is a write error that the output code reports.
void install();

// Where the run is, for the message "zelmo: interrupted by SIGINT TEXT": "at x.zelmo:12 (MakeToolMill)",
// "while writing out/a.png". Long texts are cut. Safe to call at any time; the handler reads it.
void setStage(std::string_view text);

// A child's process group the handler kills (SIGKILL) before the process ends, registered for as
// long as the object lives; at most kSlots at once, beyond that the group is not watched.
class WatchedProcessGroup {
 public:
  explicit WatchedProcessGroup(int group);
  ~WatchedProcessGroup();
  WatchedProcessGroup(const WatchedProcessGroup&) = delete;
  WatchedProcessGroup& operator=(const WatchedProcessGroup&) = delete;

  static constexpr int kSlots = 8;

 private:
  int slot_ = -1;
};

// A private folder of plain files the handler removes with its files, after killing the watched
// groups (whose processes may be writing there); at most kSlots at once.
class WatchedFolder {
 public:
  explicit WatchedFolder(const std::filesystem::path& path);
  ~WatchedFolder();
  WatchedFolder(const WatchedFolder&) = delete;
  WatchedFolder& operator=(const WatchedFolder&) = delete;

  static constexpr int kSlots = 8;

 private:
  int slot_ = -1;
};

// A temporary file the handler removes, registered for as long as the object lives. At most a few
// exist at once (one per output being written); beyond kSlots the file is simply not watched.
class WatchedTemporary {
 public:
  explicit WatchedTemporary(const std::filesystem::path& path);
  ~WatchedTemporary();
  WatchedTemporary(const WatchedTemporary&) = delete;
  WatchedTemporary& operator=(const WatchedTemporary&) = delete;

  static constexpr int kSlots = 8;

 private:
  int slot_ = -1;
};

}  // namespace cli::interrupt
