/*
 * Turns plain C++ calls into work on the drawing's object model and the geometry kernel, and hands
 * back handles, shapes, plain structs or written files. Code that builds, measures or exports
 * geometry runs inside cadCall, which gives kernel exceptions the form of automation::Error. New
 * solids enter the drawing through a group, and exports later pick solids by group or by
 * visibility. Nothing is cached here: the state lives in the application, its drawings, the
 * automation registry and the kernel.
 */
#include "embedded_cad/host.h"

#include <cmath>
#include <numbers>
#include <utility>

#include "automation/registry.h"
#include "embedded_cad/kernel/exchange.h"
#include "embedded_cad/kernel/kernel_error.h"
#include "embedded_cad/kernel/legend.h"
#include "embedded_cad/kernel/render.h"
#include "embedded_cad/model.h"
#include "embedded_cad/model_range.h"

namespace embedded_cad::host {

namespace {

// The interface identifier of the application's default interface. Fixed, like the class identifier.
constexpr std::string_view kInterfaceId = "{7D3C25A2-4B8E-4F0C-9A61-2E5D0B7C9F13}";

// A solid emptied by a Boolean stays in the drawing as an entity of volume 0, and this test tells
// it from one with geometry. The entity's kind is not checked here, so callers make sure it is a
// solid first.
bool hasSolid(const Entity& entity) { return entity.solid().volume() > 0.0; }

// For callers that need the group to exist: the result is never null and can be used directly.
// Document::addGroup, in contrast, makes a missing group.
std::shared_ptr<Group> existingGroup(const Document& document, std::string_view name) {
  auto group = document.findGroup(name);
  if (!group) throw automation::cadFailure(kKeyNotFound);
  return group;
}

// Takes shapes that are already built, so a failure to build or read them comes before the drawing
// is touched.
std::vector<std::string> addToGroup(Document& document, const std::vector<TopoDS_Shape>& solids,
                                    std::string_view group) {
  // The group comes first: a name that addGroup refuses fails before any entity has been added.
  auto target = document.addGroup(group);
  std::vector<std::string> handles;
  for (const TopoDS_Shape& solid : solids) {
    auto entity = document.addSolid(solid);
    target->append(entity);
    handles.push_back(entity->handle());
  }
  return handles;
}

// "PART 20", "tool 25": what a CAD program's tree shows for the solid.
std::string solidName(const Document& document, const Entity& entity, const SolidLabels& labels) {
  // A label wins over group membership: with the label "tool", handle 25 becomes "tool 25" even if
  // the solid is also in a group.
  if (const auto label = labels.find(entity.handle()); label != labels.end())
    return label->second + " " + entity.handle();
  // Membership is decided by identity, not by handle, and the first group in list order gives the
  // name. The walk is repeated for each unlabelled solid, so its cost grows with solids times
  // members.
  for (const auto& group : document.groupList())
    for (const auto& member : group->memberList())
      if (member.get() == &entity) return group->name() + " " + entity.handle();
  return "solid " + entity.handle();
}

// The volume test stands last in the condition, so it is not asked of hidden entities or of kinds
// that have no solid.
std::vector<kernel::ColoredShape> visibleSolids(const Document& document, const SolidLabels& labels = {}) {
  std::vector<kernel::ColoredShape> shapes;
  for (const auto& entity : document.entities())
    if (entity->kind() == EntityKind::kSolid && entity->isVisible() && hasSolid(*entity))
      shapes.push_back(
          {entity->solid().shape(), entity->color().displayRgb(), solidName(document, *entity, labels)});
  return shapes;
}

// Raises through existingGroup when the group is missing, so an export of a mistyped name fails
// instead of writing an empty file.
std::vector<kernel::ColoredShape> groupSolids(const Document& document, std::string_view name,
                                              const SolidLabels& labels = {}) {
  std::vector<kernel::ColoredShape> shapes;
  for (const auto& entity : existingGroup(document, name)->memberList())
    if (entity->kind() == EntityKind::kSolid && hasSolid(*entity))
      shapes.push_back(
          {entity->solid().shape(), entity->color().displayRgb(), solidName(document, *entity, labels)});
  return shapes;
}

// The measures of one entity. Raises (KernelError, Standard_Failure) when it cannot be measured.
void measure(const Entity& entity, EntityInfo& info) {
  kernel::BoundingBox box;
  if (entity.kind() == EntityKind::kSolid) {
    info.volume = entity.solid().volume();
    box = entity.solid().boundingBox();
  } else if (entity.kind() == EntityKind::kRegion) {
    const TopoDS_Shape faces = entity.shape();
    info.area = kernel::area(faces);
    box = kernel::boundingBox(faces);
  } else {
    // A polyline whose vertices were all set onto one point has no wire; it still has a length, 0.
    TopoDS_Shape wire;
    // Only KernelError is taken to mean "no wire". Another exception, such as Standard_Failure,
    // leaves this function and is reported as the entity's error.
    try {
      wire = entity.shape();
    } catch (const kernel::KernelError&) {
      wire.Nullify();
    }
    info.length = kernel::length(wire);
    box = kernel::boundingBox(wire);
  }
  // An empty box leaves bbox unset, while the volume, area or length found above still stands.
  if (!box.empty) info.bbox = {box.min.X(), box.min.Y(), box.min.Z(), box.max.X(), box.max.Y(), box.max.Z()};
}

}  // namespace

void initialiseKernel() { kernel::initialise(); }

void registerApplicationClass() {
  automation::ClassRegistration entry;
  entry.progId = std::string(kProgId);
  entry.clsid = automation::Guid::parse(kClassId);
  // Started by identifier, the application opens a new drawing, as the desktop application does.
  entry.factory = [] {
    auto application = Application::create();
    application->addDocument();
    return automation::ObjectPtr(application);
  };
  // The entry holds an address, so the type information must outlive the registration.
  entry.typeInfo = &Application::members().typeInfo();
  entry.iid = automation::Guid::parse(kInterfaceId);
  automation::registry::registerClass(std::move(entry));
}

bool unregisterApplicationClass() { return automation::registry::unregisterClass(kProgId); }

std::shared_ptr<Application> makeApplication() { return Application::create(); }

std::shared_ptr<Application> runningApplication() {
  try {
    return automation::objectAs<Application>(automation::registry::getActiveObject(kProgId));
  } catch (const automation::Error& error) {
    // This code means that no object is registered as running, an ordinary answer here. Other
    // registry errors are passed on so that they are not mistaken for it.
    if (error.is(automation::ErrorCode::OperationUnavailable)) return nullptr;
    throw;
  }
}

std::shared_ptr<Application> applicationOf(const automation::ObjectPtr& object) {
  return automation::objectAs<Application>(object);
}

// These conversions need the full class definitions from model.h. A caller with only the forward
// declarations in host.h cannot make them itself.
automation::ObjectPtr applicationObject(const std::shared_ptr<Application>& application) { return application; }
automation::ObjectPtr documentObject(const std::shared_ptr<Document>& document) { return document; }

std::shared_ptr<Document> addDocument(Application& application) { return application.addDocument(); }

std::shared_ptr<Document> activeDocument(const Application& application) { return application.activeDocument(); }

std::vector<std::string> addStockBox(Document& document, const std::array<double, 6>& corners,
                                     std::string_view group) {
  return cadCall([&] {
    double centre[3], size[3];
    for (int axis = 0; axis < 3; ++axis) {
      // Entries 0 to 2 are one corner and 3 to 5 the opposite one. For x values 10 and -30 the
      // centre is -10 and the size 40, the same as for -30 and 10.
      const double a = corners[axis], b = corners[axis + 3];
      // Checked before any arithmetic: a NaN would make the flatness comparison below false and so
      // get past it.
      requireCoordinate(a);
      requireCoordinate(b);
      if (std::abs(b - a) < kernel::kTolerance) throw automation::cadFailure(kInvalidInput);
      centre[axis] = (a + b) / 2;
      size[axis] = std::abs(b - a);
    }
    const TopoDS_Shape box = kernel::box({centre[0], centre[1], centre[2]}, size[0], size[1], size[2]);
    return addToGroup(document, {box}, group);
  });
}

std::vector<std::string> addStockCylinder(Document& document, double x0, double x1, double radius,
                                          std::string_view group) {
  return cadCall([&] {
    requireCoordinate(x0);
    requireCoordinate(x1);
    requireSize(radius);
    if (std::abs(x1 - x0) < kernel::kTolerance) throw automation::cadFailure(kInvalidInput);
    // The bar is the rectangle from the axis out to its radius, turned about X: lathe cuts then cut
    // its profile.
    const double low = std::min(x0, x1), high = std::max(x0, x1);
    // The first point is repeated to close the outline. For x0 = 50, x1 = 0 and radius 20 it runs
    // (0,0), (50,0), (50,20), (0,20), (0,0), with one side on the axis so that the turned bar has
    // no bore.
    const kernel::Curve outline{
        kernel::PolylineCurve{{{low, 0}, {high, 0}, {high, radius}, {low, radius}, {low, 0}}, {}, 0.0}, {}};
    // One closed outline bounds one region, so the front element is the whole profile.
    const kernel::Region profile = kernel::regionsFromCurves({outline}).front();
    auto target = document.addGroup(group);
    // Added as a kernel::Solid rather than through addSolid, which is given a bare shape, so the
    // solid is made from its profile and with the tiling the document has at this moment.
    auto entity = document.addEntity(kernel::Solid::revolved(profile, gp_Pnt(0, 0, 0), gp_Vec(1, 0, 0),
                                                             2 * std::numbers::pi, document.solidTiling()));
    target->append(entity);
    return std::vector<std::string>{entity->handle()};
  });
}

std::vector<std::string> addStockStep(Document& document, const std::filesystem::path& path,
                                      std::string_view group) {
  return cadCall([&] {
    // The whole file is read before the first solid is added, so an unreadable file leaves the
    // drawing as it was.
    const std::vector<TopoDS_Solid> solids = kernel::readStepSolids(path);
    // A vector of TopoDS_Solid does not convert to one of TopoDS_Shape, hence the element-wise
    // copy. It is cheap, as copied shapes share their underlying geometry.
    return addToGroup(document, std::vector<TopoDS_Shape>(solids.begin(), solids.end()), group);
  });
}

void makeGroup(Document& document, std::string_view name) { document.addGroup(name); }

void appendGroup(Document& document, std::string_view name, std::string_view from) {
  // Looked up before the target is made, so a missing source does not leave a new, empty group
  // behind.
  auto source = existingGroup(document, from);
  auto target = document.addGroup(name);
  // A copy: appending a group to itself must not walk the list it grows.
  const std::vector<std::shared_ptr<Entity>> members = source->memberList();
  // The entities themselves are shared, not duplicated: afterwards both groups refer to the same
  // ones.
  for (const auto& entity : members) target->append(entity);
}

std::vector<EntityInfo> listEntities(const Document& document) {
  std::vector<EntityInfo> list;
  for (const auto& entity : document.entities()) {
    EntityInfo info;
    // These four fields are filled outside the try block, so they are still there to identify an
    // entity whose measuring fails.
    info.handle = entity->handle();
    info.type = std::string(objectNameOf(entity->kind()));
    info.visible = entity->isVisible();
    info.color = entity->color().text();
    try {
      // cadCall is needed for the catch below to work: measure can raise kernel exceptions, which
      // are not automation::Error.
      cadCall([&] { measure(*entity, info); });
    } catch (const automation::Error& error) {
      // Built afresh because measure may have stopped halfway, for instance with the volume set
      // and the bounding box failed. The four empty values are bbox, volume, area and length, in
      // the order EntityInfo declares them.
      info = EntityInfo{info.handle, info.type, info.visible, info.color, {}, {}, {}, {}, error.description()};
    }
    list.push_back(std::move(info));
  }
  return list;
}

int entityCount(const Document& document) { return static_cast<int>(document.entities().size()); }

std::map<std::string, int> entityCountsByType(const Document& document) {
  std::map<std::string, int> counts;
  for (const auto& entity : document.entities()) ++counts[std::string(objectNameOf(entity->kind()))];
  return counts;
}

std::vector<GroupInfo> listGroups(const Document& document) {
  std::vector<GroupInfo> list;
  for (const auto& group : document.groupList()) {
    GroupInfo info{group->name(), {}};
    for (const auto& entity : group->memberList()) info.handles.push_back(entity->handle());
    list.push_back(std::move(info));
  }
  return list;
}

namespace {

// `measure` summed over the solids of group `name`; 0 when there is no such group.
template <class Measure>
auto sumOverSolids(const Document& document, std::string_view name, Measure measure) -> decltype(measure(std::declval<const Entity&>())) {
  using Sum = decltype(measure(std::declval<const Entity&>()));
  // Uses findGroup rather than existingGroup, because a missing group counts as zero here and is
  // not an error.
  auto group = document.findGroup(name);
  if (!group) return Sum{};
  return cadCall([&] {
    // The total has the type the measure returns: double for volumes, int for counts.
    Sum total{};
    for (const auto& entity : group->memberList())
      if (entity->kind() == EntityKind::kSolid) total += measure(*entity);
    return total;
  });
}

}  // namespace

// Each solid counts in full, so space shared by two overlapping members is counted twice.
double groupVolume(const Document& document, std::string_view name) {
  return sumOverSolids(document, name, [](const Entity& entity) { return entity.solid().volume(); });
}

int groupSolidCount(const Document& document, std::string_view name) {
  // With one member cut into two pieces and another cut away entirely, the result is 2 + 0 = 2.
  return sumOverSolids(document, name,
                       [](const Entity& entity) { return hasSolid(entity) ? entity.solid().solidCount() : 0; });
}

std::optional<std::string> handleOf(const automation::ObjectPtr& object) {
  auto entity = automation::objectAs<Entity>(object);
  if (!entity) return std::nullopt;
  return entity->handle();
}

TopoDS_Shape entityShape(const Document& document, std::string_view handle) {
  auto entity = document.findEntity(handle);
  if (!entity) throw automation::cadFailure(kInvalidInput);
  return cadCall([&] { return entity->shape(); });
}

TopoDS_Shape entityShape(const automation::ObjectPtr& object) {
  auto entity = automation::objectAs<Entity>(object);
  // An object reference can outlast the entity's place in the drawing, so erasure is tested here.
  // The overload above starts from a handle looked up in the document instead.
  if (!entity || entity->erased()) throw automation::cadFailure(kInvalidInput);
  return cadCall([&] { return entity->shape(); });
}

void setUpdateObserver(Application& application, UpdateObserver observer) {
  application.setUpdateObserver(std::move(observer));
}

void setSolidTiles(Application& application, bool tiled) {
  application.setSolidTiling(tiled ? kernel::Tiling::standard() : kernel::Tiling::off());
}

kernel::BooleanRescues booleanRescues() { return kernel::booleanRescues(); }

std::vector<kernel::Perturbation> takePerturbations() { return kernel::takePerturbations(); }

bool backgroundWorkFinished(double seconds) { return kernel::backgroundMergesFinished(seconds); }

void exportStep(const Document& document, const std::filesystem::path& path, const SolidLabels& labels) {
  // The solids are collected before writeStep is entered, so a failure while measuring or naming
  // them leaves the file at this path untouched.
  cadCall([&] { kernel::writeStep(path, visibleSolids(document, labels)); });
}

void exportStep(const Document& document, const std::filesystem::path& path, std::string_view group,
                const SolidLabels& labels) {
  cadCall([&] { kernel::writeStep(path, groupSolids(document, group, labels)); });
}

void exportStl(const Document& document, const std::filesystem::path& path, std::string_view group) {
  cadCall([&] {
    std::vector<TopoDS_Shape> shapes;
    // Only the shapes go on to the STL writer; the colours and names gathered with them are
    // dropped.
    for (const kernel::ColoredShape& solid : groupSolids(document, group)) shapes.push_back(solid.shape);
    kernel::writeStl(path, shapes);
  });
}

void renderPng(const Document& document, const std::filesystem::path& path, int width, int height,
               std::string_view caption) {
  cadCall([&] {
    kernel::Picture picture = kernel::render(visibleSolids(document), kernel::RenderOptions{width, height});
    // Drawn onto the finished picture, so the caption lies over the solids and does not affect how
    // they are fitted.
    if (!caption.empty()) kernel::drawLegend(picture, {{kernel::kBackground, std::string(caption)}});
    kernel::writePng(path, picture);
  });
}

}  // namespace embedded_cad::host
