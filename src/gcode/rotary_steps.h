#pragma once

// A move that turns the A axis while the tool moves, as the steps that cut it. The component turns
// the part (RotateAxis) and cuts along straight moves, never both at once, so such a move is cut
// as small steps, each a turn of the part and then the tool's straight move. Lengths in mm,
// machine coordinates (the drawing's for milling); the A axis is the X axis.

#include <vector>

#include "gcode/machine_state.h"
#include "gcode/vec3.h"

namespace gcode {

// Turn the part by `turn` degrees, then move the tool from `from` to `to`.
struct RotaryStep {
  double turn = 0;
  Vec3 from, to;
};

// The steps of `move` (a feed, a probe or an arc), the turn of A shared evenly among them, none
// more than `maxStepDegrees`: the line in that many equal pieces, the arc in as many equal chords
// as that or the chord `tolerance` asks for, whichever is more. Raises std::invalid_argument for
// a step of 0 or less, TooManyPieces (move_planning.h) for more than kMaxMovePieces steps.
std::vector<RotaryStep> rotarySteps(const Move& move, double maxStepDegrees, double tolerance);

// How far the stepped path of a point at `radius` from the A axis, relative to the part, strays
// from its true path in steps of `stepDegrees`: within a step the part stands at most one step off
// where it truly is at that moment, and a turn of one step moves such a point along the chord
// 2 radius sin(step / 2).
double rotaryStepDeviation(double stepDegrees, double radius);

// The largest distance from the A axis that the tool reaches, its tip at `tip`, its body `radius`
// round and `length` long above the tip. Along a straight move it is largest at one of the ends.
double reachFromAAxis(const Vec3& tip, double radius, double length);

}  // namespace gcode
