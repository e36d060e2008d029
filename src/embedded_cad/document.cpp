/*
 * Holds the drawing and the collections that scripts see on it: model space, groups and the
 * entities they list. A script call arrives through a static member table, has its Variant
 * arguments checked, and then runs its kernel work inside cadCall. ModelSpace builds a curve,
 * region or solid and hands it to the document, which gives it a handle and the current colour and
 * owns it from then on. ModelSpace and Groups are thin views that keep no entities or groups of
 * their own. Removing an entity goes through the document, so that its groups drop it too.
 */
#include <Standard_Failure.hxx>

#include <algorithm>
#include <cstdio>
#include <new>

#include "automation/point.h"
#include "embedded_cad/kernel/kernel_error.h"
#include "embedded_cad/model.h"
#include "embedded_cad/model_range.h"

namespace embedded_cad {

using automation::Array;
using automation::ObjectPtr;
using automation::Variant;

// Call this only from inside a catch handler: the bare throw picks up the exception being handled,
// and with none in flight it ends the program. Errors already in the CAD's words pass unchanged
// and kernel messages keep their text. The std::exception handler has to stay behind the bad_alloc
// one, because bad_alloc derives from it and would lose its "Out of memory" wording.
void rethrowAsAutomationError() {
  try {
    throw;
  } catch (const automation::Error&) {
    throw;
  } catch (const kernel::KernelError& error) {
    throw automation::cadFailure(error.what());
  } catch (const Standard_Failure& failure) {
    // The message may be null or empty, and then the text ends at the exception's type name, as in
    // "Modeling operation failed: StdFail_NotDone".
    const char* message = failure.GetMessageString();
    throw automation::cadFailure(std::string("Modeling operation failed: ") + failure.DynamicType()->Name() +
                                 (message && *message ? std::string(": ") + message : std::string()));
  } catch (const std::bad_alloc&) {
    throw automation::cadFailure("Out of memory");
  } catch (const std::exception& error) {
    throw automation::cadFailure(std::string("Modeling operation failed: ") + error.what());
  }
  // Anything else is not ours to translate; Members<T>::invoke reports it as an unexpected failure.
}

// ---------------------------------------------------------------------------------------------------------
// Document

std::shared_ptr<Document> Document::create(std::weak_ptr<Application> application, std::string name) {
  // The document has to be owned by a shared_ptr from the start, since its views, entities and
  // groups are all made from shared_from_this().
  return std::make_shared<Document>(std::move(application), std::move(name), Private{});
}

const automation::Members<Document>& Document::members() {
  // Built once, on the first call, and shared by all documents.
  static const auto table = automation::Members<Document>("CadDocument")
                                .get(1, "Name", &Document::name)
                                .get(2, "Application", &Document::application, {}, "CadApplication")
                                .get(3, "ModelSpace", &Document::modelSpace, {}, "CadModelSpace")
                                .get(4, "Groups", &Document::groups, {}, "CadGroups")
                                .method(5, "SetVariable", &Document::setVariable, {"name", "value"})
                                .method(6, "GetVariable", &Document::getVariable, {"name"});
  return table;
}

// The document does not keep its application alive. Here a closed application is an error, whereas
// solidTiling falls back to a default and the notify methods do nothing.
std::shared_ptr<Application> Document::application() const {
  auto application = application_.lock();
  if (!application) throw automation::cadFailure("Application was closed");
  return application;
}

// The view is cached weakly: while somebody holds it, the same object comes back, and after the
// last holder lets go a new one is made. Nothing is lost by that, because the entities live in the
// document.
std::shared_ptr<ModelSpace> Document::modelSpace() {
  if (auto view = modelSpaceView_.lock()) return view;
  auto view = std::make_shared<ModelSpace>(std::static_pointer_cast<Document>(shared_from_this()));
  modelSpaceView_ = view;
  return view;
}

std::shared_ptr<Groups> Document::groups() {
  if (auto view = groupsView_.lock()) return view;
  auto view = std::make_shared<Groups>(std::static_pointer_cast<Document>(shared_from_this()));
  groupsView_ = view;
  return view;
}

// System variables: only the ones the component sets are kept; an unknown name is refused rather than
// silently stored, so a misspelt name shows up at once.
void Document::setVariable(std::string name, Variant value) {
  if (!automation::equalsIgnoreCase(name, "CECOLOR")) throw automation::cadFailure(kInvalidInput);
  // The new colour applies to entities added from now on; existing ones keep the copy they were
  // built with. If parsing throws, color_ keeps its former value.
  const std::string text = value.toString();
  cadCall([&] { color_ = kernel::Color::parse(text); });
}

// The text is written from the parsed colour, so it need not be spelt as the script set it.
Variant Document::getVariable(std::string name) const {
  if (!automation::equalsIgnoreCase(name, "CECOLOR")) throw automation::cadFailure(kInvalidInput);
  return Variant(color_.text());
}

// The single way into the drawing: every Add method ends here, directly or through addSolid. The
// new entity goes to the end of the list, so list order is creation order.
std::shared_ptr<Entity> Document::addEntity(Geometry geometry) {
  char handle[16];
  // Handles are the counter in upper-case hexadecimal: 255 gives "FF" and 256 gives "100".
  std::snprintf(handle, sizeof handle, "%X", static_cast<unsigned>(nextHandle_));
  auto entity = std::make_shared<Entity>(std::static_pointer_cast<Document>(shared_from_this()), handle,
                                         color_, std::move(geometry));
  entities_.push_back(entity);
  // Advanced only after the entity is stored, so a failed add uses up no handle. remove leaves the
  // counter alone, so the handle of a deleted entity is not given out again.
  ++nextHandle_;
  return entity;
}

// Solids can still be made after the application has gone; they then get the standard tiling.
kernel::Tiling Document::solidTiling() const {
  const auto application = application_.lock();
  return application ? application->solidTiling() : kernel::Tiling::standard();
}

// For shapes that come bare from the kernel. Builders that already return a kernel::Solid take the
// tiling themselves and go straight to addEntity.
std::shared_ptr<Entity> Document::addSolid(const TopoDS_Shape& shape) {
  return addEntity(kernel::Solid(shape, solidTiling()));
}

// Compares by address, not by handle. The groups are cleared in the same step, so none goes on
// listing an entity that the drawing has dropped. The erased flag is not set here; Entity::erase
// does that afterwards.
void Document::remove(const Entity& entity) {
  std::erase_if(entities_, [&](const auto& e) { return e.get() == &entity; });
  for (const auto& group : groups_) group->remove(entity);
}

// Ignores case, so "ff" finds "FF". Returns null when there is no match.
std::shared_ptr<Entity> Document::findEntity(std::string_view handle) const {
  for (const auto& entity : entities_)
    if (automation::equalsIgnoreCase(entity->handle(), handle)) return entity;
  return nullptr;
}

// Returns null for an unknown name and leaves the decision to the caller: addGroup then creates
// the group, Groups::item raises an error.
std::shared_ptr<Group> Document::findGroup(std::string_view name) const {
  for (const auto& group : groups_)
    if (automation::equalsIgnoreCase(group->name(), name)) return group;
  return nullptr;
}

// Adding a name that exists is no error: after "PART", adding "part" returns the same group, still
// spelt "PART". That keeps names unique without regard to case, which findGroup relies on by
// returning the first match.
std::shared_ptr<Group> Document::addGroup(std::string_view name) {
  if (name.empty()) throw automation::cadFailure(kInvalidInput);
  if (auto existing = findGroup(name)) return existing;
  auto group = std::make_shared<Group>(std::string(name));
  group->setDocument(std::static_pointer_cast<Document>(shared_from_this()));
  groups_.push_back(group);
  return group;
}

void Document::notifyUpdate(const Entity& entity) {
  if (auto application = application_.lock()) application->notifyUpdate(*this, entity.handle());
}

// `removed` is the whole tool solid as Entity::boolean passes it, not just the volume it shared
// with the part.
void Document::notifyCut(const kernel::Solid& removed) const {
  if (auto application = application_.lock()) application->notifyCut(removed);
}

// Accepts only a live entity of this very drawing. The erased test comes before the drawing test,
// so a deleted entity is reported as erased whichever drawing it came from.
std::shared_ptr<Entity> entityArgument(const Document& document, const Variant& value) {
  const ObjectPtr object = value.requireObject();
  auto entity = automation::objectAs<Entity>(object);
  if (!entity) throw automation::cadFailure(kInvalidInput);
  if (entity->erased()) throw automation::cadFailure(kErased);
  if (entity->document().get() != &document) throw automation::cadFailure(kInvalidInput);
  return entity;
}

// ---------------------------------------------------------------------------------------------------------
// ModelSpace

namespace {

// Runs outside cadCall in the Add methods, so a bad point is refused before any kernel work
// starts.
gp_Pnt pointOf(const Variant& value) {
  const automation::Point3 p = automation::toPoint3(value);
  return requirePoint({p.x, p.y, p.z});
}

// The kind test is what lets callers use region() on the result without checking again.
std::shared_ptr<Entity> regionArgument(const Document& document, const Variant& value) {
  auto entity = entityArgument(document, value);
  if (entity->kind() != EntityKind::kRegion) throw automation::cadFailure(kInvalidInput);
  return entity;
}

std::shared_ptr<Entity> curveArgument(const Document& document, const Variant& value) {
  auto entity = entityArgument(document, value);
  if (!entity->isCurve()) throw automation::cadFailure(kInvalidInput);
  return entity;
}

// Nothing counts as an empty entry too: a list built by a script may hold unset object variables.
bool emptyEntry(const Variant& value) { return value.isEmpty() || (value.isObject() && !value.toObject()); }

}  // namespace

const automation::Members<ModelSpace>& ModelSpace::members() {
  using M = automation::Members<ModelSpace>;
  static const auto table =
      M("CadModelSpace")
          .method(1, "AddLine", &ModelSpace::addLine, {"startPoint", "endPoint"}, "CadLine")
          .method(2, "AddArc", &ModelSpace::addArc, {"center", "radius", "startAngle", "endAngle"}, "CadArc")
          .method(3, "AddCircle", &ModelSpace::addCircle, {"center", "radius"}, "CadCircle")
          .method(4, "AddPolyline", &ModelSpace::addPolyline, {"verticesList"}, "CadPolyline")
          .method(5, "AddRegion", &ModelSpace::addRegion, {"objectList"})
          .method(6, "AddCylinder", &ModelSpace::addCylinder, {"center", "radius", "height"}, "Cad3dSolid")
          .method(7, "AddBox", &ModelSpace::addBox, {"center", "length", "width", "height"}, "Cad3dSolid")
          .method(8, "AddExtrudedSolid", &ModelSpace::addExtrudedSolid,
                  {"profile:CadRegion", "height", "taperAngle"}, "Cad3dSolid")
          .method(9, "AddExtrudedSolidAlongPath", &ModelSpace::addExtrudedSolidAlongPath,
                  {"profile:CadRegion", "path:CadEntity"}, "Cad3dSolid")
          .method(10, "AddRevolvedSolid", &ModelSpace::addRevolvedSolid,
                  {"profile:CadRegion", "axisPoint", "axisDir", "angle"}, "Cad3dSolid")
          .get(11, "Count", &ModelSpace::count)
          .get(12, "Item", &ModelSpace::item, {"index"})
          .enumerator(&ModelSpace::enumerate);
  return table;
}

// The curve is validated before addEntity, so a refused one leaves no entity behind and uses no
// handle. Arcs and circles follow the same order.
std::shared_ptr<Entity> ModelSpace::addLine(Variant start, Variant end) {
  const kernel::Curve curve{kernel::LineCurve{pointOf(start), pointOf(end)}, {}};
  return cadCall([&] {
    kernel::validateCurve(curve);
    return document_->addEntity(curve);
  });
}

std::shared_ptr<Entity> ModelSpace::addArc(Variant centre, double radius, double startAngle, double endAngle) {
  requireSize(radius);
  requireAngle(startAngle);
  requireAngle(endAngle);
  const kernel::Curve curve{kernel::ArcCurve{pointOf(centre), radius, startAngle, endAngle}, {}};
  return cadCall([&] {
    kernel::validateCurve(curve);
    return document_->addEntity(curve);
  });
}

std::shared_ptr<Entity> ModelSpace::addCircle(Variant centre, double radius) {
  requireSize(radius);
  const kernel::Curve curve{kernel::CircleCurve{pointOf(centre), radius}, {}};
  return cadCall([&] {
    kernel::validateCurve(curve);
    return document_->addEntity(curve);
  });
}

std::shared_ptr<Entity> ModelSpace::addPolyline(Variant coordinates) {
  // A flat list of x, y, z triples with at least two vertices. For example {0,0,5, 10,0,7} gives
  // the vertices (0,0) and (10,0) at elevation 5; the 7 is read and dropped. The size test also
  // covers the access to numbers[2] below.
  const std::vector<Variant>& numbers = coordinates.array().elements();
  if (numbers.size() < 6 || numbers.size() % 3 != 0) throw automation::cadFailure(kInvalidInput);
  kernel::PolylineCurve polyline;
  for (size_t i = 0; i < numbers.size(); i += 3)
    polyline.vertices.emplace_back(numbers[i].toDouble(), numbers[i + 1].toDouble());
  // The plane lies at the first vertex's z; the other z values are read (so a bad one fails) and ignored.
  polyline.elevation = numbers[2].toDouble();
  for (size_t i = 5; i < numbers.size(); i += 3) numbers[i].toDouble();
  // Checked only once the elevation is known, because each vertex is tested as a full point in the
  // polyline's plane.
  for (const gp_XY& vertex : polyline.vertices) requirePoint(gp_Pnt(vertex.X(), vertex.Y(), polyline.elevation));
  // Every number is finite (toDouble sees to that). Vertices may coincide, as they may after
  // Coordinate puts: such a polyline has length 0, and only what needs its wire refuses it.
  return cadCall([&] { return document_->addEntity(kernel::Curve{std::move(polyline), {}}); });
}

// One call can yield several regions, returned as a zero-based array. The source curves are copied
// and stay in the drawing.
Variant ModelSpace::addRegion(Variant curves) {
  std::vector<kernel::Curve> loops;
  for (const Variant& entry : curves.array().elements()) {
    if (emptyEntry(entry)) continue;
    // An unset entry is skipped above, but a filled one that is not an object, such as a number,
    // fails the whole call.
    if (!entry.isObject()) throw automation::cadFailure(kInvalidInput);
    loops.push_back(curveArgument(*document_, entry)->curve());
  }
  return cadCall([&] {
    // All regions are computed before the first is added, so curves the kernel refuses add nothing
    // to the drawing.
    const std::vector<kernel::Region> regions = kernel::regionsFromCurves(loops);
    std::vector<Variant> out;
    for (const kernel::Region& region : regions) out.emplace_back(ObjectPtr(document_->addEntity(region)));
    return Variant(Array(0, std::move(out)));
  });
}

std::shared_ptr<Entity> ModelSpace::addCylinder(Variant centre, double radius, double height) {
  const gp_Pnt c = pointOf(centre);
  requireSize(radius);
  requireSize(height);
  return cadCall([&] { return document_->addSolid(kernel::cylinder(c, radius, height)); });
}

std::shared_ptr<Entity> ModelSpace::addBox(Variant centre, double length, double width, double height) {
  const gp_Pnt c = pointOf(centre);
  requireSize(length);
  requireSize(width);
  requireSize(height);
  return cadCall([&] { return document_->addSolid(kernel::box(c, length, width, height)); });
}

// The profile region is only read and stays in the drawing, as it does for the sweep and the
// revolution.
std::shared_ptr<Entity> ModelSpace::addExtrudedSolid(Variant region, double height, double taper) {
  auto profile = regionArgument(*document_, region);
  // Tapered extrusion is not supported: refusing it beats silently making a straight one.
  if (taper != 0.0) throw automation::cadFailure(kInvalidInput);
  requireSize(height);
  return cadCall([&] {
    return document_->addEntity(kernel::Solid::extruded(profile->region(), height, document_->solidTiling()));
  });
}

// The sweep returns a bare shape, hence addSolid, which supplies the tiling.
std::shared_ptr<Entity> ModelSpace::addExtrudedSolidAlongPath(Variant region, Variant path) {
  auto profile = regionArgument(*document_, region);
  auto curve = curveArgument(*document_, path);
  return cadCall([&] { return document_->addSolid(kernel::sweep(profile->region(), curve->curve())); });
}

std::shared_ptr<Entity> ModelSpace::addRevolvedSolid(Variant region, Variant axisPoint, Variant axisDirection,
                                                     double angle) {
  auto profile = regionArgument(*document_, region);
  const gp_Pnt point = pointOf(axisPoint);
  // The direction is read like a point and used as the vector from the origin to it: {0,0,1} means
  // the Z axis.
  const gp_Pnt direction = pointOf(axisDirection);
  requireAngle(angle);
  return cadCall([&] {
    return document_->addEntity(
        kernel::Solid::revolved(profile->region(), point, gp_Vec(direction.XYZ()), angle, document_->solidTiling()));
  });
}

int32_t ModelSpace::count() const { return static_cast<int32_t>(document_->entities().size()); }

// Zero-based: with three entities, 0 to 2 are valid. Deleting an entity shifts the later ones down
// by one, so an index is not a lasting name for an entity; its handle is.
std::shared_ptr<Entity> ModelSpace::item(int32_t index) const {
  const auto& list = document_->entities();
  if (index < 0 || index >= static_cast<int32_t>(list.size())) throw automation::cadFailure(kInvalidIndex);
  return list[index];
}

// Returns a snapshot that holds the entities, so a script may delete them while looping over it
// without upsetting the loop.
std::vector<Variant> ModelSpace::enumerate() {
  std::vector<Variant> out;
  for (const auto& entity : document_->entities()) out.emplace_back(ObjectPtr(entity));
  return out;
}

// ---------------------------------------------------------------------------------------------------------
// Groups

const automation::Members<Groups>& Groups::members() {
  static const auto table = automation::Members<Groups>("CadGroups")
                                .get(1, "Item", &Groups::item, {"index"}, "CadGroup")
                                .method(2, "Add", &Groups::add, {"name"}, "CadGroup")
                                .get(3, "Count", &Groups::count)
                                .enumerator(&Groups::enumerate);
  return table;
}

// A number selects by zero-based position and anything else is turned into text and looked up as a
// name. The two ways fail with different errors, an invalid index or a key not found.
std::shared_ptr<Group> Groups::item(Variant key) const {
  const auto& list = document_->groupList();
  if (key.isNumber()) {
    const int32_t index = key.toLong();
    if (index < 0 || index >= static_cast<int32_t>(list.size())) throw automation::cadFailure(kInvalidIndex);
    return list[index];
  }
  auto group = document_->findGroup(key.toString());
  if (!group) throw automation::cadFailure(kKeyNotFound);
  return group;
}

std::shared_ptr<Group> Groups::add(std::string name) { return document_->addGroup(name); }

int32_t Groups::count() const { return static_cast<int32_t>(document_->groupList().size()); }

// A snapshot, like that of ModelSpace.
std::vector<Variant> Groups::enumerate() {
  std::vector<Variant> out;
  for (const auto& group : document_->groupList()) out.emplace_back(ObjectPtr(group));
  return out;
}

// ---------------------------------------------------------------------------------------------------------
// Group

const automation::Members<Group>& Group::members() {
  static const auto table = automation::Members<Group>("CadGroup")
                                .get(1, "Name", &Group::name)
                                .get(2, "Count", &Group::count)
                                .get(3, "Item", &Group::item, {"index"})
                                .method(4, "AppendItems", &Group::appendItems, {"objects"})
                                .enumerator(&Group::enumerate);
  return table;
}

int32_t Group::count() const { return static_cast<int32_t>(members_.size()); }

// Positions follow the order in which members were first appended, and close up when a member is
// removed.
std::shared_ptr<Entity> Group::item(int32_t index) const {
  if (index < 0 || index >= static_cast<int32_t>(members_.size())) throw automation::cadFailure(kInvalidIndex);
  return members_[index];
}

std::vector<Variant> Group::enumerate() {
  std::vector<Variant> out;
  for (const auto& entity : members_) out.emplace_back(ObjectPtr(entity));
  return out;
}

void Group::appendItems(Variant entities) {
  // The group refers to its drawing weakly, so one that a script still holds after the drawing is
  // gone counts as erased.
  auto document = document_.lock();
  if (!document) throw automation::cadFailure(kErased);
  // Two passes make the call all or nothing as far as the arguments go: one bad entry throws
  // before any member is appended.
  std::vector<std::shared_ptr<Entity>> checked;
  for (const Variant& entry : entities.array().elements()) checked.push_back(entityArgument(*document, entry));
  for (const auto& entity : checked) append(entity);
}

// A member is listed once. Appending it again is silently ignored and keeps its first position.
void Group::append(const std::shared_ptr<Entity>& entity) {
  if (std::find(members_.begin(), members_.end(), entity) == members_.end()) members_.push_back(entity);
}

// Called by Document::remove on every group, so an entity that is not a member here is normal and
// changes nothing.
void Group::remove(const Entity& entity) {
  std::erase_if(members_, [&](const auto& e) { return e.get() == &entity; });
}

}  // namespace embedded_cad
