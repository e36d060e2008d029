#include "automation/checked.h"
#include "cad/cad.h"
#include "component/zelmo3.h"

namespace zelmo {

using automation::checkFinite;
using automation::pointVariant;

Variant Zelmo3::MakeToolMill(Variant centerpoint, double dia, double length, double CornerRad) {
  RefreshDocument();

  // Limits, in this order; the comparisons are strict.
  if (checkFinite(dia / 2) < 0.01) dia = 1;  // 1, not the 0.02 the smallest radius would give
  if (CornerRad < 0.003) CornerRad = 0.003;
  if (CornerRad > checkFinite(dia / 2 - 0.003)) CornerRad = dia / 2 - 0.003;
  if (length == 0) length = 2;
  if (checkFinite(CornerRad + 0.005) > length) length = CornerRad + 0.005;
  ToolLength = length;

  // Read before anything is drawn, so a centre point without a z fails with nothing made.
  const double placementZ = centerpoint[2].toDouble();

  // The half profile, drawn flat: along the tool axis (0 at the tip, L at the back) by the distance
  // from the axis, around a bore of radius 0.005 so the profile never touches the axis.
  const double r = dia / 2, c = CornerRad, L = length;
  const cad::ModelSpace modelSpace = cad::Document(AcadDoc).modelSpace();
  const cad::Polyline profile(modelSpace.addPolyline(cad::coordList({0, 0.005, 0,  //
                                                                      L, 0.005, 0,  //
                                                                      L, r, 0,      //
                                                                      c, r, 0,      //
                                                                      0, r - c, 0,  //
                                                                      0, 0.005, 0})));
  profile.setBulge(3, Variant(0.5));  // the rounded corner, a little fuller than a quarter circle
  // Stand it up: (x, y, 0) goes to (0, y, x), tip at z = 0, back at z = L.
  profile.rotate3D(pointVariant(0, 1, 0), pointVariant(0, 0, 0), Variant(1.57079));
  const Variant regions = modelSpace.addRegion(cad::entityList({profile.object()}));
  const cad::Region profileRegion(regions[0]);
  const Variant solid = modelSpace.addRevolvedSolid(profileRegion.object(), pointVariant(0, 0, length / 2),
                                                    pointVariant(0, 0, 10), Variant(6.283));
  profile.erase();
  profileRegion.erase();
  cad::Entity(solid).update();
  ToolRadius = dia / 2;
  ToolCornerRad = CornerRad;

  deletePreviousTool();
  ToolSolid = solid;
  ToolX = ToolY = ToolZ = 0;  // the new solid stands with its tip centre at the origin
  // A failed move would leave the tool at the origin unbeknown to the host, so it is reported, the
  // new solid being the tool already.
  callOwn("MoveTool", {centerpoint[0], centerpoint[1], Variant(placementZ)});
  return solid;
}

}  // namespace zelmo
