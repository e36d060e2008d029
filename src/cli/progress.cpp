/*
 * Keeps one status line up to date in place on a terminal. update() drops redraws that come too
 * soon, then has line() build text for the current terminal width, and drawn_ records that a line
 * is on screen, so clear() and the destructor erase only what was really drawn.
 */
#include "cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace cli {

namespace {

// Rounds to whole seconds and takes negatives as zero: 59.6 gives "1:00", 3725 gives "1:02:05".
std::string clock(double seconds) {
  const long total = std::lround(std::max(0.0, seconds));
  char text[32];
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  return text;
}

// Asked at each redraw, so a resized window is followed; 80 stands in when the size is unknown or
// reported as zero.
int terminalColumns(std::FILE* out) {
  winsize size{};
  if (::ioctl(::fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

bool isTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

ProgressBar::ProgressBar(int total, bool enabled, std::FILE* out)
    : total_(total), enabled_(enabled && total > 0), out_(out), start_(std::chrono::steady_clock::now()) {}

ProgressBar::~ProgressBar() { clear(); }

std::string ProgressBar::line(int done, int total, double elapsed, int columns) {
  const double rate = elapsed > 0 ? done / elapsed : 0.0;
  char counts[160];
  std::snprintf(counts, sizeof counts, " %d/%d calls  %.1f calls/s  elapsed %s  remaining %s", done, total,
                rate, clock(elapsed).c_str(), rate > 0 ? clock((total - done) / rate).c_str() : "?");
  const std::string text = counts;
  // The bar takes what the numbers leave of the line, between 10 and 40 characters.
  const int width = std::clamp(columns - 3 - static_cast<int>(text.size()), 0, 40);
  if (width < 10) return text.substr(0, static_cast<size_t>(std::max(columns - 1, 0)));
  // `done` has to stay within 0..total, as the dots are what `filled` leaves of the width: 25 of
  // 100 at width 40 gives 10 marks and 30 dots.
  const int filled = total > 0 ? static_cast<int>(static_cast<long>(width) * done / total) : width;
  return "[" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(width - filled), '.') +
         "]" + text;
}

void ProgressBar::update(int done) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (done < total_ && drawn_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
  lastDraw_ = now;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  // The escape sequence erases to the end of the line, so a shorter text leaves no tail of the
  // longer one before it.
  std::fprintf(out_, "\r%s\033[K", line(done, total_, elapsed, terminalColumns(out_)).c_str());
  std::fflush(out_);
  drawn_ = true;
}

void ProgressBar::clear() {
  if (!enabled_ || !drawn_) return;
  std::fputs("\r\033[K", out_);
  std::fflush(out_);
  drawn_ = false;
}

}  // namespace cli
