#pragma once

// The solids an end mill sweeps, built in model space with the CAD's own operations (regions,
// revolutions, extrusions along lines, cylinders, unions) and subtracted from a group's solids.
//
// An end mill is a convex solid of revolution about its vertical axis: a cylinder of `radius` whose
// bottom edge is rounded by `cornerRadius` (0: a flat end mill; the radius: a ball end mill; in
// between: a bull nose), from its tip up by `length`. A convex body K moved along a segment s
// sweeps K ⊕ s, and K ⊕ s = K_start ∪ K_end ∪ (every plane section of K swept along s) as soon as
// the sections, seen along s, cover K's shadow. The sections used here are plane regions of lines
// and arcs, so every face of a sweep is exact (planes, cylinders, spheres, tori, prisms of
// circles).
//
// Every function raises automation::Error when the CAD refuses, and leaves nothing of its own in
// the drawing then.

#include <optional>
#include <vector>

#include "automation/point.h"
#include "cad/cad.h"

namespace cad {

using automation::Point3;

struct Cutter {
  double radius = 0;
  double cornerRadius = 0;  // 0 to radius
  double length = 0;        // tip to top, more than the corner radius
};

// Raises std::invalid_argument for a radius or length of 0 or less (or not finite), a corner
// radius below 0 or above the radius, or a length not above the corner radius.
void requireCutter(const Cutter& cutter);

// Whether a straight move of the cutter from `from` to `to` is swept exactly by
// addStraightSweep: every move of a flat or ball end mill; of a bull nose, moves along XY, plunges
// and climbs (a bull nose moving at a slant has a silhouette on its corner that no plane holds).
bool sweepsExactly(const Cutter& cutter, const Point3& from, const Point3& to);

// Two exact ways to end a sweep along XY or an arc: the whole bodies at both ends, or the half
// bodies behind the start and ahead of the end, which meet the sweep's section face to face. They
// give the CAD different surfaces to meet, so one may come through where the other fails.
enum class Ends { Whole, Halves };

// The solid the cutter sweeps with its tip going from `from` to `to` in a straight line.
// `topNeeded` false says nothing above the lower of the two tops is cut (the top of the tool stays
// above the stock): the top disc's sweep is then left out. `startNeeded` false says the body at the
// start has been cut already (the cut before ended there): it is left out, and what the sweep adds
// to it is all there. For a bull nose moving at a slant (sweepsExactly false) it raises
// std::invalid_argument.
Solid3d addStraightSweep(const ModelSpace& modelSpace, const Cutter& cutter, const Point3& from,
                         const Point3& to, bool topNeeded = true, bool startNeeded = true,
                         Ends ends = Ends::Whole);

// The pieces addStraightSweep fuses (with whole bodies at the ends), each its own solid: for a
// ball end mill along XY the capsule, the shanks above its centres and the section above them,
// else the bodies and the swept sections. Their union is that sweep.
std::vector<Solid3d> addStraightSweepPieces(const ModelSpace& modelSpace, const Cutter& cutter,
                                            const Point3& from, const Point3& to,
                                            bool topNeeded = true, bool startNeeded = true);

// Whether the move runs at most 0.01 across while it drops or climbs at least 100 times as far.
bool allButAPlunge(const Point3& from, const Point3& to);

// For such a move, the sweep along a path in its place: straight down or up at one end and across
// at the lower end. Every point of that path lies within the run across of the line and the other
// way round, so the sweep lies within that (0.01 at most) of the line's. Along the line the tilted
// sides meet the vertical body at the end in faces as thin as the run and as long as the drop,
// which the CAD could not always cut. Raises std::invalid_argument for another move.
Solid3d addPlungeAndStep(const ModelSpace& modelSpace, const Cutter& cutter, const Point3& from,
                         const Point3& to);

// The solid the cutter sweeps with its tip going from `start` about the vertical axis through
// `centre` by `sweep` radians (counterclockwise seen from +Z when positive) at the start's height.
// |sweep| of 2π or more is a whole turn, a ring with no ends. `startNeeded` as for straight sweeps.
// Raises std::invalid_argument for a start on the axis or a sweep of 0.
Solid3d addArcSweep(const ModelSpace& modelSpace, const Cutter& cutter, const Point3& centre,
                    const Point3& start, double sweep, bool startNeeded = true,
                    Ends ends = Ends::Whole);

// Subtracts `cutter` from every solid of `group` it meets, then deletes it. One member takes it
// directly; several each take their common volume with it.
void subtractFromGroup(const Group& group, const Solid3d& cutter);

// A cut along a line or a horizontal arc: the sweep subtracted from `group`. When the CAD fails
// on it, the same sweep with the other ends is tried, for a move all but a plunge the plunge and
// step in its place (addPlungeAndStep), then the cut is made as two sweeps, each of
// half the path (their surfaces meet the part's elsewhere), and those that fail as halves again,
// down to an eighth, and for a line last the sweep's pieces one after another
// (addStraightSweepPieces): every way is exact, and a sweep subtracted twice removes nothing more.
// Raises the first failure when every way fails, saying which ways were tried.
struct StraightCut {
  Point3 from, to;
  bool topNeeded = true, startNeeded = true;
};
struct ArcCut {
  Point3 centre, start;
  double sweep = 0;
  bool startNeeded = true;
};
void cutAlong(const ModelSpace& modelSpace, const Group& group, const Cutter& cutter,
              const StraightCut& cut);
void cutAlong(const ModelSpace& modelSpace, const Group& group, const Cutter& cutter,
              const ArcCut& cut);

// The part on or above the drawing's X axis of the disc of `radius` about `centre` (in the plane
// Z = 0: a round turning insert whose nose reaches across the spindle axis) revolved a full turn
// about that axis, subtracted from `group`. Raises std::invalid_argument when no part of the disc
// lies above the axis.
void cutTurnedDisc(const ModelSpace& modelSpace, const Group& group, double radius, const Point3& centre);

// How many cuts needed the other ends, the plunge and step, the halves, the pieces, and how many
// failed for good, in this process.
struct CutRescues {
  long long otherEnds = 0, plungeSteps = 0, halved = 0, inPieces = 0, failed = 0;
};
CutRescues cutRescues();

}  // namespace cad
