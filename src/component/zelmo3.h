#pragma once

// Zelmo3: the material-removal simulator a machining program drives move by move. One instance is
// one simulation run; all its state is in the members below. Every geometric step is done by the
// CAD application through the CAD facade.
//
// Error convention: an operation stops at its first failing step and returns the failure to the
// host as an automation error (automation::Error inside, an error value across dispatch). Nothing
// is undone: members already assigned keep their new values and entities already made stay in the
// drawing. StartAcad and the last steps of MakeToolMill are the exceptions, as they say.
// Lengths are drawing units, angles radians unless an operation says degrees.

#include <functional>
#include <string>

#include "automation/dispatch.h"

namespace cad {
class Group;
}

namespace zelmo {

using automation::Variant;

// Registered under kProgId (component/prog_id.h).
class Zelmo3 : public automation::Dispatchable<Zelmo3> {
 public:
  static constexpr std::string_view kInterfaceName = "_Zelmo3";
  static constexpr std::string_view kTypeName = "Zelmo3";

  Zelmo3();
  // Releases the references to the CAD objects; deletes no entity and leaves the CAD application
  // running.
  ~Zelmo3() override;

  static const automation::Members<Zelmo3>& members();
  // Instances alive in this process, for the library's unload check.
  static int liveInstances();

  // --- component shell (component/) ---
  std::string getName() const;
  void setName(std::string name);

  // Attaches to the running CAD application or starts one, makes it visible, takes its active
  // drawing, and puts the placeholder tool cylinder and the work polyline into it. Returns the
  // 16-bit integer 1 when the component is started, 0 when no CAD application could be reached or a
  // later step failed (each failing step is skipped and the rest still run). Never raises; when no
  // CAD application can be reached it shows one message box.
  int16_t StartAcad();
  // Makes a new work polyline, the unit square (-101..-100, 0..1) at z = 0, in ToolPoly.
  void ToolPolyCreate();
  // The regions the CAD application makes of the curve `PolyLine`; the curve stays.
  Variant MakeRegion(Variant PolyLine);
  // Distance between (x1, y1) and (x2, y2), a Double; Overflow when it is not finite. Needs no CAD.
  Variant distance(double x1, double y1, double x2, double y2);
  // Sets the colour of new entities ("CECOLOR") to the text form of `color`.
  void setcolor(Variant color);

  // --- tools (tools/) ---
  // Carries ToolSolid by the difference between (x, y, z) and the remembered position, which it
  // then stores. An empty x or y counts as 0. Returns Empty.
  Variant MoveTool(Variant x, Variant y, double z);
  // Builds the milling tool (cylinder with a rounded corner, tip at `centerpoint`), replaces the
  // previous tool solid and sets the tool dimensions the milling cuts use. Returns the new solid.
  Variant MakeToolMill(Variant centerpoint, double dia, double length, double CornerRad);
  // Builds a lathe insert as the tool solid, 0.1 thick on the plane z = 0, at the coordinates of its
  // description: NumPoints 0 a round insert, the disc of ToolRadii triple 0 (cx, cy, r; a radius
  // not above 0 raises InvalidArgument before anything changes); any other NumPoints the outline
  // ToolPoints extruded, each of the first NumRad corner triples with a positive radius united as a
  // cylinder. Replaces the previous tool; the new solid is also CutSolid, and the tool position is
  // 0, 0, 0 wherever it stands. Returns the new solid.
  Variant MakeToolLathe(int16_t NumPoints, int16_t NumRad, Variant ToolPoints, Variant ToolRadii);

  // --- milling sweeps (milling/) ---
  // Cuts the slot outline point1..point5 (flanks and half circles) at tip height z, extruded up by
  // ToolLength, from every solid of "PART". Returns the 16-bit integer 1.
  Variant ToolExtrudeLine(Variant point1, Variant point2, Variant point3, Variant point4, Variant point5,
                          double z);
  // Builds CutSolid for the straight move from StartPoint to EndPoint: the tool's side silhouette
  // (2·ToolRadius wide, ToolLength high, its tip corners rounded by ToolCornerRad) stood up at
  // StartPoint across the move and swept along it at StartPoint's height. Leaves the end cap, the
  // half tool body at EndPoint on the side of (cos θ, sin θ, 0), in the drawing with the path
  // polyline, the silhouette (the new ToolPoly) and both regions. Subtracts nothing. θ is the
  // arctangent of the move's slope, ±π/2 for a move along Y; a move with no X and no Y change raises
  // DivisionByZero after the path polyline is made.
  void ToolExtrudePath(Variant StartPoint, Variant EndPoint);
  // Drills a hole: a cylinder of `radius` from (x, y, z) up by `height`, cut from every solid of
  // "PART", each with a cylinder of its own (the last one stays in CutSolid).
  void drill_path(double x, double y, double z, double height, double radius);
  // Cuts an arc move from every solid of "PART": `sweep` (degrees, × 0.01745) not 0 revolves the
  // outline vpoint1..vpoint4 about the vertical axis through `centerpoint` and then moves the tool
  // to EndPoint; `sweep` 0 cuts the full circle a tool of diameter `dia` covers going round
  // `centerpoint` through EndPoint (a disk, or a ring when it does not reach the centre), extruded up
  // by ToolLength, and does not move the tool. Temporary lines, circles and regions are deleted.
  void ToolRevolveArc(Variant centerpoint, Variant vpoint1, Variant vpoint2, Variant vpoint3, Variant vpoint4,
                      double sweep, Variant EndPoint, double dia);
  // Mills the plan-view outline of an arc move, extruded up by ToolLength, through
  // SubtractToolFromGroup: angles in degrees (× 0.017453293); differing angles give an annular
  // sector (r2 > 0) or a circular sector closed by the edges vpoint1-vpoint2 and vpoint3-vpoint4;
  // equal angles give the ring between r2 and r1, or the disk of r1 when r2 is not above 0.
  // EndPoint is not read; the tool does not move.
  void ToolMillArc(Variant centerpoint, Variant EndPoint, Variant vpoint1, Variant vpoint2, Variant vpoint3,
                   Variant vpoint4, double r1, double r2, double startangle, double endangle);

  // --- lathe sweeps (lathe/) ---
  // The lathe convention: the spindle is the X axis, Y the radius, profiles lie in the plane z = 0
  // above the axis, and every cut is a full revolution about the X axis, subtracted from the first
  // solid of "PART" (SubtractToolFromGroup).
  //
  // Cuts the insert's own shape with its reference point at EndPoint (x, y): an outline insert
  // (NumPoints 1 or more, points 0..NumPoints shifted) with the corners whose circles lie wholly
  // above the axis rounded, trimmed at the axis by the rectangle of `sp` (its smallest x, largest x
  // and smallest y, each widened by 0.1) when a point lies below it; a round insert (NumPoints below
  // 1) only when its disc lies wholly above the axis. StartPoint is not read. Leaves the trimming
  // polyline, hidden.
  void LatheInsert(int16_t NumPoints, int16_t NumRad, Variant ToolPoints, Variant ToolRadii, Variant StartPoint,
                   Variant EndPoint, Variant sp);
  // A straight turning move: the closed outline PathPoints (five points, those below the axis
  // raised onto it) revolved and cut; then, when EndPoint lies above the axis, the insert at
  // EndPoint (LatheInsert); then the tool is moved to EndPoint.
  void LatheLine(int16_t NumPoints, int16_t NumRad, Variant ToolPoints, Variant ToolRadii, Variant PathPoints,
                 Variant StartPoint, Variant EndPoint, Variant sp);
  // A circular turning move: the band between two arcs about Arc1's centre (Arc1, Arc2: centre x,
  // centre y, radius, start and end angle in degrees, × 0.017453293; Arc2's centre is not read),
  // closed by the lines between their start points and between their end points, revolved and cut;
  // then the tool is moved to (EndPoint x, EndPoint y, 0). Line1 and Line2 are not read.
  void LatheArc(Variant Arc1, Variant Arc2, Variant Line1, Variant Line2, Variant EndPoint);

  // --- workpiece (workpiece/) ---
  // Subtracts CutSolid from the first solid of "PART"; the CAD application consumes CutSolid.
  void SubtractToolFromGroup();
  // Accepts a solid and changes nothing.
  void subtract(automation::ObjectPtr tool);
  // Cuts CutSolid from every solid of "PART" through their common volume, which keeps CutSolid
  // whole through the walk; members it misses are neither changed nor updated. Deletes CutSolid
  // afterwards.
  void SubtractArcToolFromGroup();
  // Turns every entity of group "ROTARYA" by `angle` degrees (× 0.017453293) about the X (Axis 1),
  // Y (2) or Z (3) axis through the origin, right-hand rule; then updates the last one. Angles of
  // exactly 0 and 360 do nothing (the group need not exist). Another axis code asks the CAD for a
  // turn about no line, which it refuses; an empty group raises ObjectNotSet.
  void RotateAxis(int16_t Axis, double angle);

 private:
  // AcadApp becomes the application of AcadDoc, then AcadDoc the active document of AcadApp, so an
  // operation works in the drawing that is active now.
  void RefreshDocument();
  // Calls one of this instance's own operations through its dispatch interface, with the same error
  // convention as a host's call.
  Variant callOwn(std::string_view operation, std::vector<Variant> args = {});
  // Deletes the solid in ToolSolid unless it is already gone.
  void deletePreviousTool();
  // Subtracts from every solid of `part` a cut solid of its own, which `makeCut` builds after the
  // member is taken as a solid (a subtraction consumes its operand); CutSolid keeps the last one.
  void subtractFromEveryMember(const cad::Group& part, const std::function<Variant()>& makeCut);

  std::string Name;
  Variant AcadApp;
  Variant AcadDoc;
  Variant ToolPoly = Variant::nothing();
  Variant ToolSolid = Variant::nothing();
  Variant CutSolid = Variant::nothing();
  double ToolX = 0, ToolY = 0, ToolZ = 0;
  double ToolRadius = 0;
  double ToolCornerRad = 0;
  double ToolLength = 0;
};

}  // namespace zelmo
