#include "cli/interrupt.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>

namespace cli::interrupt {

namespace {

// Everything the handler reads lives in fixed storage: a handler may not allocate or lock.
constexpr size_t kStageLength = 512;
char stages[2][kStageLength];     // written alternately, so the handler never reads a half-written one
std::atomic<int> currentStage{-1};

char temporaries[WatchedTemporary::kSlots][PATH_MAX];
std::atomic<bool> temporaryInUse[WatchedTemporary::kSlots];

std::atomic<int> groups[WatchedProcessGroup::kSlots];  // 0: a free slot

char folders[WatchedFolder::kSlots][PATH_MAX];
std::atomic<bool> folderInUse[WatchedFolder::kSlots];

// Takes a free slot of `inUse` for `name` (complete before the slot is marked); -1 when none is
// free or the name is too long. The host registers from one thread.
template <int kSlots>
int watch(char (&names)[kSlots][PATH_MAX], std::atomic<bool> (&inUse)[kSlots],
          const std::string& name) {
  if (name.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    if (inUse[i].load()) continue;
    memcpy(names[i], name.c_str(), name.size() + 1);
    inUse[i].store(true);
    return i;
  }
  return -1;
}

// The folder's entries, then the folder: with the raw directory reads, which are safe in a handler
// (opendir allocates).
void removeFolder(const char* path) {
  const int dir = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    alignas(8) char buffer[4096];
    long got;
    while ((got = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer)) > 0) {
      for (long at = 0; at < got;) {
        const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
        at += entry->d_reclen;
        const char* name = entry->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
        if (::unlinkat(dir, name, 0) != 0) ::unlinkat(dir, name, AT_REMOVEDIR);
      }
    }
    ::close(dir);
  }
  ::rmdir(path);
}

std::atomic<int> response{static_cast<int>(Response::Exit)};
std::atomic<int> stopSignal{0};

bool terminalErrors = false;  // standard error is a terminal: clear the progress line first

const char* signalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGQUIT: return "SIGQUIT";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
  }
}

void writeText(const char* text) {
  size_t length = strlen(text);
  while (length > 0) {
    const ssize_t written = ::write(STDERR_FILENO, text, length);
    if (written <= 0) return;
    text += written;
    length -= static_cast<size_t>(written);
  }
}

// `reap`: wait for each, so it writes nothing more into a folder removed next; otherwise its
// reader reaps it and sees it killed.
void killWatchedGroups(bool reap) {
  for (std::atomic<int>& group : groups) {
    const int id = group.load();
    if (id <= 0) continue;
    ::kill(-id, SIGKILL);
    while (reap && ::waitpid(id, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

extern "C" void stopRun(int signal) {
  if (response.load() == static_cast<int>(Response::Stop)) {
    // The run stops at its next step; its own unwinding removes the temporaries and folders.
    int none = 0;
    stopSignal.compare_exchange_strong(none, signal);
    killWatchedGroups(false);
    return;
  }
  killWatchedGroups(true);
  for (int i = 0; i < WatchedTemporary::kSlots; ++i)
    if (temporaryInUse[i].load()) ::unlink(temporaries[i]);
  for (int i = 0; i < WatchedFolder::kSlots; ++i)
    if (folderInUse[i].load()) removeFolder(folders[i]);
  if (terminalErrors) writeText("\r\033[K");
  writeText("zelmo: interrupted by ");
  writeText(signalName(signal));
  const int stage = currentStage.load();
  if (stage >= 0) {
    writeText(" ");
    writeText(stages[stage]);
  }
  writeText("; outputs not written yet are left out\n");
  ::_exit(128 + signal);
}

}  // namespace

void setResponse(Response value) { response.store(static_cast<int>(value)); }

int stopRequested() { return stopSignal.load(); }

void clearStopRequest() { stopSignal.store(0); }

void install() {
  terminalErrors = ::isatty(STDERR_FILENO) == 1;
  struct sigaction action{};
  action.sa_handler = stopRun;
  sigfillset(&action.sa_mask);  // one stop at a time: no second signal inside the handler
  for (int signal : {SIGINT, SIGTERM, SIGQUIT, SIGHUP}) ::sigaction(signal, &action, nullptr);
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

void setStage(std::string_view text) {
  const int next = currentStage.load() == 0 ? 1 : 0;
  const size_t length = std::min(text.size(), kStageLength - 1);
  memcpy(stages[next], text.data(), length);
  stages[next][length] = '\0';
  currentStage.store(next);
}

WatchedTemporary::WatchedTemporary(const std::filesystem::path& path)
    : slot_(watch(temporaries, temporaryInUse, path.native())) {}

WatchedTemporary::~WatchedTemporary() {
  if (slot_ >= 0) temporaryInUse[slot_].store(false);
}

WatchedProcessGroup::WatchedProcessGroup(int group) {
  for (int i = 0; i < kSlots && group > 0; ++i) {
    int free = 0;
    if (groups[i].compare_exchange_strong(free, group)) {
      slot_ = i;
      return;
    }
  }
}

WatchedProcessGroup::~WatchedProcessGroup() {
  if (slot_ >= 0) groups[slot_].store(0);
}

WatchedFolder::WatchedFolder(const std::filesystem::path& path)
    : slot_(watch(folders, folderInUse, path.native())) {}

WatchedFolder::~WatchedFolder() {
  if (slot_ >= 0) folderInUse[slot_].store(false);
}

}  // namespace cli::interrupt
