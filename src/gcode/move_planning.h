#pragma once

// The geometry of the component calls that a move becomes, worked out without the component: pure
// functions from a move and a tool to the points, steps and angles the calls take. Lengths in mm,
// drawing coordinates. Each raises std::invalid_argument for input it has no answer for (a
// radius of 0 or less, a move of no length where one is needed, a non-finite number).

#include <array>
#include <stdexcept>
#include <vector>

#include "component/degree_factors.h"
#include "gcode/machine_state.h"
#include "gcode/vec3.h"

namespace gcode {

// The degree factor of ToolRevolveArc: it turns its sweep into radians as sweep x 0.01745.
inline constexpr double kRevolveArcDegreeFactor = zelmo::kRevolveArcDegreeFactor;
// The degree factor of LatheArc's angles.
inline constexpr double kLatheArcDegreeFactor = zelmo::kDegreeFactor;

// The counterclockwise slot outline of a straight horizontal move of a flat tool of radius
// `radius` from `from` to `to` (XY; both points at from.z), as ToolExtrudeLine takes it: with d the
// unit direction and n = d turned +90 degrees about Z, the points from - r n, to - r n, to + r n,
// from + r n and from - r n again; the component bulges segments 1 and 3 into the half circles
// of the ends. The lathe's LatheLine takes the same four corners, in its own plane, as the band a
// round insert sweeps. Raises for a radius of 0 or less and for a move of no length in XY.
std::array<Vec3, 5> slotOutline(const Vec3& from, const Vec3& to, double radius);

// A move would become more pieces (chords, ramp steps) than kMaxMovePieces: refused rather than
// cut in a count no run could finish. A kind of std::invalid_argument, so it can be told apart.
inline constexpr double kMaxMovePieces = 1e6;
class TooManyPieces : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// ceil(amount / each), at least 1, worked out in floating point so that no count overflows an int.
// Raises TooManyPieces past kMaxMovePieces, naming the pieces by `what`.
int pieceCount(double amount, double each, const char* what);

// One horizontal step of a ramp: cut from `from` to `to`, both at the same Z.
struct RampStep {
  Vec3 from, to;
};

// A feed that changes XY and Z, as horizontal steps: n = ceil(|dz| / maxStep) steps that split the
// move evenly, each from the XY of its start to the XY of its end at the lower of the two ends' Z,
// so each step removes at least what the tool removes over it and at most a step's height more.
// A move without a change of Z is one step. Raises for maxStep of 0 or less and a move of no
// length in XY (a plunge); TooManyPieces for more than kMaxMovePieces steps.
std::vector<RampStep> rampSteps(const Vec3& from, const Vec3& to, double maxStep);

// The chords of an arc or helix, each within `tolerance` of the path (the largest gap between a
// chord and a circle of radius R over an angle t is R (1 - cos(t/2)); no chord spans more than a
// quarter turn). Returns the chord ends after the start, the last one exactly `end`; the radius
// and the rise go linearly with the angle; at least `leastChords` of them, all of the same angle.
// Raises for a tolerance of 0 or less; TooManyPieces for more than kMaxMovePieces chords.
std::vector<Vec3> arcChords(const Vec3& start, const Vec3& end, const ArcPath& arc,
                            double tolerance, int leastChords = 1);

// ToolRevolveArc's sweep for an arc of `sweepRadians`: degrees such that sweep x 0.01745 is the
// true angle (so a little more than the angle in degrees: a quarter turn is 90.0170).
double revolveArcSweep(double sweepRadians);

// The arc is one whole turn in a horizontal plane at one Z: ToolRevolveArc's full-circle case
// (sweep 0) cuts it exactly.
bool isFullHorizontalCircle(const ArcPath& arc);

// ToolRevolveArc's outline for a flat tool of radius `toolRadius` and length `length` on an arc
// about `centre` starting at `start` (a horizontal arc): the tool's radial section, the rectangle
// in the vertical half plane from the axis through the start, from radius R - r to R + r (from the
// axis when the tool covers the centre) and from the tip's Z up by `length`; the points go inner
// bottom, outer bottom, outer top, inner top. Raises for a radius or length of 0 or less and a
// start on the axis.
std::array<Vec3, 4> revolveArcOutline(const Vec3& centre, const Vec3& start, double toolRadius,
                                      double length);

// The part of the closed polygon `outline` (first point repeated last, in the drawing's XY) on or
// above the drawing's X axis, closed the same way and padded by repeating its last point to the
// five points LatheLine clamps, so its clamp changes nothing. Empty when less than 1e-12 mm² lies
// above the axis.
std::vector<Vec3> partAboveAxis(const std::vector<Vec3>& outline);

// Turning: the drawing's X is the spindle (machine Z), its Y the radius (machine X).
Vec3 latheDrawingPoint(const Vec3& machine);

// LatheArc's two concentric arcs, each {centre x, centre y, radius, start angle, end angle} with
// the angles in degrees for its factor 0.017453293, counterclockwise from start to end as the
// CAD draws arcs: a clockwise move gives its end angle first. Radii R - r and R + r about the
// nose centre's path of radius R. Points in the lathe's drawing plane (Z ignored). Raises for a
// nose radius of 0 or less, R not more than the nose radius, and a sweep of 0.
struct LatheArcBand {
  std::array<double, 5> inner, outer;
};
LatheArcBand latheArcBand(const Vec3& centre, const Vec3& start, double sweepRadians,
                          double noseRadius);

// MakeToolLathe's and the lathe sweeps' description of an insert (NumPoints, NumRad, ToolPoints,
// ToolRadii, and the extent sp {smallest x, largest x, smallest y}), relative to its reference
// point, the cutting corner's nose centre, in the lathe's drawing plane. `corners` are the corner
// circles' centres, all of radius `cornerRadius`: the insert is every point within that radius of
// their convex hull.
struct LatheInsertDescription {
  int numPoints = 0;
  int numRad = 1;
  std::vector<double> toolPoints, toolRadii, extent;
  std::vector<Vec3> corners;
  double cornerRadius = 0;
  bool round() const { return numPoints == 0; }
  // How far the insert reaches above its reference point (away from the axis).
  double top() const;
};

// A round insert of nose radius `r` whose reference point is the nose centre: NumPoints 0 (round),
// NumRad 1, ToolPoints one point at the reference point, ToolRadii {0, 0, r}, and the extent
// sp {-r, r, -r}. Raises for r of 0 or less.
LatheInsertDescription roundInsert(double noseRadius);

// An outline insert: its corner-centre polygon (counterclockwise, the cutting corner first, at the
// reference point), NumRad its corners, and as ToolPoints the closed polygon through the corner
// circles' tangent points (two a corner, NumPoints of them, the first again at the end), so that
// the polygon and the corner circles together are the rounded insert. A round shape ('R') is
// roundInsert of half its size. Raises for a size or nose radius the insert cannot have.
LatheInsertDescription outlineInsert(const Insert& insert);

// The insert a lathe tool carries: its described one, or a round insert of nose diameter D.
LatheInsertDescription latheInsertOf(const Tool& tool);

// The band a convex insert sweeps on a straight move from `from` to `to` (drawing plane) besides
// its places at both ends: the quadrilateral of the tracks of its two support points across the
// move (a corner centre plus or minus the corner radius along the move's normal), its part above
// the axis as partAboveAxis gives it. Raises for a move of no length.
std::vector<Vec3> insertSweepBand(const LatheInsertDescription& insert, const Vec3& from,
                                  const Vec3& to);

}  // namespace gcode
