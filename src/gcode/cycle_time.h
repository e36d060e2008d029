#pragma once

// The time a machine takes for a program: each move's length at its feed, rapids at one rate,
// dwells as programmed. The pace comes from the interpreter's own commands (SET_FEED_RATE, the
// feed mode, the spindle speed and its mode, DWELL, feed synchronised with the spindle), the moves
// from the machine state, in mm. A lower bound of what a machine takes: no acceleration, no tool
// change time, no look-ahead.
//
// The interpreter turns an inverse-time feed (G93) into the feed rate that takes the move its
// time, so that needs nothing of its own here. Feed per revolution (G95) is the feed times the
// spindle speed; under constant surface speed (G96) the speed is worked out along the move from
// its radius (machine X), up to the programmed limit. A threading move goes its pitch a turn.

#include <optional>
#include <string>
#include <vector>

#include "gcode/canon.h"
#include "gcode/machine_state.h"

namespace gcode {

struct CycleTime {
  double feed = 0, rapid = 0, dwell = 0;  // seconds
  double total() const { return feed + rapid + dwell; }
};

// The tools' share of a program's time, in the order the tools first took time.
struct ToolCycleTime {
  int tool = 0;  // 0: a table without tools
  CycleTime time;
};

class CycleClock {
 public:
  // `rapidRate`: mm/min (degrees/min for a rapid of the rotary axis alone). Raises
  // std::invalid_argument unless it is more than 0 and finite.
  explicit CycleClock(double rapidRate);

  // Takes a command that may set the pace (any other is passed over); `units` are the program's
  // at the time, which a feed rate and a surface speed are given in. A dwell counts for `tool`.
  // Raises CanonFormatError for pace arguments that do not read.
  void pace(const CanonLine& line, LengthUnits units, int tool);
  // Counts the move for `tool` (the tool in the spindle) at the present pace; returns its seconds,
  // 0 for a move without a pace (untimedMoves).
  double move(const Move& move, int tool);

  // Seconds since the program started.
  double elapsed() const { return total_.total(); }
  const CycleTime& total() const { return total_; }
  const std::vector<ToolCycleTime>& byTool() const { return byTool_; }
  // Feed moves that had no pace (a feed rate or a spindle speed of 0) and count no time.
  long long untimedMoves() const { return untimed_; }
  int firstUntimedLine() const { return firstUntimedLine_; }

 private:
  // mm/min at a point of the move `radius` from the spindle axis.
  double feedSpeed(double radius) const;
  CycleTime& of(int tool);

  double rapidRate_;
  double feedRate_ = 0;       // mm/min, or mm per revolution
  bool perRevolution_ = false;
  double spindleRpm_ = 0;
  double spindleSurface_ = 0;  // mm/min, the same speed read as a surface speed
  std::optional<double> surfaceSpeedLimit_;  // rpm: constant surface speed is on
  std::optional<double> pitch_;              // mm a revolution while synchronised
  CycleTime total_;
  std::vector<ToolCycleTime> byTool_;
  long long untimed_ = 0;
  int firstUntimedLine_ = 0;
};

// "2 h 03 min 04.5 s", "3 min 12.0 s", "45.25 s".
std::string cycleTimeText(double seconds);

}  // namespace gcode
