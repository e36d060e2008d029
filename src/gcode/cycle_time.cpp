#include "gcode/cycle_time.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <stdexcept>

namespace gcode {
namespace {

constexpr double kNoLength = 1e-9;
constexpr double kMmPerInch = 25.4;
// A surface speed is in metres a minute, or feet a minute in an inch program.
constexpr double kMmPerMetre = 1000, kMmPerFoot = 304.8;
// Pieces a move is cut into where the spindle speed changes along it (constant surface speed):
// the midpoint rule on them is within 1e-4 of the exact time on a facing pass to the centre.
constexpr int kSpeedPieces = 256;

double lengthFactor(LengthUnits units) { return units == LengthUnits::Inches ? kMmPerInch : 1.0; }

// The tool tip at fraction t of the move.
Vec3 pointAlong(const Move& m, double t) {
  if (m.kind != MoveKind::Arc) return m.from + t * (m.to - m.from);
  const ArcPath& arc = m.arc;
  const Vec3 v = m.from - arc.centre;
  const double angle = t * arc.sweep;
  const double grow = arc.startRadius > kNoLength
                          ? (arc.startRadius + t * (arc.endRadius - arc.startRadius)) / arc.startRadius
                          : 1.0;
  // Rodrigues' rotation about the unit normal; v lies in the plane normal to it.
  const Vec3 turned = std::cos(angle) * v + std::sin(angle) * cross(arc.normal, v) +
                      (dot(arc.normal, v) * (1 - std::cos(angle))) * arc.normal;
  return arc.centre + grow * turned + (t * arc.rise) * arc.normal;
}

// The length of the tool tip's path, mm.
double pathLength(const Move& m) {
  if (m.kind != MoveKind::Arc) return distance(m.from, m.to);
  const double radius = (m.arc.startRadius + m.arc.endRadius) / 2;
  return std::hypot(m.arc.sweep * radius, m.arc.rise);
}

}  // namespace

CycleClock::CycleClock(double rapidRate) : rapidRate_(rapidRate) {
  if (!(rapidRate > 0) || !std::isfinite(rapidRate))
    throw std::invalid_argument("the rapid rate must be more than 0");
}

CycleTime& CycleClock::of(int tool) {
  for (ToolCycleTime& t : byTool_)
    if (t.tool == tool) return t.time;
  byTool_.push_back({tool, {}});
  return byTool_.back().time;
}

void CycleClock::pace(const CanonLine& line, LengthUnits units, int tool) {
  const auto* command = std::get_if<Ignored>(&line.command);
  if (!command) return;
  const std::string& name = command->name;
  const bool known = name == "SET_FEED_RATE" || name == "SET_FEED_MODE" || name == "DWELL" ||
                     name == "SET_SPINDLE_SPEED" || name == "SET_SPINDLE_MODE" ||
                     name == "START_SPEED_FEED_SYNC" || name == "START_SPEED_FEED_SYNCH" ||
                     name == "STOP_SPEED_FEED_SYNCH";
  if (!known) return;
  const std::vector<double> n = argumentNumbers(*command);
  const auto number = [&](std::size_t i) {
    if (i >= n.size())
      throw CanonFormatError("cannot read the interpreter's output \"" + name + "(" +
                             command->arguments + ")\": too few arguments");
    return n[i];
  };
  if (name == "SET_FEED_RATE") {
    feedRate_ = number(0) * lengthFactor(units);
  } else if (name == "SET_FEED_MODE") {
    // (spindle, mode): 0 units a minute (inverse time comes converted to it), 1 a revolution.
    perRevolution_ = number(n.size() - 1) == 1;
  } else if (name == "DWELL") {
    const double seconds = std::max(0.0, number(0));
    total_.dwell += seconds;
    of(tool).dwell += seconds;
  } else if (name == "SET_SPINDLE_SPEED") {
    // (spindle, speed): rpm, or under constant surface speed the surface speed.
    spindleRpm_ = std::abs(number(n.size() - 1));
    spindleSurface_ = spindleRpm_ * (units == LengthUnits::Inches ? kMmPerFoot : kMmPerMetre);
  } else if (name == "SET_SPINDLE_MODE") {
    // (spindle limit): a limit above 0 turns constant surface speed on, up to that many rpm.
    const double limit = number(n.size() - 1);
    surfaceSpeedLimit_ = limit > 0 ? std::optional<double>(limit) : std::nullopt;
  } else if (name == "STOP_SPEED_FEED_SYNCH") {
    pitch_.reset();
  } else {
    // (pitch, velocity mode)
    pitch_ = number(0) * lengthFactor(units);
  }
}

double CycleClock::feedSpeed(double radius) const {
  const double perTurn = pitch_ ? *pitch_ : feedRate_;
  if (!pitch_ && !perRevolution_) return feedRate_;
  double rpm = spindleRpm_;
  if (surfaceSpeedLimit_) {
    const double circumference = 2 * std::numbers::pi * std::abs(radius);
    rpm = circumference * *surfaceSpeedLimit_ > spindleSurface_ ? spindleSurface_ / circumference
                                                                : *surfaceSpeedLimit_;
  }
  return perTurn * rpm;
}

double CycleClock::move(const Move& m, int tool) {
  double length = pathLength(m);
  // A move of the rotary axis alone goes at its rate in degrees a minute.
  const bool rotaryOnly = length <= kNoLength;
  if (rotaryOnly) length = std::abs(m.aTo - m.aFrom);
  if (length <= kNoLength) return 0;
  double seconds = 0;
  if (m.kind == MoveKind::Rapid) {
    seconds = length / rapidRate_ * 60;
    total_.rapid += seconds;
    of(tool).rapid += seconds;
    return seconds;
  }
  const bool speedVaries = (pitch_ || perRevolution_) && surfaceSpeedLimit_ && !rotaryOnly;
  if (!speedVaries) {
    const double speed = feedSpeed(m.from.x);
    if (speed > 0) seconds = length / speed * 60;
  } else {
    // The midpoint rule over pieces of the path: the speed follows the radius.
    for (int i = 0; i < kSpeedPieces && seconds >= 0; ++i) {
      const double speed = feedSpeed(pointAlong(m, (i + 0.5) / kSpeedPieces).x);
      seconds = speed > 0 ? seconds + length / kSpeedPieces / speed * 60 : -1;
    }
  }
  if (!(seconds > 0) || !std::isfinite(seconds)) {
    if (untimed_++ == 0) firstUntimedLine_ = m.line;
    return 0;
  }
  total_.feed += seconds;
  of(tool).feed += seconds;
  return seconds;
}

std::string cycleTimeText(double seconds) {
  char text[64];
  const double s = std::max(0.0, seconds);
  if (s < 60) {
    std::snprintf(text, sizeof text, "%.2f s", s);
    return text;
  }
  const long long tenths = std::llround(s * 10);
  const long long minutes = tenths / 600;
  const double rest = static_cast<double>(tenths % 600) / 10;
  if (minutes < 60)
    std::snprintf(text, sizeof text, "%lld min %04.1f s", minutes, rest);
  else
    std::snprintf(text, sizeof text, "%lld h %02lld min %04.1f s", minutes / 60, minutes % 60, rest);
  return text;
}

}  // namespace gcode
