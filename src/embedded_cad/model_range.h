#pragma once

// The modelling range: what the object model takes before any Open CASCADE call.
//
// Coordinates lie within ±kModelRange drawing units (1e6 mm, a kilometre: far beyond any machine)
// and sizes (radii, lengths, heights) have a magnitude from kTolerance (1e-6) to 2 · kModelRange.
// Within it a coordinate's rounding step (about 1e-10 at 1e6) stays far below the coincidence
// tolerance, so Open CASCADE's tolerance tests mean what they say. Past it they do not: its
// intersections spin without end (a 1e20 mm circle, an outline at x = 1e20), and volumes and
// bounding boxes come out wrong or negative. A size below the tolerance makes a solid the checker
// refuses, or none. Anything outside is "Invalid input".

#include <cmath>

#include "automation/error.h"
#include "embedded_cad/kernel/types.h"
#include "embedded_cad/model.h"

namespace embedded_cad {

using kernel::kModelRange;

inline void requireCoordinate(double value) {
  if (!(std::abs(value) <= kModelRange)) throw automation::cadFailure(kInvalidInput);
}

inline gp_Pnt requirePoint(const gp_Pnt& point) {
  requireCoordinate(point.X());
  requireCoordinate(point.Y());
  requireCoordinate(point.Z());
  return point;
}

// A size of either sign (a height may point down), not below the tolerance nor past the range.
inline void requireSize(double value) {
  if (!(std::abs(value) >= kernel::kTolerance && std::abs(value) <= 2 * kModelRange))
    throw automation::cadFailure(kInvalidInput);
}

// An angle in radians: finite, and not so large that its remainder by a turn is mostly rounding.
inline void requireAngle(double value) {
  if (!(std::abs(value) <= kModelRange)) throw automation::cadFailure(kInvalidInput);
}

// Geometry that a motion has placed: its box must stay within the range.
inline void requireBoxInRange(const kernel::BoundingBox& box) {
  if (box.empty) return;
  requirePoint(box.min);
  requirePoint(box.max);
}

}  // namespace embedded_cad
