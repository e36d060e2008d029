#include "automation/checked.h"
#include "cad/cad.h"
#include "component/degree_factors.h"
#include "component/zelmo3.h"

namespace zelmo {

using automation::checkFinite;
using automation::pointVariant;
using automation::toPoint3;

void Zelmo3::ToolRevolveArc(Variant centerpoint, Variant vpoint1, Variant vpoint2, Variant vpoint3,
                            Variant vpoint4, double sweep, Variant EndPoint, double dia) {
  RefreshDocument();
  const cad::Document document(AcadDoc);
  const cad::Group part = document.group("PART");
  const cad::ModelSpace modelSpace = document.modelSpace();

  if (sweep != 0) {
    // An arc: the host's closed outline, revolved about the vertical through the centre. Every
    // corner is read before anything is drawn.
    const Variant corners[] = {pointVariant(toPoint3(vpoint1)), pointVariant(toPoint3(vpoint2)),
                               pointVariant(toPoint3(vpoint3)), pointVariant(toPoint3(vpoint4))};
    std::vector<Variant> lines;
    for (int i = 0; i < 4; ++i)
      lines.push_back(modelSpace.addLine(corners[i], corners[(i + 1) % 4]));
    for (const Variant& line : lines) cad::Entity(line).setVisible(false);
    const Variant axisDirection = pointVariant(0, 0, 1);
    const cad::Region profile(modelSpace.addRegion(cad::entityList(lines))[0]);
    const double angle = checkFinite(sweep * kRevolveArcDegreeFactor);
    profile.setVisible(false);

    subtractFromEveryMember(part, [&] {
      return modelSpace.addRevolvedSolid(profile.object(), centerpoint, axisDirection,
                                         Variant(angle));
    });

    profile.erase();
    for (const Variant& line : lines) cad::Entity(line).erase();
    callOwn("MoveTool", {EndPoint[0], EndPoint[1], Variant(EndPoint[2].toDouble())});
    return;
  }

  // A full circle: the tool's centre goes round at radius d through EndPoint, so it covers the ring
  // from d − r to d + r, or the disk of d + r once it reaches the centre (d − r not above 0).
  const double d =
      callOwn("distance", {centerpoint[0], centerpoint[1], EndPoint[0], EndPoint[1]}).toDouble();
  if (d == 0) return;
  const double r = dia / 2;
  const cad::CircleProfile profile =
      cad::addCircleProfile(modelSpace, centerpoint, checkFinite(d - r), checkFinite(r + d));
  profile.region.setVisible(false);

  subtractFromEveryMember(part, [&] {
    return modelSpace.addExtrudedSolid(profile.region.object(), Variant(ToolLength),
                                       Variant(int16_t{0}));
  });

  profile.region.erase();
  for (const Variant& circle : profile.circles) cad::Entity(circle).erase();
}

}  // namespace zelmo
