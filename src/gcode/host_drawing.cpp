#include "gcode/host_drawing.h"

#include "automation/point.h"

namespace gcode {

using automation::Variant;

namespace {

Variant point(const Vec3& p) { return automation::pointVariant(p.x, p.y, p.z); }

// What CheckInterference gives: the common solid, or Nothing when the two do not overlap.
bool isSolid(const Variant& common) { return common.isObject() && common.toObject(); }

// A common volume below this is a touch, not material the tool would remove: a probe standing
// on the stock, or in a hole the same tool cut, meets it along faces within the CAD's tolerance.
constexpr double kTouchVolume = 1e-4;  // mm³, a cube of 0.05 mm

}  // namespace

HostDrawing::HostDrawing(cad::Document document)
    : document_(std::move(document)), modelSpace_(document_.modelSpace()) {}

std::vector<cad::Solid3d> HostDrawing::partSolids() const {
  const cad::Group part = document_.group("PART");
  const int32_t count = part.count().toLong();
  std::vector<cad::Solid3d> solids;
  solids.reserve(count);
  for (int32_t i = 0; i < count; ++i) solids.emplace_back(part.item(Variant(i)));
  return solids;
}

bool HostDrawing::meetsPart(const std::vector<Vec3>& outline, const Vec3& centre, double radius,
                            double bottom, double height) const {
  std::vector<cad::Entity> made;
  Variant probe;
  if (outline.empty()) {
    probe = modelSpace_.addCylinder(point({centre.x, centre.y, bottom + height / 2}), Variant(radius),
                                    Variant(height));
  } else {
    std::vector<double> values;
    for (const Vec3& p : outline) values.insert(values.end(), {p.x, p.y, bottom});
    const cad::Polyline polyline(modelSpace_.addPolyline(cad::coordList(values)));
    made.push_back(polyline);
    polyline.setBulge(1, Variant(1.0));
    polyline.setBulge(3, Variant(1.0));
    const Variant region = modelSpace_.addRegion(cad::entityList({polyline.object()}))[0];
    made.emplace_back(region);
    probe = modelSpace_.addExtrudedSolid(region, Variant(height), Variant(int16_t{0}));
  }
  made.emplace_back(probe);
  bool hit = false;
  for (const cad::Solid3d& member : partSolids()) {
    const Variant common = member.checkInterference(probe, Variant(true));
    if (!isSolid(common)) continue;
    const cad::Solid3d solid(common);
    hit = solid.volume() > kTouchVolume;
    solid.erase();
    if (hit) break;
  }
  for (const cad::Entity& entity : made) entity.erase();
  return hit;
}

int32_t HostDrawing::entityCount() const { return modelSpace_.count(); }

void HostDrawing::deleteFrom(int32_t first, const std::set<std::string>& kept) const {
  // From the end, so that each index still names the entity it named before the deletions.
  for (int32_t i = modelSpace_.count() - 1; i >= first; --i) {
    const cad::Entity entity = modelSpace_.item(i);
    if (kept.empty() || !kept.count(entity.handle())) entity.erase();
  }
}

}  // namespace gcode
