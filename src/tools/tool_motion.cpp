#include "automation/checked.h"
#include "cad/cad.h"
#include "component/zelmo3.h"

namespace zelmo {

Variant Zelmo3::MoveTool(Variant x, Variant y, double z) {
  // The solid's position is remembered, not asked of the CAD application; the move is relative.
  const Variant dx = x - Variant(ToolX);
  const Variant dy = y - Variant(ToolY);
  const double dz = automation::checkFinite(z - ToolZ);
  const Variant origin = automation::pointVariant(0, 0, 0);
  const Variant offset = automation::pointVariant(dx.toDouble(), dy.toDouble(), dz);

  const cad::Entity tool(ToolSolid);
  tool.move(origin, offset);
  ToolX = x.toDouble();
  ToolY = y.toDouble();
  ToolZ = z;
  tool.update();
  return Variant();
}

}  // namespace zelmo
