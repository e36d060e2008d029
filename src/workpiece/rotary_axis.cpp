#include "automation/checked.h"
#include "cad/cad.h"
#include "component/degree_factors.h"
#include "component/zelmo3.h"

namespace zelmo {

void Zelmo3::RotateAxis(int16_t Axis, double angle) {
  AcadDoc = cad::Application(AcadApp).activeDocument().object();
  if (angle == 0.0 || angle == 360.0) return;

  // The axis from the origin along X, Y or Z; any other code leaves both points at the origin.
  double direction[3] = {0, 0, 0};
  if (Axis >= 1 && Axis <= 3) direction[Axis - 1] = 1.0;
  const Variant origin = automation::pointVariant(0, 0, 0);
  const Variant along = automation::pointVariant(direction[0], direction[1], direction[2]);

  const cad::Group rotary = cad::Document(AcadDoc).group("ROTARYA");
  cad::Entity last;
  cad::forEachMember(rotary, [&](int16_t i) {
    last = rotary.entity(i);
    last.rotate3D(origin, along, Variant(automation::checkFinite(angle * kDegreeFactor)));
  });
  // Only the last member is redrawn; with none, there is nothing to update and that fails.
  last.update();
}

}  // namespace zelmo
