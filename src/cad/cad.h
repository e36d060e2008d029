#pragma once

// The CAD facade: typed C++ wrappers over the CAD application's automation object model. Every call
// is a late-bound call by name through the automation layer, so the same component code drives any
// CAD application that answers these names. Each wrapper holds the automation variant of its
// object; a wrapper around Empty or Nothing raises ObjectNotSet when used.
//
// Every member raises automation::Error: the CAD application's own failures as it reports them,
// ObjectNotSet for a missing object, NoSuchMember for a name the object does not have.
// Members are named in C++ style; each calls the CAD member of that name in the object model's own
// spelling (AddRegion, Boolean, ...), and erase() calls Delete.
// Numeric arguments that the CAD application receives with a particular automation type are taken
// as Variants and passed on as given.

#include <string>
#include <string_view>
#include <vector>

#include "automation/checked.h"
#include "automation/object.h"
#include "automation/point.h"
#include "automation/variant.h"

namespace cad {

using automation::Variant;

// The programmatic identifier of the CAD application.
inline constexpr std::string_view kApplicationProgId = "AutoCAD.Application";

// Boolean operation codes of regions and solids.
inline constexpr int16_t kUnion = 0;
inline constexpr int16_t kIntersection = 1;
inline constexpr int16_t kSubtraction = 2;

class Document;

// Any object of the model, addressed through its automation variant.
class Handle {
 public:
  Handle() = default;
  explicit Handle(Variant object) : object_(std::move(object)) {}
  const Variant& object() const { return object_; }

 public:
  Variant call(std::string_view name, std::vector<Variant> args = {}) const;
  Variant get(std::string_view name, std::vector<Variant> args = {}) const;
  void put(std::string_view name, Variant value, std::vector<Variant> indexes = {}) const;

 private:
  Variant object_;
};

class Application : public Handle {
 public:
  using Handle::Handle;
  // The running application registered under kApplicationProgId; raises OperationUnavailable
  // when none is running.
  static Application attachRunning();
  // A new application of that class; raises CannotCreateObject when none can be started.
  static Application start();

  void setVisible(bool visible) const;
  // The drawing the user works in; the CAD application fails when no drawing is open.
  Document activeDocument() const;
};

class Entity : public Handle {
 public:
  using Handle::Handle;
  void erase() const;
  void setVisible(bool visible) const;
  // Translates by to − from.
  void move(const Variant& from, const Variant& to) const;
  // Turns by `angle` radians about the axis from p1 to p2, right-hand rule.
  void rotate3D(const Variant& p1, const Variant& p2, const Variant& angle) const;
  // Redraws; changes no geometry.
  void update() const;
  std::string objectName() const;
  // The entity's handle, unique in its drawing and never reused there.
  std::string handle() const;
};

// A line or an arc.
class Curve : public Entity {
 public:
  using Entity::Entity;
  // The end points as the CAD application reports them (for an arc, where its angles put them).
  Variant startPoint() const;
  Variant endPoint() const;
};

class Polyline : public Entity {
 public:
  using Entity::Entity;
  void setCoordinate(int16_t index, const Variant& point) const;
  void setBulge(int16_t segment, const Variant& bulge) const;
  void setElevation(const Variant& z) const;
};

// A region or a 3D solid: the entities that combine by Boolean operations.
class Shaped : public Entity {
 public:
  using Entity::Entity;
  // This entity becomes this `code` other (kUnion, kSubtraction, ...); `other` must be of the same
  // kind, and the CAD application consumes it.
  void boolean(const Variant& code, const Variant& other) const;
};

class Solid3d : public Shaped {
 public:
  using Shaped::Shaped;
  // The entity as a 3D solid: raises TypeMismatch when it is another kind of entity.
  static Solid3d from(const Variant& entity);
  // The solid of the common volume when `create` is true, or Nothing when they do not overlap.
  Variant checkInterference(const Variant& other, const Variant& create) const;
  // Its volume, in cubic drawing units.
  double volume() const;
};

class Region : public Shaped {
 public:
  using Shaped::Shaped;
};

class Group : public Handle {
 public:
  using Handle::Handle;
  // The member count as the CAD application reports it.
  Variant count() const;
  Variant item(const Variant& index) const;
  // Member `index` (Item with a 16-bit index) as an entity, and as a 3D solid: TypeMismatch when it
  // is another kind of entity.
  Entity entity(int16_t index) const;
  Solid3d solid(int16_t index) const;
};

// Calls body(i) for every member index i of `group`, counting as the component counts: the member
// count is read once, before the first call, as a 16-bit count (Overflow past 32767 members), and
// the index advances in checked 16-bit arithmetic. The body takes member i itself (Group::solid or
// Group::entity), so each operation decides when the conversion may fail.
template <class Body>
void forEachMember(const Group& group, Body&& body) {
  const int16_t last = automation::checkedSubtract(automation::toInt16(group.count().toLong()), 1);
  for (int16_t i = 0; i <= last; i = automation::checkedAdd(i, 1)) body(i);
}

class ModelSpace : public Handle {
 public:
  using Handle::Handle;
  Variant addCylinder(const Variant& centre, const Variant& radius, const Variant& height) const;
  Variant addPolyline(const Variant& coordinates) const;
  Variant addCircle(const Variant& centre, const Variant& radius) const;
  Variant addLine(const Variant& start, const Variant& end) const;
  Variant addArc(const Variant& centre, const Variant& radius, const Variant& startAngle,
                 const Variant& endAngle) const;
  // The regions of the closed curves and loops of `curves` (an entity list), as an array.
  Variant addRegion(const Variant& curves) const;
  Variant addExtrudedSolid(const Variant& region, const Variant& height, const Variant& taper) const;
  Variant addExtrudedSolidAlongPath(const Variant& region, const Variant& path) const;
  Variant addRevolvedSolid(const Variant& region, const Variant& axisPoint, const Variant& axisDirection,
                           const Variant& angle) const;
  // The entities in model space, oldest first: Count, and Item(index) for index 0 to Count − 1.
  // A new entity goes to the end; an erased one leaves, and those after it move up one place.
  int32_t count() const;
  Entity item(int32_t index) const;
};

class Document : public Handle {
 public:
  using Handle::Handle;
  Variant application() const;
  ModelSpace modelSpace() const;
  // The drawing group of that name; the CAD application fails when there is none.
  Group group(std::string_view name) const;
  void setVariable(std::string_view name, const Variant& value) const;
};

// An entity list with lower bound 0, as AddRegion takes it.
Variant entityList(std::vector<Variant> entities);

// The region between two circles about `centre` in its horizontal plane, as the arc cuts draw it:
// the inner circle, then the outer, both into one AddRegion call, and the inner disk subtracted from
// the outer one (regions come back largest first). With `innerRadius` not above 0 it is the disk of
// the outer circle alone. The circles stay in the drawing; the inner region is consumed.
struct CircleProfile {
  Region region;
  std::vector<Variant> circles;  // as drawn: inner first
};
CircleProfile addCircleProfile(const ModelSpace& modelSpace, const Variant& centre, double innerRadius,
                               double outerRadius);

// A CoordList: a flat array of Doubles x0, y0, z0, x1, ... with lower bound 0.
Variant coordList(const std::vector<double>& values);

}  // namespace cad
