#pragma once

// A warning of a run: something a host noticed that is no failure (a rapid move into the stock, a
// tool too short for its cut, a command with no counterpart). The report lists them and the viewer
// page marks them at their lines.

#include <string>

namespace cli {

struct Warning {
  int line = 0;       // the source line it is about
  std::string kind;   // "rapid_into_stock", "tool_shorter_than_cut", "unsupported", ...
  std::string message;
  // The recorded step (the viewer page's call) it is about, where it is one call; -1: its line's.
  int step = -1;
};

}  // namespace cli
