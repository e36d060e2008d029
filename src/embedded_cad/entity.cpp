/*
 * One Entity class serves lines, arcs, circles, polylines, regions and solids. The geometry is a
 * variant, and the kind derived from it at construction picks the member table that script calls
 * go through. A script member first checks that the entity is live, then its arguments, and only
 * then changes anything. Motions and Booleans build their result aside, so a failure leaves the
 * entity as it was, and they raise revision_ when they succeed. Deleting detaches the entity from
 * its drawing, while the object lives on for whoever still holds it and refuses further use.
 */
#include <cmath>
#include <numbers>

#include "automation/point.h"
#include "embedded_cad/kernel/kernel_error.h"
#include "embedded_cad/kernel/measures.h"
#include "embedded_cad/model.h"
#include "embedded_cad/model_range.h"

namespace embedded_cad {

using automation::Array;
using automation::ObjectPtr;
using automation::Variant;

namespace {

gp_Pnt pointOf(const Variant& value) {
  const automation::Point3 p = automation::toPoint3(value);
  return requirePoint({p.x, p.y, p.z});
}

Variant pointVariant(const gp_Pnt& p) { return automation::pointVariant(p.X(), p.Y(), p.Z()); }

// The case numbers are the positions of the alternatives in the curve's variant: line, arc,
// circle, then polyline. Reordering that variant would still compile and would mislabel entities
// here.
EntityKind kindOf(const Document::Geometry& geometry) {
  if (const auto* curve = std::get_if<kernel::Curve>(&geometry)) {
    switch (curve->geometry.index()) {
      case 0: return EntityKind::kLine;
      case 1: return EntityKind::kArc;
      case 2: return EntityKind::kCircle;
      default: return EntityKind::kPolyline;
    }
  }
  return std::holds_alternative<kernel::Region>(geometry) ? EntityKind::kRegion : EntityKind::kSolid;
}

// Member ids: 1..19 are the members every entity has, 20 and up those of a kind. Scripts and type
// information refer to members by name, so the ids only need to be unique within one kind's table.
automation::Members<Entity> commonMembers(std::string interfaceName) {
  // Returned by value, so that each kind adds its own members to a table of its own.
  automation::Members<Entity> members(std::move(interfaceName));
  members.method(1, "Delete", &Entity::erase)
      .property(2, "Visible", &Entity::visible, &Entity::setVisible)
      .method(3, "Move", &Entity::move, {"fromPoint", "toPoint"})
      .method(4, "Rotate3D", &Entity::rotate3D, {"point1", "point2", "rotationAngle"})
      .method(5, "Update", &Entity::update)
      .get(6, "ObjectName", &Entity::objectName)
      .get(7, "Handle", &Entity::handleText);
  return members;
}

// Both kinds have the same members and differ only in the interface name, so each needs its own
// static table.
const automation::Members<Entity>& lineOrArcMembers(EntityKind kind) {
  auto make = [](const char* name) {
    auto members = commonMembers(name);
    members.get(20, "StartPoint", &Entity::startPoint).get(21, "EndPoint", &Entity::endPoint);
    return members;
  };
  static const auto line = make("CadLine");
  static const auto arc = make("CadArc");
  return kind == EntityKind::kLine ? line : arc;
}

const automation::Members<Entity>& circleMembers() {
  static const auto table = commonMembers("CadCircle");
  return table;
}

const automation::Members<Entity>& polylineMembers() {
  static const auto table = [] {
    auto members = commonMembers("CadPolyline");
    // The getter and the setter share id 20 because they are one indexed property; the setter
    // takes the new value as its last argument.
    members.get(20, "Coordinate", &Entity::coordinate, {"index"})
        .put(20, "Coordinate", &Entity::setCoordinate, {"index", "value"})
        .get(21, "Coordinates", &Entity::coordinates)
        .method(22, "SetBulge", &Entity::setBulge, {"index", "bulge"})
        .method(23, "GetBulge", &Entity::getBulge, {"index"})
        .property(24, "Elevation", &Entity::elevation, &Entity::setElevation);
    return members;
  }();
  return table;
}

const automation::Members<Entity>& regionMembers() {
  static const auto table = [] {
    auto members = commonMembers("CadRegion");
    members.method(20, "Boolean", &Entity::boolean, {"operation", "object:CadRegion"})
        .get(21, "Area", &Entity::area);
    return members;
  }();
  return table;
}

const automation::Members<Entity>& solidMembers() {
  static const auto table = [] {
    auto members = commonMembers("Cad3dSolid");
    members.method(20, "Boolean", &Entity::boolean, {"operation", "solidObject:Cad3dSolid"})
        .method(21, "CheckInterference", &Entity::checkInterference,
                {"object:Cad3dSolid", "createInterferenceSolid"}, "Cad3dSolid")
        .get(22, "Volume", &Entity::volume);
    return members;
  }();
  return table;
}

}  // namespace

// The switch has no default; the empty name after it is reached only by a value outside the
// enumeration.
std::string_view objectNameOf(EntityKind kind) {
  switch (kind) {
    case EntityKind::kLine: return "Line";
    case EntityKind::kArc: return "Arc";
    case EntityKind::kCircle: return "Circle";
    case EntityKind::kPolyline: return "Polyline";
    case EntityKind::kRegion: return "Region";
    case EntityKind::kSolid: return "3dSolid";
  }
  return "";
}

// Members are initialised in the order they are declared, so geometry_ must be declared before
// kind_, which is computed from it. The kind stays right afterwards because motions and Booleans
// keep the type of geometry.
Entity::Entity(std::weak_ptr<Document> document, std::string handle, kernel::Color color,
               Document::Geometry geometry)
    : document_(std::move(document)),
      handle_(std::move(handle)),
      color_(color),
      geometry_(std::move(geometry)),
      kind_(kindOf(geometry_)) {}

const automation::Members<Entity>& Entity::table() const {
  switch (kind_) {
    case EntityKind::kLine:
    case EntityKind::kArc: return lineOrArcMembers(kind_);
    case EntityKind::kCircle: return circleMembers();
    case EntityKind::kPolyline: return polylineMembers();
    case EntityKind::kRegion: return regionMembers();
    case EntityKind::kSolid: break;
  }
  return solidMembers();
}

const automation::TypeInfo& Entity::typeInfo() const { return table().typeInfo(); }

// Ids have a meaning only within one kind's table: 20 is StartPoint on a line but Boolean on a
// region. As the call is noexcept, a failure has to come back in the InvokeResult; an escaping
// exception would end the program.
automation::InvokeResult Entity::invoke(automation::DispId id, automation::InvokeKind kind,
                                        std::vector<Variant> args) noexcept {
  return table().invoke(*this, id, kind, args);
}

void Entity::requireLive() const {
  // An entity whose drawing is gone is as good as erased: nothing can be done with it any more.
  if (erased_ || document_.expired()) throw automation::cadFailure(kErased);
}

// ---------------------------------------------------------------------------------------------------------
// Every entity

void Entity::erase() {
  requireLive();
  // Keep this entity alive while the drawing lets go of it.
  const auto self = shared_from_this();
  document()->remove(*this);
  // Set after the drawing and its groups have let go. From here requireLive fails, so a second
  // Delete raises the erased error.
  erased_ = true;
}

bool Entity::visible() const {
  requireLive();
  return visible_;
}

void Entity::setVisible(bool visible) {
  requireLive();
  visible_ = visible;
}

// Only the difference of the two points counts: from (1,0,0) to (4,0,0) shifts the entity by 3
// along x, wherever it stands.
void Entity::move(Variant from, Variant to) {
  requireLive();
  const gp_Pnt a = pointOf(from);
  const gp_Pnt b = pointOf(to);
  cadCall([&] { place(kernel::translation(gp_Vec(a, b))); });
}

void Entity::rotate3D(Variant p1, Variant p2, double angle) {
  requireLive();
  const gp_Pnt a = pointOf(p1);
  const gp_Pnt b = pointOf(p2);
  requireAngle(angle);
  cadCall([&] { place(kernel::rotation(a, b, angle)); });
}

// The shared end of Move and Rotate3D. The transformed copy is made first, so a failing
// transformation leaves geometry_ untouched.
void Entity::place(const gp_Trsf& motion) {
  Document::Geometry moved =
      std::visit([&](const auto& g) -> Document::Geometry { return kernel::transformed(g, motion); }, geometry_);
  // Swapped in before the range check because shape() reads geometry_. From here `moved` holds the
  // old geometry, ready to be put back.
  std::swap(geometry_, moved);
  // A motion may carry the entity out of the modelling range, a step at a time: then it stays put.
  try {
    kernel::BoundingBox box;
    if (const auto* solid = std::get_if<kernel::Solid>(&geometry_)) {
      box = solid->enclosingBox();
    } else {
      try {
        box = kernel::boundingBox(shape());
      } catch (const kernel::KernelError&) {
        // A polyline folded onto one point has no wire: its vertices say where it is.
      }
      if (const auto* curve = std::get_if<kernel::Curve>(&geometry_))
        if (const auto* polyline = std::get_if<kernel::PolylineCurve>(&curve->geometry)) {
          // Done for each polyline, not just a folded one, whose box was never filled in. The z
          // passed here is 0 because the elevation is checked on its own below.
          for (const gp_XY& vertex : polyline->vertices) requirePoint(gp_Pnt(vertex.X(), vertex.Y(), 0));
          requireCoordinate(polyline->elevation);
        }
    }
    requireBoxInRange(box);
  } catch (...) {
    // Puts the old geometry back, so a refused motion changes neither the position nor revision_.
    std::swap(geometry_, moved);
    throw;
  }
  ++revision_;
}

void Entity::update() {
  requireLive();
  // Nothing to redraw: the host observes the call (progress, snapshots). What the observer throws is the
  // host's own failure and reaches the caller in the host's words.
  try {
    document()->notifyUpdate(*this);
  } catch (const automation::Error&) {
    throw;
  } catch (const std::exception& error) {
    // The message is passed on without the "Modeling operation failed" prefix that
    // rethrowAsAutomationError would add, which is why cadCall is not used here.
    throw automation::cadFailure(error.what());
  }
}

std::string Entity::objectName() const {
  requireLive();
  return std::string(objectNameOf(kind_));
}

std::string Entity::handleText() const {
  requireLive();
  return handle_;
}

// ---------------------------------------------------------------------------------------------------------
// Line, Arc

Variant Entity::startPoint() const {
  // Offered to scripts only in the table of lines and arcs.
  requireLive();
  return cadCall([&] { return pointVariant(kernel::curveStartPoint(curve())); });
}

Variant Entity::endPoint() const {
  requireLive();
  return cadCall([&] { return pointVariant(kernel::curveEndPoint(curve())); });
}

// ---------------------------------------------------------------------------------------------------------
// Polyline

kernel::PolylineCurve& Entity::polyline() {
  // std::get throws when the entity is not a polyline, so this is for members that only the
  // polyline table offers.
  return std::get<kernel::PolylineCurve>(std::get<kernel::Curve>(geometry_).geometry);
}

const kernel::PolylineCurve& Entity::polyline() const {
  return std::get<kernel::PolylineCurve>(curve().geometry);
}

namespace {

void requireIndex(int32_t index, size_t size) {
  if (index < 0 || static_cast<size_t>(index) >= size) throw automation::cadFailure(kInvalidInput);
}

void requireFinite(double value) {
  if (!std::isfinite(value)) throw automation::cadFailure(kInvalidInput);
}

}  // namespace

// Returns just {x, y}; the common z is read through Elevation.
Variant Entity::coordinate(int32_t index) const {
  requireLive();
  requireIndex(index, polyline().vertices.size());
  const gp_XY& vertex = polyline().vertices[index];
  return Variant(Array::ofDoubles({vertex.X(), vertex.Y()}));
}

void Entity::setCoordinate(int32_t index, Variant point) {
  requireLive();
  requireIndex(index, polyline().vertices.size());
  // A point of the plane: x and y are used; a z, when given, is ignored (the plane has its elevation).
  const double x = point[0].toDouble();
  const double y = point[1].toDouble();
  // Both numbers are converted and checked before the vertex is written, so a bad y cannot leave a
  // half-changed point.
  requireCoordinate(x);
  requireCoordinate(y);
  polyline().vertices[index] = gp_XY(x, y);
}

// Gives x, y pairs, not the x, y, z triples AddPolyline takes: (0,0) and (10,0) come back as
// {0,0,10,0}. Do not feed the result straight back, since three vertices give six numbers, which
// would be read as two vertices.
Variant Entity::coordinates() const {
  requireLive();
  std::vector<double> numbers;
  for (const gp_XY& vertex : polyline().vertices) {
    numbers.push_back(vertex.X());
    numbers.push_back(vertex.Y());
  }
  return Variant(Array::ofDoubles(numbers));
}

void Entity::setBulge(int32_t index, double bulge) {
  requireLive();
  // Index n − 1 (from the last vertex back to the first) is accepted and has no segment to bend.
  requireIndex(index, polyline().vertices.size());
  requireFinite(bulge);
  std::vector<double>& bulges = polyline().bulges;
  // Kept so that a refused bulge can be undone together with any growth of the list.
  const std::vector<double> before = bulges;
  // The list may be shorter than the vertex list, and a missing entry means a straight segment.
  // Setting index 2 on an empty list gives {0, 0, bulge}.
  if (bulges.size() <= static_cast<size_t>(index)) bulges.resize(index + 1, 0.0);
  bulges[index] = bulge;
  // A polyline whose vertices coincide has no spans yet: only the arc a bulge makes is checked.
  const size_t count = polyline().vertices.size();
  const gp_XY& from = polyline().vertices[index];
  // The modulo keeps the last index within the list by wrapping to the first vertex; the test
  // below then skips that case.
  const gp_XY& to = polyline().vertices[(static_cast<size_t>(index) + 1) % count];
  if (static_cast<size_t>(index) + 1 < count && (to - from).Modulus() > kernel::kTolerance) {
    // The bulge is the tangent of a quarter of the arc's angle, and its sign only tells the side.
    // With bulge 1 over a chord of 10, theta is π and the radius 10 / (2 · 1) = 5; bulge 10 gives
    // a radius of 25.25.
    const double theta = 4.0 * std::atan(std::abs(bulge));
    const double radius = (to - from).Modulus() / (2.0 * std::sin(theta / 2.0));
    // Only arcs beyond a half circle (a bulge above 1 in size) are limited by radius. A flat arc
    // has a huge radius yet stays near its chord, and bulge 0 even gives an infinite one here. The
    // negated comparison also refuses a radius that is not a number.
    if (theta > std::numbers::pi && !(radius <= kModelRange)) {
      bulges = before;
      throw automation::cadFailure(kInvalidInput);
    }
  }
}

double Entity::getBulge(int32_t index) const {
  requireLive();
  requireIndex(index, polyline().vertices.size());
  const std::vector<double>& bulges = polyline().bulges;
  // A valid index past the end of the stored bulges is a straight segment, not an error.
  return static_cast<size_t>(index) < bulges.size() ? bulges[index] : 0.0;
}

double Entity::elevation() const {
  requireLive();
  return polyline().elevation;
}

// Moves the whole polyline along z, as its vertices store only x and y.
void Entity::setElevation(double elevation) {
  requireLive();
  requireCoordinate(elevation);
  polyline().elevation = elevation;
}

// ---------------------------------------------------------------------------------------------------------
// Region, 3dSolid

std::shared_ptr<Entity> Entity::sameKindOperand(const Variant& other) const {
  // The operand must be another live entity of the same drawing and kind. The entity itself is
  // refused because boolean erases its operand. Callers run requireLive first, as document() is
  // dereferenced here.
  auto operand = entityArgument(*document(), other);
  if (operand.get() == this || operand->kind() != kind_) throw automation::cadFailure(kInvalidInput);
  return operand;
}

void Entity::boolean(int32_t operation, Variant other) {
  requireLive();
  auto operand = sameKindOperand(other);
  cadCall([&] {
    const kernel::BooleanOperation op = kernel::booleanOperationFromCode(operation);
    Document::Geometry result;
    if (kind_ == EntityKind::kRegion)
      result = kernel::regionBoolean(region(), operand->region(), op);
    else
      result = solid().boolean(operand->solid(), op);
    // Commit only once the result exists, so a failure leaves both operands as they were.
    geometry_ = std::move(result);
    ++revision_;
    // Only solid subtractions are reported, and with the tool's geometry, which is how a cut log
    // learns of each cut.
    if (kind_ == EntityKind::kSolid && op == kernel::BooleanOperation::kSubtraction)
      document()->notifyCut(operand->solid());
    // The operand is used up: it leaves the drawing and its groups, and a script that still holds
    // it gets the erased error.
    operand->erase();
  });
}

double Entity::area() const {
  requireLive();
  return cadCall([&] { return kernel::regionArea(region()); });
}

// Unlike boolean, this erases neither operand. The other solid is checked even when `create` is
// false.
Variant Entity::checkInterference(Variant other, bool create) {
  requireLive();
  auto operand = sameKindOperand(other);
  return cadCall([&] {
    // Without `create` nothing is made and Nothing comes back: there is no second result to report through.
    if (!create) return Variant::nothing();
    std::optional<kernel::Solid> common = solid().interference(operand->solid());
    if (!common) return Variant::nothing();
    // The common volume becomes an ordinary entity, with a new handle and the drawing's current
    // colour rather than that of either solid.
    return Variant(ObjectPtr(document()->addEntity(*common)));
  });
}

double Entity::volume() const {
  requireLive();
  return cadCall([&] { return solid().volume(); });
}

// Built from the current geometry on each call for curves and regions. It does not check that the
// entity is live, and it lets kernel errors through untranslated; place relies on that to catch a
// polyline without a wire.
TopoDS_Shape Entity::shape() const {
  if (isCurve()) return kernel::curveWire(curve());
  if (kind_ == EntityKind::kRegion) return kernel::regionShape(region());
  return solid().shape();
}

}  // namespace embedded_cad
