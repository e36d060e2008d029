#include "automation/checked.h"
#include "cad/cad.h"
#include "component/zelmo3.h"
#include "lathe/insert_description.h"
#include "lathe/spindle.h"

namespace zelmo {

using automation::pointVariant;

void Zelmo3::LatheInsert(int16_t NumPoints, int16_t NumRad, Variant ToolPoints, Variant ToolRadii,
                         [[maybe_unused]] Variant StartPoint, Variant EndPoint, Variant sp) {
  InsertDescription insert(NumPoints, NumRad, std::move(ToolPoints), std::move(ToolRadii));

  // Place the outline at EndPoint and see whether any of it reaches below the spindle axis.
  insert.forEachPoint([&](int16_t i) {
    insert.pointX(i) = insert.pointX(i) + EndPoint[0];
    insert.pointY(i) = insert.pointY(i) + EndPoint[1];
  });
  bool belowAxis = false;
  insert.forEachPoint([&](int16_t i) { belowAxis = belowAxis || insert.pointY(i).toDouble() < 0; });

  // Only the corners whose circle lies wholly above the axis are rounded.
  auto cornerAboveAxis = [&](int16_t k) {
    return (insert.cornerY(k) + EndPoint[1]).toDouble() > insert.cornerRadius(k).toDouble();
  };
  int16_t cornersAbove = 0;
  insert.forEachCorner([&](int16_t k) {
    if (cornerAboveAxis(k)) cornersAbove = automation::checkedAdd(cornersAbove, 1);
  });

  // The band below the axis, across the insert's extent and 0.1 beyond it, that trims it.
  Variant trimRectangle;
  if (belowAxis) {
    const double left = automation::checkFinite((EndPoint[0] + sp[0]).toDouble() - 0.1);
    const double right = automation::checkFinite((EndPoint[0] + sp[1]).toDouble() + 0.1);
    const double low = automation::checkFinite((EndPoint[1] + sp[2]).toDouble() - 0.1);
    trimRectangle =
        cad::coordList({left, 0, 0, right, 0, 0, right, low, 0, left, low, 0, left, 0, 0});
  }

  const cad::ModelSpace modelSpace = cad::Document(AcadDoc).modelSpace();
  auto trim = [&](const cad::Region& profile) {
    const cad::Polyline band(modelSpace.addPolyline(trimRectangle));
    band.setVisible(false);  // left in the drawing
    profile.boolean(Variant(cad::kSubtraction),
                    modelSpace.addRegion(cad::entityList({band.object()}))[0]);
  };

  if (NumPoints < 1) {
    // A round insert, cut only when its disc lies wholly above the axis.
    const Variant centre = pointVariant((insert.cornerX(0) + EndPoint[0]).toDouble(),
                                        (insert.cornerY(0) + EndPoint[1]).toDouble(), 0);
    if (!(centre[1].toDouble() > insert.cornerRadius(0).toDouble())) return;
    const Variant disc = modelSpace.addCircle(centre, insert.cornerRadius(0));
    const cad::Region profile(modelSpace.addRegion(cad::entityList({disc}))[0]);
    if (belowAxis) trim(profile);
    CutSolid = lathe::revolveAboutSpindle(modelSpace, profile);
    callOwn("SubtractToolFromGroup");
    profile.erase();
    cad::Entity(disc).erase();
    return;
  }

  // An outline insert: the placed outline and a circle for each corner above the axis, one region
  // each, the circles united into the outline's.
  const cad::Polyline outline(modelSpace.addPolyline(insert.ToolPoints));
  std::vector<Variant> profileCurves{outline.object()};
  insert.forEachCorner([&](int16_t k) {
    if (!cornerAboveAxis(k)) return;
    const Variant centre = pointVariant((insert.cornerX(k) + EndPoint[0]).toDouble(),
                                        (insert.cornerY(k) + EndPoint[1]).toDouble(), 0);
    profileCurves.push_back(modelSpace.addCircle(centre, insert.cornerRadius(k)));
  });
  const Variant regions = modelSpace.addRegion(cad::entityList(profileCurves));
  const cad::Region profile(regions[0]);
  for (int16_t j = 1; j <= cornersAbove; j = automation::checkedAdd(j, 1))
    profile.boolean(Variant(cad::kUnion), regions[j]);
  if (belowAxis) trim(profile);

  CutSolid = lathe::revolveAboutSpindle(modelSpace, profile);
  callOwn("SubtractToolFromGroup");
  profile.erase();
  for (const Variant& curve : profileCurves) cad::Entity(curve).erase();
}

}  // namespace zelmo
