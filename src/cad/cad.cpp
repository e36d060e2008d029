/*
 * Turns typed C++ calls into late-bound calls by name on the objects of a CAD application. The
 * path runs from an application taken from the registry, through its active document, to model
 * space or a named group, and on to entities; the wrappers hold the returned variants. Member
 * calls funnel through the three Handle functions, so errors raised below them pass to the caller
 * uncaught. Nothing is cached, so reading a property twice asks the application twice.
 */
#include "cad/cad.h"

#include "automation/registry.h"

namespace cad {

// Late-bound callers ask for a method or a property get alike, as automation languages do, so a
// CAD application may expose Item or Count either way.
constexpr automation::InvokeKind kCallOrGet = automation::InvokeKind::Method | automation::InvokeKind::PropertyGet;

Variant Handle::call(std::string_view name, std::vector<Variant> args) const {
  return automation::invoke(object_, name, kCallOrGet, std::move(args));
}

// Same request as call(), property or method alike; the separate name shows the caller's intent.
Variant Handle::get(std::string_view name, std::vector<Variant> args) const {
  return call(name, std::move(args));
}

void Handle::put(std::string_view name, Variant value, std::vector<Variant> indexes) const {
  // The indexes travel apart from the value, so an indexed property keeps its subscript distinct
  // from what is assigned.
  automation::put(object_, name, std::move(value), std::move(indexes));
}

Application Application::attachRunning() {
  return Application(Variant(automation::registry::getActiveObject(kApplicationProgId)));
}

Application Application::start() {
  return Application(Variant(automation::registry::createObject(kApplicationProgId)));
}

void Application::setVisible(bool visible) const { put("Visible", Variant(visible)); }

// Asks anew at each call, so a Document kept by the caller does not follow a later change of the
// active drawing.
Document Application::activeDocument() const { return Document(get("ActiveDocument")); }

void Entity::erase() const { call("Delete"); }

void Entity::setVisible(bool visible) const { put("Visible", Variant(visible)); }

// Arguments are matched by position. The braces copy the variants, so a point held as an array is
// copied with its elements.
void Entity::move(const Variant& from, const Variant& to) const { call("Move", {from, to}); }

void Entity::rotate3D(const Variant& p1, const Variant& p2, const Variant& angle) const {
  call("Rotate3D", {p1, p2, angle});
}

void Entity::update() const { call("Update"); }

std::string Entity::objectName() const { return get("ObjectName").toString(); }

std::string Entity::handle() const { return get("Handle").toString(); }

Variant Curve::startPoint() const { return get("StartPoint"); }

Variant Curve::endPoint() const { return get("EndPoint"); }

void Polyline::setCoordinate(int16_t index, const Variant& point) const {
  // An indexed property: the point is the value assigned and the 16-bit index its subscript.
  put("Coordinate", point, {Variant(index)});
}

void Polyline::setBulge(int16_t segment, const Variant& bulge) const {
  // Unlike Coordinate, this is a method, so segment and bulge both go as ordinary arguments.
  call("SetBulge", {Variant(segment), bulge});
}

void Polyline::setElevation(const Variant& z) const { put("Elevation", z); }

Solid3d Solid3d::from(const Variant& entity) {
  Solid3d solid(entity);
  // The comparison is exact and case-sensitive. It costs one call to the application per
  // conversion, and wrapping a variant directly in Solid3d skips it.
  if (solid.objectName() != "3dSolid") throw automation::Error(automation::ErrorCode::TypeMismatch);
  return solid;
}

void Shaped::boolean(const Variant& code, const Variant& other) const { call("Boolean", {code, other}); }

Variant Solid3d::checkInterference(const Variant& other, const Variant& create) const {
  return call("CheckInterference", {other, create});
}

double Solid3d::volume() const { return get("Volume").toDouble(); }

Variant Group::count() const { return get("Count"); }

Variant Group::item(const Variant& index) const { return call("Item", {index}); }

// Wraps the member without looking at its kind, whereas solid() below checks it and may throw.
Entity Group::entity(int16_t index) const { return Entity(item(Variant(index))); }

Solid3d Group::solid(int16_t index) const { return Solid3d::from(item(Variant(index))); }

Variant ModelSpace::addCylinder(const Variant& centre, const Variant& radius, const Variant& height) const {
  return call("AddCylinder", {centre, radius, height});
}

Variant ModelSpace::addPolyline(const Variant& coordinates) const { return call("AddPolyline", {coordinates}); }

Variant ModelSpace::addCircle(const Variant& centre, const Variant& radius) const {
  return call("AddCircle", {centre, radius});
}

Variant ModelSpace::addLine(const Variant& start, const Variant& end) const {
  return call("AddLine", {start, end});
}

Variant ModelSpace::addArc(const Variant& centre, const Variant& radius, const Variant& startAngle,
                           const Variant& endAngle) const {
  return call("AddArc", {centre, radius, startAngle, endAngle});
}

Variant ModelSpace::addRegion(const Variant& curves) const { return call("AddRegion", {curves}); }

Variant ModelSpace::addExtrudedSolid(const Variant& region, const Variant& height,
                                     const Variant& taper) const {
  return call("AddExtrudedSolid", {region, height, taper});
}

Variant ModelSpace::addExtrudedSolidAlongPath(const Variant& region, const Variant& path) const {
  return call("AddExtrudedSolidAlongPath", {region, path});
}

Variant ModelSpace::addRevolvedSolid(const Variant& region, const Variant& axisPoint,
                                     const Variant& axisDirection, const Variant& angle) const {
  return call("AddRevolvedSolid", {region, axisPoint, axisDirection, angle});
}

// toLong accepts whichever numeric kind the application returns, and raises Overflow beyond 32
// bits.
int32_t ModelSpace::count() const { return get("Count").toLong(); }

// The index goes out as a 32-bit Long, while Group::entity and Group::solid send a 16-bit Integer.
Entity ModelSpace::item(int32_t index) const { return Entity(call("Item", {Variant(index)})); }

Variant Document::application() const { return get("Application"); }

ModelSpace Document::modelSpace() const { return ModelSpace(get("ModelSpace")); }

Group Document::group(std::string_view name) const {
  // The Groups collection has no wrapper class of its own, so a plain Handle carries the lookup.
  // The name is copied because a Variant owns its text.
  return Group(Handle(get("Groups")).call("Item", {Variant(std::string(name))}));
}

void Document::setVariable(std::string_view name, const Variant& value) const {
  call("SetVariable", {Variant(std::string(name)), value});
}

// Takes the vector by value and moves it into the array; a caller who still needs the list passes
// a copy.
Variant entityList(std::vector<Variant> entities) { return Variant(automation::Array(0, std::move(entities))); }

Variant coordList(const std::vector<double>& values) {
  return Variant(automation::Array::ofDoubles(values));
}

CircleProfile addCircleProfile(const ModelSpace& modelSpace, const Variant& centre, double innerRadius,
                               double outerRadius) {
  CircleProfile profile;
  // Zero, negative and NaN radii fail this test, so no inner circle is drawn.
  if (innerRadius > 0) profile.circles.push_back(modelSpace.addCircle(centre, Variant(innerRadius)));
  profile.circles.push_back(modelSpace.addCircle(centre, Variant(outerRadius)));
  // The circles are copied into the list because the profile returns them as well. Should this
  // call fail, the circles already drawn are not erased here.
  const Variant regions = modelSpace.addRegion(entityList(profile.circles));
  // For radii 2 and 5, regions[0] is the disk of radius 5 and regions[1] that of radius 2, so
  // subtracting leaves the ring between them. A result that is not an array raises TypeMismatch.
  profile.region = Region(regions[0]);
  // Uses the same condition as the inner circle above: without that circle there is no second
  // region to index. The code goes out as a 16-bit Integer.
  if (innerRadius > 0) profile.region.boolean(Variant(kSubtraction), regions[1]);
  return profile;
}

}  // namespace cad
