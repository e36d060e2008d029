#pragma once

// The machine state behind the interpreter's canonical commands: length units, the selected plane,
// work offsets and rotation, the position of the tool tip and of the rotary axes, the tool in the
// spindle. A MachineTracker is fed the commands in order and turns each motion into a Move in mm,
// in machine coordinates, which are the drawing's for milling (the lathe's mapping is
// latheDrawingPoint in move_planning.h): ready for a translator to choose the component calls.

#include <optional>
#include <string>
#include <variant>

#include "gcode/canon.h"
#include "gcode/tool_table.h"
#include "gcode/vec3.h"

namespace gcode {

// A circular arc or helix about an axis through `centre` along `normal`.
struct ArcPath {
  Vec3 centre;       // on the axis, in the plane of the start point
  Vec3 normal;       // unit; +Z for an arc of the XY plane, whatever the direction of travel
  double sweep = 0;  // radians about `normal`, right-handed (positive counterclockwise seen from
                     // the normal's tip); several turns go past 2 pi
  double startRadius = 0, endRadius = 0;  // distance of start and end from the axis (the
                                          // interpreter's four decimals can make them differ)
  double rise = 0;  // end minus start along `normal`: 0 for an arc, not 0 for a helix
};

enum class MoveKind { Rapid, Feed, Arc, Probe };

struct Move {
  MoveKind kind = MoveKind::Feed;
  int line = 0;               // program line (0: outside the program's own lines)
  Vec3 from, to;              // tool tip, mm
  double aFrom = 0, aTo = 0;  // A axis, degrees
  // The B and C axes, degrees: the simulation turns no part about them.
  double bFrom = 0, bTo = 0, cFrom = 0, cTo = 0;
  // False when the move follows one whose end the interpreter does not print (NURBS_FEED): `from`
  // is then the last known position, not where the tool really is.
  bool fromKnown = true;
  // A feed or arc tied to the spindle's turning (threading, G33 and G76): the simulation has no
  // helix of a thread to cut.
  bool synchronised = false;
  ArcPath arc;  // Arc only
};

// The tool in the spindle changed: `tool` is its number, `known` false when it is not in the
// table (slot 0, an unloaded spindle).
struct ToolChange {
  int line = 0;
  int tool = 0;
  bool known = false;
};

// A command with no counterpart in the simulation (NURBS_FEED, an unknown command).
struct Unsupported {
  int line = 0;
  std::string name;
};

using MachineEvent = std::variant<Move, ToolChange, Unsupported>;

struct MachineState {
  LengthUnits units = LengthUnits::Millimetres;
  Plane plane = Plane::XY;
  bool selectedXZ = false;  // the program selected the XZ plane at some point
  Vec3 position;  // tool tip, mm, machine coordinates; the interpreter starts at the origin
  double a = 0, b = 0, c = 0;  // degrees
  bool positionKnown = true;
  // Offsets in mm (lengths) and degrees (A, B, C), kept as the interpreter sends them.
  Vec3 g5x, g92;
  double g5xA = 0, g92A = 0, g5xB = 0, g92B = 0, g5xC = 0, g92C = 0;
  double xyRotation = 0;  // degrees
  int tool = 0;           // number of the tool in the spindle; 0 none yet
};

class MachineTracker {
 public:
  // `tools`: the table the interpreter was handed, to name the tool of a CHANGE_TOOL by its place.
  explicit MachineTracker(const ToolTable& tools) : tools_(tools) {}

  // Takes the next command. Returns the event it makes, if any: a Move for STRAIGHT_TRAVERSE,
  // STRAIGHT_FEED, STRAIGHT_PROBE and ARC_FEED, a ToolChange for CHANGE_TOOL and
  // CHANGE_TOOL_NUMBER, an Unsupported for NURBS_FEED and for Unknown commands. Other commands
  // change the state only, or nothing.
  std::optional<MachineEvent> apply(const CanonLine& line);

  const MachineState& state() const { return state_; }

  // A position as the interpreter prints it (program units and coordinates) in machine
  // coordinates, mm and degrees, under the present units, offsets and rotation.
  Vec3 toMachine(double x, double y, double z) const;
  double toMachineA(double a) const;
  double toMachineB(double b) const;
  double toMachineC(double c) const;

 private:
  // The move's kind, line and start: where the last move left the machine.
  void startAt(Move& move, MoveKind kind, int line) const;
  Move straightMove(MoveKind kind, const Axes& to, int line);
  Move arcMove(const ArcFeed& arc, int line);
  double toMm(double length) const;

  const ToolTable& tools_;
  MachineState state_;
  bool synchronised_ = false;  // between START_SPEED_FEED_SYNCH and STOP_SPEED_FEED_SYNCH
};

}  // namespace gcode
