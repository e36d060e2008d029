#pragma once

// The host side of the embedded CAD application: plain C++ for the zelmo command and for tests. The
// component never uses this header; it reaches the application only through automation calls.
//
// Conventions for every function below:
// - Lengths are drawing units (1 = 1 mm in exported files), areas and volumes their squares and cubes.
// - Every failure raises automation::Error, a CAD failure (automation::cadFailure) in the CAD
//   application's own words: "Invalid input" for bad arguments, "Key not found" for a group that does not
//   exist, "Modeling operation failed: ..." for a geometric failure, the kernel's words for a file that
//   cannot be read or written. No Open CASCADE exception escapes.
// - A call that fails adds nothing to the drawing.
// - Everything is single-threaded: use one application from one thread at a time.

#include <TopoDS_Shape.hxx>

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/object.h"
#include "embedded_cad/host_types.h"
#include "embedded_cad/kernel/rescues.h"

namespace embedded_cad {

// The automation objects of the application and of a drawing (model.h). The host holds them by
// shared_ptr; it needs no more than these declarations.
class Application;
class Document;

namespace host {

// ---------------------------------------------------------------------------------------------------------
// Start-up

// Installs the kernel's handling of signals now instead of at the first geometric call (Open
// CASCADE turns a fault inside it into an exception, and takes SIGINT and SIGQUIT while it is at
// it). A host that handles signals itself calls this first, then installs its own. Idempotent.
void initialiseKernel();

// ---------------------------------------------------------------------------------------------------------
// Registration

// The programmatic identifier kProgId and class identifier kClassId: host_types.h.

// Registers the creatable class kProgId in the automation registry (replacing an earlier registration).
// automation::registry::createObject(kProgId) then gives a new application with one new, empty drawing
// open, as the desktop application starts. Raises nothing.
void registerApplicationClass();
// Removes the class; returns false when it was not registered. Running applications keep running.
bool unregisterApplicationClass();

// ---------------------------------------------------------------------------------------------------------
// Applications and drawings

// A new application with no drawing open. It registers itself as the running kProgId while it lives
// (revoked when the last reference goes), so registry::getActiveObject(kProgId) finds it.
std::shared_ptr<Application> makeApplication();

// The running application registered under kProgId, or nullptr when none is alive (also when the
// running object is not an embedded CAD application).
std::shared_ptr<Application> runningApplication();

// The C++ application behind an automation object (through fault-injector wrappers), or nullptr.
std::shared_ptr<Application> applicationOf(const automation::ObjectPtr& object);

// The automation objects of an application and of a drawing, for dispatch calls. Never null.
automation::ObjectPtr applicationObject(const std::shared_ptr<Application>& application);
automation::ObjectPtr documentObject(const std::shared_ptr<Document>& document);

// Opens a new empty drawing in `application` and makes it the active one; returns it.
std::shared_ptr<Document> addDocument(Application& application);

// The active drawing, or nullptr when none is open (where the automation `ActiveDocument` fails).
std::shared_ptr<Document> activeDocument(const Application& application);

// ---------------------------------------------------------------------------------------------------------
// Stock and groups. Each stock function appends the solids it makes to `group` (made if missing) in the
// drawing's current colour, visible, and returns their handles in order.

// A box between two opposite corners {x0, y0, z0, x1, y1, z1}, in any order of the corners. Raises
// "Invalid input" when the box is flat along any axis (a side shorter than 1e-6) or a value is not finite.
std::vector<std::string> addStockBox(Document& document, const std::array<double, 6>& corners,
                                     std::string_view group = "PART");

// Lathe stock: a cylinder of `radius` about the X axis from x = x0 to x = x1 (either order). Raises
// "Invalid input" for radius <= 0 or |x1 − x0| < 1e-6.
std::vector<std::string> addStockCylinder(Document& document, double x0, double x1, double radius,
                                          std::string_view group = "PART");

// Every solid of the STEP file at `path`, in the order of the file. Raises the kernel's words when the
// file cannot be read or holds no solid.
std::vector<std::string> addStockStep(Document& document, const std::filesystem::path& path,
                                      std::string_view group = "PART");

// Makes the group `name` if it is missing (an existing group is left as it is). Raises "Invalid input" for
// an empty name.
void makeGroup(Document& document, std::string_view name);

// Appends every member of group `from`, in its order, to group `name` (made if missing); members already
// in `name` are not appended twice. Raises "Key not found" when `from` does not exist.
void appendGroup(Document& document, std::string_view name, std::string_view from);

// ---------------------------------------------------------------------------------------------------------
// Reading the drawing

// One entity of model space, as the report lists it.
struct EntityInfo {
  std::string handle;   // hexadecimal, upper case, unique in its drawing ("2A")
  std::string type;     // "Line", "Arc", "Circle", "Polyline", "Region" or "3dSolid"
  bool visible = true;
  std::string color;    // the colour text it was made in: "BYLAYER", "1".."255", "RGB:r,g,b"
  // Tight axis-aligned box {x0, y0, z0, x1, y1, z1}; none for an entity with no geometry left (an empty
  // Boolean result).
  std::optional<std::array<double, 6>> bbox;
  std::optional<double> volume;  // solids only
  std::optional<double> area;    // regions only
  std::optional<double> length;  // curves only
  // Why the entity could not be measured (the CAD's words); then it has no box and no measure.
  std::optional<std::string> error;
};

// Every entity of model space, in model space order (the order they were made). A polyline whose vertices
// all lie on one point is listed with length 0 and no box. An entity that cannot be measured is listed
// with the reason in `error`, and every other entity keeps its measures. Raises nothing of its own.
std::vector<EntityInfo> listEntities(const Document& document);

// Number of entities in model space, and per type ("3dSolid" -> 3, ...; types with none are absent).
int entityCount(const Document& document);
std::map<std::string, int> entityCountsByType(const Document& document);

// One group: its name and its members' handles in append order.
struct GroupInfo {
  std::string name;
  std::vector<std::string> handles;
};
// Every group, in the order they were made.
std::vector<GroupInfo> listGroups(const Document& document);

// Sum of the volumes of the solids in group `name`; 0 when there is no such group or it holds none.
double groupVolume(const Document& document, std::string_view name);

// How many separate solids the members of group `name` hold together (a member may hold several
// after a cut parts it); 0 as for groupVolume. Makes each member's whole shape, which an export
// would make too.
int groupSolidCount(const Document& document, std::string_view name);

// The handle of an entity object (also of an erased one, as it had; through fault-injector wrappers), or
// none when the object is not an entity of the embedded CAD.
std::optional<std::string> handleOf(const automation::ObjectPtr& object);

// The shape of an entity, placement applied: the solid (or compound of solids) of a 3dSolid, the faces of a
// Region, the wire of a curve. An empty Boolean result is an empty compound. Raises "Invalid input" when no
// entity of model space has that handle, or when the object is not a live entity.
TopoDS_Shape entityShape(const Document& document, std::string_view handle);
TopoDS_Shape entityShape(const automation::ObjectPtr& entity);

// ---------------------------------------------------------------------------------------------------------
// Observing

// Sets the observer of every successful `Update` call on an entity of a drawing of `application`
// (host_types.h: UpdateObserver).
void setUpdateObserver(Application& application, UpdateObserver observer);

// ---------------------------------------------------------------------------------------------------------
// Solid geometry

// Whether the solids made from now on in `application`'s drawings keep their geometry in tiles (the
// default: a cut costs what its neighbourhood costs) or as one shape cut whole, to compare the two in
// one process. Every measure and export is the same either way; solids already made keep theirs.
void setSolidTiles(Application& application, bool tiled);

// How the solid Booleans of this process came through (kernel/rescues.h): the count of each way that
// rescued one, and of those that failed for good.
kernel::BooleanRescues booleanRescues();

// The Booleans that went through only with the tool moved by a hair, since the last call, each with
// the volume it may have changed: a call to warn about.
std::vector<kernel::Perturbation> takePerturbations();

// Whether the kernel's work left running in the background (kernel/rescues.h) has ended within
// `seconds`.
bool backgroundWorkFinished(double seconds);

// ---------------------------------------------------------------------------------------------------------
// Exports. Each writes the file in place at `path` (write to a temporary name and rename it when the
// file must appear whole); a file that cannot be written raises.

// Every visible solid of model space, in model space order, in its colour, as one STEP AP214 file. Solids
// left empty by a Boolean have no geometry to write and are left out (so are they below).
// Each solid is named after what it is and its handle: the first group it belongs to ("PART 20"), the
// label `labels` gives its handle ("tool 25"), or "solid" for one in no group.
using SolidLabels = std::map<std::string, std::string>;  // handle -> label
void exportStep(const Document& document, const std::filesystem::path& path, const SolidLabels& labels = {});

// The solids of group `group` alone (in group order, visible or not), in their colours, as one STEP
// AP214 file. Raises "Key not found" when there is no such group.
void exportStep(const Document& document, const std::filesystem::path& path, std::string_view group,
                const SolidLabels& labels = {});

// The solids of group `group` (in group order; visible or not) as one binary STL file. Raises
// "Key not found" when there is no such group.
void exportStl(const Document& document, const std::filesystem::path& path,
               std::string_view group = "PART");

// A PNG picture of every visible solid in its colour (kernel/render.h: isometric view, fitted),
// with `caption`, when given, in the top left corner as a legend's line (kernel/legend.h) after a
// swatch of the background. Raises "Invalid input" for a size outside 1..16384.
void renderPng(const Document& document, const std::filesystem::path& path, int width = 1024,
               int height = 768, std::string_view caption = {});

}  // namespace host
}  // namespace embedded_cad
