#include "gcode/rotary_steps.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "gcode/move_planning.h"

namespace gcode {

std::vector<RotaryStep> rotarySteps(const Move& move, double maxStepDegrees, double tolerance) {
  if (!(std::isfinite(maxStepDegrees) && maxStepDegrees > 0))
    throw std::invalid_argument("the rotary step must be more than 0");
  const double turn = move.aTo - move.aFrom;
  const int count = pieceCount(std::abs(turn), maxStepDegrees,
                               "rotary steps (a smaller turn or a larger --rotary-step)");
  std::vector<Vec3> ends;
  if (move.kind == MoveKind::Arc) {
    ends = arcChords(move.from, move.to, move.arc, tolerance, count);
  } else {
    for (int i = 1; i < count; ++i)
      ends.push_back(move.from + (static_cast<double>(i) / count) * (move.to - move.from));
    ends.push_back(move.to);
  }
  std::vector<RotaryStep> steps;
  steps.reserve(ends.size());
  Vec3 from = move.from;
  for (const Vec3& to : ends) {
    steps.push_back({turn / static_cast<double>(ends.size()), from, to});
    from = to;
  }
  return steps;
}

double rotaryStepDeviation(double stepDegrees, double radius) {
  return 2 * radius * std::sin(std::abs(stepDegrees) * std::numbers::pi / 360);
}

double reachFromAAxis(const Vec3& tip, double radius, double length) {
  // The tool's points lie within `radius` of its axis across it and from the tip up by `length`:
  // the farthest from the X axis is on its rim, on the side away from the axis, at the tip or at
  // the top, whichever lies farther from Z 0.
  const double across = std::abs(tip.y) + radius;
  const double up = std::max(std::abs(tip.z), std::abs(tip.z + length));
  return std::hypot(across, up);
}

}  // namespace gcode
