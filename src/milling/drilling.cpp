/*
 * Drills a hole in group PART by subtracting an upright cylinder, spanning z to z + height, from
 * its members.
 */
#include "automation/checked.h"
#include "cad/cad.h"
#include "component/zelmo3.h"

namespace zelmo {

void Zelmo3::drill_path(double x, double y, double z, double height, double radius) {
  // The cylinder's centre is the middle of its axis.
  const Variant centre = automation::pointVariant(x, y, automation::checkFinite(z + height / 2.0));
  const cad::Document document(AcadDoc);
  const cad::Group part = document.group("PART");
  const cad::ModelSpace modelSpace = document.modelSpace();
  // A subtraction consumes its cut solid, so the lambda draws a new cylinder for each call.
  subtractFromEveryMember(
      part, [&] { return modelSpace.addCylinder(centre, Variant(radius), Variant(height)); });
}

}  // namespace zelmo
