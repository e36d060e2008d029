#include "automation/checked.h"
#include "cad/cad.h"
#include "component/degree_factors.h"
#include "component/zelmo3.h"
#include "lathe/spindle.h"

namespace zelmo {

namespace {

double radians(const Variant& degrees) {
  return automation::checkFinite(degrees.toDouble() * kDegreeFactor);
}

}  // namespace

void Zelmo3::LatheArc(Variant Arc1, Variant Arc2, [[maybe_unused]] Variant Line1,
                      [[maybe_unused]] Variant Line2, Variant EndPoint) {
  // Both arcs about Arc1's centre, in the lathe plane, closed into a band by the lines between
  // their actual start points and between their actual end points.
  const Variant centre = automation::pointVariant(Arc1[0].toDouble(), Arc1[1].toDouble(), 0);
  const cad::ModelSpace modelSpace = cad::Document(AcadDoc).modelSpace();
  const cad::Curve first(
      modelSpace.addArc(centre, Arc1[2], Variant(radians(Arc1[3])), Variant(radians(Arc1[4]))));
  const cad::Curve second(
      modelSpace.addArc(centre, Arc2[2], Variant(radians(Arc2[3])), Variant(radians(Arc2[4]))));
  const Variant startLine = modelSpace.addLine(first.startPoint(), second.startPoint());
  const Variant endLine = modelSpace.addLine(first.endPoint(), second.endPoint());
  const std::vector<Variant> band{first.object(), second.object(), startLine, endLine};
  const cad::Region profile(modelSpace.addRegion(cad::entityList(band))[0]);

  CutSolid = lathe::revolveAboutSpindle(modelSpace, profile);
  callOwn("SubtractToolFromGroup");
  profile.erase();
  for (const Variant& curve : band) cad::Entity(curve).erase();
  callOwn("MoveTool", {EndPoint[0], EndPoint[1], Variant(0.0)});
}

}  // namespace zelmo
