#include "cad/cad.h"
#include "component/zelmo3.h"
#include "lathe/spindle.h"

namespace zelmo {

void Zelmo3::LatheLine(int16_t NumPoints, int16_t NumRad, Variant ToolPoints, Variant ToolRadii,
                       Variant PathPoints, Variant StartPoint, Variant EndPoint, Variant sp) {
  // The area the move sweeps, with what lies below the spindle axis raised onto it.
  for (int32_t i = 0; i <= 4; ++i) {
    Variant& y = PathPoints.array().at(3 * i + 1);
    if (y.toDouble() < 0) y = Variant(0.0);
  }
  const cad::ModelSpace modelSpace = cad::Document(AcadDoc).modelSpace();
  const cad::Polyline path(modelSpace.addPolyline(PathPoints));
  path.setVisible(false);
  const cad::Region area(modelSpace.addRegion(cad::entityList({path.object()}))[0]);
  area.setVisible(false);
  CutSolid = lathe::revolveAboutSpindle(modelSpace, area);
  callOwn("SubtractToolFromGroup");
  area.erase();
  path.erase();

  // The insert's own shape where the move ends, when that is above the axis.
  if (EndPoint[1].toDouble() > 0)
    callOwn("LatheInsert",
            {Variant(NumPoints), Variant(NumRad), ToolPoints, ToolRadii, StartPoint, EndPoint, sp});
  callOwn("MoveTool", {EndPoint[0], EndPoint[1], Variant(EndPoint[2].toDouble())});
}

}  // namespace zelmo
