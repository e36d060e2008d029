// The members of the translator for the rotary axes: a move that turns A as the tool goes, cut in
// steps (rotary_steps.h), what the steps come to, and the B and C axes, which turn nothing here.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "gcode/rotary_steps.h"
#include "gcode/translator.h"

namespace gcode {

void Translator::warnOfOtherRotaryAxes(const Move& m) {
  const std::pair<const char*, double> turns[] = {{"B", m.bTo - m.bFrom}, {"C", m.cTo - m.cFrom}};
  for (const auto& [axis, turn] : turns) {
    if (turn == 0) continue;
    char text[200];
    std::snprintf(text, sizeof text,
                  "the %s axis turns by %.6g degrees, which the simulation does not turn: the "
                  "move's X, Y, Z and A are cut as if it stood still",
                  axis, turn);
    warn(m.line, "unsupported", text);
  }
}

std::array<double, 6> Translator::stockEnvelope() const {
  if (!rotaryGroup_) return stock_.box;
  const auto& b = stock_.box;
  // Turning about X keeps every point's X and its distance from the axis: a bar's radius, a box's
  // farthest edge.
  const double reach = stock_.kind == Stock::Kind::Cylinder
                           ? stock_.radius
                           : std::hypot(std::max(std::abs(b[1]), std::abs(b[4])),
                                        std::max(std::abs(b[2]), std::abs(b[5])));
  return {b[0], -reach, -reach, b[3], reach, reach};
}

bool Translator::rotaryFeed(const Move& m) {
  ++rotary_.moves;
  for (const RotaryStep& step : rotarySteps(m, settings_.rotaryStep, settings_.tolerance)) {
    if (!turnPart(m.line, step.turn)) return false;
    sweptTo_.reset();
    if (!stepCut(m.line, step.from, step.to)) return false;
    countStep(step.from, step.to, step.turn, m.kind == MoveKind::Arc);
  }
  sweptTo_.reset();  // the next move's turn, if any, leaves it standing in uncut material
  return moveTool(m.line, m.to);
}

void Translator::countStep(const Vec3& from, const Vec3& to, double turn, bool chord) {
  const double r = tool_->diameter / 2;
  // Points of the tool beyond the part's reach cut nothing, whichever way it has turned.
  const double radius =
      std::min(stockEnvelope()[4],
               std::max(reachFromAAxis(from, r, toolLength_), reachFromAAxis(to, r, toolLength_)));
  ++rotary_.steps;
  rotary_.largestStep = std::max(rotary_.largestStep, std::abs(turn));
  rotary_.largestRadius = std::max(rotary_.largestRadius, radius);
  rotary_.deviation = std::max(rotary_.deviation, rotaryStepDeviation(turn, radius) +
                                                      (chord ? settings_.tolerance : 0));
}

}  // namespace gcode
