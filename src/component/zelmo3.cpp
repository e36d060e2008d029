/*
 * Binds the component's operations to the names and ids hosts call them by, connects an instance
 * to the CAD application and holds the helpers that cutting operations build on. StartAcad has to
 * come first for whatever draws: it fills AcadApp and AcadDoc, the state the drawing operations
 * here start from, and leaves a placeholder in ToolSolid and in ToolPoly. Some operations then
 * follow the active drawing through RefreshDocument, while others keep to the document stored
 * last. A cut passes through CutSolid, which is set just before it is subtracted. Only the name,
 * the distance and the instance count work without a CAD.
 */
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

// Raised by the constructor and lowered by the destructor, and read by DllCanUnloadNow through
// liveInstances. It belongs to the library, not to an instance, and is atomic so that the count
// stays right when instances are made and released on different threads.
std::atomic<int> instancesAlive{0};

// Title of the component's message box: the library's name, as the platform shows by default.
constexpr const char* kMessageBoxTitle = "Zelmo";

}  // namespace

// One table serves the calls by name, the type information and the help, so a changed operation
// has to be changed here too. The parameter names are plain text the compiler cannot compare with
// the C++ signature: keep them in the order of the parameters, as x1, y1, x2, y2 for distance. The
// volumes in the examples count only what lies inside the stock: the drill_path hole runs from z
// -6 up by 10 to z 4, but the block ends at z 0, so 6 of the 10 count and pi * 2^2 * 6 = 75.40 is
// removed.
const automation::Members<Zelmo3>& Zelmo3::members() {
  // Member ids are the positions in the _Zelmo3 table (Name's get and put share id 1; 2 is the
  // put's slot). Hosts bind to them: append new members, never renumber.
  static const auto table =
      automation::Members<Zelmo3>(std::string(kInterfaceName))
          .property(1, "Name", &Zelmo3::getName, &Zelmo3::setName)
          .help("A text the host keeps in the instance; no operation reads or changes it")
          .example("Name = \"job 7\"\nlet label = Name")
          .method(3, "StartAcad", &Zelmo3::StartAcad)
          .help("Attaches to the running CAD application, or starts one, makes it visible and puts the placeholder tool (a cylinder of radius 1, 2 high, at -100, -100) and the work polyline into its active drawing; 1 when every step worked, 0 when no CAD application was reached or a step failed")
          .example("let started = StartAcad")
          .method(4, "MakeRegion", &Zelmo3::MakeRegion, {"PolyLine"})
          .help("The regions the CAD makes of a closed curve, an array; the curve stays in the drawing. Anything but a curve is the CAD's Invalid input", {{"PolyLine", "a CAD curve object, usually a closed polyline"}})
          .example("# No member hands a script a curve, so a script can only see the refusal:\n"
                   "StartAcad\n"
                   "let tool = MakeToolMill [0.0, 0.0, 0.0], 6.0, 10.0, 0.0\n"
                   "let regions = MakeRegion tool")
          .method(5, "ToolExtrudeLine", &Zelmo3::ToolExtrudeLine,
                  {"point1", "point2", "point3", "point4", "point5", "z"})
          .help("Cuts a straight slot: the outline of the move seen from above, laid in the plane at height z, extruded up by the tool length and subtracted from every solid of PART; 1 on success",
                {{"point1", "start of the first flank, [x, y, z] in drawing units (its z is ignored: the outline lies at height z)"},
                 {"point2", "end of the first flank; a half circle joins it to point3"},
                 {"point3", "start of the second flank"},
                 {"point4", "end of the second flank; a half circle joins it to point5"},
                 {"point5", "the closing point, normally point1 again"},
                 {"z", "height of the outline, the tool tip's z, drawing units; the cut reaches from z up by the tool length"}})
          .example("@stock box 0, 0, -20, 100, 60, 0\n"
                   "StartAcad\n"
                   "MakeToolMill [10.0, 30.0, -5.0], 6.0, 20.0, 0.0\n"
                   "# 80 long, 6 wide, 5 deep: (80 * 6 + pi * 9) * 5 = 2541.37 removed\n"
                   "ToolExtrudeLine [10.0, 27.0, 0.0], [90.0, 27.0, 0.0], [90.0, 33.0, 0.0], [10.0, 33.0, 0.0], [10.0, 27.0, 0.0], -5.0")
          .method(6, "ToolPolyCreate", &Zelmo3::ToolPolyCreate)
          .help("Draws a new work polyline, the unit square x -101..-100, y 0..1 at z = 0, that ToolExtrudeLine reshapes; the previous one stays in the drawing")
          .example("StartAcad\nToolPolyCreate")
          .method(7, "MoveTool", &Zelmo3::MoveTool, {"x", "y", "z"})
          .help("Moves the tool solid by the difference between (x, y, z) and where it last stood, so that a milling tool's tip centre stands at (x, y, z); returns Empty",
                {{"x", "tool tip x, drawing units (a number; Empty counts as 0)"},
                 {"y", "tool tip y, drawing units (a number; Empty counts as 0)"},
                 {"z", "tool tip z, drawing units"}})
          .example("StartAcad\n"
                   "let tool = MakeToolMill [0.0, 0.0, 0.0], 6.0, 10.0, 0.0\n"
                   "MoveTool 20.0, 30.0, -5.0")
          .method(8, "MakeToolMill", &Zelmo3::MakeToolMill, {"centerpoint", "dia", "length", "CornerRad"},
                  "Cad3dSolid")
          .help("Makes the milling tool, a cylinder with a rounded tip corner, standing on its tip at centerpoint, in place of the previous tool; returns it",
                {{"centerpoint", "centre of the tool tip, [x, y, z] in drawing units"},
                 {"dia", "diameter, drawing units (brought within the tool limits)"},
                 {"length", "length of the cutting part, drawing units"},
                 {"CornerRad", "radius of the tip corner, drawing units; 0 for a flat end mill, dia / 2 or more for a ball"}})
          .example("StartAcad\n"
                   "# A flat 6 mm end mill 12 long, tip at (10, 20, -5): pi * 9 * 12 = 339.29\n"
                   "let tool = MakeToolMill [10.0, 20.0, -5.0], 6.0, 12.0, 0.0")
          .method(9, "MakeToolLathe", &Zelmo3::MakeToolLathe, {"NumPoints", "NumRad", "ToolPoints", "ToolRadii"},
                  "Cad3dSolid")
          .help("Makes the lathe insert, a plate 0.1 thick on z = 0 where its description puts it, the tool in place of the previous one (its position counted as the origin) and the cut solid; returns it",
                {{"NumPoints", "0: a round insert (the first triple of ToolRadii); otherwise an outline insert"},
                 {"NumRad", "how many corner triples of ToolRadii round the outline's corners (16-bit integer)"},
                 {"ToolPoints", "the outline, [x1, y1, z1, x2, ...] in drawing units; not read for a round insert"},
                 {"ToolRadii", "corner triples cx, cy, r in drawing units"}})
          .example("StartAcad\n"
                   "# A round insert of radius 0.8 about (5, 4): pi * 0.64 * 0.1 = 0.2011\n"
                   "let insert = MakeToolLathe 0, 1, [0.0, 0.0, 0.0], [5.0, 4.0, 0.8]")
          .method(10, "SubtractToolFromGroup", &Zelmo3::SubtractToolFromGroup)
          .help("Subtracts the last cut solid (as ToolExtrudePath leaves it) from the first solid of group PART only; the CAD uses the cut solid up")
          .example("@stock box 0, 0, -20, 50, 60, 0\n"
                   "@stock box 50, 0, -20, 100, 60, 0\n"
                   "StartAcad\n"
                   "MakeToolMill [30.0, 30.0, -3.0], 6.0, 20.0, 0.0\n"
                   "ToolExtrudePath [30.0, 30.0, -3.0], [70.0, 30.0, -3.0]\n"
                   "# Only the first block loses its part of the sweep: 6 * 3 * 20 = 360\n"
                   "SubtractToolFromGroup")
          .method(11, "SubtractArcToolFromGroup", &Zelmo3::SubtractArcToolFromGroup)
          .help("Cuts the last cut solid (as ToolExtrudePath leaves it) from every solid of group PART through their common volume, then deletes it")
          .example("@stock box 0, 0, -20, 50, 60, 0\n"
                   "@stock box 50, 0, -20, 100, 60, 0\n"
                   "StartAcad\n"
                   "MakeToolMill [30.0, 30.0, -3.0], 6.0, 20.0, 0.0\n"
                   "ToolExtrudePath [30.0, 30.0, -3.0], [70.0, 30.0, -3.0]\n"
                   "# Each block loses its part of the sweep: 6 * 3 * 20 = 360\n"
                   "SubtractArcToolFromGroup")
          .method(12, "ToolRevolveArc", &Zelmo3::ToolRevolveArc,
                  {"centerpoint", "vpoint1", "vpoint2", "vpoint3", "vpoint4", "sweep", "EndPoint", "dia"})
          .help("Cuts an arc move from every solid of PART: sweep not 0 revolves the outline vpoint1..vpoint4 about the vertical through centerpoint by sweep x 0.01745 radians, then moves the tool to EndPoint; sweep 0 cuts the full circle a tool of diameter dia covers going round centerpoint through EndPoint, up by the tool length, and leaves the tool where it is",
                {{"centerpoint", "centre of the arc, [x, y, z] in drawing units; a full circle's cut starts at its z"},
                 {"vpoint1", "first corner of the outline to revolve, [x, y, z]; not read for a full circle"},
                 {"vpoint2", "second corner, [x, y, z]"}, {"vpoint3", "third corner, [x, y, z]"},
                 {"vpoint4", "fourth corner, [x, y, z]; the outline closes back to vpoint1"},
                 {"sweep", "the arc's angle in degrees, taken as sweep x 0.01745 radians (a little short of a degree); 0: the full circle"},
                 {"EndPoint", "where the tool goes after an arc; for a full circle, a point the tool's centre passes"},
                 {"dia", "tool diameter, drawing units; read only for a full circle"}})
          .example("@stock box 0, 0, -20, 100, 60, 0\n"
                   "StartAcad\n"
                   "MakeToolMill [68.0, 30.0, -3.0], 6.0, 20.0, 0.0\n"
                   "# A quarter about (50, 30) at radius 18, 3 deep: (21^2 - 15^2) / 2 * (90 * 0.01745) * 3 = 508.84\n"
                   "ToolRevolveArc [50.0, 30.0, -3.0], [65.0, 30.0, -3.0], [71.0, 30.0, -3.0], [71.0, 30.0, 17.0], [65.0, 30.0, 17.0], 90.0, [50.0, 48.0, -3.0], 6.0")
          .method(13, "ToolExtrudePath", &Zelmo3::ToolExtrudePath, {"StartPoint", "EndPoint"})
          .help("Builds the cut solid of a straight move, the tool's side silhouette swept from StartPoint to EndPoint at StartPoint's height, and leaves it with the end cap (the tool's half body at EndPoint), the path, the silhouette and both regions in the drawing; subtracts nothing (SubtractArcToolFromGroup or SubtractToolFromGroup does). A move with no X and no Y change is Division by zero",
                {{"StartPoint", "start of the move, [x, y, z] in drawing units; its z is the sweep's height"},
                 {"EndPoint", "end of the move, [x, y, z] in drawing units; its z places the end cap only"}})
          .example("@stock box 0, 0, -20, 100, 60, 0\n"
                   "StartAcad\n"
                   "MakeToolMill [30.0, 30.0, -3.0], 6.0, 20.0, 0.0\n"
                   "# The sweep, 6 wide, 20 high, 40 long (4800), stands in the drawing; PART keeps all of its 120000\n"
                   "ToolExtrudePath [30.0, 30.0, -3.0], [70.0, 30.0, -3.0]")
          .method(14, "subtract", &Zelmo3::subtract, {"tool:Cad3dSolid"})
          .help("Holds the given solid for the call and returns; changes nothing", {{"tool", "a 3D solid of the drawing"}})
          .example("@stock box 0, 0, -20, 100, 60, 0\n"
                   "StartAcad\n"
                   "let tool = MakeToolMill [20.0, 30.0, -4.0], 10.0, 30.0, 0.0\n"
                   "subtract tool")
          .method(15, "drill_path", &Zelmo3::drill_path, {"x", "y", "z", "height", "radius"})
          .help("Drills a hole: a vertical cylinder through (x, y), from z up by height, subtracted from every solid of PART",
                {{"x", "x of the hole's axis, drawing units"}, {"y", "y of the hole's axis, drawing units"},
                 {"z", "height of the hole's bottom, drawing units"},
                 {"height", "length of the hole along Z, from z upward, drawing units"},
                 {"radius", "radius of the hole, drawing units"}})
          .example("@stock box 0, 0, -20, 100, 60, 0\n"
                   "StartAcad\n"
                   "# 4 across, 6 deep into the block: pi * 2^2 * 6 = 75.40\n"
                   "drill_path 50.0, 30.0, -6.0, 10.0, 2.0")
          .method(16, "distance", &Zelmo3::distance, {"x1", "y1", "x2", "y2"})
          .help("The distance between (x1, y1) and (x2, y2); needs no CAD",
                {{"x1", "first point x"}, {"y1", "first point y"}, {"x2", "second point x"}, {"y2", "second point y"}})
          .example("let d = distance 0.0, 0.0, 3.0, 4.0")
          .method(17, "setcolor", &Zelmo3::setcolor, {"color"})
          .help("Sets the colour of the entities made from now on (the CAD variable CECOLOR)",
                {{"color", "a colour index 1 to 255 (1 red, 2 yellow, 3 green, 4 cyan, 5 blue, 6 magenta, 7 white), "
                           "or the text BYLAYER, BYBLOCK or RGB:r,g,b (each 0 to 255)"}})
          .example("StartAcad\n"
                   "setcolor 3\n"
                   "let tool = MakeToolMill [0.0, 0.0, 0.0], 6.0, 10.0, 0.0")
          .method(18, "RotateAxis", &Zelmo3::RotateAxis, {"Axis", "angle"})
          .help("Turns every entity of group ROTARYA by angle degrees (x 0.017453293 radians) about the X, Y or Z axis through the origin, right-hand rule, from where it stands",
                {{"Axis", "1 about X, 2 about Y, 3 about Z (16-bit integer)"},
                 {"angle", "the turn, degrees; exactly 0 and 360 turn nothing"}})
          .example("@stock box 0, 0, -20, 100, 60, 0\n"
                   "@group ROTARYA, PART\n"
                   "StartAcad\n"
                   "# A quarter turn about X takes the block to y 0..20, z 0..60\n"
                   "RotateAxis 1, 90.0")
          .method(19, "ToolMillArc", &Zelmo3::ToolMillArc,
                  {"centerpoint", "EndPoint", "vpoint1", "vpoint2", "vpoint3", "vpoint4", "r1", "r2", "startangle",
                   "endangle"})
          .help("Mills along an arc from its outline: the ring or sector between radii r1 and r2, extruded up by the tool length and subtracted from the first solid of PART (SubtractToolFromGroup); angles x 0.017453293 radians; the tool does not move",
                {{"centerpoint", "the arc's centre, (x, y, z); its z is the cut's bottom"},
                 {"EndPoint", "not read"},
                 {"vpoint1", "outline point: the inner arc's start"},
                 {"vpoint2", "outline point: the outer arc's start"},
                 {"vpoint3", "outline point: the outer arc's end"},
                 {"vpoint4", "outline point: the inner arc's end"},
                 {"r1", "outer radius, drawing units"},
                 {"r2", "inner radius; 0 or less closes the sector at the centre"},
                 {"startangle", "degrees, counterclockwise from +X"},
                 {"endangle", "degrees; equal to startangle for a full circle"}})
          .example("@stock box 0, 0, -20, 100, 60, 0\n"
                   "StartAcad\n"
                   "MakeToolMill [50.0, 30.0, -2.0], 6.0, 20.0, 0.0\n"
                   "# A quarter sector of radius 8, 2 deep: 8^2 / 2 * (90 * 0.017453293) * 2 = 100.53\n"
                   "ToolMillArc [50.0, 30.0, -2.0], Empty, [50.0, 30.0, -2.0], [58.0, 30.0, -2.0], [50.0, 38.0, -2.0], [50.0, 30.0, -2.0], 8.0, 0.0, 0.0, 90.0")
          .method(20, "LatheInsert", &Zelmo3::LatheInsert,
                  {"NumPoints", "NumRad", "ToolPoints", "ToolRadii", "StartPoint", "EndPoint", "sp"})
          .help("Cuts the insert's own shape where its reference point stands, revolved about the spindle (X) and subtracted from the first solid of PART; a round insert only when its disc lies wholly above the axis",
                {{"NumPoints", "less than 1: a round insert; otherwise the outline's points 0 to NumPoints"},
                 {"NumRad", "how many corner triples of ToolRadii an outline insert rounds"},
                 {"ToolPoints", "the outline, x, y, z per point, relative to the reference point"},
                 {"ToolRadii", "corner triples cx, cy, r; a round insert's disc is the first"},
                 {"StartPoint", "not read"},
                 {"EndPoint", "where the reference point stands: x along the spindle, y the radius"},
                 {"sp", "the insert's extent: smallest x, largest x, smallest y; read only to trim below the axis"}})
          .example("@stock cylinder 0, 100, 20\n"
                   "StartAcad\n"
                   "# A round insert of radius 2 at radius 15 inside the bar: a torus, 2 * pi^2 * 15 * 2^2 = 1184.35\n"
                   "LatheInsert 0, 1, [0.0, 0.0, 0.0], [0.0, 0.0, 2.0], Empty, [50.0, 15.0, 0.0], [-2.0, 2.0, -2.0]")
          .method(21, "LatheLine", &Zelmo3::LatheLine,
                  {"NumPoints", "NumRad", "ToolPoints", "ToolRadii", "PathPoints", "StartPoint", "EndPoint", "sp"})
          .help("Turns a straight move: the area it sweeps revolved about the spindle (X) and subtracted from the first solid of PART, then the insert cut where it ends (when that is above the axis), then the tool moved there",
                {{"NumPoints", "the insert, as LatheInsert takes it"},
                 {"NumRad", "the insert, as LatheInsert takes it"},
                 {"ToolPoints", "the insert, as LatheInsert takes it"},
                 {"ToolRadii", "the insert, as LatheInsert takes it"},
                 {"PathPoints", "the swept area: five points, x, y, z each; y below 0 is raised to the axis"},
                 {"StartPoint", "not read"},
                 {"EndPoint", "the move's end, (x, y, z); the insert is cut there when y is above 0, and the tool goes there"},
                 {"sp", "the insert's extent, as LatheInsert takes it"}})
          .example("@stock cylinder 0, 100, 20\n"
                   "StartAcad\n"
                   "# A pass from x 80 to 20 with a nose of radius 2 at radius 18: the ring 16..20 over 60,\n"
                   "# 60 * pi * (20^2 - 16^2), and the half torus the nose leaves at x 20, pi^2 * 18 * 2^2\n"
                   "LatheLine 0, 1, [0.0, 0.0, 0.0], [0.0, 0.0, 2.0], [80.0, 16.0, 0.0, 20.0, 16.0, 0.0, 20.0, 22.0, 0.0, 80.0, 22.0, 0.0, 80.0, 16.0, 0.0], Empty, [20.0, 18.0, 0.0], [-2.0, 2.0, -2.0]")
          .method(22, "LatheArc", &Zelmo3::LatheArc, {"Arc1", "Arc2", "Line1", "Line2", "EndPoint"})
          .help("Turns an arc move: the band between two concentric arcs, closed by the lines between their starts and between their ends, revolved about the spindle (X) and subtracted from the first solid of PART; then the tool moved to EndPoint",
                {{"Arc1", "centre x, centre y, radius, start and end angle in degrees (x 0.017453293 radians), counterclockwise"},
                 {"Arc2", "the second arc's radius and angles (its centre is Arc1's)"},
                 {"Line1", "not read"},
                 {"Line2", "not read"},
                 {"EndPoint", "where the tool ends; its z is taken as 0"}})
          .example("@stock cylinder 0, 100, 20\n"
                   "StartAcad\n"
                   "# The half ring of radii 6 to 10 about (50, 0) turns into a hollow ball: 4 / 3 * pi * (10^3 - 6^3) = 3284.01\n"
                   "LatheArc [50.0, 0.0, 10.0, 0.0, 180.0], [50.0, 0.0, 6.0, 0.0, 180.0], Empty, Empty, [30.0, 18.0, 0.0]");
  // The table is a static, built on the first call and the same object after that.
  // DllRegisterServer keeps to this: it passes on the address of the table's typeInfo(), which a
  // table built per call would leave dangling.
  return table;
}

// Counts the instance from its construction, before any CAD is involved, so an object on which
// StartAcad was never called also keeps the library from being unloaded.
Zelmo3::Zelmo3() { ++instancesAlive; }

// Lowers the count and nothing else: the solids and polylines the instance drew are not erased
// here and stay in the drawing.
Zelmo3::~Zelmo3() { --instancesAlive; }

// A snapshot of the count: another thread may change it right after the read, so a caller can act
// on it only as the value of that moment.
int Zelmo3::liveInstances() { return instancesAlive.load(); }

// Returns a copy, so the caller's text does not change when Name is set again later.
std::string Zelmo3::getName() const { return Name; }

// Takes the text by value and moves it in, which spares a second copy; an empty text is stored
// like any other.
void Zelmo3::setName(std::string name) { Name = std::move(name); }

// Makes AcadDoc the drawing that is active now. If AcadDoc holds drawing A and the user has since
// switched to B, the first line gets the application from A and the second asks that application
// for its active document, B. Operations that skip this call go on in A. AcadDoc must already hold
// a document, which StartAcad sees to, because the way to the application leads through it.
void Zelmo3::RefreshDocument() {
  // Has to come before the next line, which reads AcadApp. The application is taken from the
  // document, not from the earlier AcadApp, so both fields are sure to belong together afterwards.
  AcadApp = cad::Document(AcadDoc).application();
  AcadDoc = cad::Application(AcadApp).activeDocument().object();
}

// Runs one of the component's own operations by name, the way a host calls it, instead of as a
// direct C++ call. The name must therefore match the table in members(): a misspelt one still
// compiles and shows only when the call is made. shared_from_this needs an instance owned by a
// shared_ptr, as the class factory makes it, so this cannot be used in the constructor or on an
// object on the stack.
Variant Zelmo3::callOwn(std::string_view operation, std::vector<Variant> args) {
  return automation::call(Variant(shared_from_this()), operation, std::move(args));
}

// Clears the way for a new tool. ToolSolid itself is left as it was and afterwards refers to an
// erased entity, so the caller has to store the new tool there before anything else uses the
// field.
void Zelmo3::deletePreviousTool() {
  // The previous tool may already be gone: deleted by the host, or consumed by a subtraction (right
  // after MakeToolLathe the tool is CutSolid).
  try {
    // Only this one call is inside the try: an automation::Error from making the new tool is not
    // swallowed here and still reaches the caller.
    cad::Entity(ToolSolid).erase();
  } catch (const automation::Error&) {
    // Nothing to delete: the new tool replaces it all the same.
  }
}

// Cuts each solid of the group with a cut solid of its own. A subtraction uses its cut solid up,
// so makeCut runs once for each member and must build a new solid every time: for two blocks the
// first result goes into the first block and the second into the other. Handing back the same
// solid twice would leave nothing to subtract from the second block. makeCut should not count on
// CutSolid either, as that still refers to the solid the previous round used up.
void Zelmo3::subtractFromEveryMember(const cad::Group& part, const std::function<Variant()>& makeCut) {
  cad::forEachMember(part, [&](int16_t i) {
    const cad::Solid3d member = part.solid(i);
    // Stored in the field before the subtraction, so CutSolid refers to the cut of the member
    // being worked on. After the loop it holds the last one, which has been used up.
    CutSolid = makeCut();
    member.boolean(Variant(cad::kSubtraction), CutSolid);
    // Redraws the member after its cut. A host that watches redraws, as the viewer's recorder
    // does, learns of the changed workpiece from this.
    member.update();
  });
}

// Connects to the CAD in two stages that treat failure differently. Without an application nothing
// else can work, so failing to get one shows a message and returns 0 at once. After that each step
// is tried whatever became of the others, and a failure only turns the result into 0. A result of
// 0 therefore does not mean that nothing happened: the application may be visible and part of the
// placeholders drawn.
int16_t Zelmo3::StartAcad() {
  // Attach to a running application first; start one only when none is running.
  try {
    // No running application is an ordinary case here, reported by an automation::Error, so the
    // handler starts one instead of passing the error on.
    AcadApp = cad::Application::attachRunning().object();
  } catch (const automation::Error&) {
    try {
      AcadApp = cad::Application::start().object();
    } catch (const automation::Error& failure) {
      // The attach error is dropped without a word; only the failure to start is shown, since that
      // is the one that ends the attempt.
      automation::showMessageBox(failure.description(), kMessageBoxTitle);
      // Returns before AcadDoc, ToolSolid and ToolPoly are touched, so they keep what they held
      // before the call.
      return 0;
    }
  }

  // From here every step runs even when one before it failed, as the placeholders are independent.
  // A failure no longer passes for success, though: the result is 0 unless every step worked, so a
  // host learns that, say, no drawing was open.
  bool stepFailed = false;
  // Runs one action and notes its failure. stepFailed is captured by reference and only ever set
  // to true, so a later success cannot hide an earlier failure: with the second of five steps
  // failing, the other three still run and the result is 0. Only automation::Error is caught; an
  // exception of another type ends StartAcad.
  auto step = [&stepFailed](auto&& action) {
    try {
      action();
    } catch (const automation::Error&) {
      stepFailed = true;
    }
  };
  // Comes first because the placeholder cylinder below takes its height from this field.
  step([&] { ToolLength = 2.0; });
  // An application started through automation can run without a window, so it is shown before
  // anything is drawn in it.
  step([&] { cad::Application(AcadApp).setVisible(true); });
  // Must come before the next two steps: the cylinder is added to this document's model space, and
  // ToolPolyCreate finds the application through it. This is the step that fails when the
  // application has no drawing open.
  step([&] { AcadDoc = cad::Application(AcadApp).activeDocument().object(); });
  // Gives ToolSolid a real solid before the host makes a tool, so operations that work on the tool
  // have one to act on. It stands at x and y of -100, away from the origin; a workpiece that
  // reaches there would overlap it.
  step([&] {
    ToolSolid = cad::Document(AcadDoc).modelSpace().addCylinder(pointVariant(-100.0, -100.0, 0),
                                                                 Variant(int16_t{1}), Variant(ToolLength));
  });
  // Goes through the member table like a host's call. It also refreshes AcadApp and AcadDoc on the
  // way, and an automation::Error raised in it counts as a failed step.
  step([&] { callOwn("ToolPolyCreate"); });
  // The opposite sense of the flag: hosts get 1 for success, not a zero status as from the
  // library's entry points.
  return stepFailed ? 0 : 1;
}

// Draws the placeholder outline at a fixed place, whatever the tool or the workpiece. The list
// holds five vertices of three coordinates, 15 numbers in all; a different number of vertices
// would no longer fit the outline of five points that ToolExtrudeLine takes.
void Zelmo3::ToolPolyCreate() {
  // Without this the polyline would go into the drawing that was active at the last refresh, not
  // the one the user works in now.
  RefreshDocument();
  // The unit square, counterclockwise, closed by repeating its first vertex; ToolExtrudeLine
  // reshapes these five vertices.
  const Variant vertices = cad::coordList({-100.0, 0, 0,    //
                                           -100.0, 1.0, 0,  //
                                           -101.0, 1.0, 0,  //
                                           -101.0, 0, 0,    //
                                           -100.0, 0, 0});
  // Only the reference is replaced. An earlier polyline is not erased, so calling this twice
  // leaves two squares in the drawing at the same place, and ToolPoly refers to the newer one.
  ToolPoly = cad::Document(AcadDoc).modelSpace().addPolyline(vertices);
}

// Hands one curve to the CAD as a list and returns its answer as it comes. The argument is not
// checked here, so an unsuitable object is refused by the CAD and its error reaches the caller. No
// field is changed: the regions belong to the caller, and CutSolid and ToolSolid stay as they are.
Variant Zelmo3::MakeRegion(Variant PolyLine) {
  // The CAD application skips the two empty entries of the list.
  const Variant curves(Array(0, {PolyLine, Variant(), Variant()}));
  // Uses AcadDoc without a refresh, so the regions are made in the document stored last, even if
  // the user has since made another drawing active.
  return cad::Document(AcadDoc).modelSpace().addRegion(curves);
}

// Pythagoras on the two differences, with no use of the CAD or of any field, so it also works
// before StartAcad. From (0, 0) to (3, 4) a becomes 4 and b becomes 3; 9 + 16 = 25, and the root
// is 5. Two equal points give 0.
Variant Zelmo3::distance(double x1, double y1, double x2, double y2) {
  using automation::checkFinite;
  // The difference is checked before it is used: two finite coordinates of opposite sign near the
  // limit of a double already give infinity here.
  const double a = std::abs(checkFinite(y2 - y1));
  const double b = std::abs(checkFinite(x2 - x1));
  // Each intermediate value is checked, not just the result. Points 1e200 apart are caught at the
  // square: 1e400 is beyond a double, although the distance itself would fit. std::hypot avoids
  // that overflow, so putting it here would change which inputs are accepted. The order of the
  // checks also decides the step at which an overflow is noticed.
  return Variant(checkFinite(std::sqrt(checkFinite(checkFinite(b * b) + checkFinite(a * a)))));
}

// Takes numbers and texts alike by turning both into text: 3 becomes "3", and BYLAYER passes as it
// is. No range is checked here, so 300 is sent on too, and it is the CAD that answers.
void Zelmo3::setcolor(Variant color) {
  // A number becomes its decimal text; the CAD application decides which texts are colours.
  const std::string text = color.toString();
  // Like MakeRegion this works on the AcadDoc stored last, without a refresh, so the setting goes
  // to that document. The value is passed as text even for a colour index, because CECOLOR is a
  // text variable.
  cad::Document(AcadDoc).setVariable("CECOLOR", Variant(text));
}

}  // namespace zelmo
