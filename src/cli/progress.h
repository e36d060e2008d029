#pragma once

// The one-line progress bar of a run, on standard error, drawn only when standard error is a
// terminal: calls done of total, calls per second, elapsed and remaining time.

#include <chrono>
#include <cstdio>
#include <string>

namespace cli {

class ProgressBar {
 public:
  // `total` calls are expected. With `enabled` false every member does nothing. Writes to `out`.
  ProgressBar(int total, bool enabled, std::FILE* out = stderr);
  ~ProgressBar();

  // `done` calls are finished; redraws the line at most about ten times a second, and always for
  // the last call.
  void update(int done);
  // Removes the line, so that a message can be written; the next update draws it again.
  void clear();

  // The text of the line for `done` of `total` after `elapsed` seconds, `columns` wide at most.
  static std::string line(int done, int total, double elapsed, int columns);

 private:
  int total_;
  bool enabled_;
  std::FILE* out_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_{};
};

// True when `stream` is a terminal.
bool isTerminal(std::FILE* stream);

}  // namespace cli
