#include "cli/interrupt.h"

#include <limits.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace cli::interrupt {

namespace {

// Everything the handler reads lives in fixed storage: a handler may not allocate or lock.
constexpr size_t kStageLength = 512;
char stages[2][kStageLength];     // written alternately, so the handler never reads a half-written one
std::atomic<int> currentStage{-1};

char temporaries[WatchedTemporary::kSlots][PATH_MAX];
std::atomic<bool> temporaryInUse[WatchedTemporary::kSlots];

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

extern "C" void stopRun(int signal) {
  for (int i = 0; i < WatchedTemporary::kSlots; ++i)
    if (temporaryInUse[i].load()) ::unlink(temporaries[i]);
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

WatchedTemporary::WatchedTemporary(const std::filesystem::path& path) {
  const std::string& name = path.native();
  if (name.size() >= PATH_MAX) return;
  // The host writes its outputs from one thread; the name is complete before the slot is marked.
  for (int i = 0; i < kSlots; ++i) {
    if (temporaryInUse[i].load()) continue;
    memcpy(temporaries[i], name.c_str(), name.size() + 1);
    temporaryInUse[i].store(true);
    slot_ = i;
    return;
  }
}

WatchedTemporary::~WatchedTemporary() {
  if (slot_ >= 0) temporaryInUse[slot_].store(false);
}

}  // namespace cli::interrupt
