#include "gcode/machine_state.h"

#include <cmath>
#include <numbers>

namespace gcode {
namespace {

constexpr double kMmPerInch = 25.4;
constexpr double kTwoPi = 2 * std::numbers::pi;

// Ends closer than this are one point: the interpreter prints four decimals, so two printed
// positions that differ at all differ by at least 0.0001 mm.
constexpr double kSamePoint = 1e-7;
// An arc whose ends are this close but not the same is taken as the short arc it almost surely
// is: with four decimals, rounding can turn the direction of a tiny arc around, and read the
// other way it would be a nearly full circle.
constexpr double kTinyChord = 1e-3;

// The plane's normal and the program-coordinate point of an ARC_FEED's (first, second, axis)
// values, by the interpreter's order of the plane's axes.
Vec3 planeNormal(Plane plane) {
  switch (plane) {
    case Plane::XY:
      return {0, 0, 1};
    case Plane::YZ:
      return {1, 0, 0};
    case Plane::XZ:
      return {0, 1, 0};
  }
  return {0, 0, 1};
}

Vec3 planePoint(Plane plane, double first, double second, double axis) {
  switch (plane) {
    case Plane::XY:
      return {first, second, axis};
    case Plane::YZ:
      return {axis, first, second};
    case Plane::XZ:
      return {second, axis, first};
  }
  return {first, second, axis};
}

Vec3 rotateAboutZ(const Vec3& v, double degrees) {
  if (degrees == 0) return v;
  const double t = degrees * std::numbers::pi / 180, c = std::cos(t), s = std::sin(t);
  return {v.x * c - v.y * s, v.x * s + v.y * c, v.z};
}

Vec3 along(const Vec3& v, const Vec3& unit) { return dot(v, unit) * unit; }

}  // namespace

double MachineTracker::toMm(double length) const {
  return state_.units == LengthUnits::Inches ? length * kMmPerInch : length;
}

Vec3 MachineTracker::toMachine(double x, double y, double z) const {
  // As the machine's own canon does it: add G92, turn by the work offset's rotation, add the work
  // offset.
  const Vec3 program{toMm(x), toMm(y), toMm(z)};
  return rotateAboutZ(program + state_.g92, state_.xyRotation) + state_.g5x;
}

double MachineTracker::toMachineA(double a) const { return a + state_.g92A + state_.g5xA; }
double MachineTracker::toMachineB(double b) const { return b + state_.g92B + state_.g5xB; }
double MachineTracker::toMachineC(double c) const { return c + state_.g92C + state_.g5xC; }

void MachineTracker::startAt(Move& move, MoveKind kind, int line) const {
  move.kind = kind;
  move.synchronised = synchronised_ && kind != MoveKind::Rapid;
  move.line = line;
  move.from = state_.position;
  move.aFrom = state_.a;
  move.bFrom = state_.b;
  move.cFrom = state_.c;
  move.fromKnown = state_.positionKnown;
}

Move MachineTracker::straightMove(MoveKind kind, const Axes& to, int line) {
  Move move;
  startAt(move, kind, line);
  move.to = toMachine(to[kX], to[kY], to[kZ]);
  move.aTo = toMachineA(to[kA]);
  move.bTo = toMachineB(to[kB]);
  move.cTo = toMachineC(to[kC]);
  return move;
}

Move MachineTracker::arcMove(const ArcFeed& feed, int line) {
  Move move;
  startAt(move, MoveKind::Arc, line);
  const Vec3 end = planePoint(state_.plane, feed.firstEnd, feed.secondEnd, feed.axisEnd);
  const Vec3 centre = planePoint(state_.plane, feed.firstAxis, feed.secondAxis, feed.axisEnd);
  move.to = toMachine(end.x, end.y, end.z);
  move.aTo = toMachineA(feed.a);
  move.bTo = toMachineB(feed.b);
  move.cTo = toMachineC(feed.c);

  ArcPath& arc = move.arc;
  arc.normal = rotateAboutZ(planeNormal(state_.plane), state_.xyRotation);
  const Vec3 axisPoint = toMachine(centre.x, centre.y, centre.z);
  // The centre in the start's plane; start and end relative to the axis, in the plane.
  arc.centre = axisPoint + along(move.from - axisPoint, arc.normal);
  const Vec3 s = move.from - arc.centre;
  const Vec3 e0 = move.to - arc.centre;
  const Vec3 e = e0 - along(e0, arc.normal);
  arc.rise = dot(e0, arc.normal);
  arc.startRadius = length(s);
  arc.endRadius = length(e);

  // Angle from s to e about the normal, then the way the rotation goes: (0, 2 pi] in its
  // direction (a whole turn when the ends meet), plus a turn for each unit of rotation past 1.
  const double angle = std::atan2(dot(arc.normal, cross(s, e)), dot(s, e));
  const bool counterclockwise = feed.rotation > 0;
  double turn = counterclockwise ? angle : -angle;
  const double chord = length(e - s);
  if (chord > kSamePoint && chord < kTinyChord && turn < 0) {
    turn = -turn;  // see kTinyChord
  } else if (turn <= 0 || chord <= kSamePoint) {
    turn += kTwoPi;
    if (chord <= kSamePoint) turn = kTwoPi;
  }
  turn += (std::abs(feed.rotation) - 1) * kTwoPi;
  arc.sweep = counterclockwise ? turn : -turn;
  return move;
}

std::optional<MachineEvent> MachineTracker::apply(const CanonLine& line) {
  std::optional<MachineEvent> event;
  auto arrive = [&](const Move& move) {
    state_.position = move.to;
    state_.a = move.aTo;
    state_.b = move.bTo;
    state_.c = move.cTo;
    state_.positionKnown = true;
    event = move;
  };

  std::visit(
      [&](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, StraightTraverse>) {
          arrive(straightMove(MoveKind::Rapid, c.to, line.line));
        } else if constexpr (std::is_same_v<T, StraightFeed>) {
          arrive(straightMove(MoveKind::Feed, c.to, line.line));
        } else if constexpr (std::is_same_v<T, StraightProbe>) {
          arrive(straightMove(MoveKind::Probe, c.to, line.line));
        } else if constexpr (std::is_same_v<T, ArcFeed>) {
          arrive(arcMove(c, line.line));
        } else if constexpr (std::is_same_v<T, NurbsFeed>) {
          state_.positionKnown = false;
          event = Unsupported{line.line, "NURBS_FEED"};
        } else if constexpr (std::is_same_v<T, SelectPlane>) {
          state_.plane = c.plane;
          if (c.plane == Plane::XZ) state_.selectedXZ = true;
        } else if constexpr (std::is_same_v<T, UseLengthUnits>) {
          state_.units = c.units;
        } else if constexpr (std::is_same_v<T, ChangeTool>) {
          const Tool* tool = tools_.atSlot(c.slot);
          state_.tool = tool ? tool->number : 0;
          event = ToolChange{line.line, state_.tool, tool != nullptr};
        } else if constexpr (std::is_same_v<T, SetG5xOffset>) {
          state_.g5x = {toMm(c.offset[kX]), toMm(c.offset[kY]), toMm(c.offset[kZ])};
          state_.g5xA = c.offset[kA];
          state_.g5xB = c.offset[kB];
          state_.g5xC = c.offset[kC];
        } else if constexpr (std::is_same_v<T, SetG92Offset>) {
          state_.g92 = {toMm(c.offset[kX]), toMm(c.offset[kY]), toMm(c.offset[kZ])};
          state_.g92A = c.offset[kA];
          state_.g92B = c.offset[kB];
          state_.g92C = c.offset[kC];
        } else if constexpr (std::is_same_v<T, SetXYRotation>) {
          state_.xyRotation = c.degrees;
        } else if constexpr (std::is_same_v<T, Ignored>) {
          // G33 and G76 (and feed per revolution tied to the spindle's index) move between these.
          if (c.name == "START_SPEED_FEED_SYNCH" || c.name == "START_SPEED_FEED_SYNC")
            synchronised_ = true;
          else if (c.name == "STOP_SPEED_FEED_SYNCH")
            synchronised_ = false;
        } else if constexpr (std::is_same_v<T, Unknown>) {
          event = Unsupported{line.line, c.name};
        }
        // SelectTool (a T word only readies the tool), comments, messages, other Ignored and other
        // output change nothing here.
      },
      line.command);
  return event;
}

}  // namespace gcode
