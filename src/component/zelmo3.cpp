#include "component/zelmo3.h"

#include <atomic>
#include <cmath>

#include "automation/checked.h"
#include "automation/message_box.h"
#include "cad/cad.h"

namespace zelmo {

using automation::Array;
using automation::pointVariant;

namespace {

std::atomic<int> instancesAlive{0};

// Title of the component's message box: the library's name, as the platform shows by default.
constexpr const char* kMessageBoxTitle = "Zelmo";

}  // namespace

const automation::Members<Zelmo3>& Zelmo3::members() {
  // Member ids are the positions in the _Zelmo3 table (Name's get and put share id 1; 2 is the
  // put's slot). Hosts bind to them: append new members, never renumber.
  static const auto table =
      automation::Members<Zelmo3>(std::string(kInterfaceName))
          .property(1, "Name", &Zelmo3::getName, &Zelmo3::setName)
          .help("A text the host keeps in the instance; no operation reads or changes it")
          .method(3, "StartAcad", &Zelmo3::StartAcad)
          .help("Attaches to the running CAD application, or starts one, and makes the placeholder tool; 1 when a CAD application was reached, 0 when none")
          .method(4, "MakeRegion", &Zelmo3::MakeRegion, {"PolyLine"})
          .help("The regions the CAD makes of a closed curve; the curve stays in the drawing", {{"PolyLine", "a CAD curve object, usually a closed polyline"}})
          .method(5, "ToolExtrudeLine", &Zelmo3::ToolExtrudeLine,
                  {"point1", "point2", "point3", "point4", "point5", "z"})
          .help("Cuts a straight slot: the outline of the move, seen from above, extruded by z and subtracted from PART; 1 on success",
                {{"point1", "first corner of the outline, [x, y, z] in drawing units"},
                 {"point2", "second corner, [x, y, z]"}, {"point3", "third corner, [x, y, z]"},
                 {"point4", "fourth corner, [x, y, z]"},
                 {"point5", "the closing point, [x, y, z], normally point1 again"},
                 {"z", "depth of the cut below the outline's plane, drawing units (negative cuts down)"}})
          .method(6, "ToolPolyCreate", &Zelmo3::ToolPolyCreate)
          .help("Draws the work polyline (a unit square at x = -101..-100) that the straight cuts reshape")
          .method(7, "MoveTool", &Zelmo3::MoveTool, {"x", "y", "z"})
          .help("Moves the tool solid so that the centre of its tip stands at (x, y, z)",
                {{"x", "tool tip x, drawing units (a number)"}, {"y", "tool tip y, drawing units (a number)"},
                 {"z", "tool tip z, drawing units"}})
          .method(8, "MakeToolMill", &Zelmo3::MakeToolMill, {"centerpoint", "dia", "length", "CornerRad"},
                  "Cad3dSolid")
          .help("Makes the milling tool, a cylinder with a rounded tip corner, standing on its tip at centerpoint; returns it",
                {{"centerpoint", "centre of the tool tip, [x, y, z] in drawing units"},
                 {"dia", "diameter, drawing units (brought within the tool limits)"},
                 {"length", "length of the cutting part, drawing units"},
                 {"CornerRad", "radius of the tip corner, drawing units; 0 for a flat end mill, dia / 2 or more for a ball"}})
          .method(9, "MakeToolLathe", &Zelmo3::MakeToolLathe, {"NumPoints", "NumRad", "ToolPoints", "ToolRadii"},
                  "Cad3dSolid")
          .help("Makes the lathe insert, a plate 0.1 thick in the XY plane, and makes it the tool at the origin; returns it",
                {{"NumPoints", "0: a round insert (the first triple of ToolRadii); otherwise an outline insert"},
                 {"NumRad", "how many corner triples of ToolRadii round the outline's corners (16-bit integer)"},
                 {"ToolPoints", "the outline, [x1, y1, z1, x2, ...] in drawing units; not read for a round insert"},
                 {"ToolRadii", "corner triples cx, cy, r in drawing units"}})
          .method(10, "SubtractToolFromGroup", &Zelmo3::SubtractToolFromGroup)
          .help("Subtracts the last cut solid from every solid of group PART")
          .method(11, "SubtractArcToolFromGroup", &Zelmo3::SubtractArcToolFromGroup)
          .help("Subtracts the last arc cut solid from every solid of group PART")
          .method(12, "ToolRevolveArc", &Zelmo3::ToolRevolveArc,
                  {"centerpoint", "vpoint1", "vpoint2", "vpoint3", "vpoint4", "sweep", "EndPoint", "dia"})
          .help("Cuts an arc move: the tool's silhouette revolved about the arc's centre and subtracted from PART",
                {{"centerpoint", "centre of the arc, [x, y, z] in drawing units"},
                 {"vpoint1", "first corner of the silhouette, [x, y, z]"}, {"vpoint2", "second corner, [x, y, z]"},
                 {"vpoint3", "third corner, [x, y, z]"}, {"vpoint4", "fourth corner, [x, y, z]"},
                 {"sweep", "angle of the arc, radians (2 pi or more: a full circle)"},
                 {"EndPoint", "where the tool stands afterwards, [x, y, z]"}, {"dia", "tool diameter, drawing units"}})
          .method(13, "ToolExtrudePath", &Zelmo3::ToolExtrudePath, {"StartPoint", "EndPoint"})
          .help("Cuts a straight move by sweeping the tool's side silhouette from StartPoint to EndPoint",
                {{"StartPoint", "start of the move, [x, y, z] in drawing units"},
                 {"EndPoint", "end of the move, [x, y, z] in drawing units"}})
          .method(14, "subtract", &Zelmo3::subtract, {"tool:Cad3dSolid"})
          .help("Holds the given solid for the call and returns; changes nothing", {{"tool", "a 3D solid of the drawing"}})
          .method(15, "drill_path", &Zelmo3::drill_path, {"x", "y", "z", "height", "radius"})
          .help("Drills a hole: a cylinder on the Z axis through (x, y), from z up by height, subtracted from PART",
                {{"x", "x of the hole's axis, drawing units"}, {"y", "y of the hole's axis, drawing units"},
                 {"z", "height of the hole's bottom, drawing units"},
                 {"height", "length of the hole along Z, from z upward, drawing units"},
                 {"radius", "radius of the hole, drawing units"}})
          .method(16, "distance", &Zelmo3::distance, {"x1", "y1", "x2", "y2"})
          .help("The distance between (x1, y1) and (x2, y2); needs no CAD",
                {{"x1", "first point x"}, {"y1", "first point y"}, {"x2", "second point x"}, {"y2", "second point y"}})
          .method(17, "setcolor", &Zelmo3::setcolor, {"color"})
          .help("Sets the colour of the entities made from now on (the CAD variable CECOLOR)",
                {{"color", "a colour index 1 to 255 (1 red, 2 yellow, 3 green, 4 cyan, 5 blue, 6 magenta, 7 white), "
                           "or the text BYLAYER, BYBLOCK or RGB:r,g,b (each 0 to 255)"}})
          .method(18, "RotateAxis", &Zelmo3::RotateAxis, {"Axis", "angle"})
          .help("Turns the entities of group ROTARYA about the rotary axis",
                {{"Axis", "1 about X, 2 about Y, 3 about Z (16-bit integer)"},
                 {"angle", "the turn, degrees, added to where the group stands; 0 and 360 turn nothing"}})
          .method(19, "ToolMillArc", &Zelmo3::ToolMillArc,
                  {"centerpoint", "EndPoint", "vpoint1", "vpoint2", "vpoint3", "vpoint4", "r1", "r2", "startangle",
                   "endangle"})
          .help("Mills along an arc from its outline: the ring or sector between radii r1 and r2, subtracted from PART",
                {{"centerpoint", "the arc's centre, (x, y, z); its z is the cut's bottom"},
                 {"EndPoint", "where the tool ends, (x, y, z)"},
                 {"vpoint1", "outline point: the inner arc's start"},
                 {"vpoint2", "outline point: the outer arc's start"},
                 {"vpoint3", "outline point: the outer arc's end"},
                 {"vpoint4", "outline point: the inner arc's end"},
                 {"r1", "outer radius, drawing units"},
                 {"r2", "inner radius; 0 or less closes the sector at the centre"},
                 {"startangle", "degrees, counterclockwise from +X"},
                 {"endangle", "degrees; equal to startangle for a full circle"}})
          .method(20, "LatheInsert", &Zelmo3::LatheInsert,
                  {"NumPoints", "NumRad", "ToolPoints", "ToolRadii", "StartPoint", "EndPoint", "sp"})
          .help("Cuts the insert's own shape where its reference point stands, revolved about the spindle (X) and subtracted from PART",
                {{"NumPoints", "less than 1: a round insert; otherwise the outline's points 0 to NumPoints"},
                 {"NumRad", "how many corner triples of ToolRadii an outline insert rounds"},
                 {"ToolPoints", "the outline, x, y, z per point, relative to the reference point"},
                 {"ToolRadii", "corner triples cx, cy, r; a round insert's disc is the first"},
                 {"StartPoint", "not read"},
                 {"EndPoint", "where the reference point stands: x along the spindle, y the radius"},
                 {"sp", "the insert's extent: smallest x, largest x, smallest y; read only to trim below the axis"}})
          .method(21, "LatheLine", &Zelmo3::LatheLine,
                  {"NumPoints", "NumRad", "ToolPoints", "ToolRadii", "PathPoints", "StartPoint", "EndPoint", "sp"})
          .help("Turns a straight move: the area it sweeps revolved about the spindle (X) and subtracted from PART, then the insert cut where it ends",
                {{"NumPoints", "the insert, as LatheInsert takes it"},
                 {"NumRad", "the insert, as LatheInsert takes it"},
                 {"ToolPoints", "the insert, as LatheInsert takes it"},
                 {"ToolRadii", "the insert, as LatheInsert takes it"},
                 {"PathPoints", "the swept area: five points, x, y, z each; y below 0 is raised to the axis"},
                 {"StartPoint", "not read"},
                 {"EndPoint", "the move's end, (x, y, z); the insert is cut there when y is above 0, and the tool goes there"},
                 {"sp", "the insert's extent, as LatheInsert takes it"}})
          .method(22, "LatheArc", &Zelmo3::LatheArc, {"Arc1", "Arc2", "Line1", "Line2", "EndPoint"})
          .help("Turns an arc move: the band between two concentric arcs revolved about the spindle (X) and subtracted from PART",
                {{"Arc1", "centre x, centre y, radius, start and end angle in degrees"},
                 {"Arc2", "the second arc's radius and angles (its centre is Arc1's)"},
                 {"Line1", "not read"},
                 {"Line2", "not read"},
                 {"EndPoint", "where the tool ends; its z is taken as 0"}});
  return table;
}

Zelmo3::Zelmo3() { ++instancesAlive; }

Zelmo3::~Zelmo3() { --instancesAlive; }

int Zelmo3::liveInstances() { return instancesAlive.load(); }

std::string Zelmo3::getName() const { return Name; }

void Zelmo3::setName(std::string name) { Name = std::move(name); }

void Zelmo3::RefreshDocument() {
  AcadApp = cad::Document(AcadDoc).application();
  AcadDoc = cad::Application(AcadApp).activeDocument().object();
}

Variant Zelmo3::callOwn(std::string_view operation, std::vector<Variant> args) {
  return automation::call(Variant(shared_from_this()), operation, std::move(args));
}

void Zelmo3::deletePreviousTool() {
  // The previous tool may already be gone: deleted by the host, or consumed by a subtraction (right
  // after MakeToolLathe the tool is CutSolid).
  try {
    cad::Entity(ToolSolid).Delete();
  } catch (const automation::Error&) {
    // Nothing to delete: the new tool replaces it all the same.
  }
}

void Zelmo3::subtractFromEveryMember(const cad::Group& part, const std::function<Variant()>& makeCut) {
  cad::forEachMember(part, [&](int16_t i) {
    const cad::Solid3d member = part.solid(i);
    CutSolid = makeCut();
    member.Boolean(Variant(cad::kSubtraction), CutSolid);
    member.Update();
  });
}

int16_t Zelmo3::StartAcad() {
  // Attach to a running application first; start one only when none is running.
  try {
    AcadApp = cad::Application::attachRunning().object();
  } catch (const automation::Error&) {
    try {
      AcadApp = cad::Application::start().object();
    } catch (const automation::Error& failure) {
      automation::showMessageBox(failure.description(), kMessageBoxTitle);
      return 0;
    }
  }

  // From here every step runs even when one before it failed, as the placeholders are independent.
  // A failure no longer passes for success, though: the result is 0 unless every step worked, so a
  // host learns that, say, no drawing was open.
  bool stepFailed = false;
  auto step = [&stepFailed](auto&& action) {
    try {
      action();
    } catch (const automation::Error&) {
      stepFailed = true;
    }
  };
  step([&] { ToolLength = 2.0; });
  step([&] { cad::Application(AcadApp).setVisible(true); });
  step([&] { AcadDoc = cad::Application(AcadApp).activeDocument().object(); });
  step([&] {
    ToolSolid = cad::Document(AcadDoc).modelSpace().AddCylinder(pointVariant(-100.0, -100.0, 0),
                                                                 Variant(int16_t{1}), Variant(ToolLength));
  });
  step([&] { callOwn("ToolPolyCreate"); });
  return stepFailed ? 0 : 1;
}

void Zelmo3::ToolPolyCreate() {
  RefreshDocument();
  // The unit square, counterclockwise, closed by repeating its first vertex; ToolExtrudeLine
  // reshapes these five vertices.
  const Variant vertices = cad::coordList({-100.0, 0, 0,    //
                                           -100.0, 1.0, 0,  //
                                           -101.0, 1.0, 0,  //
                                           -101.0, 0, 0,    //
                                           -100.0, 0, 0});
  ToolPoly = cad::Document(AcadDoc).modelSpace().AddPolyline(vertices);
}

Variant Zelmo3::MakeRegion(Variant PolyLine) {
  // The CAD application skips the two empty entries of the list.
  const Variant curves(Array(0, {PolyLine, Variant(), Variant()}));
  return cad::Document(AcadDoc).modelSpace().AddRegion(curves);
}

Variant Zelmo3::distance(double x1, double y1, double x2, double y2) {
  using automation::checkFinite;
  const double a = std::abs(checkFinite(y2 - y1));
  const double b = std::abs(checkFinite(x2 - x1));
  return Variant(checkFinite(std::sqrt(checkFinite(checkFinite(b * b) + checkFinite(a * a)))));
}

void Zelmo3::setcolor(Variant color) {
  // A number becomes its decimal text; the CAD application decides which texts are colours.
  const std::string text = color.toString();
  cad::Document(AcadDoc).SetVariable("CECOLOR", Variant(text));
}

}  // namespace zelmo
